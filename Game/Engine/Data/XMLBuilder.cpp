/*
 * Holds a document as a tree of tags with typed values, attributes and children, which callers
 * build, load, copy, search and read through handles that are plain record addresses. Typed
 * setters funnel into StoreTagValue and StoreAttribValue, strings into StoreText; names and
 * ordinary string values are counted references into one string table, while a streamed tag owns
 * its text. LoadFromBXML drops the old tree, then feeds the loader's records through the same
 * AddTag and setter paths. Memory comes from the Storage methods, either piece by piece from the
 * heap or out of blocks freed together in the destructor. Searches occupy a fixed set of slots
 * that are opened, stepped and closed, and a removal has to repair them and the current tag before
 * records go away.
 */
#include "Engine/Data/XMLBuilder.h"

#include "Engine/Data/BinaryXMLLoader.h"
#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/XMLValueAccess.h"

#include <stdio.h>
#include <string.h>

namespace
{
// Searches whose tag was destroyed point here: no children, no attributes.
XMLBuilderTag s_DeadTag = {};

// A record added with a null name keeps a null pointer, so every reader that needs text goes
// through here and sees an empty name instead.
const char* NameOf(const char* pName)
{
    return pName != nullptr ? pName : "";
}

// At most bufferLen - 1 characters and always a terminator.
void CopyBounded(char* pDst, const char* pSrc, int bufferLen)
{
    if (pDst == nullptr || bufferLen <= 0)
        return;
    // With bufferLen 4 the text "abcdef" becomes "abc" and a terminator; the test above guarantees
    // that bufferLen - 1 cannot wrap when it is turned into a size_t.
    size_t length = strlen(pSrc);
    if (length > (size_t)bufferLen - 1)
        length = (size_t)bufferLen - 1;
    memcpy(pDst, pSrc, length);
    pDst[length] = 0;
}

// Whether pText points into the text that is about to be released.
int PointsInto(const char* pText, const char* pOld)
{
    // The terminator counts as inside, because a caller may pass the empty tail of the old text
    // and that byte is released with the rest.
    return pOld != nullptr && pText >= pOld && pText <= pOld + strlen(pOld);
}

// Same question for a value buffer of known size. The range is half open: with 12 old bytes,
// offsets 0 to 11 are inside and offset 12 is not.
int PointsInto(const void* pValue, const void* pOld, int oldBytes)
{
    const char* p = static_cast<const char*>(pValue);
    const char* pStart = static_cast<const char*>(pOld);
    return pOld != nullptr && p >= pStart && p < pStart + oldBytes;
}

// The product is an int. StoreTagValue and StoreAttribValue refuse anything above 0x7FFFFFFF
// bytes, which keeps it in range for the values they have stored.
int ValueBytes(int valueType, int count)
{
    return BinaryXML::GetElementSize(valueType) * count;
}

// Counted in floats, not in values: 4 matrices (64 floats) or 21 three-float vectors (63) still
// fit on the stack, a fifth matrix goes to the heap.
enum { kPackedOnStack = 64 };

// Values as stored: floatsPerElement host floats of each (a tag's Vectors keep x, y and z). A few
// values go into pSmall, more into a heap block the caller frees when it is not pSmall.
template <typename T> float* PackFloats(const T* pValue, int numValues, int floatsPerElement, float* pSmall)
{
    // A null return means the heap block could not be had. The caller tells the two buffers apart
    // by comparing the result with pSmall, so nothing else may be returned here.
    float* pPacked = numValues * floatsPerElement <= kPackedOnStack
                         ? pSmall
                         : static_cast<float*>(VXmalloc(sizeof(float) * (unsigned long)(numValues * floatsPerElement + 1), __FILE__, __LINE__));
    if (pPacked == nullptr)
        return nullptr;
    // Sized for the largest element, a Matrix of 16 floats. Each value is unpacked whole and then
    // cut to floatsPerElement, which is how a tag's Vector loses its fourth float.
    float floats[16];
    for (int i = 0; i < numValues; ++i)
    {
        XMLValueAccess::ToFloats(pValue[i], floats);
        memcpy(pPacked + i * floatsPerElement, floats, sizeof(float) * (size_t)floatsPerElement);
    }
    return pPacked;
}

// Stored elements of storedFloats floats each into values that take usedFloats of them.
template <typename T> void UnpackFloats(const void* pStored, int storedFloats, T* pOut, int numValues, int usedFloats)
{
    // The stride and the number of floats used are separate: a four-float vector read into a
    // Vector3c steps by 4 but takes 3, so the second value starts at float 4.
    const float* pFloats = static_cast<const float*>(pStored);
    for (int i = 0; i < numValues; ++i)
        XMLValueAccess::FromFloats(&pOut[i], pFloats + i * storedFloats, usedFloats);
}

// Only meaningful for types made of 4-byte floats; it gives 3 for XMLVal_VECTOR3C and 4 for
// XMLVal_VECTOR.
int StoredFloats(int valueType)
{
    return BinaryXML::GetElementSize(valueType) / 4;
}

// Climbs the parent links from pTag, so a tag counts as within itself and a null pTag is within
// nothing. The links must still be intact, which is why ForgetSubtree runs before any record is
// freed.
int IsWithin(const XMLBuilderTag* pTag, const XMLBuilderTag* pRoot)
{
    for (; pTag != nullptr; pTag = pTag->m_pParent)
        if (pTag == pRoot)
            return 1;
    return 0;
}
} // namespace

// A block size of 0 selects heap mode, where each record, list and text is its own allocation.
XMLBuilder::XMLBuilder() : XMLBuilder(0) {}

// A positive storageBlockBytes selects block mode; zero and negative sizes both select heap mode.
// The choice is fixed for the builder's life, since StorageFree and StorageRealloc have to treat a
// pointer the way StorageAlloc made it.
XMLBuilder::XMLBuilder(int storageBlockBytes)
    : m_NumAvailableAttribSearches(MAX_ATTRIB_SEARCHES), m_NumAvailableChildSearches(MAX_CHILD_SEARCHES),
      m_pRootTag(nullptr), m_pCurrentTag(nullptr), m_NextStringSerial(0), m_OrderCapacity(ORDER_FIRST_BUCKETS),
      m_pOrderGrowths(nullptr), m_NumOrderGrowths(0), m_pStorage(nullptr),
      m_StorageBlockBytes(storageBlockBytes > 0 ? (size_t)storageBlockBytes : 0)
{
    m_StringTable.Init(1024, 1);
    // The available arrays are stacks of free slot numbers taken from the end, so the highest slot
    // is handed out first. A null m_pParentTag is what marks a slot as closed.
    for (int i = 0; i < MAX_ATTRIB_SEARCHES; ++i)
    {
        m_AvailableAttribSearches[i] = i;
        m_AttribSearches[i].m_pParentTag = nullptr;
        m_AttribSearches[i].m_CurrentAttribIndex = -1;
        m_AttribSearches[i].m_SearchString[0] = 0;
    }
    for (int i = 0; i < MAX_CHILD_SEARCHES; ++i)
    {
        m_AvailableChildSearches[i] = i;
        m_ChildSearches[i].m_pParentTag = nullptr;
        m_ChildSearches[i].m_CurrentChildIndex = -1;
        m_ChildSearches[i].m_SearchString[0] = 0;
    }
}

XMLBuilder::~XMLBuilder()
{
    // Records and texts kept in the builder's blocks go with the blocks, without a walk.
    if (m_pRootTag != nullptr && m_StorageBlockBytes == 0)
        DestroyTag(m_pRootTag);
    // Cleared in both modes, so neither pointer outlives the records, whether DestroyTag has just
    // freed them or the blocks are about to go.
    m_pRootTag = nullptr;
    m_pCurrentTag = nullptr;
    // DestroyTag leaves names and shared string values in the table, so in heap mode the remaining
    // keys are freed here, while the table can still list them and before UnInit.
    if (m_StorageBlockBytes == 0)
    {
        const char* pKey;
        m_StringTable.EnumReset();
        while (m_StringTable.EnumNext(&pKey, nullptr))
            FreeStringKey(pKey);
    }
    m_StringTable.UnInit();
    // This list comes straight from VXrealloc and not from StorageAlloc, so it needs its own free
    // in block mode too.
    VXfree(m_pOrderGrowths);
    while (m_pStorage != nullptr)
    {
        // The link lies inside the block, so it has to be read before the block is freed.
        StorageBlock* pNext = m_pStorage->m_pNext;
        VXfree(m_pStorage);
        m_pStorage = pNext;
    }
}

// Removes the tree but not the string table, the serial counter or the recorded table growths, so
// texts added afterwards continue the old numbering. In block mode the records' memory also stays
// in the blocks until the destructor. Open searches survive, pointed at the dead tag by RemoveTag.
void XMLBuilder::Unload()
{
    if (m_pRootTag != nullptr)
        RemoveTag(m_pRootTag);
    m_pRootTag = nullptr;
    m_pCurrentTag = nullptr;
}

// An upper bound on the characters "%i" prints, used to budget paths. Zero gives 1; any other
// number gives its digits plus one for a sign, so 7 gives 2, 12 gives 3 and -12 gives 3.
int XMLBuilder::CountIntChars(int number)
{
    if (number == 0)
        return 1;
    int count = 1;
    // Widened before the negation, because the smallest int has no positive counterpart in an int.
    for (long long n = number < 0 ? -(long long)number : number; n > 0; n /= 10)
        ++count;
    return count;
}

// --- Storage --------------------------------------------------------------------------------------

namespace
{
// Each piece of a storage block starts with its capacity, so that a growth can keep or copy it.
const size_t kStoragePieceHeader = 8;

// Rounds up to a multiple of 8: 1 becomes 8, 8 stays 8 and 13 becomes 16. Keeping sizes and
// headers at multiples of 8 keeps the pieces of a block aligned.
size_t StorageRound(size_t bytes)
{
    return (bytes + 7) & ~(size_t)7;
}

// Valid only for a pointer handed out in block mode; a heap mode pointer has no such header in
// front of it.
size_t StorageCapacityOf(const void* p)
{
    size_t capacity;
    memcpy(&capacity, static_cast<const char*>(p) - kStoragePieceHeader, sizeof(capacity));
    return capacity;
}
} // namespace

// In block mode this only advances m_Used in the newest block. Each piece is an 8-byte header
// holding its capacity, followed by the rounded payload, and the caller gets the address behind
// the header.
void* XMLBuilder::StorageAlloc(size_t bytes)
{
    if (m_StorageBlockBytes == 0)
        return VXmalloc((unsigned long)bytes, __FILE__, __LINE__);
    // A request for 0 bytes still takes a piece of 8, so different pieces never share an address.
    size_t capacity = StorageRound(bytes > 0 ? bytes : 1);
    size_t need = kStoragePieceHeader + capacity;
    // Only the front block is ever served from. When a piece does not fit, the rest of that block
    // is left unused and a new block goes in front of it.
    if (m_pStorage == nullptr || m_pStorage->m_Size - m_pStorage->m_Used < need)
    {
        // A request larger than the usual size gets a block of exactly its own need. With blocks
        // of 4096 bytes, a 10000-byte request needs 10008 and fills its block at once.
        size_t size = need > m_StorageBlockBytes ? need : m_StorageBlockBytes;
        StorageBlock* pBlock = static_cast<StorageBlock*>(VXmalloc((unsigned long)(StorageRound(sizeof(StorageBlock)) + size), __FILE__, __LINE__));
        if (pBlock == nullptr)
            return nullptr;
        pBlock->m_pNext = m_pStorage;
        pBlock->m_Used = 0;
        pBlock->m_Size = size;
        m_pStorage = pBlock;
    }
    char* pPiece = reinterpret_cast<char*>(m_pStorage) + StorageRound(sizeof(StorageBlock)) + m_pStorage->m_Used;
    memcpy(pPiece, &capacity, sizeof(capacity));
    m_pStorage->m_Used += need;
    return pPiece + kStoragePieceHeader;
}

