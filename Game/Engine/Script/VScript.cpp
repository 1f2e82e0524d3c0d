/*
 * Turns a block of binary data into a script's elements and links, and keeps the string and
 * event-argument pools that scripts share. Initialize wraps the data in a BlobReader and hands it
 * to Parse, which reads the string table, the element counts, the element records and the links,
 * in that order. The reader's failure flag is sticky: after the first refusal further reads give
 * zero, null or an empty id, and Initialize throws the partial script away. Data that isn't empty
 * needs InitializeSystem to have run. Enable later binds or unbinds the finished elements.
 */
#include "Engine/Script/VScript.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/StringPool.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Events/EventArgs.h"
#include "Engine/IO/PlatformStream.h"

#include <string.h>

#include <algorithm>

namespace VScript
{
std::vector<EventArgs*>* VScript::m_Pool_EventArgs = nullptr;
StringPool*              VScript::m_StringPool = nullptr;
std::vector<StringRef*>* VScript::m_StringRefLookup = nullptr;
int                      VScript::s_ChainDepth = 0;

// ---- the checked reader ----

BlobReader::BlobReader(PlatformStream* pStream, const void* pData, unsigned int size, VScript* pScript)
    : m_pStream(pStream), m_pData(static_cast<const char*>(pData)), m_pScript(pScript), m_Size(size), m_Failed(0)
{
}

const char* BlobReader::ReadCString()
{
    if (m_Failed)
        return nullptr;
    // The stream's own read cannot tell a text cut by the end from "".
    unsigned int position = GetPosition();
    // The position is tested before the subtraction, which is unsigned and would wrap if it lay
    // past the end. With size 10 and position 7 the search for the terminator covers just 3 bytes.
    if (m_pData == nullptr || position >= m_Size || memchr(m_pData + position, 0, m_Size - position) == nullptr)
    {
        Refuse("a string runs past the end");
        return nullptr;
    }
    return m_pStream->GetString();
}

unsigned int BlobReader::GetPosition() const
{
    return m_pStream != nullptr ? m_pStream->GetPosition() : 0;
}

void BlobReader::Refuse(const char* pWhy)
{
    // Only the first refusal is logged, as later ones would merely follow from it.
    if (m_Failed)
        return;
    m_Failed = 1;
    StatusPrintf(SU_Engine, SI_Warning, "VScript:  refused the data of VScript:%s (%s): %s at byte %u of %u\n",
                 m_pScript != nullptr ? m_pScript->GetParentName() : "?",
                 m_pScript != nullptr ? m_pScript->GetParentID() : "?", pWhy, GetPosition(), m_Size);
}

int BlobReader::Need(unsigned int numBytes, const char* pWhat)
{
    if (m_Failed)
        return 0;
    // Compares the bytes left with the bytes wanted, so no sum can overflow: with size 20 at
    // position 18, a 4-byte number finds 2 bytes and is refused.
    if (m_pStream == nullptr || m_Size - GetPosition() < numBytes)
    {
        Refuse(pWhat);
        return 0;
    }
    return 1;
}

int BlobReader::ReadInt()
{
    int value = 0;
    // A failed read returns 0, which is also a valid number; callers have to ask HasFailed to tell
    // them apart.
    if (Need(4, "a number runs past the end"))
        m_pStream->Get(&value, 1);
    return value;
}

unsigned int BlobReader::ReadUInt()
{
    unsigned int value = 0;
    if (Need(4, "a number runs past the end"))
        m_pStream->Get(&value, 1);
    return value;
}

float BlobReader::ReadFloat()
{
    float value = 0.0f;
    if (Need(4, "a number runs past the end"))
        m_pStream->Get(&value, 1);
    return value;
}

void BlobReader::ReadEntityID(EntityID* pID)
{
    // The caller's id is written on failure too, so it is never left unset.
    if (Need(EntityID::GUID_SIZE, "an entity id runs past the end"))
        m_pStream->Get(pID, 1);
    else
        *pID = EntityID::m_Empty;
}

StringRef* BlobReader::ReadString()
{
    unsigned int id = ReadUInt();
    if (m_Failed)
        return nullptr;
    // The string comes with a reference of its own, which its holder gives back through
    // FreeString.
    StringRef* pString = VScript::AllocString(id);
    if (pString == nullptr)
        Refuse("a string id is outside the string table");
    return pString;
}

int BlobReader::ReadCount(unsigned int minBytes, const char* pWhat)
{
    int count = ReadInt();
    if (m_Failed)
        return 0;
    // Refuses a count whose smallest possible records would not fit in the rest of the data, so
    // allocations sized by it stay in proportion to the input. The product is taken in 64 bits:
    // 536870912 records of 8 bytes would wrap to 0 in 32.
    if (count < 0 || (unsigned long long)count * minBytes > (unsigned long long)(m_Size - GetPosition()))
    {
        Refuse(pWhat);
        return 0;
    }
    return count;
}

// ---- the shared pools ----

void VScript::InitializeSystem()
{
    // This pointer stands for the whole system being up, so a second call changes nothing.
    if (m_Pool_EventArgs != nullptr)
        return;
    m_Pool_EventArgs = new std::vector<EventArgs*>();
    m_Pool_EventArgs->reserve(64);
    for (int i = 0; i < 8; ++i)
        m_Pool_EventArgs->push_back(new EventArgs(EVENT_ARGS_SIZE));
    m_StringPool = new StringPool();
    m_StringPool->Init(2048, 256);
    m_StringRefLookup = new std::vector<StringRef*>();
    m_StringRefLookup->reserve(512);
}

void VScript::UnInitializeSystem()
{
    if (m_Pool_EventArgs == nullptr)
        return;
    // Deletes only the arguments lying in the pool. Those still lent out are deleted by
    // FreeEventArgs, which finds no pool any more.
    for (EventArgs* pArgs : *m_Pool_EventArgs)
        delete pArgs;
    delete m_Pool_EventArgs;
    m_Pool_EventArgs = nullptr;
    delete m_StringRefLookup;
    m_StringRefLookup = nullptr;
    m_StringPool->UnInit();
    delete m_StringPool;
    m_StringPool = nullptr;
}

int VScript::IsSystemUp()
{
    return m_Pool_EventArgs != nullptr ? 1 : 0;
}

EventArgs* VScript::AllocEventArgs()
{
    // An empty pool is no error: a new object is made and joins the pool when it is freed.
    if (m_Pool_EventArgs == nullptr || m_Pool_EventArgs->empty())
        return new EventArgs(EVENT_ARGS_SIZE);
    EventArgs* pArgs = m_Pool_EventArgs->back();
    m_Pool_EventArgs->pop_back();
    return pArgs;
}

void VScript::FreeEventArgs(EventArgs* pArgs)
{
    if (m_Pool_EventArgs == nullptr)
    {
        delete pArgs;
        return;
    }
    // The pool takes ownership and has no upper limit, so it can grow to the largest number in use
    // at once.
    m_Pool_EventArgs->push_back(pArgs);
}

int VScript::GetNumPooledEventArgs()
{
    return m_Pool_EventArgs != nullptr ? (int)m_Pool_EventArgs->size() : 0;
}

StringRef* VScript::AllocString(const char* pText)
{
    if (m_StringPool == nullptr)
        return nullptr;
    return m_StringPool->AllocString(pText != nullptr ? pText : "");
}

StringRef* VScript::AllocString(unsigned int id)
{
    // Ids count from 1: a table of 3 strings accepts 1 to 3, and id 1 is slot 0. The table is
    // filled only during Initialize, so ids can't be resolved later.
    if (m_StringRefLookup == nullptr || id == 0 || id > m_StringRefLookup->size())
        return nullptr;
    StringRef* pString = (*m_StringRefLookup)[id - 1];
    // The extra reference keeps the string alive when Initialize releases the table's own.
    pString->AddRef();
    return pString;
}

void VScript::FreeString(StringRef* pString)
{
    // Once the pool is gone there is nothing to return the string to, so late calls are ignored.
    if (pString != nullptr && m_StringPool != nullptr)
        m_StringPool->FreeString(pString);
}

// ---- one script ----

VScript::VScript()
    : m_Element_Count(0), m_pElements(nullptr), m_Element_GlobalActionCount(0), m_pElement_GlobalActions(nullptr),
      m_Element_EntityActionCount(0), m_pElement_EntityActions(nullptr), m_Element_EntityEventCount(0),
      m_pElement_EntityEvents(nullptr), m_Element_ConditionalCount(0), m_pElement_Conditionals(nullptr),
      m_Element_FormulaCount(0), m_pElement_Formulas(nullptr), m_NumLinks(0), m_pLinks(nullptr), m_ppLinksByFrom(nullptr), m_Enabled(0),
      m_pParentHandle(nullptr)
{
}

VScript::~VScript()
{
    UnInitialize();
}

const char* VScript::GetParentName() const
{
    if (m_pParentHandle == nullptr || m_pParentHandle->GetEntity() == nullptr)
        return "?";
    return m_pParentHandle->GetEntity()->GetName();
}

const char* VScript::GetParentID() const
{
    return m_pParentHandle != nullptr ? m_pParentHandle->GetEntityID().ToString() : "?";
}

int VScript::Initialize(IXMLReader* pReader)
{
    m_Enabled = 0;
    m_pParentHandle = nullptr;
    const void*   pData = nullptr;
    unsigned long size = 0;
    // The tag is put back after the read, so the caller's place in the XML is kept.
    void*         pCurrentTag = pReader->GetCurrentTag();
    ObjectUtil::GetBytes(pReader, "Data", &pData, &size);
    pReader->SetCurrentTag(pCurrentTag);
    return Initialize(pData, size);
}

int VScript::Initialize(const void* pData, unsigned long size)
{
    // Earlier contents are dropped first, so one object can be loaded repeatedly.
    UnInitialize();
    // A missing or empty value is a script without elements.
    if (pData == nullptr || size == 0 || m_StringPool == nullptr)
        return pData == nullptr || size == 0 ? 1 : 0;
    // The reader holds sizes and positions in 32 bits, so larger data is turned away before the
    // narrowing cast.
    if (size > 0x7FFFFFFFul)
        return 0;

    PlatformStream stream(pData, size);
    // Stream and reader end with this call; elements must not keep a pointer to either.
    BlobReader     reader(&stream, pData, (unsigned int)size, this);
    int            ok = Parse(&reader);

    // Releases the table's references on success and failure alike. A string that an element took
    // through ReadString survives on its own reference.
    for (StringRef* pString : *m_StringRefLookup)
        FreeString(pString);
    m_StringRefLookup->clear();

    // A failed parse can leave some elements and links in place; this returns the script to its
    // empty state.
    if (!ok)
        UnInitialize();
    return ok;
}

int VScript::Parse(BlobReader* pReader)
{
    // Even an empty string takes one byte, its terminator, hence the minimum of 1.
    int numStrings = pReader->ReadCount(1, "the string count passes the end");
    for (int k = 0; k < numStrings && !pReader->HasFailed(); ++k)
    {
        const char* pText = pReader->ReadCString();
        if (pText == nullptr)
            return 0;
        // The order of reading defines the ids: the first text gets id 1.
        m_StringRefLookup->push_back(AllocString(pText));
    }

    int count = pReader->ReadCount(8, "the element count passes the end");
    int declared[5];
    // Each kind's count is held to the same limit as the total: with 80 bytes left, none may
    // exceed 10.
    for (int kind = 0; kind < 5; ++kind)
        declared[kind] = pReader->ReadCount(8, "an element count passes the end");
    if (pReader->HasFailed())
        return 0;

    m_Element_Count = count;
    m_Element_GlobalActionCount = declared[0];
    m_Element_EntityActionCount = declared[1];
    m_Element_EntityEventCount = declared[2];
    m_Element_ConditionalCount = declared[3];
    m_Element_FormulaCount = declared[4];
    // The elements live in one array per kind, while this array points to them in data order. It
    // starts zeroed, so after a failed parse UnInitialize can skip the slots that were never
    // filled.
    m_pElements = count > 0 ? new Element*[count]() : nullptr;
    m_pElement_GlobalActions = declared[0] > 0 ? new GlobalActionElement[declared[0]] : nullptr;
    m_pElement_EntityActions = declared[1] > 0 ? new EntityActionElement[declared[1]] : nullptr;
    m_pElement_EntityEvents = declared[2] > 0 ? new EntityEventElement[declared[2]] : nullptr;
    m_pElement_Conditionals = declared[3] > 0 ? new ConditionalElement[declared[3]] : nullptr;
    m_pElement_Formulas = declared[4] > 0 ? new FormulaElement[declared[4]] : nullptr;

    int used[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i)
    {
        int kind = pReader->ReadInt();
        if (pReader->HasFailed())
            return 0;
        if (kind < 0 || kind > 4)
        {
            VX_ASSERT(false, "VScript:  Unknown Element Type:  %d", kind);
            // The record's length is unknown, so nothing after it can be read.
            pReader->Refuse("an unknown element kind");
            return 0;
        }
        // Keeps the index inside the kind's array: if one element of kind 2 was declared, a second
        // such record is refused.
        if (used[kind] >= declared[kind])
        {
            pReader->Refuse("more elements of one kind than declared");
            return 0;
        }
        Element* pElement = nullptr;
        switch (kind)
        {
        case 0: pElement = &m_pElement_GlobalActions[used[0]]; break;
        case 1: pElement = &m_pElement_EntityActions[used[1]]; break;
        case 2: pElement = &m_pElement_EntityEvents[used[2]]; break;
        case 3: pElement = &m_pElement_Conditionals[used[3]]; break;
        default: pElement = &m_pElement_Formulas[used[4]]; break;
        }
        ++used[kind];
        // Recorded before the element reads its data, so an element that fails halfway still gets
        // its UnInitialize.
        m_pElements[i] = pElement;
        pElement->Initialize(pReader, this);
        if (pReader->HasFailed())
            return 0;
    }

    // Waits until all elements are read, so an element can rely on those that come after it in the
    // data.
    for (int i = 0; i < count; ++i)
        m_pElements[i]->PostInitialize();

    int curGlobalAction = used[0], curEntityAction = used[1], curEntityEvent = used[2];
    int curConditional = used[3], curFormula = used[4];
    VX_ASSERT(m_Element_GlobalActionCount == curGlobalAction,
              "VScript:  Invalid data - number of declared elements don't match the number of loaded elements");
    VX_ASSERT(m_Element_EntityActionCount == curEntityAction,
              "VScript:  Invalid data - number of declared elements don't match the number of loaded elements");
    VX_ASSERT(m_Element_EntityEventCount == curEntityEvent,
              "VScript:  Invalid data - number of declared elements don't match the number of loaded elements");
    VX_ASSERT(m_Element_ConditionalCount == curConditional,
              "VScript:  Invalid data - number of declared elements don't match the number of loaded elements");
    VX_ASSERT(m_Element_FormulaCount == curFormula,
              "VScript:  Invalid data - number of declared elements don't match the number of loaded elements");

    int numLinks = pReader->ReadCount(16, "the link count passes the end");
    if (pReader->HasFailed())
        return 0;
    // The count covers links not yet read as well, so UnInitialize reaches the whole array if
    // reading stops midway.
    m_NumLinks = numLinks;
    m_pLinks = numLinks > 0 ? new Link[numLinks] : nullptr;
    for (int i = 0; i < numLinks && !pReader->HasFailed(); ++i)
        m_pLinks[i].Initialize(pReader);
    if (pReader->HasFailed())
        return 0;
    // Comes last because it needs the complete elements and links.
    IndexLinks();
    return 1;
}

void VScript::IndexLinks()
{
    m_ppLinksByFrom = m_NumLinks > 0 ? new Link*[m_NumLinks] : nullptr;
    for (int i = 0; i < m_NumLinks; ++i)
    {
        // The target is looked up once here; an id that no element has gives a null target.
        m_pLinks[i].SetTarget(GetElement(m_pLinks[i].GetToElement()));
        m_ppLinksByFrom[i] = &m_pLinks[i];
    }
    auto byFrom = [](const Link* a, const Link* b) { return a->GetFromElement() < b->GetFromElement(); };
    // The sort is stable, so links leaving the same element keep their data order: source ids 5,
    // 2, 5 become 2, 5, 5 with the two fives in their original order.
    std::stable_sort(m_ppLinksByFrom, m_ppLinksByFrom + m_NumLinks, byFrom);
    for (int i = 0; i < m_Element_Count; ++i)
    {
        Element* pElement = m_pElements[i];
        if (pElement == nullptr || m_NumLinks == 0)
            continue;
        unsigned int id = pElement->GetID();
        // Finds the run of links that start at this element. With sorted source ids 2, 5, 5,
        // element 5 gets first index 1 and end index 3, so 2 links; element 4 gets an empty run.
        Link**       ppFirst = std::lower_bound(m_ppLinksByFrom, m_ppLinksByFrom + m_NumLinks, id,
                                                [](const Link* a, unsigned int from) { return a->GetFromElement() < from; });
        Link**       ppEnd = std::upper_bound(ppFirst, m_ppLinksByFrom + m_NumLinks, id,
                                              [](unsigned int from, const Link* b) { return from < b->GetFromElement(); });
        // The element only borrows this slice of m_ppLinksByFrom, which must last as long as the
        // element uses it.
        pElement->SetOutLinks(ppFirst, (int)(ppEnd - ppFirst));
    }
}

void VScript::UnInitialize()
{
    for (int i = 0; i < m_Element_Count; ++i)
    {
        if (m_pElements[i] == nullptr)
            continue;
        // All elements are unbound before the next loop uninitializes any, so none is still bound
        // while others are being taken down.
        if (m_Enabled)
            m_pElements[i]->UnBind();
    }
    for (int i = 0; i < m_Element_Count; ++i)
        if (m_pElements[i] != nullptr)
            m_pElements[i]->UnInitialize();
    // Frees just the pointers; the elements go with the arrays per kind below.
    delete[] m_pElements;
    delete[] m_pElement_GlobalActions;
    delete[] m_pElement_EntityActions;
    delete[] m_pElement_EntityEvents;
    delete[] m_pElement_Conditionals;
    delete[] m_pElement_Formulas;
    for (int i = 0; i < m_NumLinks; ++i)
        m_pLinks[i].UnInitialize();
    delete[] m_pLinks;
    delete[] m_ppLinksByFrom;
    m_ppLinksByFrom = nullptr;
    // Counts and pointers are reset so that another call, such as the destructor's, finds nothing
    // left to free.
    m_Element_Count = 0;
    m_pElements = nullptr;
    m_Element_GlobalActionCount = m_Element_EntityActionCount = m_Element_EntityEventCount = 0;
    m_Element_ConditionalCount = m_Element_FormulaCount = 0;
    m_pElement_GlobalActions = nullptr;
    m_pElement_EntityActions = nullptr;
    m_pElement_EntityEvents = nullptr;
    m_pElement_Conditionals = nullptr;
    m_pElement_Formulas = nullptr;
    m_NumLinks = 0;
    m_pLinks = nullptr;
    m_Enabled = 0;
}

void VScript::Enable(bool on)
{
    // Asking for the state it is already in does nothing, so elements are not bound or unbound
    // twice in a row.
    if ((m_Enabled != 0) == on)
        return;
    m_Enabled = on ? 1 : 0;
    for (int i = 0; i < m_Element_Count; ++i)
    {
        if (on)
            m_pElements[i]->Bind();
        else
            m_pElements[i]->UnBind();
    }
}

Element* VScript::GetElement(unsigned int id) const
{
    // A linear search in data order; if two elements share an id, the first one is returned.
    for (int i = 0; i < m_Element_Count; ++i)
        if (m_pElements[i] != nullptr && m_pElements[i]->GetID() == id)
            return m_pElements[i];
    return nullptr;
}
} // namespace VScript
