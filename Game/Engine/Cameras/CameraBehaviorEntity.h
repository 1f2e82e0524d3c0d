// The one entity that places the view ("MainCamera"): it owns one behaviour per camera type and
// ticks the current one. There are no priorities: the last caller of a switch wins, and the previous
// type is kept so that a finished behaviour can hand the view back.
#pragma once

#include "Engine/Cameras/CameraType.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"

class Camera;
class CameraBehavior;
class EntityHandle;
class CameraModifier;
class Matrix;
class Vector;

class CameraBehaviorEntityChannel : public TEntityTypeChannel<CameraBehaviorEntityChannel>
{
public:
    static const char* GetName() { return "CameraBehaviorEntityChannel"; }
    CameraBehaviorEntityChannel();
};

// The creator fills in the camera.
class CameraBehaviorEntityDesc : public EntityDesc
{
public:
    CameraBehaviorEntityDesc() : m_pCamera(nullptr) {}

    Camera* m_pCamera;
};

class CameraBehaviorEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CameraBehaviorEntity)

public:
    CameraBehaviorEntity();
    ~CameraBehaviorEntity() override;

    static void                  Register();
    static CameraBehaviorEntity* GetInstance() { return m_pInstance; }

    // Switching, as triggers, commands, scripts and the editor link ask for it; the result is the new
    // behaviour's SwitchOn result (0 for a type that has no behaviour yet).
    virtual int             SetCurrentBehavior(int cameraType, int resetToDefault = 1,
                                               CameraBlendType blendType = BlendType_None, float blendRate = 0.3f);
    virtual int             RestorePreviousBehavior(int resetToDefault = 1, CameraBlendType blendType = BlendType_None,
                                                    float blendRate = 0.3f);
    virtual CameraType      GetCurrentBehavior() const { return (CameraType)m_CurrentBehaviorIndex; }
    virtual void            SetCamera(Camera* pCamera) { m_pCamera = pCamera; }
    virtual Camera*         GetCamera() { return m_pCamera; }
    virtual CameraBehavior* GetBehavior(CameraType type);
    virtual void            Reset();
    virtual void            GetViewMatrix(Matrix* pOut);
    using Entity::GetWorldMatrix;
    virtual void            GetWorldMatrix(Matrix* pOut);
    virtual void            SetWorldMatrix(Matrix* pMatrix);
    virtual void            WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix);
    // The developer switches, every tick: the fly-camera cheat and the camera-correct chord.
    virtual void            GetInputs();
    // Editor link only: switches to the editor camera and places it.
    virtual void UpdateEditorBehavior(const Vector& position, const Vector& look, const Vector& up);

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Tick(float deltaSeconds) override;
    void               PauseTick(float deltaSeconds) override;
    void               GetPosition(Vector* pOutPosition) override;
    EntityDesc*        GetLoadingDesc() override;

    // No SwitchOff of the old behaviour, no blend, and the previous type becomes the fly camera.
    int  ForceSetCurrentBehavior(int cameraType);
    void ResetBehaviors();
    void IgnoreInputs(int ignore);
    int  GetPreviousBehavior() const { return m_PreviousBehaviorIndex; }
    void SwitchTuningEntity(CameraType type, EntityHandle* pTuningEntity);
    void DoPerlinShake(const Vector& lookScale, const Vector& posScale, float speed, float time);
    void DoScreenShake(const Vector& scale, const Vector& speed, float time);
    CameraModifier* GetCameraModifier(int index) const { return index == 0 || index == 1 ? m_pCameraModifiers[index] : nullptr; }
    // The focal entity of every behaviour that follows one (the player's character sets itself).
    void SetFocalEntity(EntityHandle* pFocalEntity);
    static const char* GetBehaviorName(int cameraType);
    void OnCameraBehaviorDone(CameraBehavior* pBehavior, int resetToDefault, int blendType, float blendRate);

private:
    CameraBehaviorEntity(const CameraBehaviorEntity&) = delete;
    CameraBehaviorEntity& operator=(const CameraBehaviorEntity&) = delete;

    int  IsSupported(int cameraType) const;
    void DeleteBehaviors();
    void CreateBehaviors();
    void AnnounceSwitch(int oldType, int newType);

    CameraBehavior* m_pCameraBehaviors[CameraType_TotalCameras];
    CameraBehavior* m_pCurrentBehavior;
    CameraModifier* m_pCameraModifiers[2];
    int             m_CurrentBehaviorIndex;
    int             m_PreviousBehaviorIndex;
    Camera*         m_pCamera;

    static CameraBehaviorEntity* m_pInstance;
};
