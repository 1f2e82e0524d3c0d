// Answers of the pattern and swing recognisers for a build without them: no pattern matched, no swing.
// Weak, so the recognisers' own definitions take their place when they are linked in.
#include "Engine/VIState.h"

__attribute__((weak)) int RecognizePattern(ContainerRingBuffer<VIDirectionRingBufferItem>*, char*, float, int, int)
{
    return 0;
}

__attribute__((weak)) VIImpulseData GetImpulses(ContainerRingBuffer<VIMotionSensorDataRingBufferItem>*, float, float,
                                                int, int, int)
{
    return VIImpulseData();
}
