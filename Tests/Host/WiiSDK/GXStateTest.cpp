// The graphics stand-in takes numbers cast to its enumerations from data files: a call holding a
// value that is none of its enumeration's leaves the state as it was, one that holds valid values
// sets it.
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GX/GXState.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <vector>

namespace
{
// Pairs a call that must leave the state alone with a call of the same setter that must change it.
// Without the second, a setter that stored nothing at all would pass the first check.
struct StateCall
{
    // Goes into the trace of a failed check, since the loop gives every entry the same source
    // lines.
    const char*           pName;
    std::function<void()> invalid;
    std::function<void()> valid;
};

// Compares the whole structure as bytes, so a field added to GXState is covered without a change
// here.
bool SameState(const GXState& a, const GXState& b)
{
    return memcmp(&a, &b, sizeof(GXState)) == 0;
}
} // namespace

TEST(GXStateTest, CallsWithValuesOutsideTheirEnumerationsChangeNothing)
{
    // The per-stage entries use stage 1 throughout, so their changes pile up on one stage.
    const GXTevStageID s1 = GX_TEVSTAGE1;
    // The entries run in order on one state, and each valid call must differ from what the entries
    // before it left. After "alpha compare 9" the state holds GX_GREATER, 10, GX_AOP_AND, so the
    // valid call of "alpha op 4" moves on to GX_AOP_OR and GX_NEVER; repeating the old values
    // would fail the second check. Each invalid call holds just one cast number among valid
    // arguments, so a failure points at the check of that argument.
    const std::vector<StateCall> calls = {
        {"blend mode 4", [] { GXSetBlendMode(static_cast<GXBlendMode>(4), GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR); },
         [] { GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR); }},
        {"blend factor 0xFE", [] { GXSetBlendMode(GX_BM_BLEND, static_cast<GXBlendFactor>(0xFE), GX_BL_ZERO, GX_LO_CLEAR); },
         [] { GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR); }},
        {"logic op 16", [] { GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, static_cast<GXLogicOp>(16)); },
         [] { GXSetBlendMode(GX_BM_LOGIC, GX_BL_ONE, GX_BL_ZERO, GX_LO_XOR); }},
        {"depth function 8", [] { GXSetZMode(GX_TRUE, static_cast<GXCompare>(8), GX_TRUE); },
         [] { GXSetZMode(GX_TRUE, GX_GEQUAL, GX_TRUE); }},
        {"alpha compare 9", [] { GXSetAlphaCompare(static_cast<GXCompare>(9), 10, GX_AOP_AND, GX_ALWAYS, 0); },
         [] { GXSetAlphaCompare(GX_GREATER, 10, GX_AOP_AND, GX_ALWAYS, 0); }},
        {"alpha op 4", [] { GXSetAlphaCompare(GX_GREATER, 10, static_cast<GXAlphaOp>(4), GX_ALWAYS, 0); },
         [] { GXSetAlphaCompare(GX_GREATER, 10, GX_AOP_OR, GX_NEVER, 0); }},
        {"cull mode 4", [] { GXSetCullMode(static_cast<GXCullMode>(4)); }, [] { GXSetCullMode(GX_CULL_ALL); }},
        {"generator type 11", [] { GXSetTexCoordGen2(GX_TEXCOORD1, static_cast<GXTexGenType>(11), GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY); },
         [] { GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX3x4, GX_TG_TEX1, GX_TEXMTX2, GX_FALSE, GX_PTIDENTITY); }},
        {"generator source 21", [] { GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, static_cast<GXTexGenSrc>(21), GX_IDENTITY, GX_FALSE, GX_PTIDENTITY); },
         [] { GXSetTexCoordGen2(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_POS, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY); }},
        {"channel source 2", [] { GXSetChanCtrl(GX_COLOR0, GX_TRUE, static_cast<GXColorSrc>(2), GX_SRC_REG, 0, GX_DF_CLAMP, GX_AF_NONE); },
         [] { GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_VTX, GX_SRC_VTX, 0, GX_DF_CLAMP, GX_AF_NONE); }},
        {"stage 16", [] { GXSetTevKColorSel(static_cast<GXTevStageID>(16), GX_TEV_KCSEL_K1); },
         [] { GXSetTevKColorSel(GX_TEVSTAGE2, GX_TEV_KCSEL_K1); }},
        {"constant colour 0x0A", [s1] { GXSetTevKColorSel(s1, static_cast<GXTevKColorSel>(0x0A)); },
         [s1] { GXSetTevKColorSel(s1, GX_TEV_KCSEL_K3_A); }},
        {"constant alpha 0x20", [s1] { GXSetTevKAlphaSel(s1, static_cast<GXTevKAlphaSel>(0x20)); },
         [s1] { GXSetTevKAlphaSel(s1, GX_TEV_KASEL_K2_B); }},
        {"swap 4", [s1] { GXSetTevSwapMode(s1, static_cast<GXTevSwapSel>(4), GX_TEV_SWAP0); },
         [s1] { GXSetTevSwapMode(s1, GX_TEV_SWAP3, GX_TEV_SWAP2); }},
        {"order channel 9", [s1] { GXSetTevOrder(s1, GX_TEXCOORD0, GX_TEXMAP0, static_cast<GXChannelID>(9)); },
         [s1] { GXSetTevOrder(s1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR_NULL); }},
        {"order coordinate 8", [s1] { GXSetTevOrder(s1, static_cast<GXTexCoordID>(8), GX_TEXMAP0, GX_COLOR0A0); },
         [s1] { GXSetTevOrder(s1, GX_TEXCOORD3, GX_TEXMAP1, GX_COLOR1A1); }},
        {"colour argument 16", [s1] { GXSetTevColorIn(s1, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, static_cast<GXTevColorArg>(16)); },
         [s1] { GXSetTevColorIn(s1, GX_CC_KONST, GX_CC_ZERO, GX_CC_ZERO, GX_CC_A2); }},
        {"alpha argument 8", [s1] { GXSetTevAlphaIn(s1, static_cast<GXTevAlphaArg>(8), GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO); },
         [s1] { GXSetTevAlphaIn(s1, GX_CA_KONST, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A1); }},
        {"colour op 5", [s1] { GXSetTevColorOp(s1, static_cast<GXTevOp>(5), GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV); },
         [s1] { GXSetTevColorOp(s1, GX_TEV_COMP_R8_GT, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVREG2); }},
        {"alpha bias 3", [s1] { GXSetTevAlphaOp(s1, GX_TEV_ADD, static_cast<GXTevBias>(3), GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV); },
         [s1] { GXSetTevAlphaOp(s1, GX_TEV_SUB, GX_TB_SUBHALF, GX_CS_DIVIDE_2, GX_FALSE, GX_TEVREG1); }},
        {"colour scale 4", [s1] { GXSetTevColorOp(s1, GX_TEV_ADD, GX_TB_ZERO, static_cast<GXTevScale>(4), GX_TRUE, GX_TEVPREV); },
         [s1] { GXSetTevColorOp(s1, GX_TEV_ADD, GX_TB_ADDHALF, GX_CS_SCALE_4, GX_TRUE, GX_TEVPREV); }},
        {"output register 4", [s1] { GXSetTevAlphaOp(s1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, static_cast<GXTevRegID>(4)); },
         [s1] { GXSetTevAlphaOp(s1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVREG0); }},
        {"constant colour register 4", [] { GXSetTevKColor(static_cast<GXTevKColorID>(4), GXColor{1, 2, 3, 4}); },
         [] { GXSetTevKColor(GX_KCOLOR3, GXColor{1, 2, 3, 4}); }},
    };
    // The state is global to the process, so it is put back at the end for the tests that follow.
    // The checks in between are EXPECT and not ASSERT, which would return before the restore.
    const GXState saved = g_GXState;
    // Starting from the defaults makes it certain that the valid calls bring a change, whatever an
    // earlier test left set.
    GXStateSetDefaults(&g_GXState);
    for (const StateCall& call : calls)
    {
        SCOPED_TRACE(call.pName);
        // Taken anew for each entry, because the valid call of the entry before has changed the
        // state. One copy serves both checks, as the invalid call should leave nothing behind.
        GXState before = g_GXState;
        call.invalid();
        EXPECT_TRUE(SameState(before, g_GXState));
        call.valid();
        EXPECT_FALSE(SameState(before, g_GXState));
    }

    GXTexObj obj;
    // The setters below write to the caller's object and not to g_GXState, so it needs a
    // comparison of its own. Clearing it gives every byte a known value first.
    memset(&obj, 0, sizeof(obj));
    GXTexObj untouched = obj;
    // The valid GX_REPEAT must not be stored either: one bad argument refuses the whole call, and
    // a half-applied one would show against the cleared object. The same goes for GX_LINEAR in the
    // next call.
    GXInitTexObjWrapMode(&obj, GX_REPEAT, static_cast<GXTexWrapMode>(3));
    GXInitTexObjFilter(&obj, static_cast<GXTexFilter>(6), GX_LINEAR);
    EXPECT_EQ(0, memcmp(&obj, &untouched, sizeof(obj)));
    GXInitTexObjWrapMode(&obj, GX_REPEAT, GX_MIRROR);
    GXInitTexObjFilter(&obj, GX_LIN_MIP_LIN, GX_LINEAR);
    EXPECT_EQ(GX_MIRROR, obj.wrapT);
    EXPECT_EQ(GX_LIN_MIP_LIN, obj.minFilter);
    GXState before = g_GXState;
    // The maps run from GX_TEXMAP0 to GX_TEXMAP7, so 8 is the first number past them. The object
    // itself is valid by now, which leaves the map as the only reason to refuse.
    GXLoadTexObj(&obj, static_cast<GXTexMapID>(8));
    EXPECT_TRUE(SameState(before, g_GXState));
    g_GXState = saved;
}
