// The own tuning keys of each creature kind, in key order: value type, level-data key (also the
// registry value name), description field and registry handle member. Generated from the key lists;
// the 76 shared keys are the base's (Engine/Physics/CharacterTuningValues.h).
#pragma once

// X(Kind, TuningName, NumKeys): the eighteen kinds in registration order.
#define CREATURE_TUNING_KINDS(X) \
    X(BlackWidow, "BlackWidowTuning", 20) \
    X(BombardierBeetle, "BombardierBeetleTuning", 7) \
    X(Cricket1, "Cricket1Tuning", 3) \
    X(Cricket2, "Cricket2Tuning", 3) \
    X(Cricket3, "Cricket3Tuning", 3) \
    X(GilaMonster, "GilaMonsterTuning", 9) \
    X(HornedLizard, "HornedLizardTuning", 17) \
    X(LeopardLizard, "LeopardLizardTuning", 31) \
    X(Pillbug, "PillbugTuning", 5) \
    X(PrayingMantis, "PrayingMantisTuning", 30) \
    X(Rattlesnake, "RattlesnakeTuning", 6) \
    X(Brannick, "BrannickTuning", 2) \
    X(Scorpion, "ScorpionTuning", 64) \
    X(SoldierBeetle, "SoldierBeetleTuning", 11) \
    X(Tarantula, "TarantulaTuning", 63) \
    X(TarantulaHawkWasp, "TarantulaHawkWaspTuning", 14) \
    X(WolfSpider, "WolfSpiderTuning", 24) \
    X(WoodRat, "WoodRatTuning", 21)

// The dodge chances against each attack of the player's kinds, which seven kinds share in this order.
#define CREATURE_TUNING_KEYS_DodgePercentages(K) \
    K(FLOAT, DP_TAR_Strike, DodgePercentage_TAR_Strike, DodgePercentage_TAR_StrikeHandle) \
    K(FLOAT, DP_TAR_JumpStrike, DodgePercentage_TAR_JumpStrike, DodgePercentage_TAR_JumpStrikeHandle) \
    K(FLOAT, DP_TAR_Swipe, DodgePercentage_TAR_Swipe, DodgePercentage_TAR_SwipeHandle) \
    K(FLOAT, DP_TAR_Ram, DodgePercentage_TAR_Ram, DodgePercentage_TAR_RamHandle) \
    K(FLOAT, DP_TAR_Pounce, DodgePercentage_TAR_Pounce, DodgePercentage_TAR_PounceHandle) \
    K(FLOAT, DP_TAR_WebShot, DodgePercentage_TAR_WebShot, DodgePercentage_TAR_WebShotHandle) \
    K(FLOAT, DP_SCO_PincerJab, DodgePercentage_SCO_PincerJab, DodgePercentage_SCO_PincerJabHandle) \
    K(FLOAT, DP_SCO_TailSting, DodgePercentage_SCO_TailSting, DodgePercentage_SCO_TailStingHandle) \
    K(FLOAT, DP_SCO_TailWhip, DodgePercentage_SCO_TailWhip, DodgePercentage_SCO_TailWhipHandle) \
    K(FLOAT, DP_SCO_Ram, DodgePercentage_SCO_Ram, DodgePercentage_SCO_RamHandle) \
    K(FLOAT, DP_SCO_SuperSting, DodgePercentage_SCO_SuperSting, DodgePercentage_SCO_SuperStingHandle) \
    K(FLOAT, DP_StealthStrike, DodgePercentage_StealthStrike, DodgePercentage_StealthStrikeHandle)

// K is a macro that gets each row in turn. It is expanded six times per kind: for the description
// field, the handle member, the read, the handle's allocation, its release and the write to the
// registry. One new row therefore carries a value all the way from level data to the scripts. The
// number in CREATURE_TUNING_KINDS is a literal, though, and has to be raised along with it. Here
// it is 5 own rows, 12 from the shared dodge block and 3 damage rows, so 20. A row added to the
// dodge block would raise the number of seven kinds at once.
#define CREATURE_TUNING_KEYS_BlackWidow(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, WebLayingProbability, WebLayingProbability, WebLayingProbabilityHandle) \
    K(FLOAT, BackUpProbability, BackUpProbability, BackUpProbabilityHandle) \
    K(FLOAT, MinWebThreshold, MinWebThreshold, MinWebThresholdHandle) \
    CREATURE_TUNING_KEYS_DodgePercentages(K) \
    K(FLOAT, Damage_WID_Bite, Damage_WID_Bite, Damage_WID_BiteHandle) \
    K(FLOAT, Damage_WID_BitePoison, Damage_WID_BitePoison, Damage_WID_BitePoisonHandle) \
    K(FLOAT, Damage_WID_BitePoisonDuration, Damage_WID_BitePoisonDuration, Damage_WID_BitePoisonDurationHandle)

