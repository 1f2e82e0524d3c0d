// One instance of a Lua class defined by a script asset, owned by native code and called by method
// name through the Lua host. The instance lives in the Lua global named after the object.
#pragma once

class AssetHandle;

class LuaObject
{
public:
    enum
    {
        NAME_SIZE = 96
    };

    explicit LuaObject(AssetHandle* pLuaAssetHandle);
    ~LuaObject();

    const char*  GetName() const { return m_Name; }
    // The script asset's name.
    const char*  GetClassName() const;
    AssetHandle* GetLuaAssetHandle() const { return m_pLuaAssetHandle; }
    unsigned int GetID() const { return m_ID; }
    // 1 when the class's constructor gave an instance.
    int          IsCreated() const { return m_Created; }
    // A script that did not load has no class to make the instance from: calls on the object are
    // then skipped, without a report each, until a reload of the script defines the class.
    int          EnsureCreated();

    // What the host found for this object's calls: the instance and its methods as registry
    // references, good while the host's generation stands. Kept and read by LuaVM only.
    struct CallCache
    {
        enum
        {
            NUM_METHODS = 4,
            METHOD_NAME_SIZE = 32
        };
        struct Method
        {
            const char* m_pSource;  // the caller's pointer, checked against the text
            int         m_Constant; // the pointer is a constant of the program: its text never changes
            int         m_Ref;
            char        m_Name[METHOD_NAME_SIZE];
        };
        unsigned int m_Generation; // 0: nothing cached
        int          m_SelfRef;
        int          m_NextMethod;
        Method       m_Methods[NUM_METHODS];
    };
    CallCache& GetCallCache() { return m_CallCache; }

private:
    LuaObject(const LuaObject&) = delete;
    LuaObject& operator=(const LuaObject&) = delete;

    AssetHandle* m_pLuaAssetHandle;
    unsigned int m_ID;
    char         m_Name[NAME_SIZE];
    int          m_Created;
    int          m_ClassWasMissing; // the script defined no class when the instance was to be made
    CallCache    m_CallCache;

    // Serial numbers are never reused, so global names stay unique for the whole run.
    static unsigned int m_NextID;
};
