// Resolves a material's shader name to one of the six shader singletons.
#pragma once

class WiiBaseShader;

class WiiShaderManager
{
public:
    enum
    {
        ShaderCount = 6
    };

    static WiiShaderManager* Instance();

    WiiShaderManager();

    void Initialize();
    // Exact, case-sensitive; an unknown name yields the default shader. Reads only the table, which is
    // complete before any asset loads.
    WiiBaseShader* GetShader(const char* pName);
    WiiBaseShader* GetShader(unsigned int index) { return index < ShaderCount ? m_pShaders[index] : nullptr; }

private:
    void FillTable();

    WiiBaseShader* m_pShaders[ShaderCount];
};