// IsStationary is the one flag in this list. It is held as an unsigned char, read through an int,
// reduced to 0 or 1 and published as a bool, while the other six rows pass through as floats.
// Damage_TB1_Bite is also a key of the soldier beetle; the two don't clash, because each kind has
// its own classes and each object allocates handles under its own registry path.
#define CREATURE_TUNING_KEYS_BombardierBeetle(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, RangedShotProbability, RangedShotProbability, RangedShotProbabilityHandle) \
    K(FLOAT, MinShotRange, MinShotRange, MinShotRangeHandle) \
    K(BOOL, IsStationary, IsStationary, IsStationaryHandle) \
    K(FLOAT, Damage_TB1_Bite, Damage_TB1_Bite, Damage_TB1_BiteHandle) \
    K(FLOAT, Damage_TB1_RangedShot, Damage_TB1_RangedShot, Damage_TB1_RangedShotHandle)

// Holds the same three rows as the lists of the other two crickets. The wait times are independent
// values: the tuning code reads and publishes each one as it stands and neither compares nor swaps
// them. None of the three is an angle, so the general ConvertTuningAngles, which does nothing, is
// the one that applies.
#define CREATURE_TUNING_KEYS_Cricket1(K) \
    K(FLOAT, HPGrant, HPGrant, HPGrantHandle) \
    K(FLOAT, MinHopWaitTime, MinHopWaitTime, MinHopWaitTimeHandle) \
    K(FLOAT, MaxHopWaitTime, MaxHopWaitTime, MaxHopWaitTimeHandle)

// A list of its own is needed even though the rows match the first cricket's, because the macros
// build the list's name by pasting the kind: Kind = Cricket2 gives CREATURE_TUNING_KEYS_Cricket2.
// The name after the last underscore must therefore match the entry in CREATURE_TUNING_KINDS
// exactly.
#define CREATURE_TUNING_KEYS_Cricket2(K) \
    K(FLOAT, HPGrant, HPGrant, HPGrantHandle) \
    K(FLOAT, MinHopWaitTime, MinHopWaitTime, MinHopWaitTimeHandle) \
    K(FLOAT, MaxHopWaitTime, MaxHopWaitTime, MaxHopWaitTimeHandle)

// Changing a row here leaves the other crickets alone. To keep the three alike, make the same edit
// in all three lists and in their three counts.
#define CREATURE_TUNING_KEYS_Cricket3(K) \
    K(FLOAT, HPGrant, HPGrant, HPGrantHandle) \
    K(FLOAT, MinHopWaitTime, MinHopWaitTime, MinHopWaitTimeHandle) \
    K(FLOAT, MaxHopWaitTime, MaxHopWaitTime, MaxHopWaitTimeHandle)

// RamChargeCancelAngle is given in radians in level data but published as a cosine, so the
// registry value lies between -1 and 1: 2.094 becomes about -0.5. The conversion refers to the
// field by name, so renaming or removing this row also means changing the specialization in the
// .cpp. StrikeDistanceThreshold and RamStrikeDistanceThreshold are separate keys, and setting one
// has no effect on the other.
#define CREATURE_TUNING_KEYS_GilaMonster(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, RamChargeCancelAngle, RamChargeCancelAngle, RamChargeCancelAngleHandle) \
    K(FLOAT, RamChargeDecisionRange, RamChargeDecisionRange, RamChargeDecisionRangeHandle) \
    K(FLOAT, DeflectRange, DeflectRange, DeflectRangeHandle) \
    K(FLOAT, AttackTimeout, AttackTimeout, AttackTimeoutHandle) \
    K(FLOAT, RamStrikeDistanceThreshold, RamStrikeDistanceThreshold, RamStrikeDistanceThresholdHandle) \
    K(FLOAT, Damage_GIL_Ram, Damage_GIL_Ram, Damage_GIL_RamHandle) \
    K(FLOAT, Damage_GIL_Deflect, Damage_GIL_Deflect, Damage_GIL_DeflectHandle)

