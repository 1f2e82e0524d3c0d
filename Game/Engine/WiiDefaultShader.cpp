/*
 * Hands out one shared default shader, built on first use.
 */
#include "Engine/WiiDefaultShader.h"

WiiDefaultShader* WiiDefaultShader::Instance()
{
    static WiiDefaultShader s_Shader;
    return &s_Shader;
}