// Follows the contract of realloc: null p allocates, and on failure the result is null while the
// old piece stays valid. Callers therefore keep their old pointer until they have seen a result.
void* XMLBuilder::StorageRealloc(void* p, size_t bytes)
{
    if (m_StorageBlockBytes == 0)
        return VXrealloc(p, (unsigned long)bytes, __FILE__, __LINE__);
    if (p == nullptr)
        return StorageAlloc(bytes);
    size_t capacity = StorageCapacityOf(p);
    // Shrinking and growth within the rounded capacity keep the address. A piece made for 13 bytes
    // has room for 16, so growing it to 16 costs nothing.
    if (bytes <= capacity)
        return p;
    size_t grown = StorageRound(bytes);
    // p came from a block, so m_pStorage is not null here. It may lie in an older block, in which
    // case the end test below does not match and the piece is copied.
    char*  pBlockData = reinterpret_cast<char*>(m_pStorage) + StorageRound(sizeof(StorageBlock));
    // The newest piece of the block grows where it lies.
    if (static_cast<char*>(p) + capacity == pBlockData + m_pStorage->m_Used &&
        m_pStorage->m_Size - m_pStorage->m_Used >= grown - capacity)
    {
        // Growing a newest piece from 8 to 24 bytes moves m_Used on by 16 and leaves the address
        // as it was.
        m_pStorage->m_Used += grown - capacity;
        // The header has to follow the growth. With the old capacity in it, a later move would
        // copy too few bytes.
        memcpy(static_cast<char*>(p) - kStoragePieceHeader, &grown, sizeof(grown));
        return p;
    }
    // A list grown one entry at a time is copied a few times, never once per entry.
    void* pGrown = StorageAlloc(bytes > 2 * capacity ? bytes : 2 * capacity);
    // Copies the whole old capacity, which fits because the new piece is larger. The doubling
    // turns a request for 48 bytes on a full 40-byte piece into 80; the old piece remains unused
    // in its block.
    if (pGrown != nullptr)
        memcpy(pGrown, p, capacity);
    return pGrown;
}

// Does nothing in block mode, where memory comes back only with the blocks. Callers free in both
// modes alike and need no test of their own.
void XMLBuilder::StorageFree(void* p)
{
    if (m_StorageBlockBytes == 0)
        VXfree(p);
}

// The text must not be null. The copy belongs to the caller and is released with StorageFree, not
// with RemoveStringRef.
char* XMLBuilder::StorageDuplicate(const char* pText)
{
    size_t size = strlen(pText) + 1;
    char*  pCopy = static_cast<char*>(StorageAlloc(size));
    if (pCopy != nullptr)
        memcpy(pCopy, pText, size);
    return pCopy;
}

// --- String table ---------------------------------------------------------------------------------

unsigned long long XMLBuilder::StringSerial(const char* pKey)
{
    // A key points at its text, and a header of STRING_HEADER_BYTES lies in front of it: the
    // 8-byte serial first, then an int id at offset 8. Only keys made by AddStringRef have that
    // header, so no other text may be passed here.
    unsigned long long serial;
    memcpy(&serial, pKey - STRING_HEADER_BYTES, sizeof(serial));
    return serial;
}

// Writes the id into the key's header. The const is cast away because the table hands out
// read-only texts, while the header in front of them belongs to the builder.
void XMLBuilder::SetStringWriteID(const char* pKey, int id)
{
    memcpy(const_cast<char*>(pKey) - STRING_HEADER_BYTES + 8, &id, sizeof(id));
}

// Gives -1 until SetStringWriteID has run, since AddStringRef fills this part of a new header with
// 0xFF.
int XMLBuilder::StringWriteID(const char* pKey)
{
    int id;
    memcpy(&id, pKey - STRING_HEADER_BYTES + 8, sizeof(id));
    return id;
}

// The allocation starts at the header and not at the text, so the pointer is stepped back before
// it is freed. Passing the key itself to StorageFree would free an address that was never
// allocated.
void XMLBuilder::FreeStringKey(const char* pKey)
{
    if (pKey != nullptr)
        StorageFree(const_cast<char*>(pKey - STRING_HEADER_BYTES));
}

// The text must not be null; callers holding an optional text test it first.
const char* XMLBuilder::AddStringRef(const char* pString)
{
    return AddStringRef(pString, strlen(pString));
}

// Returns the one shared copy of a text, with one more reference to it. Equal texts give the same
// pointer, and FindSameNameIndex and GetAttribPath rely on that when they compare names by
// address. pString[length] has to be the terminator, because length + 1 bytes are copied. Null
// means out of memory.
const char* XMLBuilder::AddStringRef(const char* pString, size_t length)
{
    int* pCount = nullptr;
    unsigned int hash = XMLStringMap::Hash(pString, length);
    const char* pKey = m_StringTable.FindHashed(pString, hash, &pCount);
    if (pKey != nullptr)
    {
        ++*pCount;
        return pKey;
    }
    size_t size = length + 1;
    char* pBlock = static_cast<char*>(StorageAlloc(STRING_HEADER_BYTES + size));
    if (pBlock == nullptr)
        return nullptr;
    // The table the written order follows grows before it takes a text that would load it past one
    // text per bucket.
    int numTexts = m_StringTable.GetSize();
    // The test looks at the texts already present. At a capacity of 100 the 101st text still goes
    // in, as 100 / 100 is not above 1, and the 102nd one triggers the growth.
    if ((float)numTexts / (float)m_OrderCapacity > 1.0f)
    {
        TableGrowth* pGrowths = static_cast<TableGrowth*>(
            VXrealloc(m_pOrderGrowths, sizeof(TableGrowth) * (unsigned long)(m_NumOrderGrowths + 1), __FILE__, __LINE__));
        if (pGrowths == nullptr)
        {
            // The new text is not in the table yet, so giving back its block undoes everything
            // done so far.
            StorageFree(pBlock);
            return nullptr;
        }
        m_pOrderGrowths = pGrowths;
        m_OrderCapacity += ORDER_GROW_BUCKETS;
        // The growth is tagged with the serial the new text receives just below. That ties the
        // larger capacity to this text and those after it, and the earlier ones to the smaller
        // capacity.
        m_pOrderGrowths[m_NumOrderGrowths].m_Serial = m_NextStringSerial;
        m_pOrderGrowths[m_NumOrderGrowths].m_Capacity = m_OrderCapacity;
        ++m_NumOrderGrowths;
    }
    // Serials only ever count up and are not reused when a text is removed, so they give the order
    // in which texts were first added. A text that is removed and added again gets a new, later
    // serial.
    unsigned long long serial = m_NextStringSerial++;
    memcpy(pBlock, &serial, sizeof(serial));
    memset(pBlock + sizeof(serial), 0xFF, STRING_HEADER_BYTES - sizeof(serial));
    char* pCopy = pBlock + STRING_HEADER_BYTES;
    memcpy(pCopy, pString, size);
    // The text enters with a count of 1, the caller's reference. The hash computed for the lookup
    // is reused, so it must belong to exactly this text.
    if (!m_StringTable.AddHashed(pCopy, hash, 1))
    {
        StorageFree(pBlock);
        return nullptr;
    }
    return pCopy;
}

// Drops one reference and frees the text with the last one. pString may be the stored key itself,
// so after this call a caller must no longer read a pointer it got from the table.
void XMLBuilder::RemoveStringRef(const char* pString)
{
    int* pCount = nullptr;
    const char* ret = m_StringTable.Find(pString, &pCount);
    VX_ASSERT(ret, "\"%s\" does not exist in the string table.", pString);
    if (ret == nullptr)
        return;
    // Remove takes the entry out and hands back the stored key, which is the pointer that carries
    // the header; pString may be some other copy of the same text.
    if (--*pCount <= 0)
        FreeStringKey(m_StringTable.Remove(pString));
}

// A text that is not in the table counts as 0 references.
int XMLBuilder::GetStringRefCount(const char* pString)
{
    int* pCount = nullptr;
    return m_StringTable.Find(pString, &pCount) != nullptr ? *pCount : 0;
}

// --- Naming and values ----------------------------------------------------------------------------

// Releases the old name first, then references the new one; the new text may be the very text
// released, so it is copied before.
int XMLBuilder::StoreName(const char** ppName, const char* pName)
{
    if (pName == nullptr)
        return 0;
    // A name that is too long is refused and the old name stays. The limit is what lets the search
    // slots and the path buffers, all sized by MAX_NAME_LENGTH, take any stored name.
    size_t length = strlen(pName);
    if (length > MAX_NAME_LENGTH)
        return 0;
    if (*ppName == nullptr)
    {
        *ppName = AddStringRef(pName, length);
        return 1;
    }
    // Copied to the stack with its terminator, because dropping the last reference below may free
    // the text pName points to, as when a tag is renamed to its own name.
    char name[MAX_NAME_LENGTH + 1];
    memcpy(name, pName, length + 1);
    RemoveStringRef(*ppName);
    *ppName = AddStringRef(name, length);
    return 1;
}

int XMLBuilder::SetTagName(void* hTag, const char* pName)
{
    return hTag != nullptr && StoreName(&static_cast<XMLBuilderTag*>(hTag)->m_pName, pName);
}

// An attribute handle is the address of a record inside the tag's attribute array. Adding an
// attribute may move that array and removing one may move a record, so handles should be fetched
// again after either.
int XMLBuilder::SetAttribName(unsigned long hAttrib, const char* pName)
{
    return hAttrib != 0 && StoreName(&reinterpret_cast<XMLBuilderAttrib*>(hAttrib)->m_pName, pName);
}

// Does nothing for a value that is not a string; its buffer stays in place so ReplaceValueBuffer
// can reuse it. The streaming flag decides who owns the text, so the flag and the text must change
// together.
void XMLBuilder::ReleaseTagText(XMLBuilderTag* pTag)
{
    if (pTag->m_ValueType != XMLVal_STRING)
        return;
    if (pTag->m_pStringValue != nullptr)
    {
        if (pTag->m_TagInfo.IsStreaming())
            StorageFree(const_cast<char*>(pTag->m_pStringValue));
        else
            RemoveStringRef(pTag->m_pStringValue);
    }
    // A record whose text is gone holds no value, never a string without text.
    pTag->m_pValue = nullptr;
    pTag->m_ValueType = XMLVal_NONE;
    pTag->m_NumValueElements = 0;
}

// Replaces a record's value buffer by a copy of bytes of pHostValue, reusing the old buffer; the
// new value may lie inside the old one. 0 when no buffer can be had, the old one then kept.
int XMLBuilder::ReplaceValueBuffer(void** ppValue, int oldBytes, const void* pHostValue, long long bytes)
{
    // Three ways through: no bytes frees the buffer, a source inside the old buffer gets a fresh
    // one, and anything else resizes the old one in place where possible.
    void* pOld = *ppValue;
    void* pBuffer;
    if (bytes == 0)
    {
        StorageFree(pOld);
        *ppValue = nullptr;
        return 1;
    }
    // Resizing first could move or free the very bytes that are to be copied, so here the copy is
    // finished before the old buffer goes.
    if (PointsInto(pHostValue, pOld, oldBytes))
    {
        pBuffer = StorageAlloc((size_t)bytes);
        if (pBuffer != nullptr)
        {
            memcpy(pBuffer, pHostValue, (size_t)bytes);
            StorageFree(pOld);
        }
    }
    else
    {
        pBuffer = StorageRealloc(pOld, (size_t)bytes);
        if (pBuffer != nullptr)
            memcpy(pBuffer, pHostValue, (size_t)bytes);
    }
    if (pBuffer == nullptr)
        return 0;
    *ppValue = pBuffer;
    return 1;
}

// The common end of the typed tag setters; pHostValue is in host byte order. A null pointer is
// accepted only with a count of 0, which stores the type with no elements.
int XMLBuilder::StoreTagValue(XMLBuilderTag* pTag, int valueType, const void* pHostValue, int numValues)
{
    if (pTag == nullptr || numValues < 0 || (pHostValue == nullptr && numValues > 0))
        return 0;
    // A string goes before the new value is known to fit, so a failure further down leaves a
    // former string tag with no value. Other old values survive a failure.
    ReleaseTagText(pTag);
    // Multiplied in 64 bits so that an oversized count is caught by the test and does not wrap.
    // Later code can then keep byte counts in an int.
    long long bytes = (long long)BinaryXML::GetElementSize(valueType) * numValues;
    if (bytes > 0x7FFFFFFF)
        return 0;
    // The old size is worked out from the type and count still in the record, so both may be
    // overwritten only after this call.
    if (!ReplaceValueBuffer(&pTag->m_pValue, ValueBytes(pTag->m_ValueType, pTag->m_NumValueElements), pHostValue, bytes))
    {
        VX_ASSERT(0, "XMLBuilder::SetTagValue() - Out of memory.");
        return 0;
    }
    pTag->m_ValueType = (short)valueType;
    pTag->m_NumValueElements = numValues;
    return 1;
}