// Two rows are converted after reading. RamChargeCancelAngle becomes its cosine, and SafeAttackArc
// half its cosine, which keeps the published arc between -0.5 and 0.5. Scripts must not treat
// either of them as radians. The key column is turned into text for both the level data and the
// registry, so a spelling such as BellyDamageMultiplyer has to match letter for letter wherever
// the value is set or read. Changing it here alone would cut the link to existing data. The 13
// behaviour rows and 4 damage rows make 17.
#define CREATURE_TUNING_KEYS_HornedLizard(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, RamChargeCancelAngle, RamChargeCancelAngle, RamChargeCancelAngleHandle) \
    K(FLOAT, RamChargeDecisionRange, RamChargeDecisionRange, RamChargeDecisionRangeHandle) \
    K(FLOAT, SafeAttackArc, SafeAttackArc, SafeAttackArcHandle) \
    K(FLOAT, BullRushRange, BullRushRange, BullRushRangeHandle) \
    K(FLOAT, BloodSpurtRange, BloodSpurtRange, BloodSpurtRangeHandle) \
    K(FLOAT, BlockRange, BlockRange, BlockRangeHandle) \
    K(FLOAT, BloodSpurtProb, BloodSpurtProb, BloodSpurtProbHandle) \
    K(FLOAT, BullRushProb, BullRushProb, BullRushProbHandle) \
    K(FLOAT, BlockProb, BlockProb, BlockProbHandle) \
    K(FLOAT, BellyDamageMultiplyer, BellyDamageMultiplyer, BellyDamageMultiplyerHandle) \
    K(FLOAT, SwitchToDefensiveThreshold, SwitchToDefensiveThreshold, SwitchToDefensiveThresholdHandle) \
    K(FLOAT, Damage_HRN_Bite, Damage_HRN_Bite, Damage_HRN_BiteHandle) \
    K(FLOAT, Damage_HRN_Ram, Damage_HRN_Ram, Damage_HRN_RamHandle) \
    K(FLOAT, Damage_HRN_Claw, Damage_HRN_Claw, Damage_HRN_ClawHandle) \
    K(FLOAT, Damage_HRN_Block, Damage_HRN_Block, Damage_HRN_BlockHandle)

// This is the only list that uses all three value types. RamChargeMinPauseCount goes through the
// int overloads, IsStalker through those for flags and the rest through those for floats. Of the
// two angles only RamChargeCancelAngle is turned into a cosine; StalkAngle is published just as it
// was read, so the two can't be compared with each other directly. The count is 15 rows before the
// dodge block, 12 in it and 4 damage rows, 31 in all.
#define CREATURE_TUNING_KEYS_LeopardLizard(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, InCloseAttackDistance, InCloseAttackDistance, InCloseAttackDistanceHandle) \
    K(FLOAT, DodgeStrikeProbability, DodgeStrikeProbability, DodgeStrikeProbabilityHandle) \
    K(FLOAT, StalkPauseTime, StalkPauseTime, StalkPauseTimeHandle) \
    K(FLOAT, StalkAngle, StalkAngle, StalkAngleHandle) \
    K(FLOAT, StalkDistance, StalkDistance, StalkDistanceHandle) \
    K(FLOAT, RamChargeProbability, RamChargeProbability, RamChargeProbabilityHandle) \
    K(FLOAT, RamChargeProgressiveProbability, RamChargeProgressiveProbability, RamChargeProgressiveProbabilityHandle) \
    K(INT, RamChargeMinPauseCount, RamChargeMinPauseCount, RamChargeMinPauseCountHandle) \
    K(FLOAT, RamChargeCancelAngle, RamChargeCancelAngle, RamChargeCancelAngleHandle) \
    K(FLOAT, BlockedLocomotionTimeout, BlockedLocomotionTimeout, BlockedLocomotionTimeoutHandle) \
    K(FLOAT, RamChargeDecisionRange, RamChargeDecisionRange, RamChargeDecisionRangeHandle) \
    K(FLOAT, RamChargeFollowupStrikeDelay, RamChargeFollowupStrikeDelay, RamChargeFollowupStrikeDelayHandle) \
    K(BOOL, IsStalker, IsStalker, IsStalkerHandle) \
    CREATURE_TUNING_KEYS_DodgePercentages(K) \
    K(FLOAT, Damage_LLZ_DirStrike, Damage_LLZ_DirStrike, Damage_LLZ_DirStrikeHandle) \
    K(FLOAT, Damage_LLZ_TailLash, Damage_LLZ_TailLash, Damage_LLZ_TailLashHandle) \
    K(FLOAT, Damage_LLZ_Bite, Damage_LLZ_Bite, Damage_LLZ_BiteHandle) \
    K(FLOAT, Damage_LLZ_Ram, Damage_LLZ_Ram, Damage_LLZ_RamHandle)

// All five rows are floats and reach the registry unchanged. The minimum and maximum unfold times
// are separate keys, with no check between them in the tuning code. VelocityThreshold and
// VelocityMultiplier are not scaled on the way either, so level data has to give them in the units
// that their reader expects.
#define CREATURE_TUNING_KEYS_Pillbug(K) \
    K(FLOAT, HPGrant, HPGrant, HPGrantHandle) \
    K(FLOAT, MinUnfoldTime, MinUnfoldTime, MinUnfoldTimeHandle) \
    K(FLOAT, MaxUnfoldTime, MaxUnfoldTime, MaxUnfoldTimeHandle) \
    K(FLOAT, VelocityThreshold, VelocityThreshold, VelocityThresholdHandle) \
    K(FLOAT, VelocityMultiplier, VelocityMultiplier, VelocityMultiplierHandle)

