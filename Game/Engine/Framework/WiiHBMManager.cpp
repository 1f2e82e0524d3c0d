/*
 * Decides what a press of HOME does and carries it out over the following frames. When the menu is
 * allowed, CanHBMActivate locks the frame rate and marks the menu active, its next call sets the
 * menu up, and TickHBM runs it until it closes and the old rate returns. When it is refused, the
 * same method may start the icon, which TickBanIcon fades in, holds and fades out. The icon's
 * state is atomic because the game thread starts it and the drawing thread ends it.
 */
#include "Engine/Framework/WiiHBMManager.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Render/GpuValidateScope.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/SC.h"
#include "Host/WiiSDK/TPL.h"

RegistryBool g_AllowHBM("Game", "AllowHBM", false);

WiiHBMManager WiiHBMManager::Instance;

namespace
{
const float kWristStrapMilliseconds = 2500.0f;
const float kFadeMilliseconds = 250.0f;
const float kHoldMilliseconds = 1000.0f;
// Just under 256, so that cutting off the fraction gives 255 at full strength and cannot pass it:
// 255.9 * 1.0 becomes 255 and 255.9 * 0.5 becomes 127.
const float kAlphaScale = 255.9f;
const int   kIconSize = 56;
} // namespace

WiiHBMManager::WiiHBMManager()
    : m_BanIconTpl(nullptr), m_BanIconActive(0), m_AllowBanIcon(0), m_BanIconState(HBMBanIcon_AlphaInIcon),
      m_BanIconAlpha(0), m_SavedEngineFPS(0.0f), m_BanIconTime(0), m_WristStrapDisplayTime(0)
{
}

float WiiHBMManager::MillisecondsBetween(OSTime from, OSTime to)
{
    // Subtracts and divides as integers and turns only the result into a float, which could not
    // hold a full 64-bit time exactly. Parts of a millisecond are dropped, so 2.9 ms counts as 2.
    return (float)((to - from) / (OS_TIMER_CLOCK / 1000));
}

// A second start-up without a Release between finds the files in place and hands them to the
// library again.
void WiiHBMManager::Initialize()
{
    // Each start-up begins as the first: no icon showing, no wrist-strap screen begun.
    m_BanIconActive.store(0);
    m_BanIconState.store(HBMBanIcon_AlphaInIcon);
    m_BanIconAlpha.store(0);
    m_BanIconTime.store(0);
    m_WristStrapDisplayTime = 0;
    // The library is the process's: whoever used it since may have left it other blocks, or none.
    if (m_HBM.IsAllocated() && m_HBM.HasLayout())
    {
        m_HBM.CreateLibrary();
        return;
    }
    AllocationScope scope("HBM", "WiiHBMManager");
    unsigned long size = 0;
    // The binding refers to the palette's memory, so it is released before the block is freed,
    // here and wherever the palette is dropped.
    TPLHostUnbind(m_BanIconTpl);
    VXfree(m_BanIconTpl);
    m_BanIconTpl = static_cast<TPLPalette*>(LoadFile("hbm/homeBtnIcon.tpl", &size));
    // The icon is drawn only from a palette that binds whole within its file.
    if (m_BanIconTpl != nullptr && (!TPLBindSized(m_BanIconTpl, (uint32_t)size) || TPLGet(m_BanIconTpl, 0) == nullptr))
    {
        StatusPrintf(SU_Engine, SI_Error, "WiiHBMManager: hbm/homeBtnIcon.tpl is not a texture palette\n");
        TPLHostUnbind(m_BanIconTpl);
        VXfree(m_BanIconTpl);
        m_BanIconTpl = nullptr;
    }
    m_HBM.AllocateResources();
}

void WiiHBMManager::Release()
{
    // A shutdown under the open menu closes it as its own close would.
    if (m_HBM.IsActive())
    {
        // CanHBMActivate put the lock at 60 when the menu was activated; without this the setting
        // would outlive the menu.
        g_FPSLock = m_SavedEngineFPS;
        m_HBM.Uninitialize();
    }
    // Cleared before the palette goes, so a later TickBanIcon returns at once.
    m_BanIconActive.store(0);
    TPLHostUnbind(m_BanIconTpl);
    VXfree(m_BanIconTpl);
    m_BanIconTpl = nullptr;
    m_HBM.FreeResources();
}

void WiiHBMManager::SetIsHBMAllowed(int allow)
{
    g_AllowHBM = allow != 0;
}

