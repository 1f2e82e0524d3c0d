// The Flash renderer back end on GX immediate mode: every vertex goes out with the direct-vertex calls
// at draw time, masks live in the frame buffer's alpha and are read back through a texture copy.
#pragma once

#include "Engine/UI/PlatformGFXRendererBase.h"
#include "Engine/UI/PlatformGFXTexture.h"

#include <vector>

class PlatformGFXRenderer : public PlatformGFXRendererBase
{
public:
    // One of the three current styles: fill, line, glyph list.
    class GFxFillStyle
    {
    public:
        enum FillMode
        {
            FM_None = 0,
            FM_Color = 1,
            FM_Bitmap = 2,
            FM_Gouraud = 3,
            FM_BitmapText = 4
        };
        GFxFillStyle() : Mode(FM_None), GouraudType(GFill_Color), Color(0xFFFFFFFFu) {}

        void Disable();
        void SetColor(GColor color);
        void SetCxform(const Cxform& cx) { BitmapColorTransform = cx; }
        void SetBitmap(const FillTexture* pFill, const Cxform& cx);
        void SetBitmapText(GTexture* pTexture, const Cxform& cx);
        void SetGouraudFill(GouraudFillType type, const FillTexture* pT0, const FillTexture* pT1, const FillTexture* pT2,
                            const Cxform& cx);
        // Programs GX for the next primitives; returns the number of TEV stages it set.
        int  Apply(PlatformGFXRenderer* pRenderer, const GMatrix2D& matrix) const;

        FillMode        Mode;
        GouraudFillType GouraudType;
        GColor          Color;
        FillTexture     Fill;
        FillTexture     Fill2;
        Cxform          BitmapColorTransform;
    };

    static PlatformGFXRenderer* CreateRenderer();
    ~PlatformGFXRenderer() override;

    bool      GetRenderCaps(RenderCaps* pCaps) override;
    GTexture* CreateTexture() override;
    void      BeginDisplay(GColor backgroundColor, const GViewport& viewport, float x0, float x1, float y0, float y1) override;
    void      EndDisplay() override;
    void      SetMatrix(const GMatrix2D& m) override { m_CurrentMatrix = m; }
    void      SetUserMatrix(const GMatrix2D& m) override { m_UserMatrix = m; }
    void      SetCxform(const Cxform& cx) override { m_CurrentCxform = cx; }
    void      PushBlendMode(BlendType mode) override;
    void      PopBlendMode() override;
    void      SetVertexData(const void* pVertices, int numVertices, VertexFormat vf, CacheProvider* pCache) override;
    void      SetIndexData(const void* pIndices, int numIndices, IndexFormat idxf, CacheProvider* pCache) override;
    void      ReleaseCachedData(CachedData*, CachedDataType) override {}
    void      DrawIndexedTriList(int baseVertexIndex, int numVertices, int startIndex, int triangleCount) override;
    void      DrawLineStrip(int baseVertexIndex, int lineCount) override;
    void      LineStyleDisable() override { CurrentStyles[1].Disable(); }
    void      LineStyleColor(GColor color) override { CurrentStyles[1].SetColor(m_CurrentCxform.Transform(color)); }
    void      FillStyleDisable() override { CurrentStyles[0].Disable(); }
    void      FillStyleColor(GColor color) override { CurrentStyles[0].SetColor(m_CurrentCxform.Transform(color)); }
    void      FillStyleBitmap(const FillTexture* pFill) override { CurrentStyles[0].SetBitmap(pFill, m_CurrentCxform); }
    void      FillStyleGouraud(GouraudFillType fillType, const FillTexture* pT0, const FillTexture* pT1,
                               const FillTexture* pT2) override
    {
        CurrentStyles[0].SetGouraudFill(fillType, pT0, pT1, pT2, m_CurrentCxform);
    }
    void DrawBitmaps(BitmapDesc* pBitmapList, int listSize, int startIndex, int count, const GTexture* pTexture,
                     const GMatrix2D& m, CacheProvider* pCache) override;
    void BeginSubmitMask(SubmitMaskMode maskMode) override;
    void EndSubmitMask() override;
    void DisableMask() override;
    void GetRenderStats(Stats* pStats, bool resetStats) override;
    void ReleaseResources() override {}

