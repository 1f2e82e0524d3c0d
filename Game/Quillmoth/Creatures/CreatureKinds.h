// The eighteen creature kinds as one table: X(Kind, Prefix, Walls, Ceilings, RootBoneUpIsX). The class
// is Kind##Entity, its level-data type "VX.Data.Level.<Kind>EntityData", its channel
// Kind##EntityChannel and its tuning Kind##TuningEntity. An empty prefix is read from level data only.
// The order is the game root's registration order.
#pragma once

#define CREATURE_KINDS(X)                 \
    X(BlackWidow, "WID", 1, 1, 1)         \
    X(BombardierBeetle, "TB1", 1, 0, 1)   \
    X(Cricket1, "", 1, 0, 1)              \
    X(Cricket2, "", 1, 0, 1)              \
    X(Cricket3, "", 1, 0, 1)              \
    X(GilaMonster, "GIL", 0, 0, 0)        \
    X(HornedLizard, "HRN", 0, 0, 0)       \
    X(LeopardLizard, "LLZ", 1, 1, 0)      \
    X(Pillbug, "", 0, 0, 1)               \
    X(PrayingMantis, "PRA", 0, 0, 1)      \
    X(Rattlesnake, "RTL", 0, 0, 1)        \
    X(Brannick, "BRN", 0, 0, 1)           \
    X(Scorpion, "SCO", 1, 0, 1)           \
    X(SoldierBeetle, "TB1", 1, 0, 1)      \
    X(Tarantula, "TAR", 1, 1, 1)          \
    X(TarantulaHawkWasp, "THA", 0, 0, 1)  \
    X(WolfSpider, "WLF", 1, 0, 1)         \
    X(WoodRat, "RAT", 0, 0, 0)
