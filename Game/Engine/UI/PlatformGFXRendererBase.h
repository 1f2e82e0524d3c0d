// The Flash renderer interface as the console's back end sees it: the kit's interface plus the
// one-time set-up of the back end's static state.
#pragma once

#include "Host/GFx/GRenderer.h"
#include "Host/WiiSDK/GX.h"

class PlatformGFXRendererBase : public GRenderer
{
public:
    enum VertexList
    {
        VertexList_XY16i = 0,
        VertexList_XY16iC32,
        VertexList_XY16iCF32,
        VertexList_Glyph,
        VertexList_XYZ16,
        VertexList_XY32f,
        VertexList_Count
    };
    static int  InitDevice() { return 0; }
    static bool InitShaders();
    // The attribute list for a kind of draw, ending with the null attribute; its byte size in pSize.
    static const GXVtxAttrFmtList* GetVertexList(VertexList list, unsigned int* pSize);

    static GXVtxAttrFmtList s_VertexLists[VertexList_Count][4];
};
