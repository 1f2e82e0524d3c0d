/*
 * Supplies the defaults and guards shared by drawable objects. Render types are parsed from text,
 * a new object starts static with light and shadows enabled, and destruction checks that the
 * renderer is idle.
 */
#include "Engine/Render/Renderable.h"

#include "Engine/Core/Debug.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Math/VXMath.h"

#include <string.h>

Renderable::RenderType Renderable::RenderTypeFromString(const char* pText)
{
    static const struct
    {
        const char* pName;
        RenderType  type;
    } kTypes[] = {{"Static", RenderType_Static}, {"Dynamic", RenderType_Dynamic}, {"AlwaysVisible", RenderType_AlwaysVisible}};
    // The match is exact, including case; null or unknown text reaches the assert and then falls
    // back to static.
    for (const auto& entry : kTypes)
        if (pText != nullptr && strcmp(pText, entry.pName) == 0)
            return entry.type;
    VX_ASSERT(FALSE, "No render type enum for %s", pText != nullptr ? pText : "(null)");
    return RenderType_Static;
}

Renderable::Renderable()
    : m_RenderMatrix(Math::IdentityMatrix), m_RenderType(RenderType_Static), m_CanReceiveLight(1),
      m_CanReceiveShadow(1), m_CanCastShadow(1), m_CustomFarClip(-1.0f)
{
}

// The render thread may still hold events naming this object until the frame is finished.
Renderable::~Renderable()
{
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (pRenderer == nullptr)
        return;
    // The lock serves only as a test: getting it shows the renderer is not running, and it is
    // released at once. A failed attempt must not unlock.
    int locked = pRenderer->TryLock();
    VX_ASSERT(locked, "Multithreaded Rendering Bug: Renderable should never be deleted while the renderer is running");
    if (locked)
        pRenderer->Unlock();
}

void Renderable::PerformRenderEvent(AssetHandle*)
{
    // Reached only when a derived class that receives render events does not override this method.
    VX_ASSERT(FALSE, "This function should have been implemented in a derrived class");
}
