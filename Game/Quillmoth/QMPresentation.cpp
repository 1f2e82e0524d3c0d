/*
 * Answers two tint events on the game root's channel by turning the entity handle that comes with
 * each event into a ModelEntity and calling the matching colour method on it. Bind attaches or
 * detaches the two static handlers. Both handlers go through QMPresentationModel, which checks the
 * handle, the loaded entity and its type, and both stop when it returns null. No state is kept
 * here.
 */
#include "Quillmoth/QMPresentation.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Render/ModelEntity.h"

namespace
{
// The live model behind a request, or null after the assert that says why not.
ModelEntity* QMPresentationModel(EntityHandle* pEntityHandle, const char* pRequest)
{
    VX_ASSERT(pEntityHandle != NULL, "Entity is NULL");
    // The test repeats the assert's condition so that the caller still gets null if execution
    // carries on past the assert.
    if (pEntityHandle == nullptr)
        return nullptr;
    if (pEntityHandle->GetEntity() == nullptr)
    {
        VX_ASSERT(FALSE, "Entity %s is not loaded", pEntityHandle->m_EntityId.ToString());
        return nullptr;
    }
    Entity* pEntity = pEntityHandle->GetEntity();
    // This check is what makes the static_cast below valid; an entity of another kind ends here
    // with null.
    if (!pEntity->IsTypeOf(ModelEntity::Type.Id))
    {
        VX_ASSERT(FALSE, "Unrecognized entity type for %s (name %s, id: %s)", pRequest, pEntity->GetName(),
                  pEntityHandle->m_EntityId.ToString());
        return nullptr;
    }
    return static_cast<ModelEntity*>(pEntity);
}
} // namespace

void QMPresentation::Bind(EventSystem::Channel* pRootChannel, int bind)
{
    if (pRootChannel == nullptr)
        return;
    if (bind)
    {
        // Each name and handler pair added here must have its twin in the removal branch, or a
        // handler would outlive the level.
        pRootChannel->AddHandler("ModulateColor", &QMPresentation::OnModulateColor);
        pRootChannel->AddHandler("ClearModulatedColor", &QMPresentation::OnClearModulatedColor);
    }
    else
    {
        pRootChannel->RemoveHandler("ModulateColor", &QMPresentation::OnModulateColor);
        pRootChannel->RemoveHandler("ClearModulatedColor", &QMPresentation::OnClearModulatedColor);
    }
}

void QMPresentation::OnModulateColor(EntityHandle*, EntityHandle* pEntityHandle, float interpolateTime, int red,
                                     int green, int blue, int alpha)
{
    ModelEntity* pModel = QMPresentationModel(pEntityHandle, "ModulateColor");
    if (pModel == nullptr)
        return;
    StatusPrintf(SU_Engine, SI_Info, "Tint %s to (%d, %d, %d, %d) over %.2f s\n", pModel->GetName(), red, green, blue,
                 alpha, (double)interpolateTime);
    pModel->ModulateColor(interpolateTime, red, green, blue, alpha);
}

void QMPresentation::OnClearModulatedColor(EntityHandle*, EntityHandle* pEntityHandle)
{
    ModelEntity* pModel = QMPresentationModel(pEntityHandle, "ClearModulatedColor");
    if (pModel == nullptr)
        return;
    StatusPrintf(SU_Engine, SI_Info, "Tint %s cleared\n", pModel->GetName());
    pModel->ClearModulatedColor();
}