void WiiHBMManager::BeginWristStrapDisplay()
{
    OSTime now = OSGetTime();
    // 0 means "not begun".
    m_WristStrapDisplayTime = now != 0 ? now : 1;
}

// Opening takes two calls. The one that sees the press marks the menu active and still returns 0;
// the next runs Initialize and returns 1, as do those after it until the menu closes.
int WiiHBMManager::CanHBMActivate()
{
    if (m_HBM.IsActive())
    {
        if (!m_HBM.IsInitialized())
            m_HBM.Initialize();
        return 1;
    }
    // A press while the icon shows is ignored, so it cannot restart the fade halfway.
    if (IsBanIconActive())
        return 0;
    if (!g_KeyMap_TestButton_Home_Button.WasKeyPressed(VIDevice_Any, 0))
        return 0;
    if (!g_AllowHBM)
    {
        OSTime now = OSGetTime();
        // Before any wrist-strap screen there is nothing to wait for.
        float sinceWristStrap =
            m_WristStrapDisplayTime != 0 ? MillisecondsBetween(m_WristStrapDisplayTime, now) : kWristStrapMilliseconds + 1.0f;
        // A press 2000 ms after the wrist-strap screen began shows nothing, one at 3000 ms shows
        // the icon. With no such screen the value is 2501, which passes.
        if (m_AllowBanIcon && sinceWristStrap > kWristStrapMilliseconds)
        {
            // The time is written before the flag. The release here pairs with the acquire in
            // TickBanIcon, so a thread that sees the icon active also sees its start time.
            m_BanIconTime.store(now);
            m_BanIconActive.store(1, std::memory_order_release);
        }
        return 0;
    }
    // Saved before it is overwritten. While the menu is active this point is not reached, so the
    // saved rate cannot become the menu's own 60.
    m_SavedEngineFPS = g_FPSLock;
    g_FPSLock = 60.0f;
    m_HBM.Activate();
    return 0;
}

// Returns 1 while the menu is open. It relies on CanHBMActivate having run again after the press,
// since that call is what sets the menu up.
int WiiHBMManager::TickHBM(float deltaSeconds)
{
    if (!m_HBM.IsActive())
        return 0;
    if (m_HBM.Tick(deltaSeconds))
        return 1;
    g_FPSLock = m_SavedEngineFPS;
    m_HBM.Uninitialize();
    return 0;
}

void WiiHBMManager::TickBanIcon()
{
    if (!m_BanIconActive.load(std::memory_order_acquire))
        return;
    OSTime now = OSGetTime();
    float elapsed = MillisecondsBetween(m_BanIconTime.load(), now);
    switch (m_BanIconState.load())
    {
    case HBMBanIcon_AlphaInIcon:
        // Halfway, at 125 ms, the alpha is 127. Past 250 ms the product can exceed 255 and wrap in
        // the cast, so the block below stores 255 outright.
        m_BanIconAlpha = (unsigned char)(int)(kAlphaScale * (elapsed / kFadeMilliseconds));
        if (elapsed >= kFadeMilliseconds)
        {
            // Each phase counts from the frame that ended the one before, so a late frame
            // lengthens the whole show instead of shortening the next phase.
            m_BanIconTime.store(now);
            m_BanIconState = HBMBanIcon_PauseIcon;
            m_BanIconAlpha = 255;
        }
        break;
    case HBMBanIcon_PauseIcon:
        if (elapsed >= kHoldMilliseconds)
        {
            m_BanIconTime.store(now);
            m_BanIconState = HBMBanIcon_AlphaOutIcon;
        }
        break;
    case HBMBanIcon_AlphaOutIcon:
    {
        // Clamped: the time past the fade would make the product negative.
        float remaining = elapsed < kFadeMilliseconds ? (kFadeMilliseconds - elapsed) / kFadeMilliseconds : 0.0f;
        // At 200 ms, 50 of 250 ms remain, and 255.9 * 0.2 gives 51.
        m_BanIconAlpha = (unsigned char)(int)(kAlphaScale * remaining);
        if (elapsed >= kFadeMilliseconds)
        {
            m_BanIconAlpha = 0;
            m_BanIconState = HBMBanIcon_AlphaInIcon;
            // Cleared last, once the state is back at the fade-in, so the next press finds the
            // icon ready to start over. This final frame is still drawn, with alpha 0.
            m_BanIconActive.store(0, std::memory_order_release);
        }
        break;
    }
    }
    DrawBanIcon(m_BanIconAlpha);
}

