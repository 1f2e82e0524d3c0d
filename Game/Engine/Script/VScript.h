// Node graphs from the editor: events start chains of actions, comparisons and formulas over
// variables that live in the element, in the registry or in another element.
#pragma once

#include "Engine/Entities/EntityID.h"
#include "Engine/Events/EventHandler.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"

#include <vector>

class AssetHandle;
class EntityHandle;
class EventArgs;
class IXMLReader;
class PlatformStream;
class RegistryHandle;
class StringPool;
class StringRef;

namespace VScript
{
class VScript;
class Element;

enum Scope : int
{
    Scope_Local = 0,
    Scope_Reference = 1,
    Scope_Registry = 2,
};

enum DataType : int
{
    DataType_Invalid = 0,
    DataType_Asset = 1,
    DataType_Bool = 2,
    DataType_Entity = 3,
    DataType_Float = 4,
    DataType_Int = 5,
    DataType_Matrix = 6,
    DataType_String = 7,
    DataType_Vector = 8,
};

enum OperatorType : int
{
    OperatorType_Invalid = 0,
    OperatorType_Always = 1,
    OperatorType_Never = 2,
    OperatorType_Equal = 3,
    OperatorType_NotEqual = 4,
    OperatorType_Less = 5,
    OperatorType_LessEqual = 6,
    OperatorType_Greater = 7,
    OperatorType_GreaterEqual = 8,
};

enum FormulaType : int
{
    FormulaType_Invalid = 0,
    FormulaType_A_Eq_B = 1,
    FormulaType_A_Eq_B_Equiv_C = 2,
    FormulaType_A_Eq_B_NotEquiv_C = 3,
    FormulaType_A_Eq_B_Plus_C = 4,
    FormulaType_A_Eq_B_Minus_C = 5,
    FormulaType_A_Eq_B_Mult_C = 6,
    FormulaType_A_Eq_B_Div_C = 7,
};

// Every read of a blob goes through here: a field that would pass the end, a string id outside the
// table or an impossible count marks the blob refused, and later reads deliver zeros.
class BlobReader
{
public:
    BlobReader(PlatformStream* pStream, const void* pData, unsigned int size, VScript* pScript);

    int  ReadInt();
    unsigned int ReadUInt();
    float ReadFloat();
    // The text inside the blob, or null once refused.
    const char* ReadCString();
    void ReadEntityID(EntityID* pID);
    // A new reference to the string the id names, or null once refused.
    StringRef* ReadString();
    // A count of records at least minBytes each that must still fit in the blob.
    int ReadCount(unsigned int minBytes, const char* pWhat);

    void Refuse(const char* pWhy);
    int  HasFailed() const { return m_Failed; }
    unsigned int GetPosition() const;

private:
    int Need(unsigned int numBytes, const char* pWhat);

    PlatformStream* m_pStream;
    const char*     m_pData;
    VScript*        m_pScript;
    unsigned int    m_Size;
    int             m_Failed;
};

class VariableRef
{
public:
    VariableRef() : m_RefElementID(0), m_pRefElement(nullptr), m_RefID(0), m_pRefVariable(nullptr) {}
    class Variable* GetVariable() const { return m_pRefVariable; }
    // Elements keep their variables from reading to unloading: the variable is found once.
    void            Resolve(Element* pElement);

    unsigned int    m_RefElementID;
    Element*        m_pRefElement;   // null until resolved
    unsigned int    m_RefID;
    class Variable* m_pRefVariable;  // null until resolved, or when the element has no such variable
};

class Variable
{
public:
    Variable();
    ~Variable();

    void Initialize(BlobReader* pReader, VScript* pScript);
    void PostInitialize();
    void UnInitialize();

    bool          GetBool() const;
    int           GetInt() const;
    float         GetFloat() const;
    const char*   GetString() const;
    Vector        GetVector() const;
    Matrix        GetMatrix() const;
    EntityID      GetEntityID() const;
    AssetHandle*  GetAssetHandle() const;

