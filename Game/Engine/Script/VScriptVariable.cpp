/*
 * Holds one typed script value, kept in the variable itself, in a registry entry, or in another
 * variable it refers to. Initialize reads it from a blob, and PostInitialize then turns the stored
 * ids of a reference into pointers. Getters switch on the scope and follow references through
 * Referenced, while setters write only local and registry values; CopyValue, Compare and
 * AddToEventArgs are built on the getters, so they work for any scope. The entity id, matrix,
 * vector and string are released by UnInitialize, which the destructor calls, while asset and
 * registry handles are only borrowed.
 */
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringRef.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventArgs.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Script/VScript.h"

#include <string.h>
#include <strings.h>

namespace VScript
{
namespace
{
// A reference to a reference is followed this far; a cycle of references reads the default.
const int kVScriptMaxReferenceHops = 16;

// DataTypeToString indexes this table with the DataType value, so the order has to follow the
// enum, and a new type needs its name at the matching place.
const char* const kVScriptDataTypeNames[] = {
    "DataType_Invalid", "DataType_Asset",  "DataType_Bool",   "DataType_Entity", "DataType_Float",
    "DataType_Int",     "DataType_Matrix", "DataType_String", "DataType_Vector",
};

// Splits the text at its last dot into asset name and type name: "ui/a.b.font" gives the name
// "ui/a.b" and the type "font". Null or empty text gives no asset.
AssetHandle* VScriptAssetFromText(const char* pText)
{
    if (pText == nullptr || pText[0] == '\0')
        return nullptr;
    char name[64];
    // The split writes a terminator over the dot, so it works on a copy and leaves the caller's
    // text, which may be shared, untouched.
    VXCopy(name, pText, sizeof(name));
    char* pStop = strrchr(name, '.');
    // A text without a dot names no type: no asset.
    if (pStop == nullptr)
        return nullptr;
    *pStop = '\0';
    // At most eight characters are copied in, so the ninth byte stays zero and ends the name even
    // when strncpy writes no terminator.
    char typeName[9] = {0};
    strncpy(typeName, pStop + 1, 8);
    return Database::GetAssetHandleQueued(name, AssetTypeFromName(typeName), 0);
}

// Brings the three numeric types to float so that Compare can mix them. Values are read through
// the getters, so references and registry values work too. Float is exact for every whole number
// only up to 16777216; larger ints may be rounded.
float VScriptAsNumber(const Variable* pVariable)
{
    switch (pVariable->GetDataType())
    {
    case DataType_Float: return pVariable->GetFloat();
    case DataType_Int: return (float)pVariable->GetInt();
    case DataType_Bool: return pVariable->GetBool() ? 1.0f : 0.0f;
    default: return 0.0f;
    }
}

bool VScriptIsNumber(DataType type)
{
    return type == DataType_Float || type == DataType_Int || type == DataType_Bool;
}
} // namespace

// Both pointers are set together, and a null element clears both, so an old target cannot outlive
// a failed lookup.
void VariableRef::Resolve(Element* pElement)
{
    m_pRefElement = pElement;
    m_pRefVariable = pElement != nullptr ? pElement->GetVariable(m_RefID) : nullptr;
}

// Starts as an invalid local with every pointer null, a state that UnInitialize can take even if
// Initialize never runs.
Variable::Variable()
    : m_ID(0), m_Scope(Scope_Local), m_DataType(DataType_Invalid), m_pVScript(nullptr), m_Bool(false), m_Int(0),
      m_Float(0.0f), m_pAssetHandle(nullptr), m_pEntityID(nullptr), m_pMatrix(nullptr), m_pVector(nullptr),
      m_pString(nullptr), m_pRegistryHandle(nullptr)
{
}

Variable::~Variable()
{
    UnInitialize();
}

const char* Variable::DataTypeToString(DataType type)
{
    // The value may come from a cast int, so both ends are checked before it is used as an index.
    if ((int)type < 0 || (int)type > (int)DataType_Vector)
        return kVScriptDataTypeNames[0];
    return kVScriptDataTypeNames[type];
}

// Reads in a fixed order: id, type code, storage code, then a payload whose form depends on those
// two codes. A payload pointer is overwritten without releasing the old one, so the variable has
// to be fresh or have been through UnInitialize.
void Variable::Initialize(BlobReader* pReader, VScript* pScript)
{
    m_pVScript = pScript;
    m_ID = pReader->ReadUInt();
    int type = pReader->ReadInt();
    // Codes past the last type carry no payload, like the invalid type.
    m_DataType = (type >= 0 && type <= (int)DataType_Vector) ? (DataType)type : DataType_Invalid;
    int storage = pReader->ReadInt();
    // After a failed header read the storage code means nothing, so no payload is read and the
    // scope stays as it was.
    if (pReader->HasFailed())
        return;
    switch (storage)
    {
    case 0:
        m_Scope = Scope_Reference;
        // Only ids are stored here; PostInitialize looks up the element and variable they name.
        m_VariableRef.m_RefElementID = pReader->ReadUInt();
        m_VariableRef.m_RefID = pReader->ReadUInt();
        break;
    case 1:
    {
        m_Scope = Scope_Registry;
        StringRef* pPath = pReader->ReadString();
        if (pPath != nullptr)
        {
            // The path serves only to find the handle, so its text is given back right after. With
            // no path the handle stays null and the getters fall back to their defaults.
            m_pRegistryHandle = Registry::Instance()->GetHandle(pPath->GetString(), 0);
            VScript::FreeString(pPath);
        }
        break;
    }
    case 2:
        m_Scope = Scope_Local;
        switch (m_DataType)
        {
        case DataType_Asset:
        {
            StringRef* pText = pReader->ReadString();
            if (pText != nullptr)
            {
                m_pAssetHandle = VScriptAssetFromText(pText->GetString());
                VScript::FreeString(pText);
            }
            break;
        }
        case DataType_Bool: m_Bool = pReader->ReadInt() != 0; break;
        case DataType_Entity:
            m_pEntityID = new EntityID();
            pReader->ReadEntityID(m_pEntityID);
            break;
        case DataType_Float: m_Float = pReader->ReadFloat(); break;
        case DataType_Int: m_Int = pReader->ReadInt(); break;
        case DataType_Matrix:
        {
            // All sixteen floats are read, the unused fourth of each axis included; otherwise the
            // reader would still stand inside this matrix when the next field is read.
            float values[16];
            for (float& value : values)
                value = pReader->ReadFloat();
            // Each axis's w is dropped: the matrix keeps three rows of direction and the translation.
            m_pMatrix = new Matrix(Vector(values[0], values[1], values[2]), Vector(values[4], values[5], values[6]),
                                   Vector(values[8], values[9], values[10]),
                                   Vector(values[12], values[13], values[14]));
            break;
        }
        case DataType_String: m_pString = pReader->ReadString(); break;
        case DataType_Vector:
        {
            // Separate declarations fix the read order as x, y, z, w. As arguments of one
            // constructor call, the reads could run in any order.
            float x = pReader->ReadFloat(), y = pReader->ReadFloat(), z = pReader->ReadFloat();
            float w = pReader->ReadFloat();
            m_pVector = new Vector(x, y, z, w);
            break;
        }
        default: break;
        }
        break;
    default:
        VX_ASSERT(false, "VScript:  Attempting to load unsupported variable type (%d)", storage);
        break;
    }
}

// Call it after Initialize, once the script can answer GetElement for the target's id. Local and
// registry variables, and those without a script, have nothing to resolve.
void Variable::PostInitialize()
{
    if (m_Scope != Scope_Reference || m_pVScript == nullptr)
        return;
    m_VariableRef.Resolve(m_pVScript->GetElement(m_VariableRef.m_RefElementID));
    VX_ASSERT(m_VariableRef.m_pRefElement, "VScript:  Failed to resolve VariableRef.");
}

// Releases what the variable owns and merely drops the borrowed handles. The pointers go to null
// so that a second call, such as the destructor's after an explicit one, frees nothing twice. Id,
// type, scope and the plain bool, int and float keep their values.
void Variable::UnInitialize()
{
    delete m_pEntityID;
    delete m_pMatrix;
    delete m_pVector;
    VScript::FreeString(m_pString);
    m_pEntityID = nullptr;
    m_pMatrix = nullptr;
    m_pVector = nullptr;
    m_pString = nullptr;
    m_pAssetHandle = nullptr;
    m_pRegistryHandle = nullptr;
    m_VariableRef = VariableRef();
}

// Walks to the first variable that is not a reference. If A refers to B and B to a local C, the
// first hop gives B, still a reference, and the second gives C. A missing link ends the walk with
// null, as does still being on a reference after 16 hops. The result is never a reference, so a
// getter calling itself on it goes just one level deeper.
const Variable* Variable::Referenced() const
{
    const Variable* pVariable = this;
    for (int hop = 0; hop < kVScriptMaxReferenceHops; ++hop)
    {
        pVariable = pVariable->m_VariableRef.GetVariable();
        if (pVariable == nullptr || pVariable->m_Scope != Scope_Reference)
            return pVariable;
    }
    StatusPrintf(SU_Engine, SI_Warning, "VScript:  a chain of %d VariableRefs was cut in VScript:%s (%s)\n",
                 kVScriptMaxReferenceHops, m_pVScript != nullptr ? m_pVScript->GetParentName() : "?",
                 m_pVScript != nullptr ? m_pVScript->GetParentID() : "?");
    return nullptr;
}

// Checks the variable being asked. For a reference the target's getter runs the same check again,
// so both ends have to carry the requested type.
#define VSCRIPT_GET_CHECK(type)                                                                              \
    VX_ASSERT(m_DataType == type, "VScript:  Attempting to get Variable of DataType %s as DataType %s",     \
              DataTypeToString(m_DataType), DataTypeToString(type))

// A broken reference or a missing registry handle reads as true here, whereas the numeric getters
// give 0. With a handle the result starts as false, which is what remains if GetValue writes
// nothing.
bool Variable::GetBool() const
{
    VSCRIPT_GET_CHECK(DataType_Bool);
    switch (m_Scope)
    {
    case Scope_Local: return m_Bool;
    case Scope_Reference:
    {
        const Variable* p = Referenced();
        return p != nullptr ? p->GetBool() : true;
    }
    default:
    {
        if (m_pRegistryHandle == nullptr)
            return true;
        bool value = false;
        m_pRegistryHandle->GetValue(&value);
        return value;
    }
    }
}

// The scope picks the source: the member, the reference's target or the registry. A missing target
// or handle gives 0.
int Variable::GetInt() const
{
    VSCRIPT_GET_CHECK(DataType_Int);
    switch (m_Scope)
    {
    case Scope_Local: return m_Int;
    case Scope_Reference:
    {
        const Variable* p = Referenced();
        return p != nullptr ? p->GetInt() : 0;
    }
    // The registry is the scope left after local and reference. The value is set before the call
    // so that the result is defined without a handle.
    default:
    {
        int value = 0;
        if (m_pRegistryHandle != nullptr)
            m_pRegistryHandle->GetValue(&value);
        return value;
    }
    }
}

float Variable::GetFloat() const
{
    VSCRIPT_GET_CHECK(DataType_Float);
    switch (m_Scope)
    {
    case Scope_Local: return m_Float;
    case Scope_Reference:
    {
        const Variable* p = Referenced();
        return p != nullptr ? p->GetFloat() : 0.0f;
    }
    default:
    {
        float value = 0.0f;
        if (m_pRegistryHandle != nullptr)
            m_pRegistryHandle->GetValue(&value);
        return value;
    }
    }
}

// Never returns null: an unset local, a broken reference and an absent registry text all read as
// "". The pointer is not a private copy; for a local it belongs to the StringRef held here, so use
// it before SetString or UnInitialize lets that go.
const char* Variable::GetString() const
{
    VSCRIPT_GET_CHECK(DataType_String);
    switch (m_Scope)
    {
    case Scope_Local: return m_pString != nullptr ? m_pString->GetString() : "";
    case Scope_Reference:
    {
        const Variable* p = Referenced();
        return p != nullptr ? p->GetString() : "";
    }
    default:
    {
        const char* pValue = nullptr;
        if (m_pRegistryHandle != nullptr)
            m_pRegistryHandle->GetValue(&pValue);
        return pValue != nullptr ? pValue : "";
    }
    }
}

Vector Variable::GetVector() const
{
    VSCRIPT_GET_CHECK(DataType_Vector);
    switch (m_Scope)
    {
    // The vector is allocated only when it is loaded or first set, so a null pointer is a normal
    // state and reads as zero.
    case Scope_Local: return m_pVector != nullptr ? *m_pVector : Math::ZeroVector;
    case Scope_Reference:
    {
        const Variable* p = Referenced();
        return p != nullptr ? p->GetVector() : Math::ZeroVector;
    }
    default:
    {
        Vector value = Math::ZeroVector;
        if (m_pRegistryHandle != nullptr)
            m_pRegistryHandle->GetValue(&value);
        return value;
    }
    }
}

// Falls back to the identity, not to zeros, so that an unset matrix leaves whatever it transforms
// where it is.
Matrix Variable::GetMatrix() const
{
    VSCRIPT_GET_CHECK(DataType_Matrix);
    switch (m_Scope)
    {
    case Scope_Local: return m_pMatrix != nullptr ? *m_pMatrix : Math::IdentityMatrix;
    case Scope_Reference:
    {
        const Variable* p = Referenced();
        return p != nullptr ? p->GetMatrix() : Math::IdentityMatrix;
    }
    default:
    {
        Matrix value = Math::IdentityMatrix;
        if (m_pRegistryHandle != nullptr)
            m_pRegistryHandle->GetValue(&value);
        return value;
    }
    }
}

EntityID Variable::GetEntityID() const
{
    VSCRIPT_GET_CHECK(DataType_Entity);
    switch (m_Scope)
    {
    case Scope_Local: return m_pEntityID != nullptr ? *m_pEntityID : EntityID::m_Empty;
    case Scope_Reference:
    {
        const Variable* p = Referenced();
        return p != nullptr ? p->GetEntityID() : EntityID::m_Empty;
    }
    // Entity ids have no registry form, so this scope can only report the misuse and answer with
    // the empty id.
    default:
        VX_ASSERT(false, "VScript:  DataType EntityID is unsupported in Variables scoped to the Registry");
        return EntityID::m_Empty;
    }
}

// Hands out the stored pointer itself. Null is a normal answer, for an unset local as well as for
// a broken reference.
AssetHandle* Variable::GetAssetHandle() const
{
    VSCRIPT_GET_CHECK(DataType_Asset);
    switch (m_Scope)
    {
    case Scope_Local: return m_pAssetHandle;
    case Scope_Reference:
    {
        const Variable* p = Referenced();
        return p != nullptr ? p->GetAssetHandle() : nullptr;
    }
    default:
        VX_ASSERT(false, "VScript:  DataType AssetHandle is unsupported in Variables scoped to the Registry");
        return nullptr;
    }
}

// Besides the type, this checks that the variable is no reference. The setters have no branch for
// that scope, so such a write never reaches the target, which has to be set directly.
#define VSCRIPT_SET_CHECK(type)                                                                              \
    VX_ASSERT(m_DataType == type, "VScript:  Attempting to set Variable of DataType %s as DataType %s",     \
              DataTypeToString(m_DataType), DataTypeToString(type));                                         \
    VX_ASSERT(m_Scope != Scope_Reference, "VScript:  Attempting to set Variable of type %s that is a VariableRef", \
              DataTypeToString(type))

// Stores into the member or passes the value on through the registry handle. Without a handle a
// registry variable keeps nothing.
void Variable::SetBool(bool value)
{
    VSCRIPT_SET_CHECK(DataType_Bool);
    if (m_Scope == Scope_Local)
        m_Bool = value;
    else if (m_Scope == Scope_Registry && m_pRegistryHandle != nullptr)
        m_pRegistryHandle->SetValue(value);
}

void Variable::SetInt(int value)
{
    VSCRIPT_SET_CHECK(DataType_Int);
    if (m_Scope == Scope_Local)
        m_Int = value;
    else if (m_Scope == Scope_Registry && m_pRegistryHandle != nullptr)
        m_pRegistryHandle->SetValue(value);
}

void Variable::SetFloat(float value)
{
    VSCRIPT_SET_CHECK(DataType_Float);
    if (m_Scope == Scope_Local)
        m_Float = value;
    else if (m_Scope == Scope_Registry && m_pRegistryHandle != nullptr)
        m_pRegistryHandle->SetValue(value);
}

// Null is stored as empty text in both scopes, so a later GetString has a text to return.
void Variable::SetString(const char* pValue)
{
    VSCRIPT_SET_CHECK(DataType_String);
    if (m_Scope == Scope_Local)
    {
        // Intern the new text before the old reference goes: the two may be one string.
        StringRef* pNew = VScript::AllocString(pValue != nullptr ? pValue : "");
        // When a variable is copied onto itself, pValue points into this very text, so it has to
        // be held until the new reference exists.
        VScript::FreeString(m_pString);
        m_pString = pNew;
    }
    else if (m_Scope == Scope_Registry && m_pRegistryHandle != nullptr)
        m_pRegistryHandle->SetValue(pValue != nullptr ? pValue : "");
}

// The first local write allocates and later ones assign in place, so there is one allocation,
// which UnInitialize deletes.
void Variable::SetVector(const Vector& value)
{
    VSCRIPT_SET_CHECK(DataType_Vector);
    if (m_Scope == Scope_Local)
    {
        if (m_pVector == nullptr)
            m_pVector = new Vector(value);
        else
            *m_pVector = value;
    }
    else if (m_Scope == Scope_Registry && m_pRegistryHandle != nullptr)
        m_pRegistryHandle->SetValue(value);
}

void Variable::SetMatrix(const Matrix& value)
{
    VSCRIPT_SET_CHECK(DataType_Matrix);
    if (m_Scope == Scope_Local)
    {
        if (m_pMatrix == nullptr)
            m_pMatrix = new Matrix(value);
        else
            *m_pMatrix = value;
    }
    else if (m_Scope == Scope_Registry && m_pRegistryHandle != nullptr)
        m_pRegistryHandle->SetValue(value);
}

// Works like SetVector for a local value. The registry branch only reports, since GetEntityID
// could not read an id back from there.
void Variable::SetEntityID(const EntityID& value)
{
    VSCRIPT_SET_CHECK(DataType_Entity);
    if (m_Scope == Scope_Local)
    {
        if (m_pEntityID == nullptr)
            m_pEntityID = new EntityID(value);
        else
            *m_pEntityID = value;
    }
    else if (m_Scope == Scope_Registry)
        VX_ASSERT(false, "VScript:  DataType %s unsupported as a Registry Variable", DataTypeToString(m_DataType));
}

void Variable::SetAssetHandle(AssetHandle* pValue)
{
    VSCRIPT_SET_CHECK(DataType_Asset);
    // Only the pointer is kept; a previous handle is replaced without being released.
    if (m_Scope == Scope_Local)
        m_pAssetHandle = pValue;
    else if (m_Scope == Scope_Registry)
        VX_ASSERT(false, "VScript:  DataType %s unsupported as a Registry Variable", DataTypeToString(m_DataType));
}

// Reads through the source's getters and writes through this variable's setters, so the scopes may
// differ: a registry int can be copied into a local one. Vectors, matrices and entity ids are
// copied by value, strings get a reference of their own, and an asset handle is shared.
void Variable::CopyValue(const Variable* pCopyFrom)
{
    VX_ASSERT(m_DataType == pCopyFrom->m_DataType,
              "VScript:  Attempting to Copy Variable of DataType %s into Variable of DataType %s",
              DataTypeToString(pCopyFrom->m_DataType), DataTypeToString(m_DataType));
    switch (m_DataType)
    {
    case DataType_Asset: SetAssetHandle(pCopyFrom->GetAssetHandle()); break;
    case DataType_Bool: SetBool(pCopyFrom->GetBool()); break;
    case DataType_Entity: SetEntityID(pCopyFrom->GetEntityID()); break;
    case DataType_Float: SetFloat(pCopyFrom->GetFloat()); break;
    case DataType_Int: SetInt(pCopyFrom->GetInt()); break;
    case DataType_Matrix: SetMatrix(pCopyFrom->GetMatrix()); break;
    case DataType_String: SetString(pCopyFrom->GetString()); break;
    case DataType_Vector: SetVector(pCopyFrom->GetVector()); break;
    default: break;
    }
}

// Returns 0 for equal; only numbers and strings have a real order. The left side chooses the
// method, so swapping sides can change the answer: int 0 against a string gives 0, as the string
// counts as 0.0, but that string against int 0 gives 1 because the types differ. Int 3 against
// float 3.5 gives -1.
int Variable::Compare(const Variable* pOther) const
{
    if (VScriptIsNumber(m_DataType))
    {
        // A non-numeric B counts as 0.0.
        float a = VScriptAsNumber(this);
        float b = VScriptAsNumber(pOther);
        if (a > b)
            return 1;
        if (a < b)
            return -1;
        // Reached with equal values or with a NaN on either side; NaN equals nothing, so it
        // reports 1.
        return (a == b) ? 0 : 1;
    }
    if (m_DataType != pOther->m_DataType)
        return 1;
    switch (m_DataType)
    {
    // These four types have no order, so -1 here means just unequal, not less.
    case DataType_Asset: return GetAssetHandle() == pOther->GetAssetHandle() ? 0 : -1;
    case DataType_Entity: return GetEntityID() == pOther->GetEntityID() ? 0 : -1;
    case DataType_Matrix: return GetMatrix() == pOther->GetMatrix() ? 0 : -1;
    case DataType_Vector: return GetVector() == pOther->GetVector() ? 0 : -1;
    // Case is ignored, so "Door" and "door" are equal; otherwise only the sign of the result has
    // meaning.
    case DataType_String: return strcasecmp(GetString(), pOther->GetString());
    default: return 1;
    }
}

// Appends the current value as one argument of the matching kind, with references and registry
// values already read, so the arguments carry no link back to this variable.
void Variable::AddToEventArgs(EventArgs* pArgs) const
{
    switch (m_DataType)
    {
    case DataType_Asset: pArgs->AddAssetHandle(GetAssetHandle()); break;
    case DataType_Bool: pArgs->AddBOOL(GetBool() ? 1 : 0); break;
    // Events take an entity handle, not an id, so the id is looked up in the scene at the time of
    // this call.
    case DataType_Entity: pArgs->AddEntityHandle(SceneManager::Instance()->GetEntity(GetEntityID())); break;
    case DataType_Float: pArgs->AddFloat(GetFloat()); break;
    case DataType_Int: pArgs->AddInt(GetInt()); break;
    case DataType_Matrix: pArgs->AddMatrix(GetMatrix()); break;
    case DataType_String: pArgs->AddString(GetString()); break;
    case DataType_Vector: pArgs->AddVector(GetVector()); break;
    default: VX_ASSERT(false, "VScript:  Attempting to use unsupported %s", DataTypeToString(m_DataType)); break;
    }
}
} // namespace VScript
