#include "Engine/Render/WiiShadowReceiverShader.h"

WiiShadowReceiverShader* WiiShadowReceiverShader::Instance()
{
    static WiiShadowReceiverShader s_Shader;
    return &s_Shader;
}
