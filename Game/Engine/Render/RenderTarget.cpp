/*
 * Creates a texture that can be drawn to, and copies the embedded frame buffer into it. Create
 * must succeed first; then SetRenderTarget aims drawing at the top left corner, Resolve copies
 * that region to the texture's memory, and RestoreRenderTarget gives the viewport back to the
 * renderer. The texture is released either through the database or by the target itself, and
 * m_OwnsTexture decides which.
 */
#include "Engine/Render/RenderTarget.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Database.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

RenderTarget::RenderTarget()
    : m_pAssetHandle(nullptr), m_pShadowBuffer(nullptr), m_Format(GX_TF_I8), m_CopyFormat(GX_TF_I8),
      m_ViewportWidth(0), m_ViewportHeight(0), m_TextureWidth(0), m_TextureHeight(0), m_PixelBorderX(0),
      m_PixelBorderY(0), m_UseBoxFilter(0), m_pTexture(nullptr), m_OwnsTexture(0)
{
}

// The texture asset owns the texels: unloading it frees them.
RenderTarget::~RenderTarget()
{
    Database* pDatabase = Core::GetDatabase();
    if (m_pAssetHandle != nullptr && pDatabase != nullptr)
        pDatabase->UnloadDynamicAsset(m_pAssetHandle);
    // Set when Create registered no texture or TakeBackTexture reclaimed it. Otherwise the object
    // is left to the database and must not be deleted here.
    if (m_OwnsTexture)
    {
        m_pTexture->Unload();
        delete m_pTexture;
    }
}

// A database never frees the run-time versions it bound, so once the one that held the texture is
// gone for good the texture is the target's alone, or its texels are lost to an engine started
// again.
void RenderTarget::TakeBackTexture()
{
    if (m_pTexture == nullptr || m_OwnsTexture)
        return;
    // The handle is dropped as ownership is taken; keeping both would make the destructor release
    // the texture twice.
    m_pAssetHandle = nullptr;
    m_OwnsTexture = 1;
}

int RenderTarget::FormatsOf(int format, GXTexFmt* pFormat, GXTexFmt* pCopyFormat)
{
    // Indexed by the Format value, so the rows must keep the order of that enum. Depth24Bit, 2,
    // gives an RGBA8 texture filled by a Z24X8 copy. Both formats of a row have the same texel
    // size, which lets a buffer sized for the first hold the second.
    static const struct
    {
        GXTexFmt format;
        GXTexFmt copyFormat;
    } kFormats[] = {{GX_TF_I8, GX_TF_Z8},     {GX_TF_Z16, GX_TF_Z16},       {GX_TF_RGBA8, GX_TF_Z24X8},
                    {GX_TF_I8, GX_CTF_R8},    {GX_TF_RGB565, GX_TF_RGB565}, {GX_TF_RGBA8, GX_TF_RGBA8}};
    // With six rows, 0 to 5 are accepted; for other values the outputs stay untouched.
    if (format < 0 || format >= (int)(sizeof(kFormats) / sizeof(kFormats[0])))
        return 0;
    *pFormat = kFormats[format].format;
    *pCopyFormat = kFormats[format].copyFormat;
    return 1;
}

