/*
 * Unpacks a 32-bit colour with alpha in the top byte into red, green, blue, alpha order:
 * 0xFF0000FF becomes about (0, 0, 1, 1).
 */
#include "Engine/Math/Vector.h"

// 0x3B808081, the float nearest 1/255.
static const float kOneOver255 = 0.003921568859368563f;

void Vector::FromARGB(unsigned int argb)
{
    float alpha = (float)((argb >> 24) & 0xFF);
    float red = (float)((argb >> 16) & 0xFF);
    float green = (float)((argb >> 8) & 0xFF);
    float blue = (float)(argb & 0xFF);
    Set(red * kOneOver255, green * kOneOver255, blue * kOneOver255, alpha * kOneOver255);
}