// Flurry and sweep strikes each have a distance threshold and a probability of their own, while
// the feint and prone strikes have only a probability here. DodgeProbability and
// DodgeStrikeProbability are keys apart from the DP_ rows of the dodge block, so changing one of
// them doesn't scale the chances against single attacks. The probabilities are not clamped or made
// to add up to anything when they are read. With 14 rows, the 12 shared ones and 4 for damage the
// count is 30.
#define CREATURE_TUNING_KEYS_PrayingMantis(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, DodgeStrikeProbability, DodgeStrikeProbability, DodgeStrikeProbabilityHandle) \
    K(FLOAT, FeintStrikeProbability, FeintStrikeProbability, FeintStrikeProbabilityHandle) \
    K(FLOAT, FlurryStrikeDistanceThreshold, FlurryStrikeDistanceThreshold, FlurryStrikeDistanceThresholdHandle) \
    K(FLOAT, FlurryStrikeProbability, FlurryStrikeProbability, FlurryStrikeProbabilityHandle) \
    K(FLOAT, SweepStrikeDistanceThreshold, SweepStrikeDistanceThreshold, SweepStrikeDistanceThresholdHandle) \
    K(FLOAT, SweepStrikeProbability, SweepStrikeProbability, SweepStrikeProbabilityHandle) \
    K(FLOAT, ProneStrikeProbability, ProneStrikeProbability, ProneStrikeProbabilityHandle) \
    K(FLOAT, BlockProbability, BlockProbability, BlockProbabilityHandle) \
    K(FLOAT, StrafeProbability, StrafeProbability, StrafeProbabilityHandle) \
    K(FLOAT, BackUpProbability, BackUpProbability, BackUpProbabilityHandle) \
    K(FLOAT, DodgeProbability, DodgeProbability, DodgeProbabilityHandle) \
    K(FLOAT, AlertProbability, AlertProbability, AlertProbabilityHandle) \
    CREATURE_TUNING_KEYS_DodgePercentages(K) \
    K(FLOAT, Damage_PRA_Strike, Damage_PRA_Strike, Damage_PRA_StrikeHandle) \
    K(FLOAT, Damage_PRA_FeintStrike, Damage_PRA_FeintStrike, Damage_PRA_FeintStrikeHandle) \
    K(FLOAT, Damage_PRA_FlurryStrike, Damage_PRA_FlurryStrike, Damage_PRA_FlurryStrikeHandle) \
    K(FLOAT, Damage_PRA_SweepStrike, Damage_PRA_SweepStrike, Damage_PRA_SweepStrikeHandle)

// StrikeDamage doesn't follow the Damage_ pattern of the other lists, so a search for that prefix
// misses it. TailDownTimeP1 to TailDownTimeP3 are three separate keys with a field and a handle
// each, not an array. A fourth would need its own row and a count of 7 instead of 6, and code that
// reads them has to ask for it by name.
#define CREATURE_TUNING_KEYS_Rattlesnake(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, StrikeDamage, StrikeDamage, StrikeDamageHandle) \
    K(FLOAT, TailDownTimeP1, TailDownTimeP1, TailDownTimeP1Handle) \
    K(FLOAT, TailDownTimeP2, TailDownTimeP2, TailDownTimeP2Handle) \
    K(FLOAT, TailDownTimeP3, TailDownTimeP3, TailDownTimeP3Handle)

// The shortest list: two reads, two handles and two writes. Every row but the last ends in a
// backslash that continues the macro, so when a row is added at the end, the row that was last
// before needs one too. Without it the new row falls outside the definition.
#define CREATURE_TUNING_KEYS_Brannick(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle)