int RenderTarget::Create(int viewportWidth, int viewportHeight, int textureWidth, int textureHeight, int pixelBorderX,
                         int pixelBorderY, Format format, int useBoxFilter, const char* pName)
{
    if (!FormatsOf(format, &m_Format, &m_CopyFormat))
    {
        VX_ASSERT(FALSE, "Depth format %d not supported on Wii", (int)format);
        return 0;
    }
    // Sizes become 16-bit fields and a texture of the hardware: anything else is refused.
    if (viewportWidth <= 0 || viewportHeight <= 0 || textureWidth <= 0 || textureHeight <= 0 || viewportWidth > 1024 ||
        viewportHeight > 1024 || textureWidth > 1024 || textureHeight > 1024 || pixelBorderX < 0 || pixelBorderY < 0 ||
        2 * pixelBorderX >= viewportWidth || 2 * pixelBorderY >= viewportHeight || m_pTexture != nullptr)
    {
        // The border is taken from both sides: a viewport 64 wide accepts a border of 31, leaving
        // 2 pixels, and refuses 32. A target that already has a texture is refused too.
        VX_ASSERT(FALSE, "Render target %s: sizes %d x %d into %d x %d with border %d, %d are not usable",
                  pName != nullptr ? pName : "", viewportWidth, viewportHeight, textureWidth, textureHeight,
                  pixelBorderX, pixelBorderY);
        return 0;
    }
    m_ViewportWidth = (uint16_t)viewportWidth;
    m_ViewportHeight = (uint16_t)viewportHeight;
    m_TextureWidth = (uint16_t)textureWidth;
    m_TextureHeight = (uint16_t)textureHeight;
    m_PixelBorderX = (uint16_t)pixelBorderX;
    m_PixelBorderY = (uint16_t)pixelBorderY;
    m_UseBoxFilter = useBoxFilter;

    uint32_t size = GXGetTexBufferSize(m_TextureWidth, m_TextureHeight, m_Format, GX_FALSE, 0);
    m_pShadowBuffer = static_cast<uint8_t*>(VXmalloc(size, __FILE__, __LINE__));
    if (m_pShadowBuffer == nullptr)
        return 0;
    // Texture copies and cache flushes both work in 32-byte blocks, so the buffer has to start on
    // one.
    VX_ASSERT(((uintptr_t)m_pShadowBuffer & 31) == 0, "Invalid Alignment for render target %s", pName != nullptr ? pName : "");
    memset(m_pShadowBuffer, 0, size);
    // The graphics processor reads main memory, not the CPU cache; without the flush it could see
    // old bytes instead of the zeros.
    DCFlushRange(m_pShadowBuffer, size);
    WiiVertexManager::Instance()->NeedsPPCSync();

    m_pTexture = new TextureAsset;
    m_pTexture->Load(m_TextureWidth, m_TextureHeight, m_Format, m_pShadowBuffer);
    GXInitTexObjWrapMode(m_pTexture->GetTexture(), GX_CLAMP, GX_CLAMP);
    // The texture has a single level, so the detail range is pinned to 0 and the filters only
    // blend within it.
    GXInitTexObjLOD(m_pTexture->GetTexture(), GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);

    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pName != nullptr && pName[0] != '\0')
    {
        pDatabase->AddDynamicAsset(pName, m_pTexture);
        // Bound at once rather than at the next tick: a database that goes first frees what it
        // never bound, and the target must know whether its texture is still there.
        pDatabase->AddPendingAssets(RUNTIME_PACKAGE_ID);
        m_pAssetHandle = pDatabase->GetAssetHandle(pName, TextureAsset::Type.Id, 0);
    }
    else
        m_OwnsTexture = 1;
    return 1;
}

void RenderTarget::SetRenderTarget()
{
    GXSetViewport(0.0f, 0.0f, m_ViewportWidth, m_ViewportHeight, 0.0f, 1.0f);
    // The viewport keeps its full size and only the scissor leaves out the border: 256 pixels with
    // a border of 2 draw 252, starting at 2.
    GXSetScissor(m_PixelBorderX, m_PixelBorderY, m_ViewportWidth - 2 * m_PixelBorderX,
                 m_ViewportHeight - 2 * m_PixelBorderY);
    GXSetScissorBoxOffset(0, 0);
}

void RenderTarget::RestoreRenderTarget()
{
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer != nullptr)
        pRenderer->RestoreViewport();
}

void RenderTarget::Resolve(int clearFrameBuffer, int blockUntilComplete)
{
    if (m_pShadowBuffer == nullptr)
        return;
    // The copy filter blends neighbouring lines, which would spoil depth values; only RGB565 uses
    // it.
    if (m_Format == GX_TF_RGB565)
        GXSetCopyFilter(GX_TRUE, GXNtsc480ProgSoft.sample_pattern, GX_TRUE, GXNtsc480ProgSoft.vfilter);
    else
        GXSetCopyFilter(GX_FALSE, nullptr, GX_FALSE, nullptr);
    GXSetTexCopySrc(0, 0, m_ViewportWidth, m_ViewportHeight);
    // The box filter averages 2 by 2 pixels, so it suits a viewport twice the texture size, such
    // as 512 into 256.
    GXSetTexCopyDst(m_TextureWidth, m_TextureHeight, m_CopyFormat, m_UseBoxFilter ? GX_TRUE : GX_FALSE);
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0xFFFFFF);
    // The clear that follows a copy obeys the write masks, so depth and alpha writes must be on
    // for it to reach them. Alpha is switched off again below; the depth mode stays as set here.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_TRUE);
    GXSetAlphaUpdate(GX_TRUE);
    GXCopyTex(m_pShadowBuffer, clearFrameBuffer ? GX_TRUE : GX_FALSE);
    Renderer* pRenderer = Core::GetRenderer();
    if (pRenderer != nullptr)
        pRenderer->WaitForGX();
    else
        GXDrawDone();
    GXSetAlphaUpdate(GX_FALSE);
    // Only the exact value 1 asks for this extra sync, and it needs a renderer; the wait above
    // happens regardless.
    if (blockUntilComplete == 1 && pRenderer != nullptr)
        pRenderer->PixModeSync();
}
