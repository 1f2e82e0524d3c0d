// The renderer interface through which the Flash UI stand-in draws: the program implements it.
// Arrays handed to the draw calls are the kit's; a renderer reads them during the call only.
#pragma once

#include "Host/GFx/GTypes.h"

// Abstract drawing and texture calls through which the kit reaches the program's renderer. Pixels
// go from a GImageBase into a GTexture, which a FillTexture or DrawBitmaps then refers to; shapes
// go in as vertex and index arrays that the indexed and line draws address by number. Matrices,
// colour transform, blend mode, styles and masks are state set by calls of their own, apart from
// the draws. GTextureImplNode supplies what a concrete texture can inherit: list links, user data
// and change handlers.
class GRenderer;

// Pixels of an image in memory: linear rows with a pitch in bytes.
class GImageBase
{
public:
    enum ImageFormat
    {
        Image_None = 0,
        Image_ARGB_8888 = 1,   // bytes red, green, blue, alpha
        Image_RGB_888 = 2,
        Image_L_8 = 8,
        Image_A_8 = 9,
        Image_DXT1 = 10
    };
    GImageBase() : Format(Image_None), Width(0), Height(0), Pitch(0), pData(nullptr), DataSize(0) {}
    // DXT1 packs each block of 4x4 texels into 8 bytes, so single texels cannot be addressed: a
    // 64x64 image takes 16 * 16 * 8 = 2048 bytes.
    bool IsDataCompressed() const { return Format == Image_DXT1; }

    ImageFormat    Format;
    int            Width, Height, Pitch;
    // There is no destructor, so the image does not free its pixels, and copying an image copies
    // only this pointer. The memory must outlive every copy that is still read.
    unsigned char* pData;
    unsigned       DataSize;
};

// A new texture starts with one reference; a GPtr built from the raw pointer adopts it without
// AddRef.
class GTexture : public GRefCountBase
{
public:
    enum ChangeEvent
    {
        Event_DataChange = 0,
        Event_RendererReleased = 1
    };
    class ChangeHandler
    {
    public:
        virtual ~ChangeHandler() {}
        virtual void OnChange(GRenderer* pRenderer, ChangeEvent changeType) = 0;
    };
    // A source of 0, 0, 16, 8 placed at destX 32, destY 4 covers columns 32 to 47 and rows 4 to
    // 11.
    struct UpdateRect
    {
        int    destX, destY;
        GRectF source;   // whole texels: Left, Top, Right, Bottom (exclusive)
    };

    virtual bool       InitTexture(GImageBase* pImage, int targetWidth = 0, int targetHeight = 0) = 0;
    virtual bool       InitTextureFromFile(const char* pFilename, int targetWidth = 0, int targetHeight = 0) = 0;
    virtual bool       InitTexture(int width, int height, GImageBase::ImageFormat format, int mipmaps, int targetWidth,
                                   int targetHeight) = 0;
    virtual void       Update(int level, int n, const UpdateRect* pRects, const GImageBase* pImage) = 0;
    virtual GRenderer* GetRenderer() const = 0;
    virtual bool       IsDataValid() const = 0;
    virtual void*      GetUserData() const = 0;
    virtual void       SetUserData(void* pData) = 0;
    virtual void       AddChangeHandler(ChangeHandler* pHandler) = 0;
    virtual void       RemoveChangeHandler(ChangeHandler* pHandler) = 0;
};

// A texture linked into its renderer's list, with the kit's user data and change handlers.
class GTextureImplNode : public GTexture
{
public:
    GTextureImplNode() : m_pPrev(nullptr), m_pNext(nullptr), m_pUserData(nullptr), m_NumHandlers(0) {}
    explicit GTextureImplNode(GTextureImplNode* pHead);
    // Runs after the derived destructor, and also for nodes that were never linked, whose links
    // are null.
    ~GTextureImplNode() override { RemoveNode(); }

    void* GetUserData() const override { return m_pUserData; }
    void  SetUserData(void* pData) override { m_pUserData = pData; }
    void  AddChangeHandler(ChangeHandler* pHandler) override;
    void  RemoveChangeHandler(ChangeHandler* pHandler) override;

