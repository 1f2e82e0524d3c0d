#include "Engine/Input/VIImpulseData.h"

#include "Engine/Core/Debug.h"

int VIImpulseData::GetIndex(VIDirection direction)
{
    VX_ASSERT(direction <= VIDirection_Out,
              "VIImpulseData::GetIndex() - can't get index of non-cardinal directions - trying to get %d.",
              (int)direction);

    // A combined value counts its highest bit; negative values have no bit to count.
    unsigned int value = direction > 0 ? (unsigned int)direction : 0u;
    int index = 0;
    while ((value >>= 1) != 0)
        ++index;
    return index;
}
