// The base of the camera behaviours. Every behaviour writes the one render camera; the base applies
// the modifiers after the behaviour has placed it, then blends from the view the camera showed at
// the switch, so that a switch (even in the middle of another blend) never jumps. Each behaviour
// keeps its own view out of geometry, but the straight way between two such views may cut through a
// solid: the blended view is pulled in to where a sphere swept toward it stops.
#pragma once

#include "Engine/Cameras/CameraType.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Matrix.h"

class Camera;
class CameraModifier;
class EntityHandle;
class Filter;
class hkpSimpleShapePhantom;
class hkpSphereShape;

class CameraBehavior
{
public:
    CameraBehavior();
    virtual ~CameraBehavior();

    // 1 when a camera was given.
    virtual int  Initialize(Camera* pCamera);
    virtual void UnInitialize() {}
    virtual void Reset() {}
    // Each behaviour places the camera first, then calls this one.
    virtual void Tick(float deltaSeconds);
    virtual void PauseTick(float deltaSeconds) { Tick(deltaSeconds); }
    // The base ignores resetToDefault; overriding behaviours reset as they see fit, then call it.
    virtual int  SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate);
    virtual void SwitchOff() {}
    virtual void BeginBlend(CameraBlendType blendType, float blendRate);
    virtual void EndBlend();
    // The blend factor of this tick: 1 or more means done.
    virtual float         DoBlend(float deltaSeconds);
    virtual EntityHandle* GetFocalEntity() { return nullptr; }
    virtual void          GetDefaultTuningObject() {}
    // Carries the blend source and the last camera along with a player moved at once.
    virtual void WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix);

    void          AddModifier(CameraModifier* pModifier);
    void          RemoveModifier(CameraModifier* pModifier);
    // Without a camera both outputs are left as they were.
    void          GetCameraParameters(float* pFOV, Matrix* pMatrix) const;
    void          SwitchTuningEntity(EntityHandle* pTuningEntity) { m_pCurrentTuning = pTuningEntity; }
    EntityHandle* GetTuningEntity() const { return m_pCurrentTuning; }
    void          IgnoreInputs(int ignore) { m_IgnoreInputs = ignore; }
    int           GetIgnoreInputs() const { return m_IgnoreInputs; }
    void          GetLastCalculatedCamera(Matrix* pOut) const { *pOut = m_LastCalculatedCamera; }
    Camera*       GetCamera() const { return m_pCamera; }
    float         GetLastBlendAmount() const { return m_LastBlendAmount; }
    CameraBlendType GetCurrentBlendType() const { return m_CurrentBlendType; }
    float         GetCurrentBlendRate() const { return m_CurrentBlendRate; }
    int           GetNumModifiers() const { return m_CameraModifierList.GetSize(); }
    // The radius of the sphere that keeps a blended view clear of the fixed environment.
    static float  GetBlendClearance();

protected:
    // The blended place, or the nearest point toward it that a sphere reaches from a place both this
    // behaviour's own view and the blend's way are seen from.
    Vector KeepBlendOutOfGeometry(const Vector& blended, const Vector& own);
    // How far along from -> to (0 to 1) the blend's sphere gets before it meets the fixed
    // environment; -1 when it touches something where it starts.
    float SweepBlendProbe(const Vector& from, const Vector& to);

    Filter*                        m_pSwitchFilter;
    Matrix                         m_LastCalculatedCamera;
    Matrix                         m_LastCameraMatrix;
    float                          m_LastCameraFOV;
    float                          m_LastBlendAmount;
    CameraBlendType                m_CurrentBlendType;
    float                          m_CurrentBlendRate;
    ContainerList<CameraModifier*> m_CameraModifierList;
    EntityHandle*                  m_pCurrentTuning;
    int                            m_IgnoreInputs;
    Camera*                        m_pCamera;
    hkpSphereShape*                m_pBlendProbeShape;
    hkpSimpleShapePhantom*         m_pBlendProbe;   // never in the world: it is only swept

private:
    CameraBehavior(const CameraBehavior&) = delete;
    CameraBehavior& operator=(const CameraBehavior&) = delete;
};
