/*
 * Fills a static table of GX vertex attribute lists, a row per vertex layout, and hands rows out
 * with their byte size. InitShaders writes the rows; GetVertexList measures a row by scanning for
 * its terminator, so InitShaders must have run first.
 */
#include "Engine/UI/PlatformGFXRendererBase.h"

GXVtxAttrFmtList PlatformGFXRendererBase::s_VertexLists[VertexList_Count][4];

namespace
{
// A table row has four slots and the terminator takes one of them, so count may be at most 3.
void GFXFillList(GXVtxAttrFmtList* pList, const GXVtxAttrFmtList* pEntries, int count)
{
    for (int i = 0; i < count; ++i)
        pList[i] = pEntries[i];
    pList[count].attr = GX_VA_NULL;
    pList[count].cnt = GX_POS_XYZ;
    pList[count].compType = GX_F32;
    pList[count].frac = 0;
}
} // namespace

bool PlatformGFXRendererBase::InitShaders()
{
    const GXVtxAttrFmtList xy16[] = {{GX_VA_POS, GX_POS_XY, GX_S16, 0}};
    const GXVtxAttrFmtList xy16c[] = {{GX_VA_POS, GX_POS_XY, GX_S16, 0}, {GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0}};
    const GXVtxAttrFmtList xy16cf[] = {{GX_VA_POS, GX_POS_XY, GX_S16, 0}, {GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0},
                                       {GX_VA_CLR1, GX_CLR_RGBA, GX_RGBA8, 0}};
    const GXVtxAttrFmtList glyph[] = {{GX_VA_POS, GX_POS_XY, GX_F32, 0}, {GX_VA_TEX0, GX_TEX_ST, GX_F32, 0}};
    const GXVtxAttrFmtList xyz16[] = {{GX_VA_POS, GX_POS_XYZ, GX_S16, 0}};
    const GXVtxAttrFmtList xy32[] = {{GX_VA_POS, GX_POS_XY, GX_F32, 0}};
    GFXFillList(s_VertexLists[VertexList_XY16i], xy16, 1);
    GFXFillList(s_VertexLists[VertexList_XY16iC32], xy16c, 2);
    GFXFillList(s_VertexLists[VertexList_XY16iCF32], xy16cf, 3);
    GFXFillList(s_VertexLists[VertexList_Glyph], glyph, 2);
    GFXFillList(s_VertexLists[VertexList_XYZ16], xyz16, 1);
    GFXFillList(s_VertexLists[VertexList_XY32f], xy32, 1);
    return true;
}

const GXVtxAttrFmtList* PlatformGFXRendererBase::GetVertexList(VertexList list, unsigned int* pSize)
{
    int count = 0;
    // With two attributes, as in the XY16iC32 row, count stops at 2 and the size covers 3 entries,
    // the terminator included.
    while (s_VertexLists[list][count].attr != GX_VA_NULL)
        ++count;
    *pSize = (unsigned int)(sizeof(GXVtxAttrFmtList) * (count + 1));
    return s_VertexLists[list];
}