// For most damage rows the key and the field differ. Level data and scripts use
// SCODamagePincerJab, while the C++ members are m_Damage_SCO_PincerJab and
// m_pDamage_SCO_PincerJabHandle. The eight combo damage rows end their handle names in _Handle, as
// in m_pDamage_SCO_ComboJJ_Handle, and Damage_SCO_Strike has the same name for key and field. So
// take each name from its own column instead of deriving it. MaxAttackAngleChange is published as
// read, not as a cosine. The 64 are 27 behaviour rows, 12 shared, 21 for damage and 4 for hit
// points.
#define CREATURE_TUNING_KEYS_Scorpion(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, DodgeStrikeProbability, DodgeStrikeProbability, DodgeStrikeProbabilityHandle) \
    K(FLOAT, TailWhipDistanceThreshold, TailWhipDistanceThreshold, TailWhipDistanceThresholdHandle) \
    K(FLOAT, TailWhipProbability, TailWhipProbability, TailWhipProbabilityHandle) \
    K(FLOAT, TailStingDistanceThreshold, TailStingDistanceThreshold, TailStingDistanceThresholdHandle) \
    K(FLOAT, TailStingProbability, TailStingProbability, TailStingProbabilityHandle) \
    K(FLOAT, BlockProbability, BlockProbability, BlockProbabilityHandle) \
    K(FLOAT, RamProbability, RamProbability, RamProbabilityHandle) \
    K(FLOAT, ComboJHBProbability, ComboJHBProbability, ComboJHBProbabilityHandle) \
    K(FLOAT, ComboJHHProbability, ComboJHHProbability, ComboJHHProbabilityHandle) \
    K(FLOAT, ComboJJProbability, ComboJJProbability, ComboJJProbabilityHandle) \
    K(FLOAT, ComboJJPProbability, ComboJJPProbability, ComboJJPProbabilityHandle) \
    K(FLOAT, ComboJJSProbability, ComboJJSProbability, ComboJJSProbabilityHandle) \
    K(FLOAT, ComboJJTProbability, ComboJJTProbability, ComboJJTProbabilityHandle) \
    K(FLOAT, ComboJSProbability, ComboJSProbability, ComboJSProbabilityHandle) \
    K(FLOAT, ComboJTProbability, ComboJTProbability, ComboJTProbabilityHandle) \
    K(FLOAT, StrafeProbability, StrafeProbability, StrafeProbabilityHandle) \
    K(FLOAT, BackUpProbability, BackUpProbability, BackUpProbabilityHandle) \
    K(FLOAT, DodgeProbability, DodgeProbability, DodgeProbabilityHandle) \
    K(FLOAT, AlertProbability, AlertProbability, AlertProbabilityHandle) \
    K(FLOAT, SuperStingDistance, SuperStingDistance, SuperStingDistanceHandle) \
    K(FLOAT, FinishingHitDistance, FinishingHitDistance, FinishingHitDistanceHandle) \
    K(FLOAT, StealthStrikeAutoFaceWindow, StealthStrikeAutoFaceWindow, StealthStrikeAutoFaceWindowHandle) \
    K(FLOAT, TailDefensiveTimerDuration, TailDefensiveTimerDuration, TailDefensiveTimerDurationHandle) \
    K(FLOAT, TailTransitionDuration, TailTransitionDuration, TailTransitionDurationHandle) \
    K(FLOAT, MaxAttackAngleChange, MaxAttackAngleChange, MaxAttackAngleChangeHandle) \
    CREATURE_TUNING_KEYS_DodgePercentages(K) \
    K(FLOAT, SCODamagePincerJab, Damage_SCO_PincerJab, Damage_SCO_PincerJabHandle) \
    K(FLOAT, SCODamageTailSting, Damage_SCO_TailSting, Damage_SCO_TailStingHandle) \
    K(FLOAT, SCODamageTailStingPoison, Damage_SCO_TailStingPoison, Damage_SCO_TailStingPoisonHandle) \
    K(FLOAT, SCODamageTailStingPoisonDuration, Damage_SCO_TailStingPoisonDuration, Damage_SCO_TailStingPoisonDurationHandle) \
    K(FLOAT, SCODamageTailWhip, Damage_SCO_TailWhip, Damage_SCO_TailWhipHandle) \
    K(FLOAT, SCODamageStealthStrike, Damage_SCO_StealthStrike, Damage_SCO_StealthStrikeHandle) \
    K(FLOAT, SCODamageStealthStrikePoison, Damage_SCO_StealthStrikePoison, Damage_SCO_StealthStrikePoisonHandle) \
    K(FLOAT, SCODamageStealthStrikePoisonDuration, Damage_SCO_StealthStrikePoisonDuration, Damage_SCO_StealthStrikePoisonDurationHandle) \
    K(FLOAT, SCODamageStealthStrikeLift, Damage_SCO_StealthStrike_Lift, Damage_SCO_StealthStrike_LiftHandle) \
    K(FLOAT, SCODamageRam, Damage_SCO_Ram, Damage_SCO_RamHandle) \
    K(FLOAT, SCODamageRamLift, Damage_SCO_Ram_Lift, Damage_SCO_Ram_LiftHandle) \
    K(FLOAT, SCODamageSuperSting, Damage_SCO_SuperSting, Damage_SCO_SuperStingHandle) \
    K(FLOAT, SCODamageComboJHB, Damage_SCO_ComboJHB, Damage_SCO_ComboJHB_Handle) \
    K(FLOAT, SCODamageComboJHH, Damage_SCO_ComboJHH, Damage_SCO_ComboJHH_Handle) \
    K(FLOAT, SCODamageComboJJ, Damage_SCO_ComboJJ, Damage_SCO_ComboJJ_Handle) \
    K(FLOAT, SCODamageComboJJP, Damage_SCO_ComboJJP, Damage_SCO_ComboJJP_Handle) \
    K(FLOAT, SCODamageComboJJS, Damage_SCO_ComboJJS, Damage_SCO_ComboJJS_Handle) \
    K(FLOAT, SCODamageComboJJT, Damage_SCO_ComboJJT, Damage_SCO_ComboJJT_Handle) \
    K(FLOAT, SCODamageComboJS, Damage_SCO_ComboJS, Damage_SCO_ComboJS_Handle) \
    K(FLOAT, SCODamageComboJT, Damage_SCO_ComboJT, Damage_SCO_ComboJT_Handle) \
    K(FLOAT, Damage_SCO_Strike, Damage_SCO_Strike, Damage_SCO_StrikeHandle) \
    K(FLOAT, MaxHitPoints1, MaxHitPoints1, MaxHitPoints1Handle) \
    K(FLOAT, MaxHitPoints2, MaxHitPoints2, MaxHitPoints2Handle) \
    K(FLOAT, MaxHitPoints3, MaxHitPoints3, MaxHitPoints3Handle) \
    K(FLOAT, MaxHitPoints4, MaxHitPoints4, MaxHitPoints4Handle)

