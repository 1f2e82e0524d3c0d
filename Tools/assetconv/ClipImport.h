// Skeletal clips from a skinned, animated 3D file read through assimp: the skeleton is the model's
// rig (the same bones in the same order as the model conversion writes them), posed in the space its
// bind matrices are given in (the scene root's), and each clip is sampled into our compressed tracks.
//
// Sampling: when every key of the clip lies on one even grid (as exporters bake them) the frames are
// that grid, so the clip reproduces its keys; otherwise the clip is sampled at 30 frames a second.
// Between keys, translation and scale are linear and rotation spherical; before the first key and
// after the last a channel holds its end key. Frames above the rig's root keep their bind placement:
// their channels move the whole model, which is the entity's business, not the skeleton's.
#pragma once

#include "Host/Havok/Animation/hkaAnimation.h"
#include "Host/Havok/Animation/hkaSkeleton.h"

#include <memory>
#include <string>
#include <vector>

namespace ClipImport
{
struct Clip
{
    std::string                   name;
    std::unique_ptr<hkaAnimation> pAnimation;
    hkaAnimationBinding           binding;
};

// The rig as a skeleton and the clip named pClip (or, for a number, the clip of that index; null
// takes the first). 0 with a message naming the file otherwise. Translations grow by scale, as a model's
// converted with the same scale does.
int Read(const char* pPath, const char* pClip, hkaSkeleton* pSkeleton, Clip* pOut, std::string* pError,
         float scale = 1.0f);

// The names of the file's clips, in file order.
int ListClips(const char* pPath, std::vector<std::string>* pNames, std::string* pError);

// The whole "anim" file: the 52-byte header of a skeletal clip and its body.
void WriteFile(const hkaSkeleton& skeleton, const Clip& clip, std::string* pFile);
} // namespace ClipImport
