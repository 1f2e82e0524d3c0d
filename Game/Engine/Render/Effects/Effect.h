// One playing instance of an effect asset: its private copy of the asset, one element per enabled
// record, and the description it was played with, from which it places itself each update. Beyond
// the asset's LOD distance from the camera it frees its elements and waits (parked); within its
// minimum distance it pauses them.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

class AssetHandle;
class EntityHandle;
class Renderable;

namespace Effects
{
class EffectAsset;
class Element;
class FrameSetData;
class ModelSetData;

class EffectDescription
{
public:
    enum
    {
        SUBPART_NAME_LENGTH = 48
    };

    EffectDescription() { Initialize(); }
    void Initialize();
    int  TestLODSuccess(const Vector& pos) const;
    int  TestMinDistSuccess(const Vector& pos) const;

    AssetHandle*  m_pHandle;
    unsigned int  m_EffectID;
    Matrix        m_Matrix;
    Vector        m_Dims;
    int           m_UseDims;
    EntityHandle* m_pTrackingEntityHandle;
    char          m_SubpartName[SUBPART_NAME_LENGTH];
    int           m_UseSubpart;
    int           m_TrackPos;
    int           m_TrackRot;
    int           m_IsReferenceEffect;
    int           m_CameraEffect;
};

class Effect
{
public:
    // Effects nested through references deeper than this are refused: a reference cycle between
    // assets would otherwise recurse without end.
    enum
    {
        MAX_REFERENCE_DEPTH = 8
    };

    Effect();
    virtual ~Effect();
    virtual void Uninitialize();
    virtual int  Tick(float deltaSeconds);
    virtual void SetMatrix(const Matrix* pMatrix, int init);
    virtual int  ReloadAsset(AssetHandle* pAssetHandle, int isReferenceEffect);

    int  Initialize(AssetHandle* pEffectAssetHandle, int isReferenceEffect);
    int  Initialize(EffectDescription effectDescription);
    void RenderSafeUninitialize();
    void LODEffect();
    void RegisterForID();
    void TouchMatrix() { SetMatrix(&m_EffectDesc.m_Matrix, 0); }
    void SetCameraTracking();
    void SetTrackingData(EntityHandle* pEntityHandle, const char* pSubpartName, int trackPos, int trackRot,
                         int trackingOn);
    void UpdateMatrix();
    void SetViewAlways();
    void SetEmitterDims(Vector dims);
    void TurnOff(float delay);
    void Pause(int pause);
    void Reset();
    void GetRenderables(ContainerList<Renderable*>* pList);
    float GetDuration();
    float GetAssetDuration();
    int   InLOD();
    int   Validate();
    int   UsesAsset(AssetHandle* pAssetHandle);
    int   Matches(AssetHandle* pEffectAsset, EntityHandle* pEntityHandle, const char* pSubpartName, int trackPos,
                  int trackRot);
    FrameSetData* FindFrameSet(const EntityID& id);
    ModelSetData* FindModelSet(const EntityID& id);

    unsigned int GetEffectID() const { return m_EffectDesc.m_EffectID; }
    int          GetInitialized() const { return m_Initialized; }
    int          WantsRenderSafeUninitialize() const { return m_WantsRenderSafeUninitialize; }
    const char*  GetName() const;
    int          GetElementCount() const { return m_ElementCount; }
    Element*     GetElement(int index) const { return index >= 0 && index < m_ElementCount ? m_Elements[index] : nullptr; }
    const EffectDescription& GetDescription() const { return m_EffectDesc; }
    float        GetRemainingDuration() const { return m_Duration; }

    // The camera of viewport 0, or the identity without one.
    static void GetCameraMatrix(Matrix* pOut);

private:
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    void AddElement(Element* pElement) { m_Elements[m_ElementCount++] = pElement; }
    // The placement on the tracking entity (or its bone) by the flags of the description.
    int  TrackingPlacement(Matrix* pPlacement, int startFromEntity);

    Element**         m_Elements;
    int               m_ElementCount;
    EffectAsset*      m_pEffectAssetCopy;
    int               m_Initialized;
    int               m_WantsRenderSafeUninitialize;
    int               m_MinPaused;
    float             m_Duration;
    EffectDescription m_EffectDesc;

    static int s_ReferenceDepth;
};
} // namespace Effects
