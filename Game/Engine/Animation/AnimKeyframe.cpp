/*
 * Reads a keyframe clip into one 16-byte aligned block and samples its tracks. Load lays the block
 * out as 64-byte controller slots, each followed directly by its keys, and lists the slots in
 * m_ControllerList. The GetValue methods then read the keys in place: FindSegment picks the two
 * keys around a time and the value is interpolated linearly between them. Controller and key
 * pointers all lead into that block, so they die with Free, which both the destructor and a new
 * Load call.
 */
#include "Engine/Animation/AnimKeyframe.h"

#include "Engine/Animation/AnimStreamUtil.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/MemoryManager.h"

#include <new>
#include <stdint.h>

static_assert(sizeof(AnimKeyframe::KeyHeader) == AnimKeyframe::KEY_HEADER_SIZE, "key header is a file record");
// Keys are read from the stream straight over these structs, so a change in size would misplace
// every key after the first.
static_assert(sizeof(AnimKeyframe::FloatKey) == 8, "float key is a file record");
static_assert(sizeof(AnimKeyframe::VectorKey) == 32, "vector key is a file record");
static_assert(sizeof(AnimKeyframe::TransformKey) == 48, "transform key is a file record");
static_assert(sizeof(AnimKeyframe::TransformController) <= AnimKeyframe::CONTROLLER_SIZE, "controller slot");

namespace
{
// The key pair around a time, as every controller kind finds it: i is the first key later than the
// time (or the last key); i 0 means the first key's value.
template <class Key>
int FindSegment(const Key* pKeys, int n, float localTime, float* pT)
{
    // Needs at least one key. With keys at 0, 1 and 3, time 2 stops at i 2 with t = (2 - 1) / (3 -
    // 1) = 0.5; time 5 also stops at i 2 but gives t = 2, which carries the last segment on past
    // its end.
    int i = 0;
    while (i < n - 1 && localTime >= pKeys[i].timeStamp)
        ++i;
    // *pT is not written here, so callers preset it to 0.
    if (i == 0)
        return 0;
    float span = pKeys[i].timeStamp - pKeys[i - 1].timeStamp;
    // Keys out of order or at one time would divide by zero: take the later key.
    *pT = span > 0.0f ? (localTime - pKeys[i - 1].timeStamp) / span : 1.0f;
    return i;
}

unsigned int KeySize(unsigned int type)
{
    switch (type)
    {
    case AnimKeyframe::Float: return sizeof(AnimKeyframe::FloatKey);
    case AnimKeyframe::Vector:
    case AnimKeyframe::Color: return sizeof(AnimKeyframe::VectorKey);
    case AnimKeyframe::Transform: return sizeof(AnimKeyframe::TransformKey);
    // A size of 0 marks a type that Load refuses.
    default: return 0;
    }
}

void VectorValue(const AnimKeyframe::VectorKey* pKeys, int n, float localTime, Vector* pOut)
{
    if (n <= 0)
    {
        pOut->Set(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    float t = 0.0f;
    int   i = FindSegment(pKeys, n, localTime, &t);
    if (i == 0)
    {
        pOut->Set(pKeys[0].value[0], pKeys[0].value[1], pKeys[0].value[2], pKeys[0].value[3]);
        return;
    }
    const float* a = pKeys[i - 1].value;
    const float* b = pKeys[i].value;
    pOut->Set(a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2]), a[3] + t * (b[3] - a[3]));
}
} // namespace

float AnimKeyframe::FloatController::GetValue(float localTime) const
{
    // The cast cannot turn negative: Load has held the count against a key block of at most 16 MB.
    int n = (int)header.numKeys;
    if (n <= 0)
        return 0.0f;
    float t = 0.0f;
    int   i = FindSegment(m_pKeys, n, localTime, &t);
    if (i == 0)
        return m_pKeys[0].value;
    return m_pKeys[i - 1].value + t * (m_pKeys[i].value - m_pKeys[i - 1].value);
}

void AnimKeyframe::VectorController::GetValue(float localTime, ::Vector* pOut) const
{
    VectorValue(m_pKeys, (int)header.numKeys, localTime, pOut);
}

void AnimKeyframe::ColorController::GetValue(float localTime, ::Vector* pOut) const
{
    VectorValue(m_pKeys, (int)header.numKeys, localTime, pOut);
}

