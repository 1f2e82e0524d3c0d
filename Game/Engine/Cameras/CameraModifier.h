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

// The fade of a shake: 1 at its start, 0 at its end. A shake of no length has nothing to show, so it
// fades at once rather than dividing by zero.
inline float CameraShakeDecay(float timer, float time)
{
    if (!(time > 0.0f))
        return 0.0f;
    float f = timer / time;
    return 1.0f - f * f;
}
