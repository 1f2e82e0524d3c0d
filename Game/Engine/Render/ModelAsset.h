// One converted model ("model"): bounding box, the bone table of its rig, its surfaces (one material
// each, same index) and the weighted bone matrices that feed hardware skinning. Loaded on the loader
// thread, then shared read-only by every model that shows it.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/ModelSurface.h"

#include <stdint.h>

class ModelAsset : public Asset
{
public:
    enum
    {
        FILE_ID = 0xAB,
        FILE_VERSION = 18,
        FILE_HEADER_SIZE = 32,
        FILE_BONE_SIZE = 128,
        FILE_GLOBAL_GPU_BONE_SIZE = 56,
        BONE_NAME_LENGTH = 64,
        // Models keep one material per surface in an array of this many.
        MAX_SURFACES = 24
    };

    struct Bone
    {
        Matrix  matrix;
        int16_t parentIndex;   // -1 for a root
        char    name[BONE_NAME_LENGTH];
    };

    struct GlobalGpuBone
    {
        Matrix  matrix;        // bind pose
        float   boneWeight;
        int16_t boneIndex;     // the skeleton bone
    };

    class Rig
    {
    public:
        Rig();
        ~Rig();

        void    Create(uint16_t numBones);
        void    CreateBoneLookup();
        // -1 when the rig has no bones or no bone has the name (case sensitive).
        int16_t GetBoneIndex(const char* pName) const;
        // Null when no lookup entry maps to the index.
        const char* GetBoneName(int16_t index);
        const Bone* GetBones() const { return m_pBones; }
        Bone*       GetWriteableBones() { return m_pBones; }
        uint16_t    GetNumBones() const { return m_NumBones; }
        void        Destroy();

    private:
        ContainerHashTable<const char*, short, StandardHash<const char*>> m_BoneLookup;
        Bone*    m_pBones;
        uint16_t m_NumBones;
    };

    ModelAsset();
    ~ModelAsset() override;

    long long GetType() override { return Type.Id; }
    // 0 for a file that is not a model of this version, is cut short, or holds any count, size or
    // index that does not fit the file, the other records or the hardware; nothing stays loaded then.
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;

    Rig&                 GetRig() { return m_Rig; }
    ModelSurface*        GetSurface(int i) { return &m_pSurfaces[i]; }
    uint32_t             GetNumSurfaces() const { return m_NumSurfaces; }
    const Vector&        GetBoundingBoxCenter() const { return m_BoundingBoxCenter; }
    const Vector&        GetBoundingBoxHalf() const { return m_BoundingBoxHalf; }
    float                GetBoundingRadius() const { return m_BoundingRadius; }
    const GlobalGpuBone* GetGlobalGpuBones() const { return m_pGlobalGpuBones; }
    uint32_t             GetNumGlobalGpuBones() const { return m_NumGlobalGpuBones; }

    static const AssetTypeDefinition<ModelAsset> Type;

private:
    int LoadContents(IInputStream* pInputStream);

    Vector         m_BoundingBoxCenter;
    Vector         m_BoundingBoxHalf;
    float          m_BoundingRadius;
    uint32_t       m_NumSurfaces;
    Rig            m_Rig;
    ModelSurface*  m_pSurfaces;
    uint32_t       m_NumGlobalGpuBones;
    GlobalGpuBone* m_pGlobalGpuBones;
};