void AnimKeyframe::TransformController::GetValue(float localTime, Matrix* pOut) const
{
    int n = (int)header.numKeys;
    if (n <= 0)
    {
        pOut->SetIdentity();
        return;
    }
    float        t = 0.0f;
    int          i = FindSegment(m_pKeys, n, localTime, &t);
    // At i 0 both ends are the first key and t is still 0, so the interpolation below returns that
    // key unchanged.
    const float* pa = m_pKeys[i == 0 ? 0 : i - 1].position;
    const float* pb = m_pKeys[i].position;
    const float* qa = m_pKeys[i == 0 ? 0 : i - 1].quaternion;
    const float* qb = m_pKeys[i].quaternion;
    if (i == 0)
        pb = pa, qb = qa;
    // Per-component interpolation of the quaternion, no renormalising: the matrix conversion scales
    // by the inverse squared length.
    float q[4];
    for (int k = 0; k < 4; ++k)
        q[k] = qa[k] + t * (qb[k] - qa[k]);
    // Opposite quaternions cancel out halfway: (0, 0, 0, 1) and (0, 0, 0, -1) at t 0.5 give all
    // zeros, which have no inverse length. The identity rotation stands in.
    if (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] == 0.0f)
        q[3] = 1.0f;
    ::Vector position(pa[0] + t * (pb[0] - pa[0]), pa[1] + t * (pb[1] - pa[1]), pa[2] + t * (pb[2] - pa[2]), 0.0f);
    pOut->Set(Quaternion(q[0], q[1], q[2], q[3]), position);
}

AnimKeyframe::AnimKeyframe() : m_pMemoryBlock(nullptr), m_pAllocation(nullptr)
{
    m_Type[0] = '\0';
    m_ControllerList.Init(8, 8, 2147483647);
}

AnimKeyframe::~AnimKeyframe()
{
    Free();
}

// The pointer to free is m_pAllocation; m_pMemoryBlock may lie up to 15 bytes further on. The list
// has to be emptied too, since its controllers live in the freed block. They own nothing, so no
// destructors are run. A repeated call finds null and an empty list.
void AnimKeyframe::Free()
{
    if (m_pAllocation != nullptr)
        VXfree(m_pAllocation);
    m_pAllocation = nullptr;
    m_pMemoryBlock = nullptr;
    m_ControllerList.Clear();
}

// Sizes of what the GetValue methods produce, without the time stamps and padding that KeySize
// counts for stored keys.
unsigned int AnimKeyframe::GetValueSize(unsigned int type)
{
    switch (type)
    {
    case Float: return sizeof(float);
    case Vector:
    case Color: return sizeof(::Vector);
    case Transform: return sizeof(Matrix);
    default: return 0;
    }
}