    void SetBool(bool value);
    void SetInt(int value);
    void SetFloat(float value);
    void SetString(const char* pValue);
    void SetVector(const Vector& value);
    void SetMatrix(const Matrix& value);
    void SetEntityID(const EntityID& value);
    void SetAssetHandle(AssetHandle* pValue);

    void CopyValue(const Variable* pCopyFrom);
    int  Compare(const Variable* pOther) const;
    void AddToEventArgs(EventArgs* pArgs) const;

    DataType     GetDataType() const { return m_DataType; }
    Scope        GetScope() const { return m_Scope; }
    unsigned int GetID() const { return m_ID; }
    const VariableRef& GetVariableRef() const { return m_VariableRef; }
    RegistryHandle* GetRegistryHandle() const { return m_pRegistryHandle; }

    static const char* DataTypeToString(DataType type);

private:
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

    // The variable a reference reads, following chains of references a bounded number of hops.
    const Variable* Referenced() const;

    unsigned int m_ID;
    Scope        m_Scope;
    DataType     m_DataType;
    VScript*     m_pVScript;

    bool            m_Bool;
    int             m_Int;
    float           m_Float;
    AssetHandle*    m_pAssetHandle;
    EntityID*       m_pEntityID;
    Matrix*         m_pMatrix;
    Vector*         m_pVector;
    StringRef*      m_pString;
    RegistryHandle* m_pRegistryHandle;
    VariableRef     m_VariableRef;
};

class Action
{
public:
    Action() : m_pName(nullptr), m_NumVariables(0), m_pVariables(nullptr) {}
    void Initialize(BlobReader* pReader, VScript* pScript);
    void PostInitialize();
    void UnInitialize();

    const char* GetName() const;
    int         GetNumVariables() const { return m_NumVariables; }
    Variable*   GetVariable(int index) const;
    Variable*   GetVariable(unsigned int id) const;

private:
    StringRef* m_pName;
    int        m_NumVariables;
    Variable*  m_pVariables;
};

class Event
{
public:
    Event() : m_pChannelName(nullptr), m_pEventName(nullptr), m_NumVariables(0), m_pVariables(nullptr) {}
    void Initialize(BlobReader* pReader, VScript* pScript);
    void UnInitialize();

    const char* GetChannelName() const;
    const char* GetEventName() const;
    int         GetNumVariables() const { return m_NumVariables; }
    Variable*   GetVariable(int index) const;
    Variable*   GetVariable(unsigned int id) const;

private:
    StringRef* m_pChannelName;
    StringRef* m_pEventName;
    int        m_NumVariables;
    Variable*  m_pVariables;
};

class Conditional
{
public:
    Conditional() : m_Operator(OperatorType_Invalid) {}
    void Initialize(BlobReader* pReader, VScript* pScript);
    void PostInitialize();
    void UnInitialize();
    bool Evaluate() const;

    OperatorType GetOperator() const { return m_Operator; }

private:
    OperatorType m_Operator;
    Variable     m_VariableA;
    Variable     m_VariableB;
};

class Formula
{
public:
    Formula() : m_FormulaType(FormulaType_Invalid) {}
    void Initialize(BlobReader* pReader, VScript* pScript);
    void PostInitialize();
    void UnInitialize();
    void Evaluate();

    Variable* GetVariableA() { return &m_VariableA; }
    Variable* GetVariableB() { return &m_VariableB; }
    Variable* GetVariableC() { return &m_VariableC; }

private:
    FormulaType m_FormulaType;
    Variable    m_VariableA;
    Variable    m_VariableB;
    Variable    m_VariableC;
};

class Link
{
public:
    Link() : m_FromElement(0), m_pFromOutput(nullptr), m_ToElement(0), m_pToInput(nullptr), m_pTarget(nullptr) {}
    void Initialize(BlobReader* pReader);
    void UnInitialize();