// The attribute counterpart of StoreTagValue, with the same rules for null, negative and oversized
// input. Attributes have no streaming form, so their text is always a table reference.
int XMLBuilder::StoreAttribValue(XMLBuilderAttrib* pAttrib, int valueType, const void* pHostValue, int numValues)
{
    if (pAttrib == nullptr || numValues < 0 || (pHostValue == nullptr && numValues > 0))
        return 0;
    if (pAttrib->m_ValueType == XMLVal_STRING)
    {
        if (pAttrib->m_pStringValue != nullptr)
            RemoveStringRef(pAttrib->m_pStringValue);
        // Cleared so that ReplaceValueBuffer does not take the released table text for a value
        // buffer it may resize.
        pAttrib->m_pValue = nullptr;
        pAttrib->m_ValueType = XMLVal_NONE;
        pAttrib->m_ValueLen = 0;
    }
    long long bytes = (long long)BinaryXML::GetElementSize(valueType) * numValues;
    if (bytes > 0x7FFFFFFF)
        return 0;
    if (!ReplaceValueBuffer(&pAttrib->m_pValue, ValueBytes(pAttrib->m_ValueType, pAttrib->m_ValueLen), pHostValue, bytes))
    {
        VX_ASSERT(0, "XMLBuilder::SetAttribValue() - Out of memory.");
        return 0;
    }
    pAttrib->m_ValueType = (short)valueType;
    pAttrib->m_ValueLen = numValues;
    return 1;
}

// A string value on a record's value fields: a string table reference, or the record's own copy
// (a streamed tag's).
int XMLBuilder::StoreText(void** ppValue, short* pValueType, int* pCount, int ownCopy, const char* pValue)
{
    if (pValue == nullptr)
        return 0;
    // pOld stays null when the record holds another type, and that switches off both the overlap
    // test and the release of an old text.
    const char* pOld = *pValueType == XMLVal_STRING ? static_cast<const char*>(*ppValue) : nullptr;
    if (*pValueType != XMLVal_STRING)
    {
        StorageFree(*ppValue);
        *ppValue = nullptr;
        *pCount = 0;
    }
    // The new text may lie inside the text released below.
    char* pCopy = nullptr;
    // The copy is made before anything is released, so running out of memory here returns 0 with
    // the old text still in place.
    if (PointsInto(pValue, pOld))
    {
        pCopy = StorageDuplicate(pValue);
        if (pCopy == nullptr)
            return 0;
        pValue = pCopy;
    }
    // ownCopy describes the old text as well as the new one. It comes from the tag's streaming
    // flag, which therefore must not change without converting the text, as EnableTagStreaming and
    // DisableTagStreaming do.
    if (pOld != nullptr)
    {
        if (ownCopy)
            StorageFree(const_cast<char*>(pOld));
        else
            RemoveStringRef(pOld);
    }
    const char* pText;
    if (ownCopy)
    {
        // A copy made for the overlap case is handed over as the record's own text, and pCopy is
        // cleared so the release below does not take it away again.
        pText = pCopy != nullptr ? pCopy : StorageDuplicate(pValue);
        pCopy = nullptr;
    }
    else
        pText = AddStringRef(pValue);
    // On the table path the temporary copy has served its purpose, since AddStringRef keeps a copy
    // of its own. The lines below mark the record XMLVal_NONE when no text could be had, so a
    // string type always comes with a text and readers may call strlen on it.
    StorageFree(pCopy);
    *ppValue = const_cast<char*>(pText);
    *pValueType = pText != nullptr ? XMLVal_STRING : XMLVal_NONE;
    *pCount = 0;
    return 1;
}

int XMLBuilder::SetTagValue(void* hTag, const char* pValue)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    return pTag != nullptr && StoreText(&pTag->m_pValue, &pTag->m_ValueType, &pTag->m_NumValueElements,
                                        pTag->m_TagInfo.IsStreaming(), pValue);
}

// The 0 stands for no own copy: an attribute's string is always shared through the table.
int XMLBuilder::SetAttribValue(unsigned long hAttrib, const char* pValue)
{
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    return pAttrib != nullptr && StoreText(&pAttrib->m_pValue, &pAttrib->m_ValueType, &pAttrib->m_ValueLen, 0, pValue);
}

// For binary values the element is a byte, so the count is the length.
int XMLBuilder::SetTagValue(void* hTag, const void* pValue, int length)
{
    return StoreTagValue(static_cast<XMLBuilderTag*>(hTag), XMLVal_BINARY, pValue, length);
}
int XMLBuilder::SetTagValue(void* hTag, const unsigned int* pValue, int numValues)
{
    return StoreTagValue(static_cast<XMLBuilderTag*>(hTag), XMLVal_UINT, pValue, numValues);
}
// Has a name of its own because its parameters are those of the int overload; only the stored type
// differs, and the getters check that type.
int XMLBuilder::SetTagValueBOOL(void* hTag, const int* pValue, int numValues)
{
    return StoreTagValue(static_cast<XMLBuilderTag*>(hTag), XMLVal_BOOL, pValue, numValues);
}
int XMLBuilder::SetTagValue(void* hTag, const int* pValue, int numValues)
{
    return StoreTagValue(static_cast<XMLBuilderTag*>(hTag), XMLVal_INT, pValue, numValues);
}
int XMLBuilder::SetTagValue(void* hTag, const float* pValue, int numValues)
{
    return StoreTagValue(static_cast<XMLBuilderTag*>(hTag), XMLVal_FLOAT, pValue, numValues);
}
int XMLBuilder::SetTagValue(void* hTag, const double* pValue, int numValues)
{
    return StoreTagValue(static_cast<XMLBuilderTag*>(hTag), XMLVal_DOUBLE, pValue, numValues);
}

// Converts math types to packed floats before storing them. A null pointer or a count of 0 stores
// the type with no elements, and a negative count is passed on as -1 so that StoreTagValue refuses
// it.
template <typename T> int XMLBuilder::StoreTagFloats(void* hTag, int valueType, const T* pValue, int numValues, int floatsPerElement)
{
    if (numValues <= 0 || pValue == nullptr)
        return StoreTagValue(static_cast<XMLBuilderTag*>(hTag), valueType, nullptr, numValues < 0 ? -1 : 0);
    float  small[kPackedOnStack];
    float* pPacked = PackFloats(pValue, numValues, floatsPerElement, small);
    int ret = pPacked != nullptr && StoreTagValue(static_cast<XMLBuilderTag*>(hTag), valueType, pPacked, numValues);
    // Storing has copied the floats, so a heap buffer is finished with here whether or not the
    // store worked.
    if (pPacked != small)
        VXfree(pPacked);
    return ret;
}

// Same steps as StoreTagFloats for an attribute, which can also keep all four floats of a Vector.
template <typename T> int XMLBuilder::StoreAttribFloats(unsigned long hAttrib, int valueType, const T* pValue, int numValues, int floatsPerElement)
{
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    if (numValues <= 0 || pValue == nullptr)
        return StoreAttribValue(pAttrib, valueType, nullptr, numValues < 0 ? -1 : 0);
    float  small[kPackedOnStack];
    float* pPacked = PackFloats(pValue, numValues, floatsPerElement, small);
    int ret = pPacked != nullptr && StoreAttribValue(pAttrib, valueType, pPacked, numValues);
    if (pPacked != small)
        VXfree(pPacked);
    return ret;
}

// A tag keeps x, y and z of each Vector.
int XMLBuilder::SetTagValue(void* hTag, const Vector* pValue, int numValues)
{
    return StoreTagFloats(hTag, XMLVal_VECTOR3C, pValue, numValues, 3);
}
int XMLBuilder::SetTagValue(void* hTag, const Vector3c* pValue, int numValues)
{
    return StoreTagFloats(hTag, XMLVal_VECTOR3C, pValue, numValues, 3);
}
int XMLBuilder::SetTagValue(void* hTag, const Quaternion* pValue, int numValues)
{
    return StoreTagFloats(hTag, XMLVal_QUATERNION, pValue, numValues, 4);
}
int XMLBuilder::SetTagValue(void* hTag, const Matrix* pValue, int numValues)
{
    return StoreTagFloats(hTag, XMLVal_MATRIX, pValue, numValues, 16);
}

int XMLBuilder::SetAttribValue(unsigned long hAttrib, const void* pValue, int length)
{
    return StoreAttribValue(reinterpret_cast<XMLBuilderAttrib*>(hAttrib), XMLVal_BINARY, pValue, length);
}
int XMLBuilder::SetAttribValue(unsigned long hAttrib, const unsigned int* pValue, int numValues)
{
    return StoreAttribValue(reinterpret_cast<XMLBuilderAttrib*>(hAttrib), XMLVal_UINT, pValue, numValues);
}
int XMLBuilder::SetAttribValueBOOL(unsigned long hAttrib, const int* pValue, int numValues)
{
    return StoreAttribValue(reinterpret_cast<XMLBuilderAttrib*>(hAttrib), XMLVal_BOOL, pValue, numValues);
}
int XMLBuilder::SetAttribValue(unsigned long hAttrib, const int* pValue, int numValues)
{
    return StoreAttribValue(reinterpret_cast<XMLBuilderAttrib*>(hAttrib), XMLVal_INT, pValue, numValues);
}
int XMLBuilder::SetAttribValue(unsigned long hAttrib, const float* pValue, int numValues)
{
    return StoreAttribValue(reinterpret_cast<XMLBuilderAttrib*>(hAttrib), XMLVal_FLOAT, pValue, numValues);
}
int XMLBuilder::SetAttribValue(unsigned long hAttrib, const double* pValue, int numValues)
{
    return StoreAttribValue(reinterpret_cast<XMLBuilderAttrib*>(hAttrib), XMLVal_DOUBLE, pValue, numValues);
}
// Unlike a tag, an attribute stores four floats per Vector under XMLVal_VECTOR, so two vectors
// take 32 bytes here and 24 on a tag.
int XMLBuilder::SetAttribValue(unsigned long hAttrib, const Vector* pValue, int numValues)
{
    return StoreAttribFloats(hAttrib, XMLVal_VECTOR, pValue, numValues, 4);
}
int XMLBuilder::SetAttribValue(unsigned long hAttrib, const Vector3c* pValue, int numValues)
{
    return StoreAttribFloats(hAttrib, XMLVal_VECTOR3C, pValue, numValues, 3);
}
int XMLBuilder::SetAttribValue(unsigned long hAttrib, const Quaternion* pValue, int numValues)
{
    return StoreAttribFloats(hAttrib, XMLVal_QUATERNION, pValue, numValues, 4);
}

int XMLBuilder::SetAttribValue(unsigned long hAttrib, const Matrix* pValue, int numValues)
{
    return StoreAttribFloats(hAttrib, XMLVal_MATRIX, pValue, numValues, 16);
}

// --- Tags and attributes --------------------------------------------------------------------------

void* XMLBuilder::AddTag(void* hParent, const char* pName)
{
    // A null parent means the root, and there can be only one: a second root is refused before
    // anything is allocated.
    XMLBuilderTag* pParent = static_cast<XMLBuilderTag*>(hParent);
    if (pParent == nullptr && m_pRootTag != nullptr)
        return nullptr;
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(StorageAlloc(sizeof(XMLBuilderTag)));
    if (pTag == nullptr)
        return nullptr;
    // Lists, counts and pointers have to start empty, because the storage is not cleared and
    // StorageRealloc takes a null list as the start of a new one.
    memset(pTag, 0, sizeof(XMLBuilderTag));
    if (pParent == nullptr)
        m_pRootTag = pTag;
    else
    {
        // The list grows by one pointer per child. The result is kept apart until it is known to
        // be good, so a failure leaves the parent with its old list and count.
        XMLBuilderTag** pChildren = static_cast<XMLBuilderTag**>(
            StorageRealloc(pParent->m_pChildren, sizeof(XMLBuilderTag*) * (size_t)(pParent->m_NumChildren + 1)));
        if (pChildren == nullptr)
        {
            StorageFree(pTag);
            return nullptr;
        }
        pParent->m_pChildren = pChildren;
        pChildren[pParent->m_NumChildren++] = pTag;
        pTag->m_pParent = pParent;
    }
    // The name comes after the tag is linked in. A name that SetTagName refuses leaves the tag in
    // the tree without one.
    if (pName != nullptr)
        SetTagName(pTag, pName);
    // The newest tag becomes the current one, also during copies and loads, which is why
    // LoadFromBXML sets it back to the root at the end.
    m_pCurrentTag = pTag;
    return pTag;
}

