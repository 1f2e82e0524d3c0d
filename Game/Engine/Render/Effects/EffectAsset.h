// One particle effect as the editor describes it: its element records with their enabled flags, the
// frame sets 2D particles draw from, the model sets 3D particles take their models from, and the two
// camera distances of its level of detail.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetHandleList.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Render/Effects/ElementData.h"

class IXMLReader;

namespace Effects
{
// Two corners of a texture rectangle. There is no constructor, so a new array holds undefined
// values until Initialize or Copy fills it.
struct FrameData
{
    float m_U0, m_V0, m_U1, m_V1;
};

// Owns its frame array, which the destructor deletes. Duplicate a set through Copy, which
// allocates a separate array; a plain assignment would leave two sets pointing at the same one.
class FrameSetData
{
public:
    // The frame index of a particle is 8 bits wide.
    enum
    {
        MAX_FRAMES = 256
    };

    FrameSetData();
    ~FrameSetData() { UnInitialize(); }
    int  Initialize(IXMLReader* pXMLReader);
    void UnInitialize();
    void Copy(FrameSetData* pFrameSetData);

    // Null for an index outside the list, and for any index after a failed allocation, as the
    // count is then 0.
    FrameData*   GetFrame(int index) const { return index >= 0 && index < m_FrameCount ? &m_pFrames[index] : nullptr; }
    int          GetFrameCount() const { return m_FrameCount; }
    float        GetFrameDuration() const { return m_FrameDuration; }
    AssetHandle* GetMaterial() const { return m_pMaterialAsset; }
    const EntityID& GetFrameSetID() const { return m_FrameSetID; }

    FrameData*   m_pFrames;
    int          m_FrameCount;
    AssetHandle* m_pMaterialAsset;
    EntityID     m_FrameSetID;
    // Reciprocal of the document's frame rate, or 100000 when that rate is below 0.01.
    float        m_FrameDuration;
};

// One model of a model set with the assets that go with it. The handles are held as pointers and
// not deleted by this class.
class ParticleModelData
{
public:
    ParticleModelData() : m_ModelAsset(nullptr), m_MaterialAssets(2), m_PhysicsAsset(nullptr), m_MaterialCount(0) {}
    void Copy(const ParticleModelData& other);

    AssetHandle*    m_ModelAsset;
    AssetHandleList m_MaterialAssets;
    AssetHandle*    m_PhysicsAsset;
    int             m_MaterialCount;
};

// Owns its models as FrameSetData owns its frames, so it too must be duplicated through Copy and
// not by assignment.
class ModelSetData
{
public:
    ModelSetData() : m_pModels(nullptr), m_ModelCount(0) {}
    ~ModelSetData() { UnInitialize(); }
    int  Initialize(IXMLReader* pXMLReader);
    void UnInitialize();
    void Copy(ModelSetData* pModelSetData);

    ParticleModelData* GetModel(int index) const
    {
        return index >= 0 && index < m_ModelCount ? &m_pModels[index] : nullptr;
    }
    int             GetModelCount() const { return m_ModelCount; }
    const EntityID& GetModelSetID() const { return m_ModelSetID; }

    ParticleModelData* m_pModels;
    int                m_ModelCount;
    EntityID           m_ModelSetID;
};

class EffectAsset : public Asset
{
public:
    static const AssetTypeDefinition<EffectAsset> Type;
    static const float                            MaxLODDistance;
    // Lists longer than this are refused: a document has no business with more.
    enum
    {
        // Counting stops at this many items, so of a list of 300 the first 256 are loaded.
        MAX_LIST = 256
    };

    EffectAsset();
    ~EffectAsset() override;
    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;
    // Reads the document at the reader's root; 0 when it is no effect document.
    int       Read(IXMLReader* pReader);
    void      CopyTo(EffectAsset* pEffectAsset);

    // Null for an index out of range, but a valid index can also hold a null record, so test the
    // result even when looping up to GetElementCount.
    ElementData*  GetElement(int index) const
    {
        return m_pElementDatas != nullptr && index >= 0 && index < m_ElementCount ? m_pElementDatas[index] : nullptr;
    }
    int           GetElementCount() const { return m_ElementCount; }
    // An index out of range reads as disabled.
    int           IsElementEnabled(int index) const
    {
        return m_pElementEnabled != nullptr && index >= 0 && index < m_ElementCount ? m_pElementEnabled[index] : 0;
    }
    FrameSetData* GetFrameSet(int index) const
    {
        return index >= 0 && index < m_FrameSetCount ? &m_pFrameSetDatas[index] : nullptr;
    }
    int           GetFrameSetCount() const { return m_FrameSetCount; }
    ModelSetData* GetModelSet(int index) const
    {
        return index >= 0 && index < m_ModelSetCount ? &m_pModelSetDatas[index] : nullptr;
    }
    int   GetModelSetCount() const { return m_ModelSetCount; }
    float GetLODDistace() const { return m_LODDistance; }
    // Can be compared with a squared distance directly, which spares the square root.
    float GetLODDistaceSqr() const { return m_LODDistanceSquared; }
    float GetMinDistace() const { return m_MinDistance; }
    float GetMinDistaceSqr() const { return m_MinDistanceSquared; }

private:
    // An array of pointers, unlike the sets below, because ElementData::Create and CreateCopy hand
    // out records one at a time. This asset deletes both the records and the array.
    ElementData** m_pElementDatas;
    int           m_ElementCount;
    // Parallel to m_pElementDatas: the same index gives the flag of that record, 1 for enabled and
    // 0 for disabled.
    int*          m_pElementEnabled;
    FrameSetData* m_pFrameSetDatas;
    int           m_FrameSetCount;
    ModelSetData* m_pModelSetDatas;
    int           m_ModelSetCount;
    float         m_LODDistance;
    // Must change together with m_LODDistance: a distance of 50 is stored here as 2500.
    float         m_LODDistanceSquared;
    float         m_MinDistance;
    float         m_MinDistanceSquared;
};
} // namespace Effects
