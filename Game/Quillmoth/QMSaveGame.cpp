/*
 * Turns a registry subtree into a binary XML document and back, for two kinds of save that differ
 * in prefix, debug switch and treatment of unknown keys. Saving gathers the handles under a prefix
 * and writes one typed element per value; loading walks those elements, splits each key into path
 * and value name, drops keys outside the kind's prefix and sets the rest by the element's stored
 * type. The registry is the shared state between both directions. Each save object also owns a
 * zeroed, aligned buffer for its lifetime, which the stream functions here do not touch.
 */
#include "Quillmoth/QMSaveGame.h"

#include "Engine/Containers/ContainerList.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/IO/ISeekableInputStream.h"
#include "Engine/IO/ISeekableOutputStream.h"
#include "Engine/IO/ZLibCompression.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdint.h>
#include <string.h>

#include <initializer_list>

RegistryBool g_DebugShowSavingLoadingInfo("Debug", "ShowSavingLoadingInfo", false);
RegistryBool g_DebugShowSharedSavingLoadingInfo("Debug", "ShowSharedSavingLoadingInfo", false);

// The result is zeroed and aligned to 32 bytes, or null when the allocation fails. It is not the
// address VXmalloc returned, so it must go back through QMSaveFreeBuffer and not straight to
// VXfree.
unsigned char* QMSaveAllocBuffer(unsigned int size)
{
    // The block's own address sits just below the aligned start, so that it can be given back.
    unsigned char* pBlock = static_cast<unsigned char*>(VXmalloc(size + 32 + sizeof(void*), __FILE__, __LINE__));
    if (pBlock == nullptr)
        return nullptr;
    // Leaves room for the stored pointer, then rounds up to a multiple of 32. With 8-byte pointers
    // a block at 0x1008 gives 0x1008 + 39 = 0x102F, rounded down to 0x1020, and the block's
    // address is kept at 0x1018. The shift is at most 39 bytes, within the 40 extra bytes
    // requested.
    uintptr_t      start = ((uintptr_t)pBlock + sizeof(void*) + 31) & ~(uintptr_t)31;
    unsigned char* pBuffer = reinterpret_cast<unsigned char*>(start);
    memcpy(pBuffer - sizeof(void*), &pBlock, sizeof(void*));
    memset(pBuffer, 0, size);
    return pBuffer;
}

// Reads the bytes just below pBuffer, so it takes only a pointer from QMSaveAllocBuffer, or null,
// which the destructors pass on when the allocation failed.
void QMSaveFreeBuffer(unsigned char* pBuffer)
{
    if (pBuffer == nullptr)
        return;
    void* pBlock;
    memcpy(&pBlock, pBuffer - sizeof(void*), sizeof(void*));
    VXfree(pBlock);
}