// Appends a record without a value. Growing the array can move all the tag's attributes, so
// handles taken earlier may no longer point at them.
XMLBuilderAttrib* XMLBuilder::AddAttrib(void* hParent, const char* pName)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hParent);
    if (pTag == nullptr)
        return nullptr;
    XMLBuilderAttrib* pAttribs = static_cast<XMLBuilderAttrib*>(
        StorageRealloc(pTag->m_pAttribs, sizeof(XMLBuilderAttrib) * (size_t)(pTag->m_NumAttribs + 1)));
    if (pAttribs == nullptr)
        return nullptr;
    pTag->m_pAttribs = pAttribs;
    XMLBuilderAttrib* pAttrib = &pAttribs[pTag->m_NumAttribs++];
    // The grown part of the array holds leftovers, and the setters read the old type and pointer,
    // so the record has to be cleared before it is named or given a value.
    memset(pAttrib, 0, sizeof(XMLBuilderAttrib));
    if (pName != nullptr)
        SetAttribName(reinterpret_cast<unsigned long>(pAttrib), pName);
    return pAttrib;
}

// Returns 0 only when the record could not be added. With a null value, or when the setter fails,
// the attribute remains in place without a value.
unsigned long XMLBuilder::AddAttrib(void* hParent, const char* pName, const char* pValue)
{
    VX_ASSERT(pValue != NULL, "Attribs must have a value.");
    unsigned long hAttrib = reinterpret_cast<unsigned long>(AddAttrib(hParent, pName));
    if (hAttrib != 0 && pValue != nullptr)
        SetAttribValue(hAttrib, pValue);
    return hAttrib;
}

// Writes one public AddAttrib per value type: add the record, then pass pointer and count to the
// setter for that type. The handle comes back even if the setter refuses the value.
#define XMLBUILDER_ADD_ATTRIB(Name, T, Setter)                                                 \
    unsigned long XMLBuilder::Name(void* hParent, const char* pName, const T* pValue, int count) \
    {                                                                                           \
        VX_ASSERT(pValue != NULL, "Attribs must have a value.");                                \
        unsigned long hAttrib = reinterpret_cast<unsigned long>(AddAttrib(hParent, pName));      \
        if (hAttrib != 0 && pValue != nullptr)                                                  \
            Setter(hAttrib, pValue, count);                                                     \
        return hAttrib;                                                                         \
    }
// The C++ type of the pointer picks both the overload and the setter. BOOL and int share the type
// int, so BOOL names its method and its setter explicitly.
XMLBUILDER_ADD_ATTRIB(AddAttrib, void, SetAttribValue)
XMLBUILDER_ADD_ATTRIB(AddAttrib, unsigned int, SetAttribValue)
XMLBUILDER_ADD_ATTRIB(AddAttribBOOL, int, SetAttribValueBOOL)
XMLBUILDER_ADD_ATTRIB(AddAttrib, int, SetAttribValue)
XMLBUILDER_ADD_ATTRIB(AddAttrib, float, SetAttribValue)
XMLBUILDER_ADD_ATTRIB(AddAttrib, double, SetAttribValue)
XMLBUILDER_ADD_ATTRIB(AddAttrib, Vector, SetAttribValue)
XMLBUILDER_ADD_ATTRIB(AddAttrib, Vector3c, SetAttribValue)
XMLBUILDER_ADD_ATTRIB(AddAttrib, Quaternion, SetAttribValue)
XMLBUILDER_ADD_ATTRIB(AddAttrib, Matrix, SetAttribValue)
#undef XMLBUILDER_ADD_ATTRIB

void XMLBuilder::ForgetSubtree(XMLBuilderTag* pTag)
{
    // Detaches everything the builder itself points into the subtree. It climbs parent links to
    // find out what lies inside, so it has to run before DestroyTag frees any of them.
    if (IsWithin(m_pCurrentTag, pTag))
        m_pCurrentTag = nullptr;
    for (int i = 0; i < MAX_CHILD_SEARCHES; ++i)
    {
        if (m_ChildSearches[i].m_pParentTag != nullptr && IsWithin(m_ChildSearches[i].m_pParentTag, pTag))
        {
            // The slot is pointed at the empty dead tag and not at null, because null means
            // closed. The search then finds nothing more, yet its owner can still close it and
            // return the slot.
            m_ChildSearches[i].m_pParentTag = &s_DeadTag;
            m_ChildSearches[i].m_CurrentChildIndex = -1;
        }
    }
    for (int i = 0; i < MAX_ATTRIB_SEARCHES; ++i)
    {
        if (m_AttribSearches[i].m_pParentTag != nullptr && IsWithin(m_AttribSearches[i].m_pParentTag, pTag))
        {
            m_AttribSearches[i].m_pParentTag = &s_DeadTag;
            m_AttribSearches[i].m_CurrentAttribIndex = -1;
        }
    }
}

// Children before their parent, walking down and back up the parent links: no recursion, so a
// tree of any depth is destroyed. The tag is already out of its parent's children.
void XMLBuilder::DestroyTag(XMLBuilderTag* pTag)
{
    XMLBuilderTag* pCurrent = pTag;
    for (;;)
    {
        if (pCurrent->m_NumChildren > 0)
        {
            // Taking the last child and lowering the count in one step means a parent is found
            // childless once all of them are gone. For children A and B the order is B, A, then
            // the parent.
            pCurrent = pCurrent->m_pChildren[--pCurrent->m_NumChildren];
            continue;
        }
        // Read now because the record is freed before the walk climbs back up.
        XMLBuilderTag* pParent = pCurrent->m_pParent;
        // String attributes hold table references and not buffers of their own, so StorageFree
        // must not see them; their texts stay in the table.
        for (int i = 0; i < pCurrent->m_NumAttribs; ++i)
            if (pCurrent->m_pAttribs[i].m_ValueType != XMLVal_STRING)
                StorageFree(pCurrent->m_pAttribs[i].m_pValue);
        if (pCurrent->m_ValueType != XMLVal_STRING)
            StorageFree(pCurrent->m_pValue);
        else if (pCurrent->m_TagInfo.IsStreaming())
            StorageFree(const_cast<char*>(pCurrent->m_pStringValue));
        StorageFree(pCurrent->m_pChildren);
        StorageFree(pCurrent->m_pAttribs);
        // Compared before the free, while the pointer still stands for a live record. The walk
        // must end here and not climb into the parent of the removed tag.
        int isTop = pCurrent == pTag;
        StorageFree(pCurrent);
        if (isTop)
            return;
        pCurrent = pParent;
    }
}

// Removes a tag with everything below it and returns 0 when the tag is null or not found in its
// parent's list. Handles to any tag or attribute of the subtree are invalid afterwards.
int XMLBuilder::RemoveTag(void* hTag)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    XMLBuilderTag* pParent = pTag->m_pParent;
    if (pParent == nullptr)
    {
        // A tag without a parent can only be the root of this builder; any other one is refused.
        if (pTag != m_pRootTag)
            return 0;
        ForgetSubtree(pTag);
        m_pRootTag = nullptr;
        m_pCurrentTag = nullptr;
        DestroyTag(pTag);
        return 1;
    }
    int index = 0;
    while (index < pParent->m_NumChildren && pParent->m_pChildren[index] != pTag)
        ++index;
    if (index == pParent->m_NumChildren)
        return 0;
    ForgetSubtree(pTag);
    // Closes the gap and keeps the siblings in order, which searches and path indices depend on.
    // Removing index 1 of 4 moves two pointers.
    memmove(&pParent->m_pChildren[index], &pParent->m_pChildren[index + 1],
            sizeof(XMLBuilderTag*) * (size_t)(pParent->m_NumChildren - index - 1));
    --pParent->m_NumChildren;
    // The stored positions no longer match the shifted children, so searches over this parent
    // start again before the first child. A loop that removes what it finds will meet earlier
    // matches again.
    for (int i = 0; i < MAX_CHILD_SEARCHES; ++i)
        if (m_ChildSearches[i].m_pParentTag == pParent)
            m_ChildSearches[i].m_CurrentChildIndex = -1;
    DestroyTag(pTag);
    return 1;
}

int XMLBuilder::RemoveAttrib(void* hTag, unsigned long hAttrib)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    if (pTag == nullptr || pAttrib == nullptr)
        return 0;
    // Looks for the address in this tag's own array, so a handle that belongs to another tag is
    // refused.
    int index = 0;
    while (index < pTag->m_NumAttribs && &pTag->m_pAttribs[index] != pAttrib)
        ++index;
    if (index == pTag->m_NumAttribs)
        return 0;
    // Only the value buffer is freed, as a string value is a table reference. This has to come
    // before the next line overwrites the record.
    if (pAttrib->m_ValueType != XMLVal_STRING)
        StorageFree(pAttrib->m_pValue);
    *pAttrib = pTag->m_pAttribs[pTag->m_NumAttribs - 1];
    // The last attribute has taken the free place, so the order changes: removing A from A, B, C
    // leaves C, B. The removed handle now addresses C, and C's former handle lies past the end.
    --pTag->m_NumAttribs;
    // An attribute may have moved to a position a search has already passed, so searches over this
    // tag start again from the beginning.
    for (int i = 0; i < MAX_ATTRIB_SEARCHES; ++i)
        if (m_AttribSearches[i].m_pParentTag == pTag)
            m_AttribSearches[i].m_CurrentAttribIndex = -1;
    return 1;
}

// --- Copies ---------------------------------------------------------------------------------------

int XMLBuilder::CopyValues(XMLBuilderTag* pCopy, XMLBuilderTag* pSource)
{
    // pCopy has to be a new tag: its attribute array is assigned below without releasing an old
    // one. The streaming word is not copied here.
    switch (pSource->m_ValueType)
    {
    case XMLVal_NONE: break;
    case XMLVal_STRING: SetTagValue(pCopy, pSource->m_pStringValue); break;
    case XMLVal_VECTOR2: VX_ASSERT(FALSE, "vector2 not supported"); break;
    case XMLVal_VECTOR:
    {
        // Through the tag Vector setter: the copy keeps x, y and z.
        float* pPacked = static_cast<float*>(VXmalloc(12 * (unsigned long)pSource->m_NumValueElements + 1, __FILE__, __LINE__));
        // Four stored floats per element become three. The element at floats 4 to 7 of the source
        // goes to floats 3 to 5 of the copy.
        if (pPacked == nullptr)
            return 0;
        const float* pStored = static_cast<const float*>(pSource->m_pValue);
        for (int i = 0; i < pSource->m_NumValueElements; ++i)
            memcpy(pPacked + i * 3, pStored + i * 4, 12);
        StoreTagValue(pCopy, XMLVal_VECTOR3C, pPacked, pSource->m_NumValueElements);
        VXfree(pPacked);
        break;
    }
    default: StoreTagValue(pCopy, pSource->m_ValueType, pSource->m_pValue, pSource->m_NumValueElements); break;
    }

    if (pSource->m_NumAttribs > 0)
    {
        // Allocated in one go, since the number of attributes is known, so their addresses stay
        // fixed while the loop fills them in.
        pCopy->m_pAttribs = static_cast<XMLBuilderAttrib*>(StorageAlloc(sizeof(XMLBuilderAttrib) * (size_t)pSource->m_NumAttribs));
        if (pCopy->m_pAttribs == nullptr)
            return 0;
        for (int i = 0; i < pSource->m_NumAttribs; ++i)
        {
            const XMLBuilderAttrib& source = pSource->m_pAttribs[i];
            XMLBuilderAttrib* pAttrib = &pCopy->m_pAttribs[i];
            memset(pAttrib, 0, sizeof(XMLBuilderAttrib));
            // The count grows together with the cleared records. If the copy is given up later,
            // RemoveTag looks only at attributes that have been initialised.
            pCopy->m_NumAttribs = i + 1;
            SetAttribName(reinterpret_cast<unsigned long>(pAttrib), source.m_pName);
            if (source.m_ValueType == XMLVal_STRING)
                SetAttribValue(reinterpret_cast<unsigned long>(pAttrib), source.m_pStringValue);
            else if (source.m_ValueType == XMLVal_VECTOR2)
                VX_ASSERT(FALSE, "vector2 not supported");
            else if (source.m_ValueType != XMLVal_NONE)
                StoreAttribValue(pAttrib, source.m_ValueType, source.m_pValue, source.m_ValueLen);
        }
    }
    return 1;
}

