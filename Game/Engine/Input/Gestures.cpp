/*
 * Turns recorded input histories into two kinds of answers: whether a comma-separated direction
 * pattern was performed, and whether the motion sensor was swung and in which direction.
 * RecognizePattern takes its pattern apart with GetNextToken and StringToDirection and looks for
 * the tokens one after another in the direction history. GetImpulses feeds its samples to
 * TrackAxis axis by axis, then lets KeepLargestAxis reduce the collected direction bits to one
 * axis. The tracking state lives for one call; the curve-start minimums are the exception, shared
 * by all callers and fixed by the first detection that finds its settings.
 */
#include "Engine/Input/Gestures.h"

#include "Engine/Core/Debug.h"
#include "Engine/Input/InputConstants.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"

#include <math.h>
#include <string.h>
#include <strings.h>

namespace
{
struct DirectionToken
{
    const char* pToken;
    VIDirection direction;
};

// In the order in which they are tried.
const DirectionToken kTokens[] = {
    {"C", VIDirection_Center},         {"U", VIDirection_Up},              {"L", VIDirection_Left},
    {"R", VIDirection_Right},          {"D", VIDirection_Down},            {"I", VIDirection_In},
    {"O", VIDirection_Out},            {"UL", VIDirection_UpLeft},         {"UR", VIDirection_UpRight},
    {"DL", VIDirection_DownLeft},      {"DR", VIDirection_DownRight},      {"IU", VIDirection_InUp},
    {"ID", VIDirection_InDown},        {"IL", VIDirection_InLeft},         {"IR", VIDirection_InRight},
    {"OU", VIDirection_OutUp},         {"OD", VIDirection_OutDown},        {"OL", VIDirection_OutLeft},
    {"OR", VIDirection_OutRight},      {"IUL", VIDirection_InUpLeft},      {"IUR", VIDirection_InUpRight},
    {"IDL", VIDirection_InDownLeft},   {"IDR", VIDirection_InDownRight},   {"OUL", VIDirection_OutUpLeft},
    {"OUR", VIDirection_OutUpRight},   {"ODL", VIDirection_OutDownLeft},   {"ODR", VIDirection_OutDownRight},
};

const float kLargestFloat = 3.4028235e38f;
const int   kSampleWindow = 25;
const int   kWaitSamples = 8;
const float kWaitOverrideThreshold = 2.0f;
const float kWaitDiffThreshold = 0.75f;
const float kCurveStartFactor = 0.35f;

int   s_CurveStartsSet = 0;
float s_CurveStartMin[3] = {0.0f, 0.0f, 0.0f};

// The swing threshold for a sensitivity. Returns 0 when a setting is missing from the settings document
// (the lookup reports it); the missing bound then counts as 0.
int ReadImpulseThreshold(float currSensitivity, float* pThreshold)
{
    // A linear blend: with settings of 1 and 3, a sensitivity of 0.5 gives 1 + 0.5 * 2 = 2.
    // Nothing is clamped, so a sensitivity outside 0..1 gives a threshold outside the two
    // settings.
    Registry*       pRegistry = Registry::Instance();
    RegistryHandle* pMinHandle = pRegistry->GetHandle("Input\\MotionSensor", "ImpulseSensitivityMin", 1);
    RegistryHandle* pMaxHandle = pRegistry->GetHandle("Input\\MotionSensor", "ImpulseSensitivityMax", 1);
    float min = 0.0f;
    float max = 0.0f;
    if (pMinHandle != nullptr)
        pMinHandle->GetValue(&min);
    if (pMaxHandle != nullptr)
        pMaxHandle->GetValue(&max);
    *pThreshold = min + currSensitivity * (max - min);
    return pMinHandle != nullptr && pMaxHandle != nullptr;
}

// The values index the three-element arrays below, and (axis + 1) % 3 and (axis + 2) % 3 find the
// other two axes, so they must stay 0, 1 and 2.
enum Axis
{
    Axis_X = 0,
    Axis_Y = 1,
    Axis_Z = 2
};

// The running state of one axis during one GetImpulses call. Once a swing is counted, check drops
// to 0 and the axis is not tracked again in that call, so at most one swing per axis contributes.
struct AxisTracker
{
    int   check;
    float prev;
    float min;
    float max;
    int   minIndex;
    int   maxIndex;
    float moveCurveAmp;
    // The distance between the current extremes. On a tracked axis it is huge until both are set,
    // which keeps the other axes from counting a swing; an ignored axis stays at 0 and holds
    // nothing back.
    float currentDiff;
    int   waitSamplesRemaining;
};

// Indexed by axis. Positive means that the readings turned upwards after a trough, negative that
// they turned down after a peak.
const VIDirection kPositive[3] = {VIDirection_Right, VIDirection_Down, VIDirection_Out};
const VIDirection kNegative[3] = {VIDirection_Left, VIDirection_Up, VIDirection_In};

// Y rests at one g of gravity, so its swings start from -1.
float StartAmplitude(int axis, float value)
{
    return axis == Axis_Y ? fabsf(1.0f + value) : fabsf(value);
}

void LogSwing(int axis, int positive, float extreme, float diff, float otherDiff1, float otherDiff2)
{
    static const char* const kLines[3][2] = {
        {"Hit local max on X - %f, diff from last min = %f - LEFT! (y Diff = %f, z Diff = %f)\n",
         "Hit local min on X - %f, diff from last max = %f - RIGHT! (y Diff = %f, z Diff = %f)\n"},
        {"Hit local max on Y - %f, diff from last min = %f - UP! (x Diff = %f, z Diff = %f)\n",
         "Hit local min on Y - %f, diff from last max = %f - DOWN! (x Diff = %f, z Diff = %f)\n"},
        {"Hit local max on Z - %f, diff from last min = %f - IN! (x Diff = %f, yDiff = %f)\n",
         "Hit local min on Z - %f, diff from last max = %f - OUT! (x Diff = %f, y Diff = %f)\n"},
    };
    StatusPrintf(SU_Engine, SI_Info, kLines[axis][positive ? 1 : 0], (double)extreme, (double)diff,
                 (double)otherDiff1, (double)otherDiff2);
}

// One sample on one axis; B and C are the other two axes.
void TrackAxis(int axis, float a, int i, float threshold, AxisTracker* pTrackers, VIImpulseData* pResult)
{
    AxisTracker& t = pTrackers[axis];
    AxisTracker& b = pTrackers[(axis + 1) % 3];
    AxisTracker& c = pTrackers[(axis + 2) % 3];

    int   counted = 0;
    int   positive = a > t.prev;
    float diff = 0.0f;
    float extreme = 0.0f;
    if (a == t.prev)
    {
        // A level stretch at an extreme moves its index along, so the sample distance is measured
        // from the end of the stretch.
        if (a == t.min)
            t.minIndex = i;
        else if (a == t.max)
            t.maxIndex = i;
    }
    else
    {
        // Rising, a trough may just have ended and the maximum moves; falling, the mirror image.
        float& ended = positive ? t.min : t.max;
        float& moving = positive ? t.max : t.min;
        int&   endedIndex = positive ? t.minIndex : t.maxIndex;
        int&   movingIndex = positive ? t.maxIndex : t.minIndex;
        // The previous sample was the extreme, so the curve has just turned. Example on X with a
        // threshold of 1: the readings 0.5, -1.0, 0.1 turn upwards at the third. The swing is 0.5
        // - (-1.0) = 1.5, one sample long, and its start of 0.5 passes a minimum of 0.35, so it
        // counts as Right if both other axes show less than 1.5.
        if (ended == t.prev)
        {
            diff = fabsf(t.max - t.min);
            counted = movingIndex >= 0 && diff >= threshold && diff > b.currentDiff && diff > c.currentDiff &&
                      endedIndex - movingIndex <= kSampleWindow && StartAmplitude(axis, moving) >= s_CurveStartMin[axis];
            extreme = ended;
            moving = a;
            movingIndex = i;
        }
        else if (positive ? a > moving : a < moving)
        {
            moving = a;
            movingIndex = i;
        }
    }

    if (counted)
    {
        if (g_ShowInputDebugInfo)
            LogSwing(axis, positive, extreme, diff, b.currentDiff, c.currentDiff);
        pResult->m_ImpulseDirection = (VIDirection)(pResult->m_ImpulseDirection | (positive ? kPositive[axis] : kNegative[axis]));
        pResult->m_ImpulseDetected = 1;
        t.currentDiff = diff;
        t.moveCurveAmp = diff;
        t.check = 0;
        // A swing below twice the threshold is doubtful when another axis has reached three
        // quarters of the threshold. It is then held back until 8 more samples have passed, which
        // gives the other axis time to show a larger swing.
        if (diff / threshold < kWaitOverrideThreshold &&
            (b.currentDiff / threshold >= kWaitDiffThreshold || c.currentDiff / threshold >= kWaitDiffThreshold))
            t.waitSamplesRemaining = kWaitSamples;
    }
    // Measured again after the extreme moved: in the example 0.1 - (-1.0) = 1.1, while
    // moveCurveAmp keeps 1.5.
    t.currentDiff = fabsf(t.max - t.min);
}

// Keeps only the bits of the one axis whose swing is largest, or nothing when another axis's current
// swing is larger still.
void KeepLargestAxis(const AxisTracker* pTrackers, VIImpulseData* pResult)
{
    static const int kAxisBits[3] = {VIDirection_Left | VIDirection_Right, VIDirection_Up | VIDirection_Down,
                                     VIDirection_In | VIDirection_Out};
    // The comparison is strict, so when two axes share the largest swing none is picked and the
    // combined direction stays as it was.
    for (int axis = 0; axis < 3; ++axis)
    {
        const AxisTracker& t = pTrackers[axis];
        const AxisTracker& b = pTrackers[(axis + 1) % 3];
        const AxisTracker& c = pTrackers[(axis + 2) % 3];
        if (t.moveCurveAmp > b.moveCurveAmp && t.moveCurveAmp > c.moveCurveAmp)
        {
            if (b.currentDiff > t.moveCurveAmp || c.currentDiff > t.moveCurveAmp)
            {
                pResult->m_ImpulseDirection = VIDirection_Center;
                pResult->m_ImpulseDetected = 0;
            }
            else
            {
                pResult->m_ImpulseDirection = (VIDirection)(pResult->m_ImpulseDirection & kAxisBits[axis]);
            }
            return;
        }
    }
}
} // namespace