namespace
{
// Counts the terminator, so a key has at most 255 characters. Saving cuts a longer one, loading
// refuses it.
enum { kSaveKeyBytes = 256 };
// A slot document of a few hundred values fits in two or three blocks.
enum { kSaveStorageBlockBytes = 0x10000 };

// Selects the prefix that a loaded key must have and what happens to a key the registry does not
// know.
enum SaveFileKind
{
    SaveFileKind_Slot,
    SaveFileKind_Shared,
};

// "key\value", cut to the buffer as a formatted print would cut it.
void JoinSaveKey(char (&key)[kSaveKeyBytes], const char* pKeyName, const char* pValueName)
{
    size_t used = 0;
    for (const char* pPart : {pKeyName != nullptr ? pKeyName : "", "\\", pValueName != nullptr ? pValueName : ""})
    {
        size_t length = strlen(pPart);
        // used never passes 255, so this subtraction cannot wrap and a byte stays free for the
        // terminator. After a key name of 254 characters the backslash takes the last place and
        // the value name is cut to nothing.
        if (length > sizeof(key) - 1 - used)
            length = sizeof(key) - 1 - used;
        memcpy(key + used, pPart, length);
        used += length;
    }
    key[used] = '\0';
}

int SaveSubtree(ISeekableOutputStream* pStream, const char* pPrefix, bool showInfo)
{
    if (pStream == nullptr)
        return 0;
    // Declared before the builder, so the builder is both made and destroyed inside the scope.
    AllocationScope scope("Overflow");
    XMLBuilder      builder(kSaveStorageBlockBytes);
    void*           hRoot = builder.AddTag(nullptr, "SaveGame");
    void*           hHandles = builder.AddTag(hRoot, "RegistryHandles");

    ContainerList<RegistryHandle*> handles;
    handles.Init(512, -1, 2147483647);
    Registry::Instance()->GetHandles(&handles, pPrefix);
    char key[kSaveKeyBytes];
    for (int i = 0; i < handles.GetSize(); ++i)
    {
        RegistryHandle* pHandle = handles[i];
        void*           hHandle = builder.AddTag(hHandles, "RegistryHandle");
        JoinSaveKey(key, pHandle->GetKeyName(), pHandle->GetValueName());
        builder.AddAttrib(hHandle, "key", key);
        // The handle's type picks the kind of value stored in the element, and ApplyElement later
        // goes by that kind alone. A new data type needs a case here and a branch there.
        switch (pHandle->GetDataType())
        {
        case RegistryHandle::DataType_String:
        {
            // A null string is written as an empty one, so the two cannot be told apart after a
            // load.
            const char* pText = nullptr;
            pHandle->GetValue(&pText);
            builder.SetTagValue(hHandle, pText != nullptr ? pText : "");
            break;
        }
        case RegistryHandle::DataType_Int:
        {
            int value = 0;
            pHandle->GetValue(&value);
            builder.SetTagValue(hHandle, &value, 1);
            break;
        }
        case RegistryHandle::DataType_UInt:
        {
            unsigned int value = 0;
            pHandle->GetValue(&value);
            builder.SetTagValue(hHandle, &value, 1);
            break;
        }
        case RegistryHandle::DataType_Bool:
        {
            bool value = false;
            pHandle->GetValue(&value);
            // Stored through the BOOL call and not as a plain int, because ApplyElement tests for
            // int first and would otherwise set an integer.
            int item = value ? 1 : 0;
            builder.SetTagValueBOOL(hHandle, &item, 1);
            break;
        }
        case RegistryHandle::DataType_Float:
        {
            float value = 0.0f;
            pHandle->GetValue(&value);
            builder.SetTagValue(hHandle, &value, 1);
            break;
        }
        case RegistryHandle::DataType_Vector:
        {
            Vector value;
            pHandle->GetValue(&value);
            builder.SetTagValue(hHandle, &value, 1);
            break;
        }
        case RegistryHandle::DataType_Matrix:
        {
            Matrix value;
            pHandle->GetValue(&value);
            builder.SetTagValue(hHandle, &value, 1);
            break;
        }
        default:
            VX_ASSERT(FALSE, "Unsupported registry key type: %s", pHandle->GetDataTypeName());
            break;
        }
        if (showInfo)
            StatusPrintf(SU_Engine, SI_Info, "Saved: [%s]\t%s\n", pHandle->GetDataTypeName(), key);
    }
    handles.UnInit();
    // The stream refuses a write past the file's end: such a document is not a save.
    return builder.WriteBinaryXML(pStream, ICompression::COMPLEVEL_NONE) ? 1 : 0;
}

// Sets the registry value from the element by the element's type; 0 for a type of no registry value.
int ApplyElement(XMLBuilder* pBuilder, void* hElement, RegistryHandle* pHandle)
{
    if (pBuilder->IsStringValueType(hElement))
    {
        const char* pText = pBuilder->GetTagValueString(hElement);
        pHandle->SetValue(pText != nullptr ? pText : "");
    }
    else if (pBuilder->IsIntValueType(hElement))
    {
        int value = 0;
        // As in the other numeric branches, a value that cannot be read returns before SetValue,
        // so the registry keeps what it had.
        if (!pBuilder->GetTagValue(hElement, &value, 1))
            return 0;
        pHandle->SetValue(value);
    }
    else if (pBuilder->IsUnsignedIntValueType(hElement))
    {
        unsigned int value = 0;
        if (!pBuilder->GetTagValue(hElement, &value, 1))
            return 0;
        pHandle->SetValue(value);
    }
    else if (pBuilder->IsBOOLValueType(hElement))
    {
        int value = 0;
        if (!pBuilder->GetTagValueBOOL(hElement, &value, 1))
            return 0;
        pHandle->SetValue(value != 0);
    }
    else if (pBuilder->IsFloatValueType(hElement))
    {
        float value = 0.0f;
        if (!pBuilder->GetTagValue(hElement, &value, 1))
            return 0;
        pHandle->SetValue(value);
    }
    // A tag's vector is kept as x, y and z by the builder, so a document holds either form.
    else if (pBuilder->IsVectorValueType(hElement) || pBuilder->IsVector3cValueType(hElement))
    {
        Vector value;
        if (!pBuilder->GetTagValue(hElement, &value, 1))
            return 0;
        pHandle->SetValue(value);
    }
    else if (pBuilder->IsMatrixValueType(hElement))
    {
        Matrix value;
        if (!pBuilder->GetTagValue(hElement, &value, 1))
            return 0;
        pHandle->SetValue(value);
    }
    else
    {
        VX_ASSERT(FALSE, "Unsupported registry key type");
        return 0;
    }
    return 1;
}

// Splits "key\path\value" at its last backslash; 0 for a text that names no value.
int SplitSaveKey(const char* pKey, char* pKeyPath, char** ppValueName)
{
    // The length is checked before the copy because pKeyPath is expected to hold kSaveKeyBytes.
    if (pKey == nullptr || strlen(pKey) >= kSaveKeyBytes)
        return 0;
    strcpy(pKeyPath, pKey);
    // "SaveData\Chapter1\Coins" becomes the path "SaveData\Chapter1" and the value name "Coins".
    // Both lie in the caller's buffer, so the name is valid only until that buffer is used for the
    // next key.
    char* pSeparator = strrchr(pKeyPath, '\\');
    // Refuses "Coins" (no path), "\Coins" (empty path) and "SaveData\" (empty value name).
    if (pSeparator == nullptr || pSeparator == pKeyPath || pSeparator[1] == '\0')
        return 0;
    *pSeparator = '\0';
    *ppValueName = pSeparator + 1;
    return 1;
}

// Returns 1 once the document has been read, even if every element in it was discarded. Nothing is
// cleared first: registry values that the file does not name stay as they are.
int LoadSubtree(ISeekableInputStream* pStream, SaveFileKind kind, bool showInfo)
{
    if (pStream == nullptr)
        return 0;
    AllocationScope scope("Overflow");
    XMLBuilder      builder;
    // A flash file is outside data: one that does not read is refused whole.
    if (!builder.LoadFromBXML(pStream))
        return 0;
    void* hRoot = builder.GetRootTag();
    if (hRoot == nullptr)
        return 0;
    void* hHandles = builder.FindFirstChild(hRoot, "RegistryHandles");
    if (hHandles == nullptr)
        return 0;
    // The closing backslash makes the comparison end at a whole path component, so
    // "SaveDataOld\Chapter1" does not pass as "SaveData\".
    const char* pPrefix = kind == SaveFileKind_Slot ? "SaveData\\" : "Shared_Game_Data\\";
    size_t      prefixLength = strlen(pPrefix);
    Registry*   pRegistry = Registry::Instance();
    int         searchID = -1;
    char        keyPath[kSaveKeyBytes];
    for (void* hElement = builder.OpenChildSearch(hHandles, "RegistryHandle", &searchID); hElement != nullptr;
         hElement = builder.GetNextChild(searchID))
    {
        // A missing attribute leaves pKey null, which SplitSaveKey refuses, so the element is
        // skipped and the load goes on.
        unsigned long hKey = builder.FindFirstAttrib(hElement, "key");
        const char*   pKey = hKey != 0 ? builder.GetAttribValueString(hKey) : nullptr;
        char*         pValueName = nullptr;
        if (!SplitSaveKey(pKey, keyPath, &pValueName))
        {
            StatusPrintf(SU_Engine, SI_Warning, "Save Key Discarded: \"%s\" - Invalid Key!\n", pKey != nullptr ? pKey : "");
            continue;
        }
        // Leading backslashes are skipped so that "\SaveData\Chapter1" matches the prefix, which
        // has none.
        const char* pPath = keyPath;
        while (*pPath == '\\')
            ++pPath;
        // A file holds its own subtree only: a value elsewhere (an engine setting) is never taken
        // from flash memory.
        if (strncmp(pPath, pPrefix, prefixLength) != 0)
        {
            // A foreign key in the shared file is always reported, in a slot file only when the
            // debug switch is on.
            if (kind == SaveFileKind_Shared || showInfo)
                StatusPrintf(SU_Engine, kind == SaveFileKind_Shared ? SI_Warning : SI_Info,
                             "Save Key Discarded: \"%s\" - Invalid Key Path!\n", pKey);
            continue;
        }
        RegistryHandle* pHandle = pRegistry->GetHandle(pPath, pValueName, 0);
        if (pHandle == nullptr)
        {
            if (kind == SaveFileKind_Shared)
            {
                StatusPrintf(SU_Engine, SI_Warning, "Saved Key Discarded: \"%s\" Not Found!\n", pKey);
                continue;
            }
            // In a slot file only an unsigned value may create a registry entry. An unknown
            // string, int or float is dropped.
            if (!builder.IsUnsignedIntValueType(hElement))
            {
                if (showInfo)
                    StatusPrintf(SU_Engine, SI_Info, "Saved Key Discarded: \"%s\" (%s) - Legacy Data\n", pKey,
                                 RegistryHandle::DataTypeToString(RegistryHandle::DataType_Invalid));
                continue;
            }
            // Collection counters are made at run time: the file brings back those of this game.
            pHandle = pRegistry->AllocHandle(pPath, pValueName);
            if (pHandle == nullptr)
                continue;
            // Gives the new counter a defined value, so it stays 0 if ApplyElement cannot read the
            // element.
            pHandle->SetValue(0u);
            if (showInfo)
                StatusPrintf(SU_Engine, SI_Info, "Saved Key Created: \"%s\"\n", pKey);
        }
        // ApplyElement must stay the first operand: with showInfo in front, values would be loaded
        // only while the debug switch is on.
        if (ApplyElement(&builder, hElement, pHandle) && showInfo)
            StatusPrintf(SU_Engine, SI_Info, "Loaded: [%s]\t%s\n", pHandle->GetDataTypeName(), pKey);
    }
    // The loop has no early return, so an opened search always gets closed here. An ID still at -1
    // means there is none to close.
    if (searchID >= 0)
        builder.CloseChildSearch(searchID);
    return 1;
}
} // namespace