// Every value is a float, BlockTime included, and none is converted. BlockProbability and
// BlockCounterAttackProbability are separate values, and nothing in the tuning code multiplies one
// by the other. The bite damage shares its key name with the bombardier beetle but is stored per
// tuning object, so the two kinds can be balanced apart.
#define CREATURE_TUNING_KEYS_SoldierBeetle(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, HeavyStrikeProbability, HeavyStrikeProbability, HeavyStrikeProbabilityHandle) \
    K(FLOAT, BackUpProbability, BackUpProbability, BackUpProbabilityHandle) \
    K(FLOAT, StrafeProbability, StrafeProbability, StrafeProbabilityHandle) \
    K(FLOAT, AlertProbability, AlertProbability, AlertProbabilityHandle) \
    K(FLOAT, BlockProbability, BlockProbability, BlockProbabilityHandle) \
    K(FLOAT, BlockTime, BlockTime, BlockTimeHandle) \
    K(FLOAT, BlockCounterAttackProbability, BlockCounterAttackProbability, BlockCounterAttackProbabilityHandle) \
    K(FLOAT, Damage_TB1_Bite, Damage_TB1_Bite, Damage_TB1_BiteHandle) \
    K(FLOAT, Damage_TB1_HeavyBite, Damage_TB1_HeavyBite, Damage_TB1_HeavyBiteHandle)