    unsigned int GetFromElement() const { return m_FromElement; }
    const char*  GetFromOutput() const;
    unsigned int GetToElement() const { return m_ToElement; }
    // The element the link leads to, found once when the script is read (null when there is none).
    Element*     GetTarget() const { return m_pTarget; }
    void         SetTarget(Element* pTarget) { m_pTarget = pTarget; }

private:
    unsigned int m_FromElement;
    StringRef*   m_pFromOutput;
    unsigned int m_ToElement;
    StringRef*   m_pToInput;   // kept, never consulted
    Element*     m_pTarget;
};

class Element
{
public:
    Element() : m_pVScript(nullptr), m_ID(0), m_ppOutLinks(nullptr), m_NumOutLinks(0) {}
    virtual ~Element() {}
    virtual void      Initialize(BlobReader* pReader, VScript* pScript);
    virtual void      PostInitialize() {}
    virtual void      UnInitialize() {}
    virtual void      Bind() {}
    virtual void      UnBind() {}
    virtual void      OnEvent(ArgumentContainer_t* /*pArgs*/) {}
    virtual void      Execute() {}
    virtual Variable* GetVariable(unsigned int /*id*/) { return nullptr; }

    unsigned int GetID() const { return m_ID; }
    void         ExecuteChildren(const char* pOutput);
    // The links that leave this element, in file order: a chain costs the links it follows, not the
    // graph's.
    void         SetOutLinks(Link* const* ppLinks, int count)
    {
        m_ppOutLinks = ppLinks;
        m_NumOutLinks = count;
    }

protected:
    VScript*     m_pVScript;
    unsigned int m_ID;
    Link* const* m_ppOutLinks;
    int          m_NumOutLinks;
};

class GlobalActionElement : public Element
{
public:
    void      Initialize(BlobReader* pReader, VScript* pScript) override;
    void      PostInitialize() override { m_Action.PostInitialize(); }
    void      UnInitialize() override { m_Action.UnInitialize(); }
    void      Execute() override;
    Variable* GetVariable(unsigned int id) override { return m_Action.GetVariable(id); }

    const Action& GetAction() const { return m_Action; }

private:
    // One group each; a name none of them takes does nothing.
    bool ExecuteB(const char* pName);
    bool ExecuteC(const char* pName);
    bool ExecuteD(const char* pName);
    bool ExecuteE(const char* pName);
    bool ExecuteF(const char* pName);
    bool ExecuteG(const char* pName);
    // The sound group of parameter 0 faded out; false (reported) when the reference is broken.
    bool FadeOutGroup(bool saysNotLoaded, float duration);

    float       ParamFloat(int index) const;
    int         ParamInt(int index) const;
    bool        ParamBool(int index) const;
    const char* ParamString(int index) const;
    AssetHandle* ParamAsset(int index) const;
    EntityID     ParamEntityID(int index) const;

    Action m_Action;
};

class EntityActionElement : public Element
{
public:
    void      Initialize(BlobReader* pReader, VScript* pScript) override;
    void      PostInitialize() override { m_Action.PostInitialize(); }
    void      UnInitialize() override { m_Action.UnInitialize(); }
    void      Execute() override;
    Variable* GetVariable(unsigned int id) override { return m_Action.GetVariable(id); }

private:
    EntityID m_EntityID;
    Action   m_Action;
};

class EntityEventElement : public Element
{
public:
    void      Initialize(BlobReader* pReader, VScript* pScript) override;
    void      UnInitialize() override { m_Event.UnInitialize(); }
    void      Bind() override;
    void      UnBind() override;
    void      OnEvent(ArgumentContainer_t* pArgs) override;
    Variable* GetVariable(unsigned int id) override { return m_Event.GetVariable(id); }

    const Event& GetEvent() const { return m_Event; }

private:
    // The event this element listens to, or null; reportMissing raises the missing-entity assert.
    EventSystem::Event* FindEvent(bool reportMissing);

