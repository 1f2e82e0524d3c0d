/*
 * Opens a GPU validation token on construction and closes it on destruction.
 */
#include "Engine/Render/GpuValidateScope.h"

#include "Engine/Render/Renderer.h"

GpuValidateScope::GpuValidateScope(const char* pName) : m_Token(0), m_HasRenderer(0)
{
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (pRenderer != nullptr)
    {
        m_HasRenderer = 1;
        m_Token = pRenderer->GetGpuValidateThread()->BeginValidateGpu(pName);
    }
}

GpuValidateScope::~GpuValidateScope()
{
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    // A renderer that appeared after construction has no token to close, and one that has gone
    // can't be asked.
    if (m_HasRenderer && pRenderer != nullptr)
        pRenderer->GetGpuValidateThread()->EndValidateGpu(m_Token);
}