// The damage keys start with TARDamage while the members start with Damage_TAR_: TARDamageLift is
// read into m_Damage_TAR_Lift and written through m_pDamage_TAR_LiftHandle. A script that asked
// for the member's name would look under a key that this list doesn't publish. Pounce and ambush
// have three rows each, for the hit, the poison and the poison's duration, and all three have to
// be set in level data. The hit points are four numbered keys, as for the scorpion. The count is
// 31 + 12 + 16 + 4 = 63.
#define CREATURE_TUNING_KEYS_Tarantula(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, RamDistanceThreshold, RamDistanceThreshold, RamDistanceThresholdHandle) \
    K(FLOAT, RamProbability, RamProbability, RamProbabilityHandle) \
    K(FLOAT, RamLiftDistanceThreshold, RamLiftDistanceThreshold, RamLiftDistanceThresholdHandle) \
    K(FLOAT, RamLiftProbability, RamLiftProbability, RamLiftProbabilityHandle) \
    K(FLOAT, DodgeStrikeProbability, DodgeStrikeProbability, DodgeStrikeProbabilityHandle) \
    K(FLOAT, StrikeStrikeProbability, StrikeStrikeProbability, StrikeStrikeProbabilityHandle) \
    K(FLOAT, StrikeLiftProbability, StrikeLiftProbability, StrikeLiftProbabilityHandle) \
    K(FLOAT, StrikeSwipeProbability, StrikeSwipeProbability, StrikeSwipeProbabilityHandle) \
    K(FLOAT, ProneStrikeProbability, ProneStrikeProbability, ProneStrikeProbabilityHandle) \
    K(FLOAT, SwipeDistanceThreshold, SwipeDistanceThreshold, SwipeDistanceThresholdHandle) \
    K(FLOAT, SwipeProbability, SwipeProbability, SwipeProbabilityHandle) \
    K(FLOAT, JumpStrikeDistanceThreshold, JumpStrikeDistanceThreshold, JumpStrikeDistanceThresholdHandle) \
    K(FLOAT, JumpStrikeProbability, JumpStrikeProbability, JumpStrikeProbabilityHandle) \
    K(FLOAT, WebShotProbability, WebShotProbability, WebShotProbabilityHandle) \
    K(FLOAT, AIWebShotTellTime, AIWebShotTellTime, AIWebShotTellTimeHandle) \
    K(FLOAT, AmbushMaxDistance, AmbushMaxDistance, AmbushMaxDistanceHandle) \
    K(FLOAT, PounceMinDistance, PounceMinDistance, PounceMinDistanceHandle) \
    K(FLOAT, PounceMaxDistance, PounceMaxDistance, PounceMaxDistanceHandle) \
    K(FLOAT, PounceLockTime, PounceLockTime, PounceLockTimeHandle) \
    K(FLOAT, StrafeProbability, StrafeProbability, StrafeProbabilityHandle) \
    K(FLOAT, BackUpProbability, BackUpProbability, BackUpProbabilityHandle) \
    K(FLOAT, DodgeProbability, DodgeProbability, DodgeProbabilityHandle) \
    K(FLOAT, AlertProbability, AlertProbability, AlertProbabilityHandle) \
    K(FLOAT, StealthStrikeAutoFaceWindow, StealthStrikeAutoFaceWindow, StealthStrikeAutoFaceWindowHandle) \
    K(FLOAT, JumpDistance, JumpDistance, JumpDistanceHandle) \
    K(FLOAT, JumpStrikeTranslation, JumpStrikeTranslation, JumpStrikeTranslationHandle) \
    K(FLOAT, JumpStrikeHitDistance, JumpStrikeHitDistance, JumpStrikeHitDistanceHandle) \
    K(FLOAT, WallJumpRange, WallJumpRange, WallJumpRangeHandle) \
    K(FLOAT, WebShotRange, WebShotRange, WebShotRangeHandle) \
    CREATURE_TUNING_KEYS_DodgePercentages(K) \
    K(FLOAT, TARDamageStrike, Damage_TAR_Strike, Damage_TAR_StrikeHandle) \
    K(FLOAT, TARDamageStrikeStrike, Damage_TAR_StrikeStrike, Damage_TAR_StrikeStrikeHandle) \
    K(FLOAT, TARDamageStrikeLift, Damage_TAR_StrikeLift, Damage_TAR_StrikeLiftHandle) \
    K(FLOAT, TARDamageStrikeSwipe, Damage_TAR_StrikeSwipe, Damage_TAR_StrikeSwipeHandle) \
    K(FLOAT, TARDamageJumpStrike, Damage_TAR_JumpStrike, Damage_TAR_JumpStrikeHandle) \
    K(FLOAT, TARDamageStealthStrike, Damage_TAR_StealthStrike, Damage_TAR_StealthStrikeHandle) \
    K(FLOAT, TARDamageSwipe, Damage_TAR_Swipe, Damage_TAR_SwipeHandle) \
    K(FLOAT, TARDamageRam, Damage_TAR_Ram, Damage_TAR_RamHandle) \
    K(FLOAT, TARDamageLift, Damage_TAR_Lift, Damage_TAR_LiftHandle) \
    K(FLOAT, TARDamagePounce, Damage_TAR_Pounce, Damage_TAR_PounceHandle) \
    K(FLOAT, TARDamagePouncePoison, Damage_TAR_PouncePoison, Damage_TAR_PouncePoisonHandle) \
    K(FLOAT, TARDamagePouncePoisonDuration, Damage_TAR_PouncePoisonDuration, Damage_TAR_PouncePoisonDurationHandle) \
    K(FLOAT, TARDamageFeed, Damage_TAR_Feed, Damage_TAR_FeedHandle) \
    K(FLOAT, TARDamageAmbush, Damage_TAR_Ambush, Damage_TAR_AmbushHandle) \
    K(FLOAT, TARDamageAmbushPoison, Damage_TAR_AmbushPoison, Damage_TAR_AmbushPoisonHandle) \
    K(FLOAT, TARDamageAmbushPoisonDuration, Damage_TAR_AmbushPoisonDuration, Damage_TAR_AmbushPoisonDurationHandle) \
    K(FLOAT, MaxHitPoints1, MaxHitPoints1, MaxHitPoints1Handle) \
    K(FLOAT, MaxHitPoints2, MaxHitPoints2, MaxHitPoints2Handle) \
    K(FLOAT, MaxHitPoints3, MaxHitPoints3, MaxHitPoints3Handle) \
    K(FLOAT, MaxHitPoints4, MaxHitPoints4, MaxHitPoints4Handle)

