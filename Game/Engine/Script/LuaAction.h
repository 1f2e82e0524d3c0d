// An action that runs a Lua script asset, or one global function of it, for the entity being ticked.
#pragma once

#include "Engine/Script/Action.h"
#include "Engine/Script/ActionTypeDefinition.h"

class AssetHandle;

class LuaAction : public Action
{
public:
    enum
    {
        FUNCTION_NAME_SIZE = 64
    };

    LuaAction();

    void         Initialize(IXMLReader* pIXMLReader) override;
    unsigned int GetType() const override { return Type.Id; }
    Action*      Copy() const override;
    void         Execute() override;

    AssetHandle* GetLuaAssetHandle() const { return m_pLuaAssetHandle; }
    const char*  GetFunctionName() const { return m_FunctionName; }

    static const ActionTypeDefinition<LuaAction> Type;

private:
    AssetHandle* m_pLuaAssetHandle;
    char         m_FunctionName[FUNCTION_NAME_SIZE];
};