    void CallHandlers(ChangeEvent event);
    void RemoveNode();
    // Also true for a list head whose list is empty, since InitHead points it at itself.
    bool IsLinked() const { return m_pNext != nullptr; }
    // A list head links to itself.
    void InitHead() { m_pPrev = m_pNext = this; }

    // These stubs leave no pure virtual function, so a plain node can be created as a list head; a
    // real texture overrides them.
    bool InitTexture(GImageBase*, int = 0, int = 0) override { return false; }
    bool InitTextureFromFile(const char*, int = 0, int = 0) override { return false; }
    bool InitTexture(int, int, GImageBase::ImageFormat, int, int, int) override { return false; }
    void Update(int, int, const UpdateRect*, const GImageBase*) override {}
    GRenderer* GetRenderer() const override { return nullptr; }
    bool       IsDataValid() const override { return false; }

    GTextureImplNode* m_pPrev;
    GTextureImplNode* m_pNext;

private:
    enum { MAX_HANDLERS = 8 };
    void*          m_pUserData;
    // Raw pointers without a reference count. The constructor leaves the slots unset, so only the
    // first m_NumHandlers may be read.
    ChangeHandler* m_pHandlers[MAX_HANDLERS];
    int            m_NumHandlers;
};

class GRenderer : public GRefCountBase
{
public:
    // The values double as bit positions in RenderCaps::BlendModes: Blend_Multiply is 3, so its
    // bit is 1 << 3 = 8. Inserting a mode in the middle would shift the bits of those after it.
    enum BlendType
    {
        Blend_None = 0, Blend_Normal, Blend_Layer, Blend_Multiply, Blend_Screen, Blend_Lighten, Blend_Darken,
        Blend_Difference, Blend_Add, Blend_Subtract, Blend_Invert, Blend_Alpha, Blend_Erase, Blend_Overlay,
        Blend_HardLight
    };
    enum VertexFormat
    {
        Vertex_None = 0,
        Vertex_XY16i = 1,     // int16 x, y
        Vertex_XY32f = 2,
        Vertex_XY16iC32 = 3,  // int16 x, y; colour word
        Vertex_XY16iCF32 = 4  // int16 x, y; colour word; factor word
    };
    enum IndexFormat
    {
        Index_None = 0,
        Index_16 = 1,
        Index_32 = 2
    };
    enum SubmitMaskMode
    {
        Mask_Clear = 0,
        Mask_Increment = 1,
        Mask_Decrement = 2
    };
    enum GouraudFillType
    {
        GFill_Color = 0, GFill_1Texture, GFill_1TextureColor, GFill_2Texture, GFill_2TextureColor, GFill_3Texture
    };
    enum BitmapWrapMode
    {
        Wrap_Repeat = 0,
        Wrap_Clamp = 1
    };
    enum BitmapSampleMode
    {
        Sample_Point = 0,
        Sample_Linear = 1
    };
    enum CachedDataType
    {
        Cached_Vertex = 1,
        Cached_Index = 2,
        Cached_BitmapList = 3
    };
    enum ResizeImageType
    {
        ResizeRgbaToRgba = 0,
        ResizeRgbToRgba = 1,
        ResizeGray = 2
    };

    // Vertex words: colour and factor hold alpha, blue, green, red from the most significant byte.
    struct VertexXY16i { int16_t x, y; };
    // The channel order differs from GColor, so colours must be repacked: opaque red is 0xFFFF0000
    // in a GColor and 0xFF0000FF here. The structure takes 8 bytes, the one with factors 12.
    struct VertexXY16iC32 { int16_t x, y; uint32_t color; };
    struct VertexXY16iCF32 { int16_t x, y; uint32_t color; uint32_t factors; };