// StalkAngleUnit is an angle by name only as far as this code goes: no conversion touches it, and
// it is published with the number from level data. The long strike has separate rows for its
// damage, its poison and the poison's duration. This list doesn't include the shared dodge block,
// so a change to that block leaves its count of 14 (9 behaviour rows and 5 for damage) as it is.
#define CREATURE_TUNING_KEYS_TarantulaHawkWasp(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, LongStrikeDistanceThreshold, LongStrikeDistanceThreshold, LongStrikeDistanceThresholdHandle) \
    K(FLOAT, LongStrikeProbability, LongStrikeProbability, LongStrikeProbabilityHandle) \
    K(FLOAT, BiteDistanceThreshold, BiteDistanceThreshold, BiteDistanceThresholdHandle) \
    K(FLOAT, MinFlyingStrikeThreshold, MinFlyingStrikeThreshold, MinFlyingStrikeThresholdHandle) \
    K(FLOAT, StalkAngleUnit, StalkAngleUnit, StalkAngleUnitHandle) \
    K(FLOAT, StalkDistance, StalkDistance, StalkDistanceHandle) \
    K(FLOAT, HoverTime, HoverTime, HoverTimeHandle) \
    K(FLOAT, Damage_THA_LongStrike, Damage_THA_LongStrike, Damage_THA_LongStrikeHandle) \
    K(FLOAT, Damage_THA_LongStrikePoison, Damage_THA_LongStrikePoison, Damage_THA_LongStrikePoisonHandle) \
    K(FLOAT, Damage_THA_LongStrikePoisonDuration, Damage_THA_LongStrikePoisonDuration, Damage_THA_LongStrikePoisonDurationHandle) \
    K(FLOAT, Damage_THA_ShortDive, Damage_THA_ShortDive, Damage_THA_ShortDiveHandle) \
    K(FLOAT, Damage_THA_Bite, Damage_THA_Bite, Damage_THA_BiteHandle)

// Key, field and damage names agree in the rows written out here, so only the dodge rows need the
// columns told apart. The damage of the strike and of the second strike are separate keys, and
// neither is derived from the other. The block sits between the 9 behaviour rows and the 3 damage
// rows, which gives 24. Its place sets only the order of the members, reads and writes, since each
// value is found by name.
#define CREATURE_TUNING_KEYS_WolfSpider(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, DodgeStrikeProbability, DodgeStrikeProbability, DodgeStrikeProbabilityHandle) \
    K(FLOAT, DoubleStrikeProbability, DoubleStrikeProbability, DoubleStrikeProbabilityHandle) \
    K(FLOAT, ProneStrikeProbability, ProneStrikeProbability, ProneStrikeProbabilityHandle) \
    K(FLOAT, StrafeProbability, StrafeProbability, StrafeProbabilityHandle) \
    K(FLOAT, BackUpProbability, BackUpProbability, BackUpProbabilityHandle) \
    K(FLOAT, DodgeProbability, DodgeProbability, DodgeProbabilityHandle) \
    K(FLOAT, AlertProbability, AlertProbability, AlertProbabilityHandle) \
    CREATURE_TUNING_KEYS_DodgePercentages(K) \
    K(FLOAT, Damage_WLF_Feed, Damage_WLF_Feed, Damage_WLF_FeedHandle) \
    K(FLOAT, Damage_WLF_Strike, Damage_WLF_Strike, Damage_WLF_StrikeHandle) \
    K(FLOAT, Damage_WLF_StrikeSecondStrike, Damage_WLF_StrikeSecondStrike, Damage_WLF_StrikeSecondStrikeHandle)

// The dodge rows shorten only the key: DP_TAR_Strike is the name in level data and in the
// registry, while the field is m_DodgePercentage_TAR_Strike and the handle
// m_pDodgePercentage_TAR_StrikeHandle. The two attack mode times are published as separate values,
// and any choice of a time between them is left to the reader. The count of 21 is 8 behaviour
// rows, the 12 shared ones and a single damage row.
#define CREATURE_TUNING_KEYS_WoodRat(K) \
    K(FLOAT, StrikeDistanceThreshold, StrikeDistanceThreshold, StrikeDistanceThresholdHandle) \
    K(FLOAT, StrikeProbability, StrikeProbability, StrikeProbabilityHandle) \
    K(FLOAT, AttackModeSwitchMinTime, AttackModeSwitchMinTime, AttackModeSwitchMinTimeHandle) \
    K(FLOAT, AttackModeSwitchMaxTime, AttackModeSwitchMaxTime, AttackModeSwitchMaxTimeHandle) \
    K(FLOAT, NoseFlipDistance, NoseFlipDistance, NoseFlipDistanceHandle) \
    K(FLOAT, HowlProbability, HowlProbability, HowlProbabilityHandle) \
    K(FLOAT, DodgeProbability, DodgeProbability, DodgeProbabilityHandle) \
    K(FLOAT, DodgeStrikeProbability, DodgeStrikeProbability, DodgeStrikeProbabilityHandle) \
    CREATURE_TUNING_KEYS_DodgePercentages(K) \
    K(FLOAT, Damage_RAT_Bite, Damage_RAT_Bite, Damage_RAT_BiteHandle)
