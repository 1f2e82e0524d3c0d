// Direction patterns in a direction history, and swings in a motion sensor's sample history.
#pragma once

#include "Engine/ContainerRingBuffer.h"
#include "Engine/VIINPUTTYPES_PLACEHOLDER.h"

// Tokens have at most three characters; a token buffer holds them and a terminator.
enum { MaxDirectionTokenLength = 3 };

VIDirection StringToDirection(const char* pString);
// Writes the token of a direction, or "INV", into a buffer of at least four characters.
void        DirectionToString(VIDirection direction, char* pString);
// Copies the text up to the next comma or the end into dirString (at most three characters and a
// terminator) and returns the position after the comma, or the end.
char*       GetNextToken(char* pPatternString, char* dirString);

// 1 when every token of the pattern was met in order within the last timeAllowance seconds; the
// newest item is never examined.
int RecognizePattern(ContainerRingBuffer<VIDirectionRingBufferItem>* pRingBuffer, char* patternString,
                     float timeAllowance, int exactMatch, int matchQualifier);

VIImpulseData GetImpulses(ContainerRingBuffer<VIMotionSensorDataRingBufferItem>* pMSDRingBuffer, float timeAllowance,
                          float currSensitivity, int ignoreXAxis, int ignoreYAxis, int ignoreZAxis);
// The swing threshold for a sensitivity in 0..1, from the settings read at every call.
float GetImpulseSensitivity(float currSensitivity);

// Test aid: lets the next swing detection fix the curve-start minimums again.
void ResetImpulseCurveStarts();
