/*
 * Supplies what the input states share: the clock behind their stamps, the dead-zone rescaling and
 * the conversion of stick and acceleration vectors into direction flags. Directions are built by
 * or-ing at most one flag per axis, so a diagonal carries two flags at once. The timestamp source
 * is one static for all states, so replacing it shifts the later stamps of all of them.
 */
#include "Engine/Input/VIState.h"

#include "Engine/Core/Core.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Input/InputConstants.h"

#include <math.h>

namespace
{
VIState::TimestampSource s_TimestampSource = nullptr;

// One single-precision step below the float nearest to 0.4.
const float kAccDirectionThreshold = 0.39999998f;
} // namespace

// Default for states that do not override it, such as the pointer: no pattern matches.
int VIState::RecognizePattern(char*, float, int, int)
{
    return 0;
}

int VIState::RemoveDeadZone(float* inputX, float* inputY, float deadZone)
{
    float x = *inputX;
    float y = *inputY;
    float squared = x * x + y * y;
    if (squared < deadZone * deadZone)
    {
        *inputX = 0.0f;
        *inputY = 0.0f;
        return 1;
    }
    float length = sqrtf(squared);
    // length is above 0 here unless deadZone is 0 and the stick rests, where nothing needs scaling.
    if (length > 0.0f)
    {
        // Scales along the stick's own direction, so the angle is kept: with deadZone 0.2, a
        // length of 0.6 becomes 0.4 times the remapping factor.
        float factor = InputConstants::DEAD_ZONE_REMOVAL_REMAPPING_FACTOR * (length - deadZone) / length;
        *inputX = x * factor;
        *inputY = y * factor;
    }
    return 0;
}

VIDirection VIState::ConvertAxisToDir(float xAxis, float yAxis)
{
    int dir = VIDirection_Center;
    if (xAxis >= InputConstants::INPUT_MIN)
        dir |= VIDirection_Right;
    else if (xAxis < -InputConstants::INPUT_MIN)
        dir |= VIDirection_Left;
    // The Y boundary is inclusive on both sides, unlike X.
    if (yAxis >= InputConstants::INPUT_MIN)
        dir |= VIDirection_Up;
    else if (yAxis <= -InputConstants::INPUT_MIN)
        dir |= VIDirection_Down;
    return (VIDirection)dir;
}

VIDirection VIState::ConvertAccToDir(float accX, float accY, float accZ)
{
    if (accX == 0.0f && accY == 0.0f && accZ == 0.0f)
        return VIDirection_Center;

    // Dividing by the length makes the test depend on direction alone: (3, 4, 0) becomes (0.6,
    // 0.8, 0) and gives Right and Down, while (10, 1, 0) gives only Right.
    float length = sqrtf(accX * accX + accY * accY + accZ * accZ);
    float x = accX / length;
    float y = accY / length;
    float z = accZ / length;

    int dir = VIDirection_Center;
    if (x > kAccDirectionThreshold)
        dir |= VIDirection_Right;
    else if (x < -kAccDirectionThreshold)
        dir |= VIDirection_Left;
    // Positive Y points down and positive Z away from the screen.
    if (y > kAccDirectionThreshold)
        dir |= VIDirection_Down;
    else if (y < -kAccDirectionThreshold)
        dir |= VIDirection_Up;
    if (z > kAccDirectionThreshold)
        dir |= VIDirection_Out;
    else if (z < -kAccDirectionThreshold)
        dir |= VIDirection_In;
    return (VIDirection)dir;
}

float VIState::GetEngineTimestamp()
{
    if (s_TimestampSource != nullptr)
        return s_TimestampSource();
    // Without an engine the time is 0, so a stamp is then minus the sample's age.
    Engine* pEngine = Core::GetEngine();
    return pEngine != nullptr ? pEngine->GetTimestamp() : 0.0f;
}

void VIState::SetTimestampSource(TimestampSource source)
{
    s_TimestampSource = source;
}