// The size is set before the allocation and stays set if that fails, so only a null m_pBuffer
// shows that there is no buffer.
QMSaveGame::QMSaveGame()
{
    AllocationScope scope("Engine");
    m_BufferSize = BUFFER_SIZE;
    m_pBuffer = QMSaveAllocBuffer(m_BufferSize);
}

QMSaveGame::~QMSaveGame()
{
    if (m_BufferSize != 0)
        QMSaveFreeBuffer(m_pBuffer);
    m_pBuffer = nullptr;
    m_BufferSize = 0;
}

// The prefix has to agree with the one LoadSubtree picks for SaveFileKind_Slot, or the saved keys
// would be discarded on load.
int QMSaveGame::SaveData(ISeekableOutputStream* pStream)
{
    return SaveSubtree(pStream, "SaveData\\", g_DebugShowSavingLoadingInfo);
}

int QMSaveGame::LoadData(ISeekableInputStream* pStream)
{
    return LoadSubtree(pStream, SaveFileKind_Slot, g_DebugShowSavingLoadingInfo);
}

QMSharedGameData::QMSharedGameData()
{
    AllocationScope scope("Engine");
    m_BufferSize = BUFFER_SIZE;
    m_pBuffer = QMSaveAllocBuffer(m_BufferSize);
}

QMSharedGameData::~QMSharedGameData()
{
    if (m_BufferSize != 0)
        QMSaveFreeBuffer(m_pBuffer);
    m_pBuffer = nullptr;
    m_BufferSize = 0;
}

int QMSharedGameData::SaveData(ISeekableOutputStream* pStream)
{
    // The registry skips leading backslashes of the prefix.
    return SaveSubtree(pStream, "\\Shared_Game_Data\\", g_DebugShowSharedSavingLoadingInfo);
}

// Stricter than the slot load: a key without an existing registry handle is dropped with a
// warning, whatever its type.
int QMSharedGameData::LoadData(ISeekableInputStream* pStream)
{
    return LoadSubtree(pStream, SaveFileKind_Shared, g_DebugShowSharedSavingLoadingInfo);
}
