/*
 * Plays a keyframed clip whose controllers each animate one float, vector, color or matrix.
 * SetAnimAsset lays out one slot per controller in a single block, and the getters copy values out
 * of those slots by index or name. Tick and CalculateKeyframes write the same slots with different
 * meanings: Tick stores the change since the last tick, CalculateKeyframes the value at a given
 * time, so a getter's result depends on which ran last. Blending, bones and root motion have no
 * meaning here and give an assert, an identity or null.
 */
#include "Engine/Animation/KeyframeBlendedAnim.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <string.h>

// The slot pointers must be null before SetAnimAsset runs, because it first frees whatever they
// hold.
KeyframeBlendedAnim::KeyframeBlendedAnim(AssetHandle* pAnimAssetHandle)
    : m_pAnimAssetHandle(nullptr), m_LocalTime(0.0f), m_LastLocalTime(0.0f), m_NumControllers(0),
      m_pCurrentControllerValue(nullptr), m_pControllerData(nullptr)
{
    SetAnimAsset(pAnimAssetHandle);
}

KeyframeBlendedAnim::~KeyframeBlendedAnim()
{
    FreeSlots();
}

// Zeroing the count along with the pointers makes the controller loops do nothing and CopySlot
// refuse every index until slots are laid out again.
void KeyframeBlendedAnim::FreeSlots()
{
    delete[] m_pCurrentControllerValue;
    delete[] m_pControllerData;
    m_pCurrentControllerValue = nullptr;
    m_pControllerData = nullptr;
    m_NumControllers = 0;
}

const AnimKeyframe* KeyframeBlendedAnim::GetKeyframe() const
{
    if (m_pAnimAssetHandle == nullptr)
        return nullptr;
    AnimAsset* pAsset = ProtectedAssetPtr<AnimAsset>(m_pAnimAssetHandle->GetAsset());
    return pAsset != nullptr ? pAsset->GetAnimKeyframe() : nullptr;
}

void KeyframeBlendedAnim::SetAnimAsset(AssetHandle* pAnimAssetHandle)
{
    // The handle is stored first because GetKeyframe reads it. It is not owned: the destructor
    // frees only the slots.
    m_pAnimAssetHandle = pAnimAssetHandle;
    m_LocalTime = 0.0f;
    m_LastLocalTime = 0.0f;
    FreeSlots();
    const AnimKeyframe* pKeyframe = GetKeyframe();
    // A null handle or an asset without keyframes leaves no slots, and GetDuration then gives 0.
    if (pKeyframe == nullptr)
        return;
    int          count = pKeyframe->GetNumControllers();
    unsigned int total = 0;
    // The first pass only adds up the sizes, so that all values fit in one allocation; the second
    // must walk the controllers in the same order and with the same sizes.
    for (int i = 0; i < count; ++i)
    {
        unsigned int size = AnimKeyframe::GetValueSize(pKeyframe->GetController(i)->GetType());
        VX_ASSERT(size != 0, "Unrecognized keyframe value: %d", (int)pKeyframe->GetController(i)->GetType());
        total += size;
    }
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCurrentControllerValue = new unsigned char*[count > 0 ? count : 1];
    VXSetMemoryInfo(__FILE__, __LINE__);
    // The block starts zeroed, so a getter called before the first Tick or CalculateKeyframes
    // reads zeros.
    m_pControllerData = new unsigned char[total > 0 ? total : 4]();
    unsigned int offset = 0;
    for (int i = 0; i < count; ++i)
    {
        // With value sizes of 4, 16 and 4 the slots start at 0, 4 and 20 of a 24 byte block.
        // Nothing pads them for alignment, which is why values go in and out through memcpy and
        // not through typed pointers.
        m_pCurrentControllerValue[i] = m_pControllerData + offset;
        offset += AnimKeyframe::GetValueSize(pKeyframe->GetController(i)->GetType());
    }
    m_NumControllers = count;
}

const AnimKeyframe::Controller* KeyframeBlendedAnim::GetController(int i)
{
    const AnimKeyframe* pKeyframe = GetKeyframe();
    VX_ASSERT(pKeyframe != nullptr && i >= 0 && i < m_NumControllers, "Controller index out of range");
    if (pKeyframe == nullptr || i < 0 || i >= m_NumControllers)
        return nullptr;
    return pKeyframe->GetController(i);
}

