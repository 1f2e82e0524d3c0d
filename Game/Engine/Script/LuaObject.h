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

private:
    LuaObject(const LuaObject&) = delete;
    LuaObject& operator=(const LuaObject&) = delete;

    AssetHandle* m_pLuaAssetHandle;
    unsigned int m_ID;
    char         m_Name[NAME_SIZE];
    int          m_Created;

    // Serial numbers are never reused, so global names stay unique for the whole run.
    static unsigned int m_NextID;
};
