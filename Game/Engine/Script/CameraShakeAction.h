// The main camera's shakes as the camera actions reach them. The camera behaviour entity installs its
// own; until it does, a shake is reported and nothing moves.
#pragma once

class CameraBehaviorEntity;
class Vector;

struct CameraShakeCalls
{
    void (*pDoPerlinShake)(CameraBehaviorEntity* pCamera, const Vector& lookScale, const Vector& posScale, float speed,
                           float time);
    void (*pDoScreenShake)(CameraBehaviorEntity* pCamera, const Vector& scale, const Vector& speed, float time);
};

class CameraShakeAction
{
public:
    // Null removes the calls.
    static void                    SetCalls(const CameraShakeCalls* pCalls);
    static const CameraShakeCalls* GetCalls();
    // The entity named "MainCamera" as a camera behaviour entity, or null (reported).
    static CameraBehaviorEntity*   FindMainCamera();
};
