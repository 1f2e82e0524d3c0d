/*
 * Turns one animation of a rigged scene into a skeleton with its bind pose and a set of tracks,
 * one per bone, and serialises the two into one file image. Read collects the rig, picks the clip,
 * and samples each bone into a table of transforms by bone and frame; only then can it tell which
 * channels vary and need keys stored. Times stay in the scene's ticks until the duration is stored
 * in seconds. The importer owns the scene and dies with the call, so names and values are copied
 * out of it. WriteFile needs a skeleton and clip that Read has filled.
 */
#include "ClipImport.h"

#include "ModelImport.h"

#include "Host/Havok/Animation/hkaAnimationLoader.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

namespace
{
const double kFallbackRate = 30.0;   // frames a second when the keys lie on no even grid
// A grid finer than this many frames a second is not followed; such a clip is sampled at the
// fallback rate.
const double kMaxGridRate = 240.0;

// Channels by node name. The pointers are borrowed from the scene and last only as long as its
// importer.
typedef std::map<std::string, const aiNodeAnim*> Channels;

// Index of the first key later than ticks: 0 before the first key, numKeys at or after the last.
// Keys must be in ascending time. With keys at 0, 10 and 20, ticks 10 gives 2, so a key hit
// exactly is the left end of its interval.
template <class Key>
unsigned int KeyAfter(const Key* pKeys, unsigned int numKeys, double ticks)
{
    unsigned int i = 0;
    while (i < numKeys && pKeys[i].mTime <= ticks)
        ++i;
    return i;
}

// Needs at least one key, which NodeLocal checks before calling.
aiVector3D SampleVector(const aiVectorKey* pKeys, unsigned int numKeys, double ticks)
{
    unsigned int i = KeyAfter(pKeys, numKeys, ticks);
    if (i == 0)
        return pKeys[0].mValue;
    if (i == numKeys)
        return pKeys[numKeys - 1].mValue;
    const aiVectorKey& a = pKeys[i - 1];
    const aiVectorKey& b = pKeys[i];
    // The divisor is above zero, since a.mTime <= ticks < b.mTime. Keys at 0 and 10 sampled at 4
    // give f = 0.4.
    float f = (float)((ticks - a.mTime) / (b.mTime - a.mTime));
    return a.mValue + (b.mValue - a.mValue) * f;
}

aiQuaternion SampleRotation(const aiQuatKey* pKeys, unsigned int numKeys, double ticks)
{
    unsigned int i = KeyAfter(pKeys, numKeys, ticks);
    if (i == 0)
        return pKeys[0].mValue;
    if (i == numKeys)
        return pKeys[numKeys - 1].mValue;
    const aiQuatKey& a = pKeys[i - 1];
    const aiQuatKey& b = pKeys[i];
    aiQuaternion out;
    aiQuaternion::Interpolate(out, a.mValue, b.mValue, (float)((ticks - a.mTime) / (b.mTime - a.mTime)));
    return out.Normalize();
}

// A node's transform relative to its parent at a time of the clip.
aiMatrix4x4 NodeLocal(const aiNode* pNode, const Channels& channels, double ticks)
{
    Channels::const_iterator it = channels.find(pNode->mName.C_Str());
    if (it == channels.end())
        return pNode->mTransformation;
    const aiNodeAnim* pChannel = it->second;
    aiVector3D   scale, position;
    aiQuaternion rotation;
    // Splitting the node's own transform first gives a value to each part the channel has no keys
    // for.
    pNode->mTransformation.Decompose(scale, rotation, position);
    if (pChannel->mNumPositionKeys > 0)
        position = SampleVector(pChannel->mPositionKeys, pChannel->mNumPositionKeys, ticks);
    if (pChannel->mNumRotationKeys > 0)
        rotation = SampleRotation(pChannel->mRotationKeys, pChannel->mNumRotationKeys, ticks);
    if (pChannel->mNumScalingKeys > 0)
        scale = SampleVector(pChannel->mScalingKeys, pChannel->mNumScalingKeys, ticks);
    return aiMatrix4x4(scale, rotation, position);
}

// Only the translation is scaled; the bone's own scale stays as it is. The quaternion is stored x,
// y, z, w, although assimp keeps w first.
hkQsTransform ToQs(const aiMatrix4x4& m, float translationScale)
{
    aiVector3D   scale, position;
    aiQuaternion rotation;
    m.Decompose(scale, rotation, position);
    rotation.Normalize();
    hkQsTransform t;
    t.m_translation.set(position.x * translationScale, position.y * translationScale, position.z * translationScale, 0.0f);
    t.m_rotation.m_vec.set(rotation.x, rotation.y, rotation.z, rotation.w);
    t.m_scale.set(scale.x, scale.y, scale.z, 0.0f);
    return t;
}

aiMatrix4x4 FromRows(const float (*rows)[4])
{
    return aiMatrix4x4(rows[0][0], rows[0][1], rows[0][2], rows[0][3], rows[1][0], rows[1][1], rows[1][2], rows[1][3],
                       rows[2][0], rows[2][1], rows[2][2], rows[2][3], rows[3][0], rows[3][1], rows[3][2], rows[3][3]);
}

// Frames of the clip: its own key grid when there is one, else the fallback rate.
int CountFrames(const aiAnimation* pAnimation, double ticksPerSecond)
{
    // Key times of all channels are pooled, because one frame count has to serve every track.
    std::vector<double> times;
    for (unsigned int c = 0; c < pAnimation->mNumChannels; ++c)
    {
        const aiNodeAnim* p = pAnimation->mChannels[c];
        for (unsigned int k = 0; k < p->mNumPositionKeys; ++k)
            times.push_back(p->mPositionKeys[k].mTime);
        for (unsigned int k = 0; k < p->mNumRotationKeys; ++k)
            times.push_back(p->mRotationKeys[k].mTime);
        for (unsigned int k = 0; k < p->mNumScalingKeys; ++k)
            times.push_back(p->mScalingKeys[k].mTime);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    const double duration = pAnimation->mDuration;
    // Written as a negation so that a NaN duration also ends here, with a single frame.
    if (!(duration > 0.0))
        return 1;
    // The smallest gap between distinct key times is the candidate grid step. A single key time
    // leaves it at 0, which leads to the fallback rate.
    double step = 0.0;
    for (size_t i = 1; i < times.size(); ++i)
        if (step == 0.0 || times[i] - times[i - 1] < step)
            step = times[i] - times[i - 1];
    if (step > 0.0 && ticksPerSecond / step <= kMaxGridRate)
    {
        bool onGrid = true;
        // Multiples are counted from tick 0, with a tolerance of a thousandth of a step. Keys at
        // 0, 2 and 5 give step 2, and 5 / 2 = 2.5 rules the grid out.
        for (double t : times)
            onGrid &= fabs(t / step - floor(t / step + 0.5)) < 1e-3;
        // The end of the clip has to fall on the grid too, or the last frame would not land on a
        // grid point.
        double cells = duration / step;
        onGrid &= fabs(cells - floor(cells + 0.5)) < 1e-3;
        // One more frame than cells, as both ends are frames: 10 ticks with step 1 make 11 frames.
        if (onGrid)
            return (int)floor(cells + 0.5) + 1;
    }
    // 50 ticks at 25 a second last 2 seconds, which makes 61 frames.
    return (int)floor(duration / ticksPerSecond * kFallbackRate + 0.5) + 1;
}

const aiAnimation* FindClip(const aiScene* pScene, const char* pClip)
{
    if (pScene->mNumAnimations == 0)
        return nullptr;
    if (pClip == nullptr)
        return pScene->mAnimations[0];
    // Names are tried before indices, so a clip named "2" wins over the clip at index 2.
    for (unsigned int i = 0; i < pScene->mNumAnimations; ++i)
        if (strcmp(pScene->mAnimations[i]->mName.C_Str(), pClip) == 0)
            return pScene->mAnimations[i];
    char* pEnd = nullptr;
    long  index = strtol(pClip, &pEnd, 10);
    // The whole text must be a number: "2x" is refused by the check for its end, an empty string
    // by pEnd == pClip.
    if (pEnd != pClip && *pEnd == '\0' && index >= 0 && index < (long)pScene->mNumAnimations)
        return pScene->mAnimations[index];
    return nullptr;
}

// Compares the first n components, so the unused fourth one of a translation or scale can be left
// out.
bool Same(const hkVector4& a, const hkVector4& b, int n)
{
    for (int i = 0; i < n; ++i)
        if (fabsf(a.m_quad[i] - b.m_quad[i]) > 1e-6f)
            return false;
    return true;
}
} // namespace

// Appends to pNames without clearing it. Returns 0 when the scene cannot be opened.
int ClipImport::ListClips(const char* pPath, std::vector<std::string>* pNames, std::string* pError)
{
    Assimp::Importer importer;
    const aiScene*   pScene = ModelImport::OpenScene(&importer, pPath, pError);
    if (pScene == nullptr)
        return 0;
    for (unsigned int i = 0; i < pScene->mNumAnimations; ++i)
        pNames->push_back(pScene->mAnimations[i]->mName.C_Str());
    return 1;
}

// Each failure returns before the skeleton or the clip is touched, so a result of 0 leaves both as
// they were.
int ClipImport::Read(const char* pPath, const char* pClip, hkaSkeleton* pSkeleton, Clip* pOut, std::string* pError,
                     float scale)
{
    Assimp::Importer importer;
    const aiScene*   pScene = ModelImport::OpenScene(&importer, pPath, pError);
    if (pScene == nullptr)
        return 0;
    std::vector<ModelImport::RigBone> rig;
    ModelImport::CollectRig(pScene, &rig);
    if (rig.empty())
        return *pError = std::string(pPath) + ": no skinned mesh, so no skeleton", 0;
    const aiAnimation* pAnimation = FindClip(pScene, pClip);
    if (pAnimation == nullptr)
        return *pError = std::string(pPath) + ": no clip " + (pClip != nullptr ? pClip : "at all"), 0;

    const int numBones = (int)rig.size();
    pSkeleton->setNumBones(numBones);
    for (int b = 0; b < numBones; ++b)
    {
        // A name exactly as long as the array is cut as well, since the terminating zero needs a
        // byte.
        if (rig[b].name.size() >= sizeof(pSkeleton->m_bones[b].m_name))
            fprintf(stderr, "assetconv: %s: bone name %s is cut to %d characters\n", pPath, rig[b].name.c_str(),
                    (int)sizeof(pSkeleton->m_bones[b].m_name) - 1);
        snprintf(pSkeleton->m_bones[b].m_name, sizeof(pSkeleton->m_bones[b].m_name), "%s", rig[b].name.c_str());
        pSkeleton->m_parentIndices[b] = (hkInt16)rig[b].parent;
        // The reference pose is the bind pose: each bone relative to its parent's bind.
        aiMatrix4x4 bind = FromRows(rig[b].offset);
        // The offset matrix leads from bind space to the bone, so its inverse is the bone's bind
        // placement. Multiplying by the parent's offset below then expresses that placement
        // relative to the parent.
        bind.Inverse();
        if (rig[b].parent >= 0)
        {
            aiMatrix4x4 parentOffset = FromRows(rig[rig[b].parent].offset);
            bind = parentOffset * bind;
        }
        pSkeleton->m_referencePose[b] = ToQs(bind, scale);
    }

    Channels channels;
    // If two channels name the same node, the later one replaces the earlier.
    for (unsigned int c = 0; c < pAnimation->mNumChannels; ++c)
        channels[pAnimation->mChannels[c]->mNodeName.C_Str()] = pAnimation->mChannels[c];
    const double  ticksPerSecond = pAnimation->mTicksPerSecond > 0.0 ? pAnimation->mTicksPerSecond : 25.0;
    const int     numFrames = CountFrames(pAnimation, ticksPerSecond);
    // Bind matrices are given in the scene root's space, whatever node draws the mesh.
    aiMatrix4x4 modelFromWorld = pScene->mRootNode->mTransformation;
    modelFromWorld.Inverse();

    // Every bone relative to its rig parent, frame by frame; root bones in the model's space.
    std::vector<std::vector<hkQsTransform>> frames(numBones, std::vector<hkQsTransform>(numFrames));
    for (int f = 0; f < numFrames; ++f)
    {
        // Frame 0 falls on tick 0 and the last frame on the duration. The test avoids dividing by
        // zero for a single frame.
        double ticks = numFrames > 1 ? pAnimation->mDuration * f / (numFrames - 1) : 0.0;
        for (int b = 0; b < numBones; ++b)
        {
            // The walk up from the bone stops at its rig parent's node, so nodes in between that
            // are not bones are folded into this bone's transform. A root bone has no stop and
            // walks up to the scene root.
            const aiNode* pStop = rig[b].parent >= 0 ? rig[rig[b].parent].pNode : nullptr;
            aiMatrix4x4   local;
            for (const aiNode* pNode = rig[b].pNode; pNode != pStop && pNode != nullptr; pNode = pNode->mParent)
            {
                // Frames above the rig's root place the whole model; they keep their bind placement.
                bool above = pStop == nullptr && pNode != rig[b].pNode;
                local = (above ? pNode->mTransformation : NodeLocal(pNode, channels, ticks)) * local;
            }
            // The walk took in the scene root's transform, which is removed here to match the
            // space of the bind matrices.
            if (pStop == nullptr)
                local = modelFromWorld * local;
            hkQsTransform t = ToQs(local, scale);
            // Neighbouring frames on one hemisphere, so the stored rotations interpolate the short way.
            if (f > 0)
            {
                // A quaternion and its negative are the same rotation. The comparison is with the
                // previous frame as already flipped, so the choice carries along the whole clip.
                const hkReal* p = frames[b][f - 1].m_rotation.m_vec.m_quad;
                hkReal*       q = t.m_rotation.m_vec.m_quad;
                if (p[0] * q[0] + p[1] * q[1] + p[2] * q[2] + p[3] * q[3] < 0.0f)
                    for (int i = 0; i < 4; ++i)
                        q[i] = -q[i];
            }
            frames[b][f] = t;
        }
    }

    pOut->name = pAnimation->mName.C_Str();
    pOut->pAnimation.reset(new hkaAnimation);
    hkaAnimation& animation = *pOut->pAnimation;
    animation.m_duration = (hkReal)(pAnimation->mDuration / ticksPerSecond);
    animation.m_numFrames = numFrames;
    // A raw pointer to the animation that pAnimation owns: the binding is valid only while that
    // object lives.
    pOut->binding.m_animation = &animation;
    pOut->binding.m_transformTrackToBoneIndices.clear();
    for (int b = 0; b < numBones; ++b)
    {
        const std::vector<hkQsTransform>& keys = frames[b];
        unsigned char flags = 0;
        for (int f = 1; f < numFrames; ++f)
        {
            // Compared with the first frame and not the one before, so a slow drift of tiny steps
            // still counts as movement.
            if (!Same(keys[f].m_translation, keys[0].m_translation, 3))
                flags |= hkaAnimation::DYNAMIC_TRANSLATION;
            if (!Same(keys[f].m_rotation.m_vec, keys[0].m_rotation.m_vec, 4))
                flags |= hkaAnimation::DYNAMIC_ROTATION;
            if (!Same(keys[f].m_scale, keys[0].m_scale, 3))
                flags |= hkaAnimation::DYNAMIC_SCALE;
        }
        // Frame 0 supplies the value of each constant channel. The loops below do not resize the
        // arrays, so they rely on addTrack having made room for numFrames keys.
        int track = animation.addTrack(flags, keys[0]);
        pOut->binding.m_transformTrackToBoneIndices.push_back((short)b);
        const hkaAnimation::Track& t = animation.m_tracks[track];
        for (int f = 0; f < numFrames; ++f)
        {
            for (int i = 0; i < 3; ++i)
            {
                if (flags & hkaAnimation::DYNAMIC_TRANSLATION)
                    animation.m_floats[t.m_translationOffset + 3 * f + i] = keys[f].m_translation.m_quad[i];
                if (flags & hkaAnimation::DYNAMIC_SCALE)
                    animation.m_floats[t.m_scaleOffset + 3 * f + i] = keys[f].m_scale.m_quad[i];
            }
            // Components of a unit quaternion lie within -1 to 1, so scaled by 32767 they fit a
            // short.
            if (flags & hkaAnimation::DYNAMIC_ROTATION)
                for (int i = 0; i < 4; ++i)
                    animation.m_rotations[t.m_rotationOffset + 4 * f + i] =
                        (short)lrintf(keys[f].m_rotation.m_vec.m_quad[i] * 32767.0f);
        }
    }
    return 1;
}

void ClipImport::WriteFile(const hkaSkeleton& skeleton, const Clip& clip, std::string* pFile)
{
    std::vector<unsigned char> bytes;
    // Appends the most significant byte first, whatever the host's byte order.
    auto u32 = [&bytes](unsigned int v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back((unsigned char)(v >> shift));
    };
    u32(0xFEEDBEEFu);
    u32(2);
    // The header's own length: five words of 4 bytes and the 32 bytes of the type name.
    u32(52);
    u32(0);   // no keyframe controllers
    u32(0);
    // The initialiser fills the rest of the array with zeros, so the name field has a fixed width.
    char type[32] = "Havok";
    bytes.insert(bytes.end(), type, type + sizeof(type));
    std::vector<unsigned char> body;
    hkaAnimationLoader::write(skeleton, *clip.pAnimation, clip.binding, &body);
    bytes.insert(bytes.end(), body.begin(), body.end());
    pFile->assign(bytes.begin(), bytes.end());
}