    struct FillTexture
    {
        FillTexture() : pTexture(nullptr), WrapMode(Wrap_Repeat), SampleMode(Sample_Linear) {}
        // A raw pointer that takes no reference; a renderer keeping the texture beyond the call
        // needs its own AddRef.
        GTexture*        pTexture;
        // The result is in texels, not 0..1: texel 32 of a texture 128 wide is 0.25 in normalised
        // coordinates.
        GMatrix2D        TextureMatrix;   // frame coordinates to texels
        BitmapWrapMode   WrapMode;
        BitmapSampleMode SampleMode;
    };
    struct BitmapDesc
    {
        GRectF Coords;
        GRectF TextureCoords;
        GColor Color;
    };
    struct RenderCaps
    {
        unsigned CapBits;
        // Support for Vertex_XY16i and Vertex_XY16iC32 together reads (1 << 1) | (1 << 3) = 10.
        unsigned VertexFormats;   // bit (1 << VertexFormat)
        unsigned BlendModes;      // bit (1 << BlendType)
        unsigned MaxTextureSize;
    };
    struct Stats
    {
        unsigned Triangles, Lines, Primitives;
    };
    // Empty types passed only by pointer. They have no virtual destructor, so a derived object
    // must not be deleted through them.
    class CachedData {};
    class CacheProvider {};
    class EventHandler {};

    virtual bool      GetRenderCaps(RenderCaps* pCaps) = 0;
    virtual GTexture* CreateTexture() = 0;
    // The frame hooks have empty bodies and may be left alone, while BeginDisplay and EndDisplay
    // must be implemented.
    virtual void      BeginFrame() {}
    virtual void      EndFrame() {}
    // The bounds come as both x values and then both y values, not as two corner points.
    virtual void      BeginDisplay(GColor backgroundColor, const GViewport& viewport, float x0, float x1, float y0,
                                   float y1) = 0;
    virtual void      EndDisplay() = 0;
    virtual void      SetMatrix(const GMatrix2D& m) = 0;
    virtual void      SetUserMatrix(const GMatrix2D& m) = 0;
    virtual void      SetCxform(const Cxform& cx) = 0;
    // Modes nest, so each push needs its matching PopBlendMode.
    virtual void      PushBlendMode(BlendType mode) = 0;
    virtual void      PopBlendMode() = 0;
    virtual void      SetVertexData(const void* pVertices, int numVertices, VertexFormat vf, CacheProvider* pCache = nullptr) = 0;
    virtual void      SetIndexData(const void* pIndices, int numIndices, IndexFormat idxf, CacheProvider* pCache = nullptr) = 0;
    virtual void      ReleaseCachedData(CachedData* pData, CachedDataType type) = 0;
    // Three indices make a triangle: startIndex 6 with triangleCount 2 reads indices 6 to 11. The
    // base is added to each index, so index 3 with base 100 means vertex 103.
    virtual void      DrawIndexedTriList(int baseVertexIndex, int numVertices, int startIndex, int triangleCount) = 0;
    // Neighbouring lines share a vertex, so lineCount lines use lineCount + 1 vertices and no
    // indices.
    virtual void      DrawLineStrip(int baseVertexIndex, int lineCount) = 0;
    virtual void      LineStyleDisable() = 0;
    virtual void      LineStyleColor(GColor color) = 0;
    virtual void      FillStyleDisable() = 0;
    virtual void      FillStyleColor(GColor color) = 0;
    virtual void      FillStyleBitmap(const FillTexture* pFill) = 0;
    virtual void      FillStyleGouraud(GouraudFillType fillType, const FillTexture* pTexture0 = nullptr,
                                       const FillTexture* pTexture1 = nullptr, const FillTexture* pTexture2 = nullptr) = 0;
    // Entries startIndex to startIndex + count - 1 are drawn and must lie below listSize.
    virtual void      DrawBitmaps(BitmapDesc* pBitmapList, int listSize, int startIndex, int count, const GTexture* pTexture,
                                  const GMatrix2D& m, CacheProvider* pCache = nullptr) = 0;
    virtual void      BeginSubmitMask(SubmitMaskMode maskMode) = 0;
    virtual void      EndSubmitMask() = 0;
    virtual void      DisableMask() = 0;
    virtual void      GetRenderStats(Stats* pStats, bool resetStats = false) = 0;
    virtual void      ReleaseResources() = 0;
    virtual bool      AddEventHandler(EventHandler*) { return false; }
    virtual void      RemoveEventHandler(EventHandler*) {}

    // Resamples pixels of one layout into a buffer of another size (bilinear).
    static void ResizeImage(unsigned char* pDest, int destWidth, int destHeight, int destPitch, const unsigned char* pSrc,
                            int srcWidth, int srcHeight, int srcPitch, ResizeImageType type);
};