    EntityID m_EntityID;
    Event    m_Event;
};

class ConditionalElement : public Element
{
public:
    void Initialize(BlobReader* pReader, VScript* pScript) override;
    void PostInitialize() override { m_Conditional.PostInitialize(); }
    void UnInitialize() override { m_Conditional.UnInitialize(); }
    void Execute() override;

private:
    Conditional m_Conditional;
};

class FormulaElement : public Element
{
public:
    void      Initialize(BlobReader* pReader, VScript* pScript) override;
    void      PostInitialize() override { m_Formula.PostInitialize(); }
    void      UnInitialize() override { m_Formula.UnInitialize(); }
    void      Execute() override;
    Variable* GetVariable(unsigned int id) override;

private:
    Formula m_Formula;
};

class VScriptEventHandler : public EventHandler
{
public:
    explicit VScriptEventHandler(Element* pElement) : m_pElement(pElement) {}
    void Dispatch(ArgumentContainer_t* pArgs) override { m_pElement->OnEvent(pArgs); }
    bool IsEqual(EventHandler* pHandler) const override;

    Element* m_pElement;
};

class VScript
{
public:
    // Elements a chain may nest before it is stopped: a link cycle or an event that re-triggers
    // its own chain would otherwise recurse without end.
    enum { MAX_CHAIN_DEPTH = 64 };
    enum { EVENT_ARGS_SIZE = 512 };

    VScript();
    ~VScript();

    static void InitializeSystem();
    static void UnInitializeSystem();
    static int  IsSystemUp();
    static EventArgs* AllocEventArgs();
    static void       FreeEventArgs(EventArgs* pArgs);
    static StringRef* AllocString(const char* pText);
    static StringRef* AllocString(unsigned int id);
    static void       FreeString(StringRef* pString);
    static int        GetNumPooledEventArgs();

    // Reads the child "Data" of the reader's current object. 0 when the blob was refused: the script
    // is then left without elements.
    int Initialize(IXMLReader* pReader);
    int Initialize(const void* pData, unsigned long size);
    void UnInitialize();

    void Enable(bool on);
    bool IsEnabled() const { return m_Enabled != 0; }
    void          SetParentHandle(EntityHandle* pHandle) { m_pParentHandle = pHandle; }
    EntityHandle* GetParentHandle() const { return m_pParentHandle; }
    // For messages: the owning entity's name and id, or "?" without one.
    const char* GetParentName() const;
    const char* GetParentID() const;

    Element*  GetElement(unsigned int id) const;
    Element** GetElements() const { return m_pElements; }
    int       GetNumElements() const { return m_Element_Count; }
    Link*     GetLinks() const { return m_pLinks; }
    // Orders the links by the element they leave and hands each element its own.
    void      IndexLinks();
    int       GetNumLinks() const { return m_NumLinks; }

    // Depth of the chain running now, over every script: nested sends nest chains.
    static int s_ChainDepth;

private:
    VScript(const VScript&) = delete;
    VScript& operator=(const VScript&) = delete;

    int Parse(BlobReader* pReader);

    int                  m_Element_Count;
    Element**            m_pElements;
    int                  m_Element_GlobalActionCount;
    GlobalActionElement* m_pElement_GlobalActions;
    int                  m_Element_EntityActionCount;
    EntityActionElement* m_pElement_EntityActions;
    int                  m_Element_EntityEventCount;
    EntityEventElement*  m_pElement_EntityEvents;
    int                  m_Element_ConditionalCount;
    ConditionalElement*  m_pElement_Conditionals;
    int                  m_Element_FormulaCount;
    FormulaElement*      m_pElement_Formulas;
    int                  m_NumLinks;
    Link*                m_pLinks;
    Link**               m_ppLinksByFrom;   // the links ordered by the element they leave
    unsigned char        m_Enabled;
    EntityHandle*        m_pParentHandle;

    static std::vector<EventArgs*>* m_Pool_EventArgs;
    static StringPool*              m_StringPool;
    // Id to string while one blob is read; index 0 stands for id 1.
    static std::vector<StringRef*>* m_StringRefLookup;
};
} // namespace VScript