// Copies a whole subtree below hParent and returns the copied top tag, or null with nothing left
// in the tree. The current tag ends up on the last tag copied, not on the one returned.
void* XMLBuilder::AddTag(void* hParent, void* hSourceTag)
{
    XMLBuilderTag* pSource = static_cast<XMLBuilderTag*>(hSourceTag);
    XMLBuilderTag* pParent = static_cast<XMLBuilderTag*>(hParent);
    if (pSource == nullptr)
        return nullptr;
    // A copy placed inside its own source would copy itself without end.
    if (IsWithin(pParent, pSource))
    {
        VX_ASSERT(FALSE, "A tag cannot be copied into its own subtree.");
        return nullptr;
    }
    XMLBuilderTag* pCopy = static_cast<XMLBuilderTag*>(AddTag(hParent, pSource->m_pName));
    if (pCopy == nullptr)
        return nullptr;

    // Depth first on a stack of its own, each copy named and filled before its children.
    struct Frame
    {
        XMLBuilderTag* m_pSource;
        XMLBuilderTag* m_pCopy;
        int            m_NextChild;
    };
    // Holds one frame per level of depth, not per tag, and doubles when full: 64, 128, 256.
    int capacity = 64;
    Frame* pStack = static_cast<Frame*>(VXmalloc(sizeof(Frame) * (unsigned long)capacity, __FILE__, __LINE__));
    int ok = pStack != nullptr && CopyValues(pCopy, pSource);
    int depth = 0;
    if (ok)
    {
        pStack[0] = Frame{pSource, pCopy, 0};
        depth = 1;
    }
    while (ok && depth > 0)
    {
        // This reference points into the stack and goes stale when the stack is reallocated below,
        // so it is not used after that point.
        Frame& frame = pStack[depth - 1];
        if (frame.m_NextChild == frame.m_pSource->m_NumChildren)
        {
            --depth;
            continue;
        }
        // The position advances before the child is pushed, so when the walk returns to this frame
        // it goes on with the next sibling.
        XMLBuilderTag* pChildSource = frame.m_pSource->m_pChildren[frame.m_NextChild++];
        XMLBuilderTag* pChildCopy = static_cast<XMLBuilderTag*>(AddTag(frame.m_pCopy, pChildSource->m_pName));
        ok = pChildCopy != nullptr && CopyValues(pChildCopy, pChildSource);
        if (ok && depth == capacity)
        {
            Frame* pGrown = static_cast<Frame*>(VXrealloc(pStack, sizeof(Frame) * (unsigned long)capacity * 2, __FILE__, __LINE__));
            ok = pGrown != nullptr;
            if (ok)
            {
                pStack = pGrown;
                capacity *= 2;
            }
        }
        if (ok)
            pStack[depth++] = Frame{pChildSource, pChildCopy, 0};
    }
    VXfree(pStack);
    if (!ok)
    {
        // The partial copy is already linked into the tree, so removing its top tag takes away
        // everything copied so far.
        RemoveTag(pCopy);
        return nullptr;
    }
    return pCopy;
}

// --- Paths ----------------------------------------------------------------------------------------

int XMLBuilder::FindSameNameIndex(XMLBuilderTag* pTag) const
{
    // Counts earlier siblings of the same name by comparing pointers, which works because the
    // string table keeps each text once. Among children a, b, a the last one gets 1; the root
    // always gets 0.
    XMLBuilderTag* pParent = pTag->m_pParent;
    if (pParent == nullptr)
        return 0;
    int k = 0;
    for (int i = 0; i < pParent->m_NumChildren && pParent->m_pChildren[i] != pTag; ++i)
        if (pParent->m_pChildren[i]->m_pName == pTag->m_pName)
            ++k;
    return k;
}

// Builds a path such as <a>[0]\<b>[1] from the root down, writing the parents first. When the
// upper part does not fit it is replaced by "...\"; null means that not even this tag's own step
// fits.
char* XMLBuilder::GetTagPath(void* hTag, char* pPathOut, int pathLen)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr || pPathOut == nullptr || pathLen <= 0)
        return nullptr;
    const char* pName = NameOf(pTag->m_pName);
    int k = FindSameNameIndex(pTag);
    int nameLength = (int)strlen(pName);
    if (pTag->m_pParent != nullptr)
    {
        // The 6 covers the four brackets, the backslash and the terminator. For the second child b
        // this is 1 + 2 + 6 = 9.
        int need = nameLength + CountIntChars(k) + 6;
        if (pathLen < need)
            return nullptr;
        // The parent may only use what remains after this step. With b below root a, a buffer of
        // 16 leaves 7, just what <a>[0] and its terminator need; a buffer of 15 leaves 6, and the
        // result is ...\<b>[1].
        if (GetTagPath(pTag->m_pParent, pPathOut, pathLen - need) != nullptr)
        {
            strcat(pPathOut, "\\");
            pathLen -= 1;
        }
        else
        {
            // The four characters of "...\" have to fit into what the step leaves over. If not,
            // the buffer is emptied so the caller does not read a half-built path.
            if (pathLen - need < 4)
            {
                pPathOut[0] = 0;
                return nullptr;
            }
            strcpy(pPathOut, "...\\");
            pathLen -= 4;
        }
    }
    else
        pPathOut[0] = 0;
    // One less than above, because the backslash has already been written and paid for. For a tag
    // with a parent the test cannot fail any more; for the root it is the only one.
    int need = nameLength + CountIntChars(k) + 5;
    if (pathLen < need)
        return nullptr;
    // The name limit plus 32 leaves room for the brackets, the digits of any int and the
    // terminator.
    char step[MAX_NAME_LENGTH + 32];
    snprintf(step, sizeof(step) < (size_t)need ? sizeof(step) : (size_t)need, "<%s>[%i]", pName, k);
    strcat(pPathOut, step);
    return pPathOut;
}

// Appends the attribute to its tag's path, for example <a>[0].x[0]. The index counts earlier
// attributes of the same name, so it can change when RemoveAttrib reorders them.
char* XMLBuilder::GetAttribPath(void* hParentTag, unsigned long hAttrib, char* pPathOut, int pathLen)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hParentTag);
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    if (pTag == nullptr || pAttrib == nullptr || pPathOut == nullptr)
        return nullptr;
    int k = 0;
    for (int i = 0; i < pTag->m_NumAttribs && &pTag->m_pAttribs[i] != pAttrib; ++i)
        if (pTag->m_pAttribs[i].m_pName == pAttrib->m_pName)
            ++k;
    const char* pName = NameOf(pAttrib->m_pName);
    // The 4 covers the dot, two brackets and the terminator, so the first attribute x needs 1 + 1
    // + 4 = 6. GetTagPath gets only the rest of the buffer, which keeps the final strcat inside
    // it.
    int need = (int)strlen(pName) + CountIntChars(k) + 4;
    if (pathLen < need || GetTagPath(pTag, pPathOut, pathLen - need) == nullptr)
        return nullptr;
    char step[MAX_NAME_LENGTH + 32];
    snprintf(step, sizeof(step) < (size_t)need ? sizeof(step) : (size_t)need, ".%s[%i]", pName, k);
    strcat(pPathOut, step);
    return pPathOut;
}

// --- Streaming marks ------------------------------------------------------------------------------

int XMLBuilder::EnableTagStreaming(void* hTag, ICompression::CompressionLevelID compression)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    // Levels outside the accepted range are stored as 0. The level is set first, so calling this
    // on a tag that already streams simply changes its compression.
    pTag->m_TagInfo.SetCompression(compression >= ICompression::COMPLEVEL_FASTEST && compression <= ICompression::COMPLEVEL_MAX ? compression : 0);
    if (pTag->m_TagInfo.IsStreaming())
        return 1;
    if (pTag->m_ValueType == XMLVal_STRING && pTag->m_pStringValue != nullptr)
    {
        // The text moves out of the table into a copy the tag owns. It is copied before the
        // reference is dropped, because dropping the last one frees it.
        char* pCopy = StorageDuplicate(pTag->m_pStringValue);
        if (pCopy == nullptr)
            return 0;
        RemoveStringRef(pTag->m_pStringValue);
        pTag->m_pStringValue = pCopy;
    }
    // Set only after the text has been converted. If the copy fails, the flag still says table
    // reference and the text is later released the right way.
    pTag->m_TagInfo.SetStreaming(1);
    return 1;
}

// The reverse of EnableTagStreaming: the tag's own text goes back into the table and the
// compression level is cleared in every case.
int XMLBuilder::DisableTagStreaming(void* hTag)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    pTag->m_TagInfo.SetCompression(0);
    if (!pTag->m_TagInfo.IsStreaming())
        return 1;
    pTag->m_TagInfo.SetStreaming(0);
    if (pTag->m_ValueType == XMLVal_STRING && pTag->m_pStringValue != nullptr)
    {
        char* pCopy = const_cast<char*>(pTag->m_pStringValue);
        // The table makes its own copy, so the tag's text is freed only after this. If the table
        // has no memory the tag ends up without a value, so it is never a string with a null text.
        pTag->m_pStringValue = AddStringRef(pCopy);
        StorageFree(pCopy);
        if (pTag->m_pStringValue == nullptr)
            pTag->m_ValueType = XMLVal_NONE;
    }
    return 1;
}

int XMLBuilder::IsTagStreaming(void* hTag)
{
    return hTag != nullptr && static_cast<XMLBuilderTag*>(hTag)->m_TagInfo.IsStreaming();
}

// Reports no compression for a tag that is not streaming, and also when the stored number is
// outside 1 to 4.
ICompression::CompressionLevelID XMLBuilder::GetTagStreamingCompression(void* hTag)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr || !pTag->m_TagInfo.IsStreaming())
        return ICompression::COMPLEVEL_NONE;
    int level = pTag->m_TagInfo.GetCompression();
    return level >= 1 && level <= 4 ? (ICompression::CompressionLevelID)level : ICompression::COMPLEVEL_NONE;
}

// --- Loading --------------------------------------------------------------------------------------

// Sets a value given in file byte order on a tag or an attribute.
int XMLBuilder::SetFileValue(XMLBuilderTag* pTag, XMLBuilderAttrib* pAttrib, int valueType, const unsigned char* pBytes, int count)
{
    // Exactly one of pTag and pAttrib is given, and that one receives the value. A type without an
    // element size is skipped as a success, leaving the record as it was.
    int elementSize = BinaryXML::GetElementSize(valueType);
    if (elementSize == 0)
        return 1;
    // A value without elements keeps its type, also in a file that has no binary block.
    if (count == 0)
    {
        // Vectors on a tag become three-float vectors even when empty, so a tag's type does not
        // depend on the number of its elements.
        int storedType = pTag != nullptr && valueType == XMLVal_VECTOR ? XMLVal_VECTOR3C : valueType;
        return pTag != nullptr ? StoreTagValue(pTag, storedType, nullptr, 0) : StoreAttribValue(pAttrib, storedType, nullptr, 0);
    }
    // Elements are expected but the file has no binary block, so the load fails here.
    if (pBytes == nullptr)
        return 0;
    int numBytes = elementSize * count;
    void* pHost = VXmalloc((unsigned long)numBytes + 1, __FILE__, __LINE__);
    if (pHost == nullptr)
        return 0;
    // Reverses whole words of the type's size, so a double and a float are treated by their own
    // widths.
    BinaryXML::SwapCopy(pHost, pBytes, numBytes, BinaryXML::GetWordSize(valueType));
    int ret;
    if (pTag != nullptr && valueType == XMLVal_VECTOR)
    {
        // A tag keeps x, y and z of each vector.
        float* pFloats = static_cast<float*>(pHost);
        // Packs in place from front to back: element 1 moves from float 4 to float 3. The target
        // never gets ahead of the source, and memmove is needed because the two ranges overlap.
        for (int i = 0; i < count; ++i)
            memmove(pFloats + i * 3, pFloats + i * 4, 12);
        ret = StoreTagValue(pTag, XMLVal_VECTOR3C, pHost, count);
    }
    else if (pTag != nullptr)
        ret = StoreTagValue(pTag, valueType, pHost, count);
    else
        ret = StoreAttribValue(pAttrib, valueType, pHost, count);
    VXfree(pHost);
    return ret;
}