float KeyframeBlendedAnim::GetDuration() const
{
    const AnimKeyframe* pKeyframe = GetKeyframe();
    return pKeyframe != nullptr ? pKeyframe->GetDuration() : 0.0f;
}

void KeyframeBlendedAnim::Tick(float deltaSeconds)
{
    const AnimKeyframe* pKeyframe = GetKeyframe();
    m_LocalTime += deltaSeconds;
    float duration = GetDuration();
    // In a 2 second clip, a step of 0.2 from 1.9 reaches 2.1 and wraps to 0.1. The change is then
    // the value at 0.1 less the value at 1.9, so a running sum of float changes stays on the curve
    // across the loop.
    if (m_LocalTime >= duration)
        m_LocalTime -= duration;
    for (int i = 0; i < m_NumControllers && pKeyframe != nullptr; ++i)
    {
        const AnimKeyframe::Controller* pController = pKeyframe->GetController(i);
        unsigned char*                  pSlot = m_pCurrentControllerValue[i];
        switch (pController->GetType())
        {
        case AnimKeyframe::Float:
        {
            const AnimKeyframe::FloatController* pFloat = static_cast<const AnimKeyframe::FloatController*>(pController);
            float change = pFloat->GetValue(m_LocalTime) - pFloat->GetValue(m_LastLocalTime);
            memcpy(pSlot, &change, sizeof(change));
            break;
        }
        case AnimKeyframe::Vector:
        case AnimKeyframe::Color:
        {
            const AnimKeyframe::VectorController* pVector = static_cast<const AnimKeyframe::VectorController*>(pController);
            ::Vector now, last;
            pVector->GetValue(m_LocalTime, &now);
            pVector->GetValue(m_LastLocalTime, &last);
            ::Vector change = now - last;
            memcpy(pSlot, &change, sizeof(change));
            break;
        }
        case AnimKeyframe::Transform:
        {
            const AnimKeyframe::TransformController* pTransform =
                static_cast<const AnimKeyframe::TransformController*>(pController);
            Matrix now, last, lastInverse, change;
            pTransform->GetValue(m_LocalTime, &now);
            pTransform->GetValue(m_LastLocalTime, &last);
            lastInverse.SetIdentity();
            Math::Inverse(&lastInverse, last);
            // The change in the previous value's frame: applying it after last gives now.
            Math::Multiply(&change, now, lastInverse);
            memcpy(pSlot, &change, sizeof(change));
            break;
        }
        // A type without a case has no known value layout, so its slot is left as it was.
        default: break;
        }
    }
    // Moved on only after the loop, since every controller measures its change from the same
    // previous time.
    m_LastLocalTime = m_LocalTime;
}

// Stores absolute values for the given time and leaves both clocks alone, so the next Tick still
// measures from its own last time. That Tick also overwrites these values with changes, so read
// them before it.
void KeyframeBlendedAnim::CalculateKeyframes(float localTime)
{
    const AnimKeyframe* pKeyframe = GetKeyframe();
    for (int i = 0; i < m_NumControllers && pKeyframe != nullptr; ++i)
    {
        const AnimKeyframe::Controller* pController = pKeyframe->GetController(i);
        unsigned char*                  pSlot = m_pCurrentControllerValue[i];
        switch (pController->GetType())
        {
        case AnimKeyframe::Float:
        {
            float value = static_cast<const AnimKeyframe::FloatController*>(pController)->GetValue(localTime);
            memcpy(pSlot, &value, sizeof(value));
            break;
        }
        case AnimKeyframe::Vector:
        case AnimKeyframe::Color:
        {
            ::Vector value;
            static_cast<const AnimKeyframe::VectorController*>(pController)->GetValue(localTime, &value);
            memcpy(pSlot, &value, sizeof(value));
            break;
        }
        case AnimKeyframe::Transform:
        {
            Matrix value;
            static_cast<const AnimKeyframe::TransformController*>(pController)->GetValue(localTime, &value);
            memcpy(pSlot, &value, sizeof(value));
            break;
        }
        default: break;
        }
    }
}

