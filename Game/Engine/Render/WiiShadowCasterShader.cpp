#include "Engine/Render/WiiShadowCasterShader.h"

WiiShadowCasterShader* WiiShadowCasterShader::Instance()
{
    static WiiShadowCasterShader s_Shader;
    return &s_Shader;
}