// A tag's value, information word and attributes from its record; its children are left to the caller.
int XMLBuilder::RecursiveProcessTagItem(BinaryXMLLoader& loader, XMLBuilderTag* pTag, int tagIndex)
{
    // Returns 0 only when a value or an attribute cannot be stored. Streamed and vector2 values
    // are reported and skipped, and the rest of the tag is still read.
    const BXMLTagItem& tagItem = loader.m_pTagItems[tagIndex];
    const unsigned char* pBinary = loader.m_pBinary;
    if (tagItem.m_TagInfo.IsStreaming())
        VX_ASSERT(0, "Streaming BXML format is unsupported - please rebuild as a non-streaming BXML file.");
    else if (tagItem.m_ValueType == XMLVal_STRING)
        SetTagValue(pTag, loader.m_pStringTable[tagItem.m_ValueIndex]);
    else if (tagItem.m_ValueType == XMLVal_VECTOR2)
        VX_ASSERT(FALSE, "vector2 not supported");
    else if (tagItem.m_ValueType != XMLVal_NONE &&
             !SetFileValue(pTag, nullptr, tagItem.m_ValueType, pBinary != nullptr ? pBinary + tagItem.m_ValueIndex : nullptr,
                           tagItem.m_ValueLen))
        return 0;
    // Taken over after the value. A streamed record has had no value set, so a table text never
    // ends up on a tag marked as streaming.
    pTag->m_TagInfo = tagItem.m_TagInfo;

    for (int i = 0; i < tagItem.m_NumAttribs; ++i)
    {
        // A tag's attributes lie side by side in the loader's array: with a first index of 10 and
        // a count of 3 they are 10, 11 and 12.
        const BXMLBuilderAttribItem& item = loader.m_pAttribItems[tagItem.m_FirstAttribIndex + i];
        const char* pName = loader.m_pStringTable[item.m_NameStringIndex];
        // An attribute without a value is dropped, so a loaded tag can have fewer attributes than
        // its record counts.
        if (item.m_ValueType == XMLVal_NONE)
            continue;
        if (item.m_ValueType == XMLVal_VECTOR2)
        {
            VX_ASSERT(FALSE, "vector2 not supported");
            continue;
        }
        if (item.m_ValueType == XMLVal_STRING)
        {
            if (AddAttrib(pTag, pName, static_cast<const char*>(loader.m_pStringTable[item.m_ValueIndex])) == 0)
                return 0;
            continue;
        }
        XMLBuilderAttrib* pAttrib = AddAttrib(pTag, pName);
        if (pAttrib == nullptr)
            return 0;
        if (!SetFileValue(nullptr, pAttrib, item.m_ValueType, pBinary != nullptr ? pBinary + item.m_ValueIndex : nullptr,
                          item.m_ValueLen))
            return 0;
    }

    return 1;
}

// Fills the tree below the root, depth first in the order a recursive walk takes (each child named,
// filled, then its own children), on a stack of its own: a document loads whatever its depth.
int XMLBuilder::LoadTagTree(BinaryXMLLoader& loader)
{
    struct Frame
    {
        XMLBuilderTag* m_pTag;
        int            m_TagIndex;
        int            m_NextChild;
    };
    // One frame per open level, doubled when full, so the stack follows the depth of the document
    // and not its number of tags.
    int capacity = 64;
    Frame* pStack = static_cast<Frame*>(VXmalloc(sizeof(Frame) * (unsigned long)capacity, __FILE__, __LINE__));
    // The root is record 0 and was already added and named by LoadFromBXML; it is filled here so
    // that the loop only has children to deal with.
    if (pStack == nullptr || !RecursiveProcessTagItem(loader, m_pRootTag, 0))
    {
        VXfree(pStack);
        return 0;
    }
    int depth = 1;
    pStack[0].m_pTag = m_pRootTag;
    pStack[0].m_TagIndex = 0;
    pStack[0].m_NextChild = 0;
    int ok = 1;
    while (ok && depth > 0)
    {
        Frame& frame = pStack[depth - 1];
        const BXMLTagItem& tagItem = loader.m_pTagItems[frame.m_TagIndex];
        if (frame.m_NextChild == tagItem.m_NumChildren)
        {
            --depth;
            continue;
        }
        // Children of one tag are consecutive records. With a first child of 5 and two children,
        // records 5 and 6 are visited in that order, which keeps the document order.
        int childIndex = tagItem.m_FirstChildIndex + frame.m_NextChild++;
        XMLBuilderTag* pChild = static_cast<XMLBuilderTag*>(
            AddTag(frame.m_pTag, loader.m_pStringTable[loader.m_pTagItems[childIndex].m_NameStringIndex]));
        ok = pChild != nullptr && RecursiveProcessTagItem(loader, pChild, childIndex);
        // Growth may move the stack, so the frame reference from above is dead afterwards and the
        // push below indexes pStack again.
        if (ok && depth == capacity)
        {
            Frame* pGrown = static_cast<Frame*>(VXrealloc(pStack, sizeof(Frame) * (unsigned long)capacity * 2, __FILE__, __LINE__));
            ok = pGrown != nullptr;
            if (ok)
            {
                pStack = pGrown;
                capacity *= 2;
            }
        }
        if (ok)
        {
            pStack[depth].m_pTag = pChild;
            pStack[depth].m_TagIndex = childIndex;
            pStack[depth].m_NextChild = 0;
            ++depth;
        }
    }
    VXfree(pStack);
    return ok;
}

// The old tree is dropped before anything is read, so a failed load leaves the builder without a
// root and not with the former document.
int XMLBuilder::LoadFromBXML(IInputStream* pStream)
{
    Unload();
    BinaryXMLLoader loader;
    if (!loader.Load(pStream, &m_CompressedInputStream, &m_Compression))
        return 0;
    // A document without tags is a success with a null root, so callers have to test GetRootTag as
    // well as this result.
    if (loader.m_Header.m_NumTags == 0)
        return 1;
    if (loader.m_Header.m_Flags & BXMLFLAG_STREAMING)
        VX_ASSERT(0, "Streaming BXML format is unsupported - please rebuild as a non-streaming BXML file.");
    void* hRoot = AddTag(nullptr, loader.m_pStringTable[loader.m_pTagItems[0].m_NameStringIndex]);
    if (hRoot == nullptr || !LoadTagTree(loader))
    {
        // The root is already part of the tree, so this clears away everything built up to the
        // failure.
        Unload();
        return 0;
    }
    m_pCurrentTag = m_pRootTag;
    return 1;
}

// --- Reading --------------------------------------------------------------------------------------

void* XMLBuilder::GetRootTag()
{
    // Also moves the current tag back to the root; a caller that only wants to look must save and
    // restore it.
    m_pCurrentTag = m_pRootTag;
    return m_pRootTag;
}

void* XMLBuilder::GetCurrentTag()
{
    return m_pCurrentTag;
}

void XMLBuilder::SetCurrentTag(void* hTag)
{
    m_pCurrentTag = static_cast<XMLBuilderTag*>(hTag);
}

int XMLBuilder::GetChildNum(void* hTag)
{
    return hTag != nullptr ? static_cast<XMLBuilderTag*>(hTag)->m_NumChildren : 0;
}

// Counts by running a child search, so it needs a free slot and gives 0 when none is left. An
// empty name counts all children. The current tag is null afterwards.
int XMLBuilder::GetChildNum(void* parentHandle, const char* pName)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(parentHandle);
    if (pTag == nullptr || pTag->m_NumChildren == 0 || pName == nullptr)
        return 0;
    int searchID = -1;
    int count = 0;
    for (void* hChild = OpenChildSearch(pTag, pName, &searchID); hChild != nullptr; hChild = GetNextChild(searchID))
        ++count;
    // When nothing matched, the id is still -1 and the close ignores it.
    CloseChildSearch(searchID);
    m_pCurrentTag = nullptr;
    return count;
}

void* XMLBuilder::GetParentTag(void* childHandle)
{
    return childHandle != nullptr ? static_cast<XMLBuilderTag*>(childHandle)->m_pParent : nullptr;
}

// An empty search text matches every name.
int XMLBuilder::NameMatches(const char* pName, const char* pSearch) const
{
    return pSearch[0] == 0 || strcmp(NameOf(pName), pSearch) == 0;
}

// Makes the hit the current tag, or clears the current tag when there is none. It uses no search
// slot; a null or empty name takes the first child.
void* XMLBuilder::FindFirstChild(void* parentHandle, const char* pName)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(parentHandle);
    m_pCurrentTag = nullptr;
    if (pTag == nullptr)
        return nullptr;
    for (int i = 0; i < pTag->m_NumChildren; ++i)
    {
        if (pName == nullptr || NameMatches(pTag->m_pChildren[i]->m_pName, pName))
        {
            m_pCurrentTag = pTag->m_pChildren[i];
            return m_pCurrentTag;
        }
    }
    return nullptr;
}

// Returns the first match straight away, and GetNextChild goes on from there. A slot is kept only
// when something was found, so after a null result the id is -1 and there is nothing to close.
void* XMLBuilder::OpenChildSearch(void* hTag, const char* pString, int* pOutChildSearchID)
{
    int ignoredID;
    if (pOutChildSearchID == nullptr)
        pOutChildSearchID = &ignoredID;
    *pOutChildSearchID = -1;
    VX_ASSERT(m_NumAvailableChildSearches > 0, "XMLBuilder::OpenChildSearch() - No more available child searches.");
    // No name is longer than the slot holds, so a longer text matches nothing.
    if (m_NumAvailableChildSearches <= 0 || hTag == nullptr || (pString != nullptr && strlen(pString) > MAX_NAME_LENGTH))
    {
        m_pCurrentTag = nullptr;
        return nullptr;
    }
    // Only looked at for now; the slot leaves the free stack further down, once a first match is
    // certain.
    int slot = m_AvailableChildSearches[m_NumAvailableChildSearches - 1];
    ToolChildSearch& search = m_ChildSearches[slot];
    search.m_pParentTag = static_cast<XMLBuilderTag*>(hTag);
    search.m_CurrentChildIndex = -1;
    strcpy(search.m_SearchString, pString != nullptr ? pString : "");
    // Works on the unclaimed slot because its parent is already set, and that is the only sign of
    // an open search GetNextChild checks.
    void* hFirst = GetNextChild(slot);
    if (hFirst == nullptr)
    {
        search.m_pParentTag = nullptr;
        return nullptr;
    }
    --m_NumAvailableChildSearches;
    *pOutChildSearchID = slot;
    return hFirst;
}

// Accepts -1, the id of a search that found nothing. Invalid, surplus and repeated closes assert
// and then return, since pushing a slot twice would let two later searches share it.
void XMLBuilder::CloseChildSearch(int childSearchID)
{
    if (childSearchID == -1)
        return;
    VX_ASSERT(childSearchID >= 0 && childSearchID < MAX_CHILD_SEARCHES, "XMLBuilder::GetNextChild() - Invalid searchID.");
    if (childSearchID < 0 || childSearchID >= MAX_CHILD_SEARCHES)
        return;
    VX_ASSERT(m_NumAvailableChildSearches < MAX_CHILD_SEARCHES,
              "XMLBuilder::GetNextChild() - All searches are already available.");
    if (m_NumAvailableChildSearches >= MAX_CHILD_SEARCHES)
        return;
    VX_ASSERT(m_ChildSearches[childSearchID].m_pParentTag != NULL,
              "XMLBuilder::GetNextChild() - Child search at index %i is already closed.", childSearchID);
    if (m_ChildSearches[childSearchID].m_pParentTag == nullptr)
        return;
    m_ChildSearches[childSearchID].m_pParentTag = nullptr;
    // The slot goes on top of the free stack, so the next search opened reuses it.
    m_AvailableChildSearches[m_NumAvailableChildSearches++] = childSearchID;
}