// Copies the smaller of the two sizes: asking a float controller for a matrix fills only the
// float's bytes and leaves the rest of the output as it was. A bad index or a lost asset writes
// nothing, so callers should set the output to a default first.
void KeyframeBlendedAnim::CopySlot(int controllerIndex, void* pOut, unsigned int size) const
{
    VX_ASSERT(controllerIndex >= 0 && controllerIndex < m_NumControllers, "Controller index out of range");
    if (controllerIndex < 0 || controllerIndex >= m_NumControllers)
        return;
    // The slot may be smaller than the getter's type when the types differ; never read past it.
    unsigned char* pSlot = m_pCurrentControllerValue[controllerIndex];
    const AnimKeyframe* pKeyframe = GetKeyframe();
    unsigned int        slotSize =
        pKeyframe != nullptr ? AnimKeyframe::GetValueSize(pKeyframe->GetController(controllerIndex)->GetType()) : 0;
    memcpy(pOut, pSlot, size < slotSize ? size : slotSize);
}

void KeyframeBlendedAnim::GetValueFloat(int controllerIndex, float* pValue) const
{
    CopySlot(controllerIndex, pValue, sizeof(float));
}

void KeyframeBlendedAnim::GetValueVector(int controllerIndex, ::Vector* pValue) const
{
    CopySlot(controllerIndex, pValue, sizeof(::Vector));
}

void KeyframeBlendedAnim::GetValueColor(int controllerIndex, ::Vector* pValue) const
{
    CopySlot(controllerIndex, pValue, sizeof(::Vector));
}

void KeyframeBlendedAnim::GetValueMatrix(int controllerIndex, Matrix* pValue) const
{
    CopySlot(controllerIndex, pValue, sizeof(Matrix));
}

// Compares names exactly, case included, and returns the first match, so a later controller with a
// repeated name can be reached only by index. The search runs on each call; the index can be kept
// for repeated reads while the asset stays the same.
int KeyframeBlendedAnim::FindController(const char* pName) const
{
    const AnimKeyframe* pKeyframe = GetKeyframe();
    for (int i = 0; i < m_NumControllers && pKeyframe != nullptr; ++i)
        if (strcmp(pKeyframe->GetController(i)->GetName(), pName) == 0)
            return i;
    VX_ASSERT(FALSE, "%s was not found in the keyframe animation", pName);
    return -1;
}

void KeyframeBlendedAnim::GetValueFloat(const char* pName, float* pValue) const
{
    int i = FindController(pName);
    // An unknown name leaves the caller's value unchanged.
    if (i >= 0)
        GetValueFloat(i, pValue);
}

void KeyframeBlendedAnim::GetValueMatrix(const char* pName, Matrix* pValue) const
{
    int i = FindController(pName);
    if (i >= 0)
        GetValueMatrix(i, pValue);
}

// The slots keep their values, so the result of a blend is whatever this source held before.
void KeyframeBlendedAnim::Blend(const IBlendedAnim*, const IBlendedAnim*, float)
{
    VX_ASSERT(FALSE, "Blending is not yet supported across multiple keyframed animations");
}

const hkQsTransform& KeyframeBlendedAnim::GetBoneLocalSpace(int) const
{
    return hkQsTransformOps::identity();
}

const hkQsTransform& KeyframeBlendedAnim::GetBoneModelSpace(int) const
{
    return hkQsTransformOps::identity();
}

AnimTreeNodes::IBlendedAnim* KeyframeBlendedAnim::Copy() const
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    // The constructor lays out new zeroed slots from the shared handle, so the copy starts at time
    // 0 and can tick independently.
    return new KeyframeBlendedAnim(m_pAnimAssetHandle);
}

void KeyframeBlendedAnim::ExtractMotion()
{
    VX_ASSERT(FALSE, "Keyframe animations do not have individual delta frames");
}

const hkQsTransform* KeyframeBlendedAnim::GetDeltaFrame() const
{
    VX_ASSERT(FALSE, "Keyframe animations do not have individual delta frames");
    // Callers that may hold a keyframe source must check GetType or test for null before using the
    // result.
    return nullptr;
}

hkQsTransform* KeyframeBlendedAnim::WriteDeltaFrame()
{
    VX_ASSERT(FALSE, "Keyframe animations do not have individual delta frames");
    return nullptr;
}

// The output is not written, so the caller's transform keeps its earlier content.
void KeyframeBlendedAnim::GetDeltaFrame(float, float, hkQsTransform*) const
{
    VX_ASSERT(0, "KeyframeBlendedAnim::GetDeltaFrame - start/end frame version of GetDeltaFrame unsupported for "
                 "KeyFrameAnims.\n");
}