VIDirection StringToDirection(const char* pString)
{
    if (pString == nullptr)
        return VIDirection_Invalid;
    for (const DirectionToken& token : kTokens)
    {
        // The whole token must match, whatever its case: ul is UpLeft, but LU or a token with a
        // space is invalid.
        if (strcasecmp(pString, token.pToken) == 0)
            return token.direction;
    }
    return VIDirection_Invalid;
}

void DirectionToString(VIDirection direction, char* pString)
{
    for (const DirectionToken& token : kTokens)
    {
        if (token.direction == direction)
        {
            strcpy(pString, token.pToken);
            return;
        }
    }
    strcpy(pString, "INV");
}

char* GetNextToken(char* pPatternString, char* dirString)
{
    char* p = pPatternString;
    int   length = 0;
    while (*p != '\0' && *p != ',')
    {
        if (length < MaxDirectionTokenLength)
            dirString[length++] = *p;
        ++p;
    }
    dirString[length] = '\0';
    return *p == ',' ? p + 1 : p;
}

int RecognizePattern(ContainerRingBuffer<VIDirectionRingBufferItem>* pRingBuffer, char* patternString,
                     float timeAllowance, int exactMatch, int matchQualifier)
{
    int size = pRingBuffer->GetSize();
    if (size == 0)
        return 0;

    float beginTime = VIState::GetEngineTimestamp() - timeAllowance;
    // The history runs from oldest to newest, so this finds the first item inside the time window.
    // If even the newest is too old, beginIndex equals size and the search below has nothing to
    // examine.
    int   backIndex = size - 1;
    int   beginIndex = backIndex + 1;
    while (beginIndex > 0 && (*pRingBuffer)[beginIndex - 1].m_Timestamp >= beginTime)
        --beginIndex;

    char  token[MaxDirectionTokenLength + 1];
    char* pCursor = patternString;
    char* pNext = GetNextToken(pCursor, token);
    int   lastEnd = beginIndex;
    // An empty token ends the pattern: an empty pattern matches any history that has items, and
    // nothing after a doubled comma is read.
    while (token[0] != '\0')
    {
        // A token cut to fit the buffer must not pass for a shorter one.
        int tokenLength = (int)(pNext - pCursor) - (pNext[-1] == ',' ? 1 : 0);
        int dir = tokenLength <= MaxDirectionTokenLength ? (int)StringToDirection(token) : (int)VIDirection_Invalid;
        VX_ASSERT(dir != VIDirection_Invalid, "Invalid direction string passed into RecognizePattern() - %s", token);

        int matchCount = 0;
        int lastMatched = 0;
        int j = lastEnd;
        for (; j < backIndex; ++j)
        {
            int itemDir = (int)(*pRingBuffer)[j].m_Value;
            int matched = exactMatch ? itemDir == dir : (itemDir & dir) == dir;
            if (matched)
            {
                // Only an unbroken run counts. With a matchQualifier of 2, the items U, L, U, U
                // match the token U at the fourth item, as the count restarts after the L.
                if (!lastMatched)
                    matchCount = 0;
                ++matchCount;
                if (matchCount >= matchQualifier)
                    break;
                lastMatched = 1;
            }
            else
            {
                lastMatched = 0;
            }
        }
        if (matchCount < matchQualifier)
            return 0;

        // The next token starts at this same item, not after it, so one item can satisfy two
        // tokens in a row.
        lastEnd = j;
        pCursor = pNext;
        pNext = GetNextToken(pCursor, token);
    }
    return 1;
}