// Steps forward from the last hit and makes the new one current, or clears the current tag at the
// end. Searching "a" among a, b, a gives index 0, then 2, then null.
void* XMLBuilder::GetNextChild(int childSearchID)
{
    VX_ASSERT(childSearchID >= 0 && childSearchID < MAX_CHILD_SEARCHES, "XMLBuilder::GetNextChild() - Invalid searchID.");
    if (childSearchID < 0 || childSearchID >= MAX_CHILD_SEARCHES || m_ChildSearches[childSearchID].m_pParentTag == nullptr)
        return nullptr;
    ToolChildSearch& search = m_ChildSearches[childSearchID];
    XMLBuilderTag* pParent = search.m_pParentTag;
    m_pCurrentTag = nullptr;
    for (int i = search.m_CurrentChildIndex + 1; i < pParent->m_NumChildren; ++i)
    {
        if (NameMatches(pParent->m_pChildren[i]->m_pName, search.m_SearchString))
        {
            search.m_CurrentChildIndex = i;
            m_pCurrentTag = pParent->m_pChildren[i];
            return m_pCurrentTag;
        }
    }
    // Parked behind the last child, so further calls keep returning null and GetPrevChild starts
    // from the last child.
    search.m_CurrentChildIndex = pParent->m_NumChildren;
    return nullptr;
}

// Steps back from the last hit. After a forward search over a, b, a has run out, it gives index 2,
// then 0, then null.
void* XMLBuilder::GetPrevChild(int childSearchID)
{
    VX_ASSERT(childSearchID >= 0 && childSearchID < MAX_CHILD_SEARCHES, "XMLBuilder::GetNextChild() - Invalid searchID.");
    if (childSearchID < 0 || childSearchID >= MAX_CHILD_SEARCHES || m_ChildSearches[childSearchID].m_pParentTag == nullptr)
        return nullptr;
    ToolChildSearch& search = m_ChildSearches[childSearchID];
    XMLBuilderTag* pParent = search.m_pParentTag;
    m_pCurrentTag = nullptr;
    int start = search.m_CurrentChildIndex > pParent->m_NumChildren ? pParent->m_NumChildren : search.m_CurrentChildIndex;
    for (int i = start - 1; i >= 0; --i)
    {
        if (NameMatches(pParent->m_pChildren[i]->m_pName, search.m_SearchString))
        {
            search.m_CurrentChildIndex = i;
            m_pCurrentTag = pParent->m_pChildren[i];
            return m_pCurrentTag;
        }
    }
    // Parked before the first child, the same state as a new search, so GetNextChild starts over
    // from there.
    search.m_CurrentChildIndex = -1;
    return nullptr;
}

// Type questions about a tag; a null handle answers 0.
#define XMLBUILDER_TAG_IS(Name, type) \
    int XMLBuilder::Name(void* hTag) { return hTag != nullptr && static_cast<XMLBuilderTag*>(hTag)->m_ValueType == (type); }
// The setters, copies and loads here store vectors on a tag as XMLVal_VECTOR3C, so a tag set from
// a Vector answers to IsVector3cValueType and not to IsVectorValueType.
XMLBUILDER_TAG_IS(IsIntValueType, XMLVal_INT)
XMLBUILDER_TAG_IS(IsUnsignedIntValueType, XMLVal_UINT)
XMLBUILDER_TAG_IS(IsFloatValueType, XMLVal_FLOAT)
XMLBUILDER_TAG_IS(IsDoubleValueType, XMLVal_DOUBLE)
XMLBUILDER_TAG_IS(IsVector2ValueType, XMLVal_VECTOR2)
XMLBUILDER_TAG_IS(IsVectorValueType, XMLVal_VECTOR)
XMLBUILDER_TAG_IS(IsVector3cValueType, XMLVal_VECTOR3C)
XMLBUILDER_TAG_IS(IsQuaternionValueType, XMLVal_QUATERNION)
XMLBUILDER_TAG_IS(IsMatrixValueType, XMLVal_MATRIX)
XMLBUILDER_TAG_IS(IsBinaryValueType, XMLVal_BINARY)
XMLBUILDER_TAG_IS(IsStringValueType, XMLVal_STRING)
XMLBUILDER_TAG_IS(IsBOOLValueType, XMLVal_BOOL)
#undef XMLBUILDER_TAG_IS

int XMLBuilder::GetTagNameLength(void* hTag)
{
    return hTag != nullptr ? (int)strlen(NameOf(static_cast<XMLBuilderTag*>(hTag)->m_pName)) : 0;
}

// A null tag leaves the buffer untouched; otherwise the name is cut to fit and always terminated.
void XMLBuilder::GetTagName(void* hTag, char* pBuffer, int bufferLen)
{
    if (hTag != nullptr)
        CopyBounded(pBuffer, NameOf(static_cast<XMLBuilderTag*>(hTag)->m_pName), bufferLen);
}

int XMLBuilder::HasValue(void* hTag)
{
    return hTag != nullptr && static_cast<XMLBuilderTag*>(hTag)->m_ValueType != XMLVal_NONE;
}

// Bytes needed to hold the value. A string includes its terminator, so "abc" gives 4 here and 3
// from GetTagValueStringLength.
int XMLBuilder::GetTagValueSize(void* hTag)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr)
        return 0;
    if (pTag->m_ValueType == XMLVal_STRING)
        return (int)strlen(pTag->m_pStringValue) + 1;
    VX_ASSERT(pTag->m_ValueType != XMLVal_VECTOR2, "vector2 not supported");
    return ValueBytes(pTag->m_ValueType, pTag->m_NumValueElements);
}

int XMLBuilder::GetTagValueStringLength(void* hTag)
{
    if (hTag == nullptr)
        return 0;
    VX_ASSERT(((XMLBuilderTag *)hTag)->m_ValueType == XMLVal_STRING, "Value is not a string.");
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    return pTag->m_ValueType == XMLVal_STRING ? (int)strlen(pTag->m_pStringValue) : 0;
}

// Hands out the tag's own buffer without copying. It stays valid until the value is changed or the
// tag is removed, and it is null for a binary value of length 0.
int XMLBuilder::GetTagValue(void* hTag, const void** pValue, int* pBufferLen)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr || pTag->m_ValueType != XMLVal_BINARY)
        return 0;
    *pValue = pTag->m_pValue;
    *pBufferLen = pTag->m_NumValueElements;
    return 1;
}

// Fails when the buffer is too small and copies nothing, unlike the string form, which cuts the
// text.
int XMLBuilder::GetTagValue(void* hTag, void* pValue, int bufferLen)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr || pTag->m_ValueType != XMLVal_BINARY || bufferLen < pTag->m_NumValueElements)
        return 0;
    if (pTag->m_NumValueElements > 0)
        memcpy(pValue, pTag->m_pValue, (size_t)pTag->m_NumValueElements);
    return 1;
}

// The returned text belongs to the builder, so it must not be freed, and it can go away when the
// value changes.
const char* XMLBuilder::GetTagValueString(void* hTag)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    return pTag != nullptr && pTag->m_ValueType == XMLVal_STRING ? pTag->m_pStringValue : nullptr;
}

// A cut text still returns 1, so use GetTagValueStringLength to find out the size first. A tag of
// another type empties the buffer and returns 0.
int XMLBuilder::GetTagValue(void* hTag, char* pValue, int bufferLen)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag == nullptr || pValue == nullptr || bufferLen <= 0)
        return 0;
    if (pTag->m_ValueType != XMLVal_STRING)
    {
        pValue[0] = 0;
        return 0;
    }
    CopyBounded(pValue, pTag->m_pStringValue, bufferLen);
    return 1;
}

// Host-order elements of a tag or attribute, when its type is accepted and it holds enough of them.
#define XMLBUILDER_CHECK_TYPED(pRecord, countField, accepted, also)                                   \
    if ((pRecord) == nullptr || numValues < 0 ||                                                       \
        ((pRecord)->m_ValueType != (accepted) && (pRecord)->m_ValueType != (also)) ||                 \
        (pRecord)->countField < numValues)                                                             \
        return 0;

// Copies the first numValues elements. With 10 stored, asking for 3 works and asking for 11
// returns 0 without touching the buffer; no type is converted to another.
#define XMLBUILDER_TAG_GET(Name, T, type)                                        \
    int XMLBuilder::Name(void* hTag, T* pValue, int numValues)                  \
    {                                                                            \
        XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);                 \
        XMLBUILDER_CHECK_TYPED(pTag, m_NumValueElements, type, type)             \
        if (numValues > 0)                                                       \
            memcpy(pValue, pTag->m_pValue, (size_t)ValueBytes(type, numValues)); \
        return 1;                                                                \
    }
XMLBUILDER_TAG_GET(GetTagValueBOOL, int, XMLVal_BOOL)
XMLBUILDER_TAG_GET(GetTagValue, unsigned int, XMLVal_UINT)
XMLBUILDER_TAG_GET(GetTagValue, int, XMLVal_INT)
XMLBUILDER_TAG_GET(GetTagValue, float, XMLVal_FLOAT)
XMLBUILDER_TAG_GET(GetTagValue, double, XMLVal_DOUBLE)
#undef XMLBUILDER_TAG_GET

int XMLBuilder::GetTagValue(void* hTag, Vector* pValue, int numValues)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    if (pTag != nullptr && pTag->m_ValueType == XMLVal_VECTOR2)
    {
        VX_ASSERT(FALSE, "vector2 not supported");
        return 0;
    }
    // Accepts both vector forms; the stored type decides whether each element is read as three
    // floats or four.
    XMLBUILDER_CHECK_TYPED(pTag, m_NumValueElements, XMLVal_VECTOR, XMLVal_VECTOR3C)
    UnpackFloats(pTag->m_pValue, StoredFloats(pTag->m_ValueType), pValue, numValues, StoredFloats(pTag->m_ValueType));
    return 1;
}

int XMLBuilder::GetTagValue(void* hTag, Vector3c* pValue, int numValues)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    // Also takes four-float vectors. The stride then is 4 while 3 floats are used, so the fourth
    // float of each element is skipped.
    XMLBUILDER_CHECK_TYPED(pTag, m_NumValueElements, XMLVal_VECTOR3C, XMLVal_VECTOR)
    UnpackFloats(pTag->m_pValue, StoredFloats(pTag->m_ValueType), pValue, numValues, 3);
    return 1;
}

int XMLBuilder::GetTagValue(void* hTag, Quaternion* pValue, int numValues)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    XMLBUILDER_CHECK_TYPED(pTag, m_NumValueElements, XMLVal_QUATERNION, XMLVal_QUATERNION)
    UnpackFloats(pTag->m_pValue, 4, pValue, numValues, 4);
    return 1;
}

int XMLBuilder::GetTagValue(void* hTag, Matrix* pValue, int numValues)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(hTag);
    XMLBUILDER_CHECK_TYPED(pTag, m_NumValueElements, XMLVal_MATRIX, XMLVal_MATRIX)
    UnpackFloats(pTag->m_pValue, 16, pValue, numValues, 16);
    return 1;
}

// Returns the first matching attribute without using a search slot; a null or empty name takes the
// first one. Unlike the child version it leaves the current tag alone.
unsigned long XMLBuilder::FindFirstAttrib(void* parentHandle, const char* pName)
{
    XMLBuilderTag* pTag = static_cast<XMLBuilderTag*>(parentHandle);
    if (pTag == nullptr)
        return 0;
    for (int i = 0; i < pTag->m_NumAttribs; ++i)
        if (pName == nullptr || NameMatches(pTag->m_pAttribs[i].m_pName, pName))
            return reinterpret_cast<unsigned long>(&pTag->m_pAttribs[i]);
    return 0;
}