    virtual void ApplyColor(GColor color);
    virtual bool SetDependentVideoMode(const GXRenderModeObj* pMode, int maxw, int maxh);
    virtual void DrawAlphaBuffer(int x, int y, int width, int height);
    virtual void ResetVideoMode();

    void ApplyMatrix(const GMatrix2D& shape);
    // Widens the area mask shapes have written since the last mask clear by a shape-space box.
    void NoteMaskArea(const GMatrix2D& shape, float x0, float y0, float x1, float y1);
    void ApplyBlendMode(BlendType mode);
    void ResetAlphaTest();
    // Texture matrix k from a fill's texel matrix, normalised by the texture's size; coordinate k from
    // the vertex position through it.
    void SetTexgenState(const PlatformGFXTexture* pTexture, const GMatrix2D& m, int coordinate, int matrix);
    // Binds a fill's texture on map k with the fill's wrap mode.
    void BindTexture(const FillTexture& fill, int map, bool clampAlways);

    // State the fill styles and tests read.
    int               GetStencilCounter() const { return m_StencilCounter; }
    int               IsDrawingMasks() const { return m_DrawingMasks; }
    // 1 while the mask in force is tested against the frame buffer's depth rather than the mask buffer.
    int               IsMaskInDepth() const { return m_MaskInDepth; }
    // What the renderer has already told GX within one display, so that the same is not sent again.
    void              NoteAlphaTest() { m_AlphaTestSet = 1; }
    int               AreColorStagesSet() const { return m_ColorStagesSet; }
    void              SetColorStagesSet(int set) { m_ColorStagesSet = set; }
    void              NoteChannelsFromVertices() { m_ChanFromRegister = 0; }
    int               GetBlendMode() const { return (int)m_BlendMode; }
    VertexFormat      GetVertexFormat() const { return m_VertexFmt; }
    const GMatrix2D&  GetViewportMatrix() const { return m_ViewportMatrix; }
    const GMatrix2D&  GetViewportMatrix2() const { return m_ViewportMatrix2; }
    GXTexObj*         GetAlphaTexture() { return &m_AlphaTexture; }
    int               IsModeSet() const { return m_ModeSet; }
    GTextureImplNode* GetTextureList() { return &m_Textures; }
    int               GetBlendStackDepth() const { return (int)m_BlendModeStack.size(); }

    // How many GX batches the renderer has sent since it was made (benchmarks count draw calls).
    unsigned GetNumBatches() const { return m_NumBatches; }

    struct BlendEntry
    {
        GXBlendMode   mode;
        GXBlendFactor src, dst;
    };
    static const BlendEntry s_BlendTable[16];

private:
    PlatformGFXRenderer();

    GTextureImplNode       m_Textures;
    int                    m_ModeSet;
    GMatrix2D              m_UserMatrix;
    GMatrix2D              m_CurrentMatrix;
    Cxform                 m_CurrentCxform;
    GMatrix2D              m_ViewportMatrix;
    GMatrix2D              m_ViewportMatrix2;
    Stats                  m_RenderStats;
    const void*            m_pIndexData;
    const void*            m_pVertexData;
    VertexFormat           m_VertexFmt;
    int                    m_IndexFmt;
    int                    m_StencilCounter;
    int                    m_DrawingMasks;
    BlendType              m_BlendMode;
    std::vector<BlendType> m_BlendModeStack;
    const GXRenderModeObj* m_pRmode;
    unsigned char*         m_AlphaBuffer;
    GXTexObj               m_AlphaTexture;
    int                    m_AlphaTexWidth, m_AlphaTexHeight;
    unsigned               m_NumBatches;
    int                    m_MaskInDepth;
    int                    m_AlphaTestSet;
    int                    m_MatrixLoaded;
    float                  m_LoadedMatrix[3][4];
    int                    m_ColorStagesSet;   // the TEV chain of a plain solid fill is in force
    int                    m_ChanFromRegister; // colour channel 0 takes its material colour from the register
    int                    m_MatColorKnown;     // m_MatColor is channel 0's material colour in GX
    GXColor                m_MatColor;
    // What mask shapes have written (alpha, depth) since the last mask clear, in clip space: the next
    // clear resets only that. Unknown at the start of a display, when other drawing owns the EFB.
    int                    m_MaskAreaKnown;
    float                  m_MaskArea[4];       // x, y least, then x, y greatest; empty while x least > greatest

public:
    GFxFillStyle CurrentStyles[3];
};
