/*
 * Resets a skeleton to a given bone count, replacing earlier bone data instead of keeping it.
 */
#include "Host/Havok/Animation/hkaSkeleton.h"

void hkaSkeleton::setNumBones(int numBones)
{
    m_numBones = numBones;
    hkaBone bone = {};
    m_bones.assign(numBones, bone);
    m_parentIndices.assign(numBones, -1);
    hkQsTransform identity;
    identity.setIdentity();
    m_referencePose.assign(numBones, identity);
}