// Works like OpenChildSearch: the first match is returned at once, and a slot is kept only if
// there is one.
unsigned long XMLBuilder::OpenAttribSearch(void* hTag, const char* pString, int* pOutAttribSearchID)
{
    int ignoredID;
    if (pOutAttribSearchID == nullptr)
        pOutAttribSearchID = &ignoredID;
    *pOutAttribSearchID = -1;
    VX_ASSERT(m_NumAvailableAttribSearches > 0, "XMLBuilder::OpenAttribSearch() - No more available attrib searches.");
    if (m_NumAvailableAttribSearches <= 0 || hTag == nullptr || (pString != nullptr && strlen(pString) > MAX_NAME_LENGTH))
        return 0;
    int slot = m_AvailableAttribSearches[m_NumAvailableAttribSearches - 1];
    ToolAttribSearch& search = m_AttribSearches[slot];
    search.m_pParentTag = static_cast<XMLBuilderTag*>(hTag);
    search.m_CurrentAttribIndex = -1;
    strcpy(search.m_SearchString, pString != nullptr ? pString : "");
    unsigned long hFirst = GetNextAttrib(slot);
    if (hFirst == 0)
    {
        search.m_pParentTag = nullptr;
        return 0;
    }
    // The id handed out has its top bit set, so slot 3 becomes 0x80000003. That is negative as an
    // int, so the child search methods reject an attribute id passed to them by mistake.
    --m_NumAvailableAttribSearches;
    *pOutAttribSearchID = (int)(0x80000000u | (unsigned int)slot);
    return hFirst;
}

void XMLBuilder::CloseAttribSearch(int attribSearchID)
{
    // Tested before the top bit is cleared, because -1 would otherwise turn into 0x7FFFFFFF and be
    // reported as an invalid id.
    if (attribSearchID == -1)
        return;
    attribSearchID &= 0x7FFFFFFF;
    VX_ASSERT(attribSearchID >= 0 && attribSearchID < MAX_ATTRIB_SEARCHES, "XMLBuilder::GetNextAttrib() - Invalid searchID.");
    // With the top bit cleared the number cannot be negative, so the upper bound is the only one
    // left to test.
    if (attribSearchID >= MAX_ATTRIB_SEARCHES)
        return;
    VX_ASSERT(m_NumAvailableAttribSearches < MAX_ATTRIB_SEARCHES,
              "XMLBuilder::GetNextAttrib() - All searches are already available.");
    if (m_NumAvailableAttribSearches >= MAX_ATTRIB_SEARCHES)
        return;
    VX_ASSERT(m_AttribSearches[attribSearchID].m_pParentTag != NULL,
              "XMLBuilder::GetNextAttrib() - Attrib search at index %i is already closed.", attribSearchID);
    if (m_AttribSearches[attribSearchID].m_pParentTag == nullptr)
        return;
    m_AttribSearches[attribSearchID].m_pParentTag = nullptr;
    m_AvailableAttribSearches[m_NumAvailableAttribSearches++] = attribSearchID;
}

unsigned long XMLBuilder::GetNextAttrib(int attribSearchID)
{
    // Accepts both the public id and the bare slot number that OpenAttribSearch passes. An id of
    // -1 becomes 0x7FFFFFFF and fails the range test.
    attribSearchID &= 0x7FFFFFFF;
    VX_ASSERT(attribSearchID >= 0 && attribSearchID < MAX_ATTRIB_SEARCHES, "XMLBuilder::GetNextAttrib() - Invalid searchID.");
    if (attribSearchID >= MAX_ATTRIB_SEARCHES || m_AttribSearches[attribSearchID].m_pParentTag == nullptr)
        return 0;
    ToolAttribSearch& search = m_AttribSearches[attribSearchID];
    XMLBuilderTag* pParent = search.m_pParentTag;
    for (int i = search.m_CurrentAttribIndex + 1; i < pParent->m_NumAttribs; ++i)
    {
        if (NameMatches(pParent->m_pAttribs[i].m_pName, search.m_SearchString))
        {
            search.m_CurrentAttribIndex = i;
            return reinterpret_cast<unsigned long>(&pParent->m_pAttribs[i]);
        }
    }
    // Parked behind the last attribute, from where GetPrevAttrib can walk back.
    search.m_CurrentAttribIndex = pParent->m_NumAttribs;
    return 0;
}

unsigned long XMLBuilder::GetPrevAttrib(int attribSearchID)
{
    attribSearchID &= 0x7FFFFFFF;
    VX_ASSERT(attribSearchID >= 0 && attribSearchID < MAX_ATTRIB_SEARCHES, "XMLBuilder::GetNextAttrib() - Invalid searchID.");
    if (attribSearchID >= MAX_ATTRIB_SEARCHES || m_AttribSearches[attribSearchID].m_pParentTag == nullptr)
        return 0;
    ToolAttribSearch& search = m_AttribSearches[attribSearchID];
    XMLBuilderTag* pParent = search.m_pParentTag;
    // Limited to the number of attributes so the walk back always begins inside the array; at -1
    // the loop does not run at all.
    int start = search.m_CurrentAttribIndex > pParent->m_NumAttribs ? pParent->m_NumAttribs : search.m_CurrentAttribIndex;
    for (int i = start - 1; i >= 0; --i)
    {
        if (NameMatches(pParent->m_pAttribs[i].m_pName, search.m_SearchString))
        {
            search.m_CurrentAttribIndex = i;
            return reinterpret_cast<unsigned long>(&pParent->m_pAttribs[i]);
        }
    }
    search.m_CurrentAttribIndex = -1;
    return 0;
}

#define XMLBUILDER_ATTRIB_IS(Name, type)                                                        \
    int XMLBuilder::Name(unsigned long hAttrib)                                                  \
    {                                                                                            \
        return hAttrib != 0 && reinterpret_cast<XMLBuilderAttrib*>(hAttrib)->m_ValueType == (type); \
    }
// XMLVal_VECTOR3C answers to both IsVector3ValueType and IsVector3cValueType, and the four-float
// XMLVal_VECTOR goes by IsVector4ValueType.
XMLBUILDER_ATTRIB_IS(IsIntValueType, XMLVal_INT)
XMLBUILDER_ATTRIB_IS(IsUnsignedIntValueType, XMLVal_UINT)
XMLBUILDER_ATTRIB_IS(IsFloatValueType, XMLVal_FLOAT)
XMLBUILDER_ATTRIB_IS(IsDoubleValueType, XMLVal_DOUBLE)
XMLBUILDER_ATTRIB_IS(IsVector2ValueType, XMLVal_VECTOR2)
XMLBUILDER_ATTRIB_IS(IsVector3ValueType, XMLVal_VECTOR3C)
XMLBUILDER_ATTRIB_IS(IsVector3cValueType, XMLVal_VECTOR3C)
XMLBUILDER_ATTRIB_IS(IsVector4ValueType, XMLVal_VECTOR)
XMLBUILDER_ATTRIB_IS(IsQuaternionValueType, XMLVal_QUATERNION)
XMLBUILDER_ATTRIB_IS(IsMatrix44ValueType, XMLVal_MATRIX)
XMLBUILDER_ATTRIB_IS(IsBinaryValueType, XMLVal_BINARY)
XMLBUILDER_ATTRIB_IS(IsStringValueType, XMLVal_STRING)
XMLBUILDER_ATTRIB_IS(IsBOOLValueType, XMLVal_BOOL)
#undef XMLBUILDER_ATTRIB_IS

int XMLBuilder::GetAttribNameLength(unsigned long hAttrib)
{
    return hAttrib != 0 ? (int)strlen(NameOf(reinterpret_cast<XMLBuilderAttrib*>(hAttrib)->m_pName)) : 0;
}

// Returns 1 even when the name had to be cut, and 0 only for a null handle or an unusable buffer.
int XMLBuilder::GetAttribName(unsigned long hAttrib, char* pBuffer, int bufferLen)
{
    if (hAttrib == 0 || pBuffer == nullptr || bufferLen <= 0)
        return 0;
    CopyBounded(pBuffer, NameOf(reinterpret_cast<XMLBuilderAttrib*>(hAttrib)->m_pName), bufferLen);
    return 1;
}

// Same counting as GetTagValueSize: strings include the terminator, other types are element size
// times count.
int XMLBuilder::GetAttribValueSize(unsigned long hAttrib)
{
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    if (pAttrib == nullptr)
        return 0;
    if (pAttrib->m_ValueType == XMLVal_STRING)
        return (int)strlen(pAttrib->m_pStringValue) + 1;
    VX_ASSERT(pAttrib->m_ValueType != XMLVal_VECTOR2, "vector2 not supported");
    return ValueBytes(pAttrib->m_ValueType, pAttrib->m_ValueLen);
}

int XMLBuilder::GetAttribValueStringLength(unsigned long hAttrib)
{
    // Goes through GetAttribValueString and so shares its assert on a value that is not a string;
    // the result is then 0.
    const char* pText = GetAttribValueString(hAttrib);
    return pText != nullptr ? (int)strlen(pText) : 0;
}

const char* XMLBuilder::GetAttribValueString(unsigned long hAttrib)
{
    if (hAttrib == 0)
        return nullptr;
    VX_ASSERT(((XMLBuilderAttrib *)hAttrib)->m_ValueType == XMLVal_STRING, "Value is not a string.");
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    return pAttrib->m_ValueType == XMLVal_STRING ? pAttrib->m_pStringValue : nullptr;
}

// Returns 1 for a text cut to fit, and 0 with an emptied buffer when the attribute holds another
// type.
int XMLBuilder::GetAttribValue(unsigned long hAttrib, char* pValue, int bufferLen)
{
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    if (pAttrib == nullptr || pValue == nullptr || bufferLen <= 0)
        return 0;
    if (pAttrib->m_ValueType != XMLVal_STRING)
    {
        pValue[0] = 0;
        return 0;
    }
    CopyBounded(pValue, pAttrib->m_pStringValue, bufferLen);
    return 1;
}

// The attribute twin of the tag getters: the type must match exactly, and fewer elements than
// stored may be asked for, but not more.
#define XMLBUILDER_ATTRIB_GET(Name, T, type)                                     \
    int XMLBuilder::Name(unsigned long hAttrib, T* pValue, int numValues)       \
    {                                                                            \
        XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib); \
        XMLBUILDER_CHECK_TYPED(pAttrib, m_ValueLen, type, type)                  \
        if (numValues > 0)                                                       \
            memcpy(pValue, pAttrib->m_pValue, (size_t)ValueBytes(type, numValues)); \
        return 1;                                                                \
    }
XMLBUILDER_ATTRIB_GET(GetAttribValue, unsigned int, XMLVal_UINT)
XMLBUILDER_ATTRIB_GET(GetAttribValue, int, XMLVal_INT)
XMLBUILDER_ATTRIB_GET(GetAttribValueBOOL, int, XMLVal_BOOL)
XMLBUILDER_ATTRIB_GET(GetAttribValue, float, XMLVal_FLOAT)
XMLBUILDER_ATTRIB_GET(GetAttribValue, double, XMLVal_DOUBLE)
#undef XMLBUILDER_ATTRIB_GET

int XMLBuilder::GetAttribValue(unsigned long hAttrib, Vector* pValue, int numValues)
{
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    // Takes three-float and four-float vectors, with stride and length from the stored type.
    XMLBUILDER_CHECK_TYPED(pAttrib, m_ValueLen, XMLVal_VECTOR, XMLVal_VECTOR3C)
    UnpackFloats(pAttrib->m_pValue, StoredFloats(pAttrib->m_ValueType), pValue, numValues, StoredFloats(pAttrib->m_ValueType));
    return 1;
}

int XMLBuilder::GetAttribValue(unsigned long hAttrib, Vector3c* pValue, int numValues)
{
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    // Stricter than the tag getter: an attribute stored from Vectors, with four floats each, is
    // refused here.
    XMLBUILDER_CHECK_TYPED(pAttrib, m_ValueLen, XMLVal_VECTOR3C, XMLVal_VECTOR3C)
    UnpackFloats(pAttrib->m_pValue, 3, pValue, numValues, 3);
    return 1;
}

int XMLBuilder::GetAttribValue(unsigned long hAttrib, Quaternion* pValue, int numValues)
{
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    XMLBUILDER_CHECK_TYPED(pAttrib, m_ValueLen, XMLVal_QUATERNION, XMLVal_QUATERNION)
    UnpackFloats(pAttrib->m_pValue, 4, pValue, numValues, 4);
    return 1;
}

int XMLBuilder::GetAttribValue(unsigned long hAttrib, Matrix* pValue, int numValues)
{
    XMLBuilderAttrib* pAttrib = reinterpret_cast<XMLBuilderAttrib*>(hAttrib);
    XMLBUILDER_CHECK_TYPED(pAttrib, m_ValueLen, XMLVal_MATRIX, XMLVal_MATRIX)
    UnpackFloats(pAttrib->m_pValue, 16, pValue, numValues, 16);
    return 1;
}
#undef XMLBUILDER_CHECK_TYPED
