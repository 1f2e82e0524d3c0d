// A spline with two entry triggers: when the view itself enters one, the spline modifier joins the
// follow and both combat behaviours and pulls the view onto the spline until it lets go again.
#pragma once

#include "Engine/Cameras/SplineCameraModifier.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/Volume.h"

class CameraBehavior;
class hkpShapePhantom;

class CameraSplineEntityDesc : public MarkerEntityDesc
{
public:
    CameraSplineEntityDesc() : m_BreakDistance(0.0f) {}
    int Populate(IXMLReader* pIXMLReader) override;

    Spline  m_Spline;   // world space
    float   m_BreakDistance;
    Trigger m_EnterTrigger[2];
};

class CameraSplineEntity : public MarkerEntity
{
    DECLARE_ENTITY_TYPE(CameraSplineEntity)

public:
    CameraSplineEntity();
    ~CameraSplineEntity() override;

    static void Register() { Type.Register(); }

    void          Initialize(const EntityDesc* pEntityDesc) override;
    int           WantsPostInitialize() override { return 1; }
    void          UnInitialize() override;
    void          Tick(float deltaSeconds) override;
    EntityDesc*   GetLoadingDesc() override;

    void          EnterCameraSpline();
    const Spline& GetSpline() const { return m_Spline; }
    int           IsInUse() const { return m_pModifiedBehavior != nullptr; }
    SplineCameraModifier* GetModifier() { return &m_SplineCameraModifier; }
    // Kept for the level data's layout; the entity itself never makes one.
    hkpShapePhantom* GetCameraPhantom() const { return m_pCameraPhantom; }

    static void OnTriggerEntered(TriggerComponent* pTrigger, EntityHandle* pEntering, void* pUserData);

private:
    void RemoveModifierFromBehaviors();
    // The view has no body of its own: it is queued into a trigger whose volume holds the camera.
    void QueueViewIntoTriggers();

    SplineCameraModifier m_SplineCameraModifier;
    CameraBehavior*      m_pModifiedBehavior;
    TriggerComponent     m_EnterTriggerComponent[2];
    hkpShapePhantom*     m_pCameraPhantom;
    Spline               m_Spline;
    float                m_BreakDistance;
    Trigger              m_EnterTrigger[2];
};
