// The third-person view behind the player's character. A base frame trails the character inside a
// dead-space box; the camera keeps its place in that frame, avoids level geometry with rays and a
// sphere phantom, changes to the "Near" values under cover, re-centres on the correct action and
// frames the enemies of a fight.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

// Forward declarations are enough here because the header handles both Havok types through
// pointers alone. Code that dereferences them has to include the Havok headers itself.
class hkpShapePhantom;
class hkpSphereShape;

class FollowCamera3D : public CameraBehavior
{
public:
    // A state is kept in two places: m_State, which GetState returns, and recommendedState in
    // StateDesc. Reading one does not tell you the other.
    enum State
    {
        State_SnapToPlayer = 0,
        State_Transition = 1,
        State_Roam = 2
    };
    // Far is 0 and Near is 1. ResolveTunings in the tuning entity walks its references the other
    // way round, Near first, so its loop index must not be used as a Settings value.
    enum Settings
    {
        Settings_Far = 0,
        Settings_Near = 1
    };
    enum LerpType
    {
        LerpType_InvSquare = 0,
        LerpType_Square = 1,
        LerpType_Linear = 2
    };

    struct TransitionDesc
    {
        LerpType lerpType;
        float    currentTime;
        float    maxTime;
    };

    // Plain pointers without a destructor: a Proxy that goes out of scope releases nothing, and a
    // copy refers to the same phantom and sphere.
    struct Proxy
    {
        hkpShapePhantom* pPhantom;
        hkpSphereShape*  pSphere;
    };

    struct StateDesc
    {
        StateDesc();
        void WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix);

        Matrix objMatrix;
        Vector cameraOffset;
        Vector objectOffset;
        Vector worldObjectOffset;
        Vector camUp, camLook, camPosition;
        float  maxDeadSpace, minDeadSpace;
        float  nearFarTime;
        float  blendInTime;
        float  collisionFilter;
        float  fov;   // degrees
        float  posFilter, lookFilter;
        float  deltaSeconds;
        float  deltaSecondsModifier;
        float  cameraCorrect;
        // The tuning data has values of the same names, but at different levels: PhantomRadius is
        // read once for Near and once for Far, NearFarRadius once for the whole entity.
        float  phantomRadius, nearFarRadius;
        int    debug;
        int    combatCamera;
        State  recommendedState;
    };

    FollowCamera3D();
    ~FollowCamera3D() override;

    int             Initialize(Camera* pCamera) override;
    void            UnInitialize() override;
    void            Reset() override;
    // Also called from FollowCamera3DTuningEntity::Tick in debug mode while another behaviour is
    // the current one, so it has to work when this camera is not the one in use.
    void            Tick(float deltaSeconds) override;
    int             SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;
    EntityHandle*   GetFocalEntity() override { return m_pEntityHandle; }
    void            WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix) override;

    // Stores the pointer and nothing else. State, base matrices and tracked positions stay as they
    // were, and GetFocalEntity returns the new handle at once.
    void SetModelEntity(EntityHandle* pEntityHandle) { m_pEntityHandle = pEntityHandle; }
    void ForceUpdate(const Matrix& focalPosition);
    // Can be null, so test the result before use, as the tuning entity does in its debug tick.
    static FollowCamera3D* Instance() { return s_pInstance; }

    State    GetState() const { return m_State; }
    Settings GetCurrentSettings() const { return m_CurrentSettings; }
    float    GetNearFarTime() const { return m_NearFarTime; }
    // Returns a reference to the live member, as GetLastStateDesc does. Copy the value if it has
    // to outlast a later change to the camera.
    const Matrix&    GetCurrentBaseMatrix() const { return m_CurrentBaseMatrix; }
    const StateDesc& GetLastStateDesc() const { return m_LastStateDesc; }
    hkpShapePhantom* GetCollisionPhantom() const { return m_CollisionProxy.pPhantom; }

    static void BlendStateDesc(StateDesc* pDesc, const StateDesc& oldDesc, const StateDesc& newDesc, float t);
    // The dead-space limits are vectors here, with room for a value per axis, whereas StateDesc
    // holds a single float for each limit.
    static void FilterPosition(Vector* pFiltered, const Vector& center, const Matrix& objectMatrix,
                               const Vector& minDeadSpace, const Vector& maxDeadSpace);
    static float CalculateLookFilterModifier(const Vector& currentLook, const Vector& desiredLook, float distanceModifier);

    // The queries, open to tests and the benchmark.
    void FillStateDesc(float deltaSeconds, StateDesc* pDesc);
    void CalculatePoints(const StateDesc* pDesc, Matrix* pPoints, int numPoints);
    void CalculateCollision(Matrix* pPosition, StateDesc* pStateDesc);
    // The collision point is optional; a caller that just wants the result can leave it out. The
    // same goes for HasCameraCollision.
    int  HasCollision(const Vector& startPoint, const Vector& endPoint, Vector* pCollisionPoint = nullptr);
    int  HasCameraCollision(const Vector& cameraPoint, Vector* pCollisionPoint = nullptr);
    int  RunContinuousCollision(Vector* pAdjustedPosition, const Vector& startPosition, const Vector& endPosition);
    int  AdjustForProxyCollision(Vector* pAdjustedPosition, const Vector& position);

private:
    void SnapToPlayer(StateDesc* pStateDesc);
    void Transition(StateDesc* pStateDesc);
    void Roam(StateDesc* pStateDesc);
    void UpdateCamera(StateDesc* pDesc);
    void SnapCameraIfNeeded(StateDesc* pStateDesc);
    void ModifyDesiredMatrixForCombat();
    void GetWorldBounds(Vector* pMin, Vector* pMax, float radius);
    void DestroyProxy(Proxy* pProxy);
    void CreateProxy(Proxy* pProxy, float radius);
    void SetProxyRadius(Proxy* pProxy, float radius);
    void EnsureProxiesInWorld();

    TransitionDesc        m_TransitionDesc;
    StateDesc             m_LastStateDesc;
    Proxy                 m_CollisionProxy;
    Proxy                 m_NearFarProxy;
    Matrix                m_LastFollowCameraMatrix;
    Matrix                m_LastBaseMatrix;
    Matrix                m_CurrentBaseMatrix;
    Matrix                m_DesiredBaseMatrix;
    Vector                m_CombatCenter;
    Vector                m_DesiredCombatCenter;
    int                   m_CombatCenterSet;
    Settings              m_CurrentSettings;
    State                 m_State;
    float                 m_NearFarTime;
    float                 m_JumpTimer;
    EntityHandle*         m_pEntityHandle;
    ContainerList<Vector> m_TrackedPositions;

    // One pointer shared by the whole program, not one per camera.
    static FollowCamera3D* s_pInstance;
};
