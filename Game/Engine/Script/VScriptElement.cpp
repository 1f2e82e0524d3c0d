/*
 * Runs the elements of a script graph: an event fills its variables from the arguments it was
 * sent, then runs the elements its links lead to, which send events to entities, compare values or
 * calculate. Control passes from one element to the next through ExecuteChildren, which picks
 * links by output name and counts nesting in a depth shared by every script. Reading follows the
 * blob's field order exactly, so each Initialize must keep its sequence of reads. Bind and UnBind
 * attach event elements to their channels and detach them. Event arguments are borrowed from
 * VScript and handed back after use.
 */
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringRef.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventArgs.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Script/VScript.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace VScript
{
namespace
{
// Variables of one record, at least 12 bytes each.
Variable* VScriptReadVariables(BlobReader* pReader, VScript* pScript, int* pCount)
{
    *pCount = pReader->ReadCount(12, "a variable count passes the end");
    // The count is bounded before anything is allocated: with 120 bytes left, a record may claim
    // at most 10 variables.
    if (*pCount <= 0)
    {
        *pCount = 0;
        return nullptr;
    }
    // A read that fails partway still returns the whole array with its full count, the rest left
    // as constructed, so the owner frees it in the usual way.
    Variable* pVariables = new Variable[*pCount];
    for (int i = 0; i < *pCount && !pReader->HasFailed(); ++i)
        pVariables[i].Initialize(pReader, pScript);
    return pVariables;
}

// Returns the first match, so of two variables with the same id the earlier one wins. The pointer
// leads into the owner's array and dies with it.
Variable* VScriptFindVariable(Variable* pVariables, int count, unsigned int id)
{
    for (int i = 0; i < count; ++i)
        if (pVariables[i].GetID() == id)
            return &pVariables[i];
    return nullptr;
}

// Turning null into an empty string lets callers look at the first character or compare names
// without a check of their own.
const char* VScriptText(const StringRef* pString)
{
    return pString != nullptr && pString->GetString() != nullptr ? pString->GetString() : "";
}

// A handle can exist while its entity does not, so both are tested; callers may use GetEntity() on
// the result at once.
EntityHandle* VScriptLiveEntity(const EntityID& id)
{
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    return pHandle != nullptr && pHandle->GetEntity() != nullptr ? pHandle : nullptr;
}

// Float results stored into an Int: out-of-range and NaN values would be undefined, so they saturate.
int VScriptTruncate(float value)
{
    // NaN is the only value that differs from itself.
    if (value != value)
        return 0;
    // INT_MAX has no exact float, so the test is against 2^31. The largest float below it,
    // 2147483520, still converts.
    if (value >= 2147483648.0f)
        return INT_MAX;
    if (value <= -2147483648.0f)
        return INT_MIN;
    // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return (int)value;
}

// Sums, differences and products wrap as 32-bit two's complement; INT_MIN / -1 gives INT_MIN.
int VScriptIntOp(FormulaType type, int b, int c)
{
    // Working in 64 bits keeps every case clear of signed overflow, which would be undefined in
    // int.
    long long wide = 0;
    switch (type)
    {
    case FormulaType_A_Eq_B_Plus_C: wide = (long long)b + c; break;
    case FormulaType_A_Eq_B_Minus_C: wide = (long long)b - c; break;
    case FormulaType_A_Eq_B_Mult_C: wide = (long long)b * c; break;
    case FormulaType_A_Eq_B_Div_C:
        VX_ASSERT(c != 0, "VScript:  Formula is attempting to divide by zero.");
        if (c == 0)
            return 0;
        wide = (long long)b / c;
        break;
    default: return 0;
    }
    // Going through unsigned keeps the low 32 bits: INT_MAX + 1 is 2147483648 in wide and comes
    // back as INT_MIN.
    return (int)(unsigned int)(unsigned long long)wide;
}
} // namespace

// ---- parts of elements ----

void Action::Initialize(BlobReader* pReader, VScript* pScript)
{
    m_pName = pReader->ReadString();
    m_pVariables = VScriptReadVariables(pReader, pScript, &m_NumVariables);
}

void Action::PostInitialize()
{
    for (int i = 0; i < m_NumVariables; ++i)
        m_pVariables[i].PostInitialize();
}

void Action::UnInitialize()
{
    VScript::FreeString(m_pName);
    m_pName = nullptr;
    delete[] m_pVariables;
    m_pVariables = nullptr;
    // With the count at zero, both lookups return null instead of reaching into the freed array.
    m_NumVariables = 0;
}

const char* Action::GetName() const
{
    return VScriptText(m_pName);
}

// The argument's signedness picks the overload: an int is a position, an unsigned int is an id.
// GetVariable(0) and GetVariable(0u) therefore ask different questions.
Variable* Action::GetVariable(int index) const
{
    return index >= 0 && index < m_NumVariables ? &m_pVariables[index] : nullptr;
}

Variable* Action::GetVariable(unsigned int id) const
{
    return VScriptFindVariable(m_pVariables, m_NumVariables, id);
}

void Event::Initialize(BlobReader* pReader, VScript* pScript)
{
    m_pChannelName = pReader->ReadString();
    m_pEventName = pReader->ReadString();
    m_pVariables = VScriptReadVariables(pReader, pScript, &m_NumVariables);
}

void Event::UnInitialize()
{
    VScript::FreeString(m_pChannelName);
    VScript::FreeString(m_pEventName);
    m_pChannelName = m_pEventName = nullptr;
    delete[] m_pVariables;
    m_pVariables = nullptr;
    m_NumVariables = 0;
}

const char* Event::GetChannelName() const
{
    return VScriptText(m_pChannelName);
}

const char* Event::GetEventName() const
{
    return VScriptText(m_pEventName);
}

Variable* Event::GetVariable(int index) const
{
    return index >= 0 && index < m_NumVariables ? &m_pVariables[index] : nullptr;
}

Variable* Event::GetVariable(unsigned int id) const
{
    return VScriptFindVariable(m_pVariables, m_NumVariables, id);
}

void Conditional::Initialize(BlobReader* pReader, VScript* pScript)
{
    // The operator is cast unchecked; Evaluate answers false for a value it does not list. Both
    // operands are read even for Always and Never, because the next read starts after them.
    m_Operator = (OperatorType)pReader->ReadInt();
    m_VariableA.Initialize(pReader, pScript);
    m_VariableB.Initialize(pReader, pScript);
}

void Conditional::PostInitialize()
{
    m_VariableA.PostInitialize();
    m_VariableB.PostInitialize();
}

void Conditional::UnInitialize()
{
    m_VariableA.UnInitialize();
    m_VariableB.UnInitialize();
}

// The ordering cases use only the sign of Compare, which must be negative when A comes before B.
bool Conditional::Evaluate() const
{
    switch (m_Operator)
    {
    case OperatorType_Always: return true;
    case OperatorType_Never: return false;
    case OperatorType_Equal: return m_VariableA.Compare(&m_VariableB) == 0;
    case OperatorType_NotEqual: return m_VariableA.Compare(&m_VariableB) != 0;
    case OperatorType_Less: return m_VariableA.Compare(&m_VariableB) < 0;
    case OperatorType_LessEqual: return m_VariableA.Compare(&m_VariableB) <= 0;
    case OperatorType_Greater: return m_VariableA.Compare(&m_VariableB) > 0;
    case OperatorType_GreaterEqual: return m_VariableA.Compare(&m_VariableB) >= 0;
    default: return false;
    }
}

void Formula::Initialize(BlobReader* pReader, VScript* pScript)
{
    // C is read for every formula type, including plain assignment, which ignores it.
    m_FormulaType = (FormulaType)pReader->ReadInt();
    m_VariableA.Initialize(pReader, pScript);
    m_VariableB.Initialize(pReader, pScript);
    m_VariableC.Initialize(pReader, pScript);
}

void Formula::PostInitialize()
{
    m_VariableA.PostInitialize();
    m_VariableB.PostInitialize();
    m_VariableC.PostInitialize();
}

void Formula::UnInitialize()
{
    m_VariableA.UnInitialize();
    m_VariableB.UnInitialize();
    m_VariableC.UnInitialize();
}

// Assignment and the two equality formulas finish in the first switch. Arithmetic then works on
// integers if both B and C are Int, and on floats if either is Float. The type of A decides only
// how the result is stored.
void Formula::Evaluate()
{
    switch (m_FormulaType)
    {
    case FormulaType_A_Eq_B:
        // With differing types A keeps its old value; nothing is converted.
        if (m_VariableA.GetDataType() == m_VariableB.GetDataType())
            m_VariableA.CopyValue(&m_VariableB);
        return;
    case FormulaType_A_Eq_B_Equiv_C:
        if (m_VariableA.GetDataType() == DataType_Bool)
            m_VariableA.SetBool(m_VariableB.Compare(&m_VariableC) == 0);
        return;
    case FormulaType_A_Eq_B_NotEquiv_C:
        if (m_VariableA.GetDataType() == DataType_Bool)
            m_VariableA.SetBool(m_VariableB.Compare(&m_VariableC) != 0);
        return;
    default: break;
    }

    DataType typeB = m_VariableB.GetDataType(), typeC = m_VariableC.GetDataType();
    DataType typeA = m_VariableA.GetDataType();
    // Two Ints stay in integer arithmetic even when A is a Float: 7 / 2 stores 3.0, while 7 / 2.0
    // takes the float path below and stores 3.5.
    if (typeB == DataType_Int && typeC == DataType_Int)
    {
        int result = VScriptIntOp(m_FormulaType, m_VariableB.GetInt(), m_VariableC.GetInt());
        if (typeA == DataType_Int)
            m_VariableA.SetInt(result);
        else if (typeA == DataType_Float)
            m_VariableA.SetFloat((float)result);
        else
            VX_ASSERT(false, "VScript:  Formula's A Variable of DataType %s cannot store the result.",
                      Variable::DataTypeToString(typeA));
        return;
    }
    bool numericB = typeB == DataType_Int || typeB == DataType_Float;
    bool numericC = typeC == DataType_Int || typeC == DataType_Float;
    // Arithmetic on other types, such as strings or vectors, leaves A unchanged.
    if (!numericB || !numericC)
        return;
    // A float holds integers exactly only up to 2^24, so an Int of 16777217 takes part as
    // 16777216.
    float b = typeB == DataType_Int ? (float)m_VariableB.GetInt() : m_VariableB.GetFloat();
    float c = typeC == DataType_Int ? (float)m_VariableC.GetInt() : m_VariableC.GetFloat();
    float result = 0.0f;
    switch (m_FormulaType)
    {
    case FormulaType_A_Eq_B_Plus_C: result = b + c; break;
    case FormulaType_A_Eq_B_Minus_C: result = b - c; break;
    case FormulaType_A_Eq_B_Mult_C: result = b * c; break;
    case FormulaType_A_Eq_B_Div_C:
        VX_ASSERT(c != 0, "VScript:  Formula is attempting to divide by zero.");
        result = c != 0.0f ? b / c : 0.0f;
        break;
    default: break;
    }
    // An Int target saturates here, whereas the integer path wraps: 3e9 is stored as INT_MAX.
    if (typeA == DataType_Int)
        m_VariableA.SetInt(VScriptTruncate(result));
    else if (typeA == DataType_Float)
        m_VariableA.SetFloat(result);
    else
        VX_ASSERT(false, "VScript:  Formula's A Variable of DataType %s cannot store the result.",
                  Variable::DataTypeToString(typeA));
}

// Only ids and names are read. The target stays null until SetTarget is called, as the element it
// names may not have been read yet.
void Link::Initialize(BlobReader* pReader)
{
    m_FromElement = pReader->ReadUInt();
    m_pFromOutput = pReader->ReadString();
    m_ToElement = pReader->ReadUInt();
    m_pToInput = pReader->ReadString();
}

void Link::UnInitialize()
{
    VScript::FreeString(m_pFromOutput);
    VScript::FreeString(m_pToInput);
    m_pFromOutput = m_pToInput = nullptr;
}

const char* Link::GetFromOutput() const
{
    return VScriptText(m_pFromOutput);
}

// ---- elements ----

void Element::Initialize(BlobReader* pReader, VScript* pScript)
{
    // Derived elements call this before their own reads because the id leads each record.
    m_pVScript = pScript;
    m_ID = pReader->ReadUInt();
}

// A null pOutput follows every link, otherwise only those whose output name matches, ignoring
// case. Each target runs to its end, with its own children, before the next link is tried.
void Element::ExecuteChildren(const char* pOutput)
{
    // The test comes before the increment, so 64 calls may be active at once and the 65th returns
    // without touching the count.
    if (VScript::s_ChainDepth >= VScript::MAX_CHAIN_DEPTH)
    {
        StatusPrintf(SU_Engine, SI_Warning,
                     "VScript:  a chain ran %d elements deep at element %u in VScript:%s (%s) and was stopped\n",
                     (int)VScript::MAX_CHAIN_DEPTH, m_ID, m_pVScript->GetParentName(), m_pVScript->GetParentID());
        return;
    }
    ++VScript::s_ChainDepth;
    for (int i = 0; i < m_NumOutLinks; ++i)
    {
        const Link& link = *m_ppOutLinks[i];
        if (pOutput != nullptr && strcasecmp(link.GetFromOutput(), pOutput) != 0)
            continue;
        if (Element* pTarget = link.GetTarget())
            pTarget->Execute();
    }
    --VScript::s_ChainDepth;
}

void GlobalActionElement::Initialize(BlobReader* pReader, VScript* pScript)
{
    Element::Initialize(pReader, pScript);
    m_Action.Initialize(pReader, pScript);
}

void EntityActionElement::Initialize(BlobReader* pReader, VScript* pScript)
{
    Element::Initialize(pReader, pScript);
    pReader->ReadEntityID(&m_EntityID);
    m_Action.Initialize(pReader, pScript);
}

// Sends the action's name as an event on the target entity's channel. No links are followed
// afterwards, so a chain ends here.
void EntityActionElement::Execute()
{
    EntityHandle* pTarget = VScriptLiveEntity(m_EntityID);
    if (pTarget == nullptr)
    {
        // An empty id means no entity was chosen and passes quietly; only an id that names an
        // absent entity is reported.
        VX_ASSERT(m_EntityID == EntityID::m_Empty, "Entity %s was not loaded in VScript:%s (%s)", m_EntityID.ToString(),
                  m_pVScript->GetParentName(), m_pVScript->GetParentID());
        return;
    }
    EventArgs* pArgs = VScript::AllocEventArgs();
    // The arguments come from a pool, so leftovers of an earlier use must go before anything is
    // added.
    pArgs->Reset();
    // The target goes first, then the variables in file order. Receivers must read them in that
    // same order.
    pArgs->AddEntityHandle(pTarget);
    for (int i = 0; i < m_Action.GetNumVariables(); ++i)
        m_Action.GetVariable(i)->AddToEventArgs(pArgs);
    EventSystem::Channel* pChannel = pTarget->GetEntity()->GetChannel();
    if (pChannel != nullptr)
        pChannel->Broadcast(m_Action.GetName(), pArgs, 0);
    VScript::FreeEventArgs(pArgs);
}

void EntityEventElement::Initialize(BlobReader* pReader, VScript* pScript)
{
    Element::Initialize(pReader, pScript);
    pReader->ReadEntityID(&m_EntityID);
    m_Event.Initialize(pReader, pScript);
}

EventSystem::Event* EntityEventElement::FindEvent(bool reportMissing)
{
    EventSystem::BaseChannel* pChannel = nullptr;
    const char*               pChannelName = m_Event.GetChannelName();
    // Without a channel name the event is looked up on the entity's own channel, otherwise on a
    // channel found by name.
    if (pChannelName[0] == '\0')
    {
        EntityHandle* pSource = VScriptLiveEntity(m_EntityID);
        if (pSource == nullptr)
        {
            if (reportMissing)
                VX_ASSERT(m_EntityID == EntityID::m_Empty, "Entity %s was not loaded in VScript:%s (%s)",
                          m_EntityID.ToString(), m_pVScript->GetParentName(), m_pVScript->GetParentID());
            return nullptr;
        }
        pChannel = pSource->GetEntity()->GetChannel();
    }
    else
    {
        char name[128];
        // A name "Foo" looks for "FooChannel". Up to 120 characters fit with the suffix and
        // terminator; longer names are cut.
        snprintf(name, sizeof(name), "%sChannel", pChannelName);
        pChannel = EventSystem::Instance()->FindChannel(name);
        if (reportMissing)
            VX_ASSERT(pChannel != NULL, "VScript:  Unable to find channel %s for EntityEventElement.", name);
    }
    if (pChannel == nullptr)
        return nullptr;
    return pChannel->GetEvent(m_Event.GetEventName(), 0);
}

void EntityEventElement::Bind()
{
    EventSystem::Event* pEvent = FindEvent(true);
    if (pEvent == nullptr)
        return;
    VScriptEventHandler* pHandler = new VScriptEventHandler(this);
    // Handlers compare equal when they serve the same element, so an earlier one is removed first.
    // Binding twice then leaves one handler, and the chain runs once per event.
    if (pEvent->ContainsHandler(*pHandler) != nullptr)
        pEvent->RemoveHandler(*pHandler, m_Event.GetEventName());
    pEvent->AddHandler(pHandler, m_Event.GetEventName());
}

// Looks the event up again rather than keeping a pointer from Bind. A missing entity is not
// reported, since it may be gone by now.
void EntityEventElement::UnBind()
{
    EventSystem::Event* pEvent = FindEvent(false);
    if (pEvent == nullptr)
        return;
    // A temporary is enough, because IsEqual matches on the element and not on the handler's
    // address.
    VScriptEventHandler handler(this);
    if (pEvent->ContainsHandler(handler) != nullptr)
        pEvent->RemoveHandler(handler, m_Event.GetEventName());
}

void EntityEventElement::OnEvent(ArgumentContainer_t* pPacked)
{
    AllocationScope scope(EventSystem::GetEngineHeap());
    EventArgs*      pArgs = VScript::AllocEventArgs();
    pArgs->SetArgs(pPacked);
    pArgs->BeginRead();
    // The variables' declared types and order act as the signature. A wrong type would shift every
    // later read.
    for (int i = 0; i < m_Event.GetNumVariables(); ++i)
    {
        Variable* pVariable = m_Event.GetVariable(i);
        // The packed arguments are not self-describing; the reads below stop at their end.
        switch (pVariable->GetDataType())
        {
        case DataType_Asset: pVariable->SetAssetHandle(pArgs->GetAssetHandle()); break;
        case DataType_Bool: pVariable->SetBool(pArgs->GetBOOL() == 1); break;
        case DataType_Entity:
        {
            EntityHandle* pHandle = pArgs->GetEntityHandle();
            bool          live = pHandle != nullptr && pHandle->GetEntity() != nullptr;
            // Storing the empty id for a dead handle keeps the variable from holding the entity of
            // a previous event.
            pVariable->SetEntityID(live ? pHandle->GetEntityID() : EntityID::m_Empty);
            break;
        }
        case DataType_Float: pVariable->SetFloat(pArgs->GetFloat()); break;
        case DataType_Int: pVariable->SetInt(pArgs->GetInt()); break;
        case DataType_Matrix: pVariable->SetMatrix(pArgs->GetMatrix()); break;
        case DataType_String: pVariable->SetString(pArgs->GetString()); break;
        case DataType_Vector: pVariable->SetVector(pArgs->GetVector()); break;
        // Nothing is consumed here, so the next variable reads from the same position.
        default:
            VX_ASSERT(false, "VScript:  Attempting to read unsupported %s from event args.",
                      Variable::DataTypeToString(pVariable->GetDataType()));
            break;
        }
    }
    // Runs after all variables are set, so linked elements see this event's values. The arguments
    // stay borrowed meanwhile, and a nested event takes its own.
    ExecuteChildren(nullptr);
    VScript::FreeEventArgs(pArgs);
}

void ConditionalElement::Initialize(BlobReader* pReader, VScript* pScript)
{
    Element::Initialize(pReader, pScript);
    m_Conditional.Initialize(pReader, pScript);
}

// Exactly one of the two outputs is followed. The operands cannot be referenced from other
// elements, since GetVariable is not overridden and returns null.
void ConditionalElement::Execute()
{
    ExecuteChildren(m_Conditional.Evaluate() ? "True" : "False");
}

void FormulaElement::Initialize(BlobReader* pReader, VScript* pScript)
{
    Element::Initialize(pReader, pScript);
    m_Formula.Initialize(pReader, pScript);
}

void FormulaElement::Execute()
{
    // Must come before the children, which may read A. "Done" is followed even when the formula
    // stored nothing.
    m_Formula.Evaluate();
    ExecuteChildren("Done");
}

Variable* FormulaElement::GetVariable(unsigned int id)
{
    if (m_Formula.GetVariableA()->GetID() == id)
        return m_Formula.GetVariableA();
    if (m_Formula.GetVariableB()->GetID() == id)
        return m_Formula.GetVariableB();
    if (m_Formula.GetVariableC()->GetID() == id)
        return m_Formula.GetVariableC();
    return nullptr;
}

// An event may hold other kinds of handler; the cast gives null for those, and they compare
// unequal.
bool VScriptEventHandler::IsEqual(EventHandler* pHandler) const
{
    const VScriptEventHandler* pOther = dynamic_cast<const VScriptEventHandler*>(pHandler);
    return pOther != nullptr && pOther->m_pElement == m_pElement;
}
} // namespace VScript
