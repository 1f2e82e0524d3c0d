// The inside of a movie definition: characters and timelines read from the SWF tags. Kit-internal.
#pragma once

#include "Host/GFx/GFxPlayer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Tags read; everything else is skipped by its length.
enum GFxTagCode
{
    GFxTag_End = 0,
    GFxTag_ShowFrame = 1,
    GFxTag_DefineShape = 2,
    GFxTag_SetBackgroundColor = 9,
    GFxTag_DefineShape2 = 22,
    GFxTag_PlaceObject2 = 26,
    GFxTag_RemoveObject2 = 28,
    GFxTag_DefineShape3 = 32,
    GFxTag_DefineEditText = 37,
    GFxTag_DefineSprite = 39,
    GFxTag_FrameLabel = 43,
    // Tags of our own: an action as Lua source, and a bitmap the program supplies by file name
    // (u16 id, u16 width, u16 height, terminated file name).
    GFxTag_DoLua = 1000,
    GFxTag_DefineExternalBitmap = 1001
};

// Bounds of what one movie may hold; a file beyond them is refused.
enum
{
    GFxLimit_FileBytes = 16 * 1024 * 1024,
    GFxLimit_Characters = 4096,
    GFxLimit_Frames = 16000,
    GFxLimit_SpriteNesting = 8,
    GFxLimit_ShapeVertices = 20000,
    GFxLimit_TextLength = 1024,
    GFxLimit_Depth = 16000
};

struct GFxFillMesh
{
    bool                  Bitmap = false;
    GColor                Color;
    unsigned              BitmapId = 0;
    GMatrix2D             BitmapMatrix;   // bitmap texels to shape coordinates
    bool                  Clamp = false;
    std::vector<int16_t>  Vertices;       // x, y pairs in twips
    std::vector<uint16_t> Indices;
};

struct GFxShapeDef
{
    std::vector<GFxFillMesh> Fills;
};

struct GFxEditTextDef
{
    GRectF      Bounds = {0, 0, 0, 0};   // twips
    GColor      Color;
    int         FontHeight = 240;        // twips
    int         Align = 0;               // 0 left, 1 right, 2 centre
    std::string VariableName;
    std::string InitialText;
};

struct GFxBitmapDef
{
    std::string      FileName;
    int              Width = 0, Height = 0;
    GPtr<GImageInfo> pImage;
};

struct GFxPlaceTag
{
    bool        Remove = false;
    bool        Move = false;
    bool        HasCharacter = false, HasMatrix = false, HasCxform = false, HasName = false, HasClipDepth = false;
    unsigned    Depth = 0;
    unsigned    CharacterId = 0;
    GMatrix2D   Matrix;
    Cxform      Cx;
    std::string Name;
    unsigned    ClipDepth = 0;
};

struct GFxFrame
{
    std::vector<GFxPlaceTag> Tags;
    std::vector<std::string> Actions;
};

struct GFxTimeline
{
    std::vector<GFxFrame>           Frames;
    std::map<std::string, unsigned> Labels;   // frame index by label
};

struct GFxCharacter
{
    enum Kind { Kind_Shape, Kind_EditText, Kind_Sprite, Kind_Bitmap };
    Kind                          CharKind = Kind_Shape;
    GFxShapeDef                   Shape;
    GFxEditTextDef                Text;
    std::shared_ptr<GFxTimeline>  Sprite;
    GFxBitmapDef                  Bitmap;
};

struct GFxMovieDefImpl
{
    std::string                       Url;
    unsigned                          Version = 0;
    GRectF                            Frame = {0, 0, 0, 0};   // twips
    float                             FrameRate = 30.0f;
    unsigned                          FrameCount = 0;
    GColor                            Background;
    std::map<unsigned, GFxCharacter>  Characters;
    GFxTimeline                       Root;
    // States taken from the loader that made the definition.
    GPtr<GFxRenderConfig>             pRenderConfig;
    GPtr<GFxExternalInterface>        pExternalInterface;
    GPtr<GFxTranslator>               pTranslator;
    GPtr<GFxLog>                      pLog;
};

// Frame polygons to triangles (ear clipping); indices appended to pIndices, offset by base.
void GFxTriangulate(const std::vector<GPointF>& polygon, unsigned base, std::vector<uint16_t>* pIndices);