int AnimKeyframe::Load(IInputStream* pInputStream, unsigned int keyBlockSize, unsigned int numControllers, const char* pType)
{
    Free();
    VXCopy(m_Type, pType, MAX_TYPE_LENGTH + 1);
    if (numControllers > MAX_CONTROLLERS || keyBlockSize > MAX_KEY_BLOCK_SIZE || keyBlockSize % 16 != 0)
    {
        StatusPrintf(SU_Engine, SI_Warning, "AnimKeyframe::Load - %u controllers, %u key bytes: not a clip\n",
                     numControllers, keyBlockSize);
        return 0;
    }
    // The limits above rule out overflow: at most 16 MB of keys plus 4096 * 64 bytes = 256 KB of
    // slots. The 16 bytes added below leave room to round the start up.
    unsigned int blockSize = keyBlockSize + CONTROLLER_SIZE * numControllers;
    m_pAllocation = VXmalloc(blockSize + 16, __FILE__, __LINE__);
    if (m_pAllocation == nullptr)
        return 0;
    // Rounds up to a multiple of 16: 0x1008 becomes 0x1010, while 0x1010 stays.
    m_pMemoryBlock = reinterpret_cast<unsigned char*>(((uintptr_t)m_pAllocation + 15) & ~(uintptr_t)15);
    VX_ASSERT(0 == (((uintptr_t)m_pMemoryBlock) % 16), "Keyframe allocation must be aligned to 16 bytes");

    // p is where the next slot goes and keyBytesLeft what the remaining controllers may still use.
    // As each read is taken off that budget, slots and keys together cannot pass blockSize.
    unsigned char* p = m_pMemoryBlock;
    unsigned int   keyBytesLeft = keyBlockSize;
    for (unsigned int c = 0; c < numControllers; ++c)
    {
        unsigned char rawHeader[KEY_HEADER_SIZE];
        if (AnimStreamUtil::ReadFully(pInputStream, rawHeader, KEY_HEADER_SIZE) != (int)KEY_HEADER_SIZE)
        {
            StatusPrintf(SU_Engine, SI_Warning, "AnimKeyframe::Load - controller %u is cut short\n", c);
            Free();
            return 0;
        }
        KeyHeader header;
        header.type = AnimStreamUtil::BigU32(rawHeader);
        header.numKeys = AnimStreamUtil::BigU32(rawHeader + 4);
        __builtin_memcpy(header.name, rawHeader + 8, sizeof(header.name));
        // The file's name may fill all 32 bytes; the warnings below and GetName's callers need a
        // terminated string.
        header.name[sizeof(header.name) - 1] = '\0';

        unsigned int keySize = KeySize(header.type);
        if (keySize == 0)
        {
            VX_ASSERT(FALSE, "unrecognized controller type %d", (int)header.type);
            Free();
            return 0;
        }
        // Every count is held against the key block before a single key is read.
        unsigned long long keyBytes = (unsigned long long)header.numKeys * keySize;
        // An odd number of 8-byte float keys is followed by 8 bytes of padding in the stream,
        // which keeps the next slot on a 16-byte boundary: 3 keys take 24 + 8 = 32 bytes.
        unsigned int       padBytes = (header.type == Float && (header.numKeys & 1)) ? 8u : 0u;
        // The product is 64 bits wide because in 32 bits 0x10000000 vector keys of 32 bytes would
        // wrap to 0 and pass.
        if (keyBytes + padBytes > keyBytesLeft)
        {
            StatusPrintf(SU_Engine, SI_Warning, "AnimKeyframe::Load - controller %s: %u keys overrun the key block\n",
                         header.name, header.numKeys);
            Free();
            return 0;
        }

        Controller* pController;
        // Placement new leaves the members unset, so the header, the padding and the key pointer
        // are all filled in by hand below.
        switch (header.type)
        {
        case Float: pController = new (p) FloatController; break;
        case Vector: pController = new (p) VectorController; break;
        case Color: pController = new (p) ColorController; break;
        default: pController = new (p) TransformController; break;
        }
        pController->header = header;
        pController->pad4Bytes = 0;
        // Keys start a full slot after the controller, whatever the real size of its class.
        unsigned char* pKeys = p + CONTROLLER_SIZE;
        switch (header.type)
        {
        case Float: static_cast<FloatController*>(pController)->m_pKeys = reinterpret_cast<const FloatKey*>(pKeys); break;
        case Vector: static_cast<VectorController*>(pController)->m_pKeys = reinterpret_cast<const VectorKey*>(pKeys); break;
        case Color: static_cast<ColorController*>(pController)->m_pKeys = reinterpret_cast<const VectorKey*>(pKeys); break;
        default: static_cast<TransformController*>(pController)->m_pKeys = reinterpret_cast<const TransformKey*>(pKeys); break;
        }
        unsigned int readBytes = (unsigned int)keyBytes + padBytes;
        if (AnimStreamUtil::ReadFully(pInputStream, pKeys, (int)readBytes) != (int)readBytes)
        {
            StatusPrintf(SU_Engine, SI_Warning, "AnimKeyframe::Load - the keys of %s are cut short\n", header.name);
            Free();
            return 0;
        }
        // Every key field is 32 bits wide, so one word swap serves all key types. The float
        // padding is left out.
        AnimStreamUtil::SwapWords(pKeys, (unsigned int)keyBytes / 4);
        keyBytesLeft -= readBytes;
        p = pKeys + readBytes;
        m_ControllerList.Add(pController);
    }
    VX_ASSERT((uintptr_t)(p - m_pMemoryBlock) <= blockSize, "Memory overwrite when allocating anim keyframes");
    return 1;
}

// Only the first controller counts, and the result is a span, not an end time: keys from 0.5 to
// 2.5 give 2.
float AnimKeyframe::GetDuration() const
{
    if (m_ControllerList.GetSize() == 0)
        return 0.0f;
    const Controller* pController = m_ControllerList[0];
    int               n = (int)pController->GetNumKeys();
    if (n <= 0)
        return 0.0f;
    switch (pController->GetType())
    {
    case Float:
    {
        const FloatKey* pKeys = static_cast<const FloatController*>(pController)->m_pKeys;
        return pKeys[n - 1].timeStamp - pKeys[0].timeStamp;
    }
    case Vector:
    case Color:
    {
        const VectorKey* pKeys = static_cast<const VectorController*>(pController)->m_pKeys;
        return pKeys[n - 1].timeStamp - pKeys[0].timeStamp;
    }
    case Transform:
    {
        const TransformKey* pKeys = static_cast<const TransformController*>(pController)->m_pKeys;
        return pKeys[n - 1].timeStamp - pKeys[0].timeStamp;
    }
    default: VX_ASSERT(FALSE, "Unrecognized keyframe value: %d", (int)pController->GetType()); return 0.0f;
    }
}