void WiiHBMManager::DrawBanIcon(unsigned char alpha)
{
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer == nullptr || m_BanIconTpl == nullptr)
        return;
    const _GXRenderModeObj* pMode = pRenderer->GetRenderMode();
    // Scales the drawing area with the video mode: at a viHeight of 456 the rate is 1 and the
    // picture runs from 228 to -228 around its centre.
    float viRateY = pMode->viHeight / 456.0f;
    int wide = SCGetAspectRatio() != 0;
    float viRateX = pMode->viWidth / (wide ? 686.0f : 670.0f);
    float halfWidth = wide ? 437.0f : 304.0f;
    Matrix4x4 projection;
    Math::Ortho(&projection, -halfWidth * viRateX, halfWidth * viRateX, 228.0f * viRateY, -228.0f * viRateY, 0.0f, 500.0f);
    GXSetProjection(projection.matrix, GX_ORTHOGRAPHIC);

    GXSetNumTexGens(1);
    GXSetNumTevStages(1);
    GXSetNumChans(0);
    GXSetCullMode(GX_CULL_NONE);
    // No depth test and no depth write: the icon lies over whatever the frame has drawn.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(GX_FALSE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetColorUpdate(GX_TRUE);
    GXSetClipMode(GX_CLIP_ENABLE);

    GXTexObj texture;
    TPLGetGXTexObjFromPalette(m_BanIconTpl, &texture, 0);
    GXLoadTexObj(&texture, GX_TEXMAP0);

    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    // A TEV stage computes d + (1 - c) * a + c * b. With c at one and b the texture, the colour is
    // the texture's own.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_ONE, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // Here b is the constant alpha and c the texture's, so the two multiply: an alpha of 127 shows
    // an opaque texel at about half strength and leaves a clear one clear.
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_ZERO);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
    GXSetTevKColor(GX_KCOLOR0, GXColor{255, 255, 255, alpha});
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);

    // With an identity matrix the vertices below are already in the projection's units.
    GXLoadPosMtxImm(Math::IdentityMatrix.matrix, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);

    // No fraction bits, so the texture coordinates 0 and 1 in the quad mean the whole width and
    // height of the icon. GX_VA_NULL ends the list.
    const GXVtxAttrFmtList formats[3] = {
        {GX_VA_POS, GX_POS_XY, GX_S16, 0}, {GX_VA_TEX0, GX_TEX_ST, GX_S16, 0}, {GX_VA_NULL, GX_POS_XY, GX_U8, 0}};
    GXVtxFmt format = GX_VTXFMT0;
    // Drawing earlier in the frame may have set GX's vertex state around the cache.
    WiiVertexManager::Instance()->InvalidateVertexFormats();
    WiiVertexManager::Instance()->SetVertexFormat(formats, sizeof(formats), &format);
    const GXVtxDescList descs[3] = {{GX_VA_POS, GX_DIRECT}, {GX_VA_TEX0, GX_DIRECT}, {GX_VA_NULL, GX_NONE}};
    WiiVertexManager::Instance()->SetVertexDesc(descs, sizeof(descs));

    // Measured from the centre. In the normal format the quad covers x from -150 to -94 and y from
    // 145 to 201.
    int x = wide ? -375 : -150;
    int y = wide ? 125 : 145;
    {
        GpuValidateScope validate("DrawBanIcon");
        // The 4 must match the vertices sent, each a position and then a texture coordinate. The
        // texture's second coordinate is 0 at the higher y, which keeps the image upright.
        GXBegin(GX_QUADS, format, 4);
        GXPosition2s16((int16_t)x, (int16_t)y);
        GXTexCoord2s16(0, 1);
        GXPosition2s16((int16_t)x, (int16_t)(y + kIconSize));
        GXTexCoord2s16(0, 0);
        GXPosition2s16((int16_t)(x + kIconSize), (int16_t)(y + kIconSize));
        GXTexCoord2s16(1, 0);
        GXPosition2s16((int16_t)(x + kIconSize), (int16_t)y);
        GXTexCoord2s16(1, 1);
        GXEnd();
    }
    // The texture, blend and TEV settings above went straight to GX, so the material the manager
    // remembers may no longer be the one in force.
    WiiVertexManager::Instance()->InvalidateMaterial();
}
