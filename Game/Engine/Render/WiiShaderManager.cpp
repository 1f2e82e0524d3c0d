/*
 * Keeps one table of pointers to the shader singletons and looks them up by name or index. The
 * constructor fills the table, so lookups work before Initialize, which forwards to each shader's
 * own Initialize. A name that matches nothing is reported as an error and answered with the first
 * entry.
 */
#include "Engine/Render/WiiShaderManager.h"

#include "Engine/Core/Debug.h"
#include "Engine/Render/WiiDebugGraphicsShader.h"
#include "Engine/Render/WiiDefaultIconShader.h"
#include "Engine/Render/WiiDefaultShader.h"
#include "Engine/Render/WiiParticleShader.h"
#include "Engine/Render/WiiShadowCasterShader.h"
#include "Engine/Render/WiiShadowReceiverShader.h"

#include <string.h>

WiiShaderManager* WiiShaderManager::Instance()
{
    // Complete on first use, so a material that loads before the renderer starts still finds its shader.
    static WiiShaderManager s_Manager;
    return &s_Manager;
}

WiiShaderManager::WiiShaderManager()
{
    FillTable();
}

void WiiShaderManager::FillTable()
{
    // The order matters: it gives the positions GetShader(index) uses, and entry 0 is the fallback
    // for unknown names.
    WiiBaseShader* const shaders[] = {WiiDefaultShader::Instance(),      WiiDefaultIconShader::Instance(),
                                      WiiDebugGraphicsShader::Instance(), WiiShadowCasterShader::Instance(),
                                      WiiShadowReceiverShader::Instance(), WiiParticleShader::Instance()};
    unsigned int count = 0;
    // The bound keeps writes inside the table, and the assertion below fails when too few shaders
    // are listed.
    for (WiiBaseShader* pShader : shaders)
        if (count < ShaderCount)
            m_pShaders[count++] = pShader;
    VX_ASSERT(count == ShaderCount, "A new shader has been created and not properly placed in WiiShaderManager");
}

void WiiShaderManager::Initialize()
{
    for (WiiBaseShader* pShader : m_pShaders)
        pShader->Initialize();
}

WiiBaseShader* WiiShaderManager::GetShader(const char* pName)
{
    // A null name skips strcmp, which must not be given one, and ends in the fallback.
    for (WiiBaseShader* pShader : m_pShaders)
        if (pName != nullptr && strcmp(pName, pShader->GetName()) == 0)
            return pShader;
    StatusPrintf(SU_Engine, SI_Error, "WiiShaderManager: %s shader not found, reverting to %s shader\r\n",
                 pName != nullptr ? pName : "(null)", m_pShaders[0]->GetName());
    return m_pShaders[0];
}
