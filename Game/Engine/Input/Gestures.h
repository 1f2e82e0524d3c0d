// Direction patterns in a direction history, and swings in a motion sensor's sample history.
#pragma once

#include "Engine/Input/VIState.h"

// Tokens have at most three characters; a token buffer holds them and a terminator.
enum { MaxDirectionTokenLength = 3 };

VIDirection StringToDirection(const char* pString);
// Writes the token of a direction, or "INV", into a buffer of at least four characters.
void        DirectionToString(VIDirection direction, char* pString);
// Copies the text up to the next comma or the end into dirString (at most three characters and a
// terminator) and returns the position after the comma, or the end.
char*       GetNextToken(char* pPatternString, char* dirString);

// RecognizePattern and GetImpulses, which the states hand their histories to, are declared with the
// states. A pattern matches when every token was met in order within the last timeAllowance seconds;
// the newest item is never examined.

// The swing threshold for a sensitivity in 0..1, from the settings read at every call.
float GetImpulseSensitivity(float currSensitivity);

// Test aid: lets the next swing detection fix the curve-start minimums again.
void ResetImpulseCurveStarts();
