// An effect on the camera after the current behaviour has placed it and before its switch blend.
// Owners delete the concrete object.
#pragma once

class Camera;

class CameraModifier
{
public:
    virtual void Update(float deltaSeconds, Camera* pCamera) = 0;
    virtual void Stop() = 0;

protected:
    ~CameraModifier() {}
};