float GetImpulseSensitivity(float currSensitivity)
{
    float threshold = 0.0f;
    ReadImpulseThreshold(currSensitivity, &threshold);
    return threshold;
}

void ResetImpulseCurveStarts()
{
    s_CurveStartsSet = 0;
}

VIImpulseData GetImpulses(ContainerRingBuffer<VIMotionSensorDataRingBufferItem>* pMSDRingBuffer, float timeAllowance,
                          float currSensitivity, int ignoreXAxis, int ignoreYAxis, int ignoreZAxis)
{
    VIImpulseData result;
    result.m_ImpulseDirection = VIDirection_Center;
    result.m_ImpulseDetected = 0;

    // Without both settings there is no threshold to judge by: nothing is detected.
    float threshold = 0.0f;
    if (!ReadImpulseThreshold(currSensitivity, &threshold))
        return result;

    AxisTracker trackers[3];
    for (AxisTracker& t : trackers)
    {
        t.check = 1;
        t.prev = 0.0f;
        t.min = kLargestFloat;
        t.max = -kLargestFloat;
        t.minIndex = -2;
        t.maxIndex = -2;
        t.moveCurveAmp = 0.0f;
        t.currentDiff = 0.0f;
        t.waitSamplesRemaining = -1;
    }

    // Fixed once, even when the history is still empty: a threshold of 2 gives 0.7 on each axis,
    // and later calls with another sensitivity keep it.
    if (!s_CurveStartsSet)
    {
        s_CurveStartsSet = 1;
        for (float& curveStart : s_CurveStartMin)
            curveStart = kCurveStartFactor * threshold;
    }

    int size = pMSDRingBuffer->GetSize();
    if (size == 0)
        return result;

    float beginTime = VIState::GetEngineTimestamp() - timeAllowance;
    int   newest = size - 1;
    int   i = newest;
    while (i >= 0 && (*pMSDRingBuffer)[i].m_Timestamp >= beginTime)
        --i;
    // The window has to begin inside the history: with no sample older than it, or with none
    // inside it, nothing is judged.
    if (i < 0 || i == newest)
        return result;
    int   beginIndex = i + 1;
    float lastTimestamp = (*pMSDRingBuffer)[beginIndex].m_Timestamp;

    int endIndex = beginIndex;
    while (endIndex < newest && (*pMSDRingBuffer)[endIndex].m_Timestamp - lastTimestamp <= timeAllowance)
        ++endIndex;
    if (endIndex <= beginIndex)
        return result;

    const int ignored[3] = {ignoreXAxis, ignoreYAxis, ignoreZAxis};
    for (int sample = beginIndex; sample <= endIndex; ++sample)
    {
        const VIMotionSensorData& data = (*pMSDRingBuffer)[sample].m_Value;
        const float values[3] = {data.m_AccVectorX * data.m_Magnitude, data.m_AccVectorY * data.m_Magnitude,
                                 data.m_AccVectorZ * data.m_Magnitude};
        for (int axis = 0; axis < 3; ++axis)
        {
            AxisTracker& t = trackers[axis];
            // A counted or ignored axis is no longer tracked, but a wait that was set runs down by
            // one for each further sample.
            if (!t.check || ignored[axis])
            {
                if (t.waitSamplesRemaining > 0)
                    --t.waitSamplesRemaining;
                continue;
            }
            TrackAxis(axis, values[axis], sample, threshold, trackers, &result);
        }
        for (int axis = 0; axis < 3; ++axis)
            trackers[axis].prev = values[axis];
        if (!trackers[0].check && !trackers[1].check && !trackers[2].check)
            break;
    }

    if (result.m_ImpulseDetected)
    {
        // The samples ended before the wait did, so the swing is withheld. The trackers start
        // afresh in the next call, which judges it again if it is still in the window.
        if (trackers[0].waitSamplesRemaining > 0 || trackers[1].waitSamplesRemaining > 0 ||
            trackers[2].waitSamplesRemaining > 0)
        {
            result.m_ImpulseDirection = VIDirection_Center;
            result.m_ImpulseDetected = 0;
            return result;
        }
        KeepLargestAxis(trackers, &result);
    }
    return result;
}
