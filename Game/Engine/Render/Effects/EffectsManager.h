// The one entity that owns every playing particle effect: plays effect assets at a matrix, on an
// entity or on the camera and hands out ids; ticks the effects, takes finished ones out of the scene
// and frees them at the render-safe point; follows asset reloads and package unloads.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/Effects/Element.h"

class AssetHandle;
class EntityHandle;
class Matrix;
class Renderable;
class Volume;

extern RegistryBool g_DisableEffects;
extern RegistryBool g_DisplayEffects;
extern RegistryBool g_DisplayEffectsOnce;
extern RegistryBool g_RenderEffectMatricies;
extern RegistryBool g_RenderEffectParticles;
extern RegistryBool g_RenderEffectEmitterVolumes;
extern RegistryBool g_RenderEffectLODRadiuses;
extern RegistryBool g_RenderEffectParticleBoundingBox;

namespace Effects
{
class Effect;

// The class passes itself to its base as the template argument, so it gets a TEntityTypeChannel
// instantiation of its own.
class EffectsManagerChannel : public TEntityTypeChannel<EffectsManagerChannel>
{
public:
    static const char* GetName() { return "Effects::EffectsManagerChannel"; }
    EffectsManagerChannel();
};

class EffectsManager : public Entity
{
    DECLARE_ENTITY_TYPE(EffectsManager)

public:
    // The underlying type is that of the ids, so comparing an id with INVALID_HANDLE mixes no
    // signed and unsigned values.
    enum : unsigned int
    {
        INVALID_HANDLE = 0
    };

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    EffectsManager();
    ~EffectsManager() override;

    using Entity::Initialize;
    // A function named Initialize declared here would hide the Entity overloads of that name; the
    // using-declaration above keeps them callable on an EffectsManager.
    int          Initialize();
    virtual void Uninitialize();
    void         Tick(float deltaSeconds) override;
    void         GetRenderables(ContainerList<Renderable*>* pList) override;
    void         RenderSafeUpdate() override;

    unsigned int Play(AssetHandle* pEffectAsset, const Matrix* pMatrix);
    unsigned int Play(AssetHandle* pEffectAsset, EntityHandle* pEntityHandle, const char* pSubpartName, int trackPos,
                      int trackRot, int trackingOn);
    unsigned int PlayCameraEffect(AssetHandle* pEffectAsset);

    int   Stop(unsigned int effectID);
    void  StopAll();
    int   TurnOff(unsigned int effectID, float delay);
    int   UpdateMatrix(unsigned int effectID, Matrix* pMatrix);
    // Volume is only forward-declared in this header. That is enough to declare a by-value
    // parameter, but code that calls or defines this method needs the full type.
    void  SetEmitterVolume(unsigned int effectID, Volume volume);
    float GetDuration(unsigned int effectID);
    int   IsPlaying(unsigned int effectHandle);
    // The last two flags come in the opposite order to Play: rotation first, then position. Both
    // are plain ints, so the compiler accepts swapped arguments without a word and the search
    // would be made with the wrong pair.
    ContainerList<unsigned int>* FindEffect(AssetHandle* pEffectAsset, EntityHandle* pEntityHandle,
                                            const char* pSubpartName, int trackRot, int trackPos);

    void AddEffectToScene(Effect* pEffect);
    void RemoveEffectFromScene(Effect* pEffect);
    void AddRenderableToScene(Renderable* pRenderable);
    void RemoveRenderableFromScene(Renderable* pRenderable);
    void QueueEffectForDelete(Effect* pEffect);
    void Remove(Effect* pEffect);
    int  CreateElementArray(int count, Element**& pElementArray);
    int  CreateElement(Element::Type elementType, Element*& pElement);
    // Hands out the current value and steps it afterwards: with m_NextID at 7 the caller gets 7
    // and 8 is left for the next one. Each call uses up an id, so it must not be called just to
    // look at the counter.
    unsigned int GetNextID() { return m_NextID++; }
    void ListEffects(char* pUnused);

    void OnAssetReloaded(AssetHandle* pAssetHandle);
    void OnPackageUnloaded(unsigned int packageID);

    EntityHandle* GetHandle() const { return m_pEntityHandle; }
    // Counts m_Effects only. Effects waiting to be freed are in the other list and are counted by
    // GetNumQueuedForDelete.
    int           GetNumEffects() const { return m_Effects.GetSize(); }
    Effect*       GetEffect(int index) { return m_Effects[index]; }
    int           GetNumQueuedForDelete() const { return m_EffectsQueuedForDelete.GetSize(); }
    int           IsCameraDependent() const { return m_CameraDependent; }

private:
    void    ListIfAsked(const char* pFormat, const char* pName);
    // Gives the position through pIndex besides the effect itself, because TakeOut works by index.
    // An index holds only until the list changes, so use it before anything else is added or taken
    // out.
    Effect* FindByID(unsigned int effectID, int* pIndex);
    // The effect leaves the list at the index and the scene, and waits for the render-safe point.
    void    TakeOut(int index);

    EntityHandle*               m_pEntityHandle;
    unsigned int                m_NextID;
    ContainerList<Effect*>      m_Effects;
    ContainerList<Effect*>      m_EffectsQueuedForDelete;
    ContainerList<Renderable*>  m_RenderableList;
    ContainerList<unsigned int> m_FoundEffects;
    [[maybe_unused]] uint8_t    m_NeedsUpdate;   // kept for the record's layout; nothing reads it
    uint8_t                     m_CameraDependent;
    int                         m_Listening;
};
} // namespace Effects
