// clipkeys: writes the keys of one clip of a 3D file as assimp reads them, for the clip tests to
// compare our converted clips with. Only the keys of skinned bones whose parent node is a skinned
// bone too are written, since those keys are the bone's transform relative to its parent as they
// stand. One line a key: "<bone> t <seconds> <x> <y> <z>" for a translation key and
// "<bone> r <seconds> <x> <y> <z> <w>" for a rotation key.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        fputs("usage: clipkeys INPUT CLIP OUTPUT\n", stderr);
        return 2;
    }
    Assimp::Importer importer;
    const aiScene*   pScene = importer.ReadFile(argv[1], 0);
    if (pScene == nullptr || pScene->mRootNode == nullptr)
        return fprintf(stderr, "clipkeys: %s: %s\n", argv[1], importer.GetErrorString()), 1;
    std::set<std::string> bones;
    for (unsigned int m = 0; m < pScene->mNumMeshes; ++m)
        for (unsigned int b = 0; b < pScene->mMeshes[m]->mNumBones; ++b)
            bones.insert(pScene->mMeshes[m]->mBones[b]->mName.C_Str());
    const aiAnimation* pClip = nullptr;
    for (unsigned int i = 0; i < pScene->mNumAnimations; ++i)
        if (strcmp(pScene->mAnimations[i]->mName.C_Str(), argv[2]) == 0)
            pClip = pScene->mAnimations[i];
    if (pClip == nullptr)
        return fprintf(stderr, "clipkeys: %s: no clip %s\n", argv[1], argv[2]), 1;
    FILE* pOut = fopen(argv[3], "w");
    if (pOut == nullptr)
        return fprintf(stderr, "clipkeys: cannot write %s\n", argv[3]), 1;
    const double rate = pClip->mTicksPerSecond > 0.0 ? pClip->mTicksPerSecond : 25.0;
    for (unsigned int c = 0; c < pClip->mNumChannels; ++c)
    {
        const aiNodeAnim* pChannel = pClip->mChannels[c];
        const aiNode*     pNode = pScene->mRootNode->FindNode(pChannel->mNodeName);
        if (pNode == nullptr || bones.count(pNode->mName.C_Str()) == 0 || pNode->mParent == nullptr ||
            bones.count(pNode->mParent->mName.C_Str()) == 0)
            continue;
        for (unsigned int k = 0; k < pChannel->mNumPositionKeys; ++k)
        {
            const aiVectorKey& key = pChannel->mPositionKeys[k];
            fprintf(pOut, "%s t %.9g %.9g %.9g %.9g\n", pNode->mName.C_Str(), key.mTime / rate, key.mValue.x, key.mValue.y,
                    key.mValue.z);
        }
        for (unsigned int k = 0; k < pChannel->mNumRotationKeys; ++k)
        {
            const aiQuatKey& key = pChannel->mRotationKeys[k];
            fprintf(pOut, "%s r %.9g %.9g %.9g %.9g %.9g\n", pNode->mName.C_Str(), key.mTime / rate, key.mValue.x,
                    key.mValue.y, key.mValue.z, key.mValue.w);
        }
    }
    return fclose(pOut) == 0 ? 0 : 1;
}
