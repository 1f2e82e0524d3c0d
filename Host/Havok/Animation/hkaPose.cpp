/*
 * Keeps local and model transforms in one caller-supplied block and converts between them on
 * demand. A read of a space that is not valid walks up the parents to the nearest valid model
 * transform or the root and fills in what it passed. Const reads can therefore write to the
 * arrays, so threads may share a pose for reading only after syncAll. A new pose has no valid
 * space and must be filled, for instance by setToReferencePose, before it is read.
 */
#include "Host/Havok/Animation/hkaPose.h"

#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <new>
#include <string.h>

hkaPose::hkaPose(const hkaSkeleton* pSkeleton, void* pMemory)
    : m_pSkeleton(pSkeleton), m_numBones(pSkeleton->m_numBones)
{
    unsigned char* p = static_cast<unsigned char*>(pMemory);
    m_pLocal = reinterpret_cast<hkQsTransform*>(p);
    m_pModel = m_pLocal + m_numBones;
    // The byte flags come last so that the transforms start aligned whenever the block does.
    m_pFlags = reinterpret_cast<unsigned char*>(m_pModel + m_numBones);
    for (int i = 0; i < m_numBones; ++i)
        m_pFlags[i] = 0;
}

int hkaPose::getRequiredMemorySize(const hkaSkeleton* pSkeleton)
{
    int n = pSkeleton->m_numBones;
    int size = n * 2 * (int)sizeof(hkQsTransform) + n;
    // Rounds up to a multiple of 16: 291 bytes become 304.
    return (size + 15) & ~15;
}

void hkaPose::setToReferencePose()
{
    for (int i = 0; i < m_numBones; ++i)
    {
        m_pLocal[i] = m_pSkeleton->m_referencePose[i];
        m_pFlags[i] = LOCAL_VALID;
    }
}

hkQsTransform* hkaPose::writeAccessPoseLocalSpace()
{
    // Every local transform must be current before the memset drops the model flags. Writes
    // through the returned pointer clear no flags, so finish them before asking for model space.
    syncLocalSpace();
    memset(m_pFlags, LOCAL_VALID, (size_t)m_numBones);
    return m_pLocal;
}

const hkQsTransform* hkaPose::getPoseLocalSpace() const
{
    syncLocalSpace();
    return m_pLocal;
}

const hkQsTransform* hkaPose::getPoseModelSpace() const
{
    syncModelSpace();
    return m_pModel;
}

// Needs the parent's model transform, which may itself have to be built first.
void hkaPose::makeLocalValid(int i) const
{
    if (m_pFlags[i] & LOCAL_VALID)
        return;
    int parent = m_pSkeleton->m_parentIndices[i];
    if (parent < 0)
        m_pLocal[i] = m_pModel[i];
    else
        hkQsTransformOps::setMulInverseMul(m_pLocal[i], getBoneModelSpace(parent), m_pModel[i]);
    m_pFlags[i] |= LOCAL_VALID;
}

// With bones 0, 1, 2 in a chain and only bone 0 in model space, asking for 2 first builds 1, and
// both end up flagged.
void hkaPose::makeModelValid(int i) const
{
    if (m_pFlags[i] & MODEL_VALID)
        return;
    int parent = m_pSkeleton->m_parentIndices[i];
    if (parent < 0)
        m_pModel[i] = m_pLocal[i];
    else
        hkQsTransformOps::setMul(m_pModel[i], getBoneModelSpace(parent), m_pLocal[i]);
    m_pFlags[i] |= MODEL_VALID;
}

const hkQsTransform& hkaPose::getBoneLocalSpace(int boneIndex) const
{
    makeLocalValid(boneIndex);
    return m_pLocal[boneIndex];
}

const hkQsTransform& hkaPose::getBoneModelSpace(int boneIndex) const
{
    makeModelValid(boneIndex);
    return m_pModel[boneIndex];
}

// The flags are tested here first: a pose is mostly in sync already, and the calls cost more than
// the test.
void hkaPose::syncLocalSpace() const
{
    for (int i = 0; i < m_numBones; ++i)
        if (!(m_pFlags[i] & LOCAL_VALID))
            makeLocalValid(i);
}

void hkaPose::syncModelSpace() const
{
    const hkInt16* pParents = m_pSkeleton->m_parentIndices.data();
    for (int i = 0; i < m_numBones; ++i)
    {
        if (m_pFlags[i] & MODEL_VALID)
            continue;
        // In bone order a parent that comes first is already in model space.
        int parent = pParents[i];
        if (parent < 0)
            m_pModel[i] = m_pLocal[i];
        else if (parent < i)
            hkQsTransformOps::setMul(m_pModel[i], m_pModel[parent], m_pLocal[i]);
        else
        {
            // Recursion handles a parent that comes later in the order.
            makeModelValid(i);
            continue;
        }
        m_pFlags[i] |= MODEL_VALID;
    }
}

int hkaPose::isDescendant(int boneIndex, int ancestor) const
{
    for (int p = m_pSkeleton->m_parentIndices[boneIndex]; p >= 0; p = m_pSkeleton->m_parentIndices[p])
        if (p == ancestor)
            return 1;
    return 0;
}

void hkaPose::setBoneLocalSpace(int boneIndex, const hkQsTransform& t)
{
    // Descendants keep their local transforms, so make those valid before their model ones go stale.
    for (int i = boneIndex + 1; i < m_numBones; ++i)
        if (isDescendant(i, boneIndex))
        {
            makeLocalValid(i);
            m_pFlags[i] = LOCAL_VALID;
        }
    m_pLocal[boneIndex] = t;
    m_pFlags[boneIndex] = LOCAL_VALID;
}

void hkaPose::setBoneModelSpace(int boneIndex, const hkQsTransform& t, PropagateOrNot propagate)
{
    // Relies on parents preceding children: a descendant with a lower index would be missed.
    for (int i = boneIndex + 1; i < m_numBones; ++i)
        if (isDescendant(i, boneIndex))
        {
            if (propagate == PROPAGATE)
            {
                makeLocalValid(i);
                m_pFlags[i] = LOCAL_VALID;
            }
            else if (m_pSkeleton->m_parentIndices[i] == boneIndex)
            {
                // Only the direct children's local transforms depend on this bone's model transform.
                makeModelValid(i);
                m_pFlags[i] = MODEL_VALID;
            }
        }
    // Stored last, since the loop may still read this bone's old model transform.
    m_pModel[boneIndex] = t;
    m_pFlags[boneIndex] = MODEL_VALID;
}
