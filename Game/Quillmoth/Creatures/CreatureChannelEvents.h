// The events of each creature kind's channel, in registration order, with their argument forms:
// H the character's handle; HFI handle, float, int; HI handle, int; HE handle, entity. Generated from
// the kinds' event lists.
#pragma once

// Pastes the kind's name onto the prefix to pick its list: Scorpion gives
// CREATURE_CHANNEL_EVENTS_Scorpion(E). E is the name of a macro taking an argument form and an
// event name, and it is expanded once per entry. Nothing separates the entries, so E has to bring
// its own semicolon. A kind without a list here leaves an unknown name behind and the channel's
// constructor does not compile. A backslash ends each line of a list but the last.
#define CREATURE_CHANNEL_EVENTS(Kind, E) CREATURE_CHANNEL_EVENTS_##Kind(E)

// BlackWidowEntity::Register attaches its handlers to LayWebTrap and KillCurrentWebTrap by these
// exact strings, so a rename has to be made in both places. Laying a trap reports only
// LayWebTrapFailed; there is no Completed event for it, nor for the kill.
#define CREATURE_CHANNEL_EVENTS_BlackWidow(E) \
    E(H, "SpeedUp") \
    E(H, "Strike") \
    E(H, "Web") \
    E(H, "DodgeRight") \
    E(H, "DodgeLeft") \
    E(H, "DodgeBack") \
    E(H, "Alert") \
    E(H, "LayWebTrap") \
    E(H, "KillCurrentWebTrap") \
    E(H, "SpeedUpCompleted") \
    E(H, "StrikeCompleted") \
    E(H, "WebCompleted") \
    E(H, "DodgeRightCompleted") \
    E(H, "DodgeLeftCompleted") \
    E(H, "DodgeBackCompleted") \
    E(H, "AlertCompleted") \
    E(H, "LayWebTrapFailed")

// The first four names each have a Completed counterpart, listed in the same order.
#define CREATURE_CHANNEL_EVENTS_BombardierBeetle(E) \
    E(H, "SpeedUp") \
    E(H, "Bite") \
    E(H, "Alert") \
    E(H, "RangedShot") \
    E(H, "SpeedUpCompleted") \
    E(H, "BiteCompleted") \
    E(H, "AlertCompleted") \
    E(H, "RangedShotCompleted")

// Flee and FleeCancel have no Completed counterpart, unlike SpeedUp and Hide. The three cricket
// lists hold the same events but stand apart, because a list is found by its kind's name; a change
// meant for all crickets has to be made three times.
#define CREATURE_CHANNEL_EVENTS_Cricket1(E) \
    E(H, "SpeedUp") \
    E(H, "Hide") \
    E(H, "Flee") \
    E(H, "FleeCancel") \
    E(H, "SpeedUpCompleted") \
    E(H, "HideCompleted")

#define CREATURE_CHANNEL_EVENTS_Cricket2(E) \
    E(H, "SpeedUp") \
    E(H, "Hide") \
    E(H, "Flee") \
    E(H, "FleeCancel") \
    E(H, "SpeedUpCompleted") \
    E(H, "HideCompleted")

#define CREATURE_CHANNEL_EVENTS_Cricket3(E) \
    E(H, "SpeedUp") \
    E(H, "Hide") \
    E(H, "Flee") \
    E(H, "FleeCancel") \
    E(H, "SpeedUpCompleted") \
    E(H, "HideCompleted")

// Turn alone carries a float and an int after the handle; its sender and handlers have to use that
// form. EndEncounter is answered by EncounterEnded, which GilaMonsterEntity::OnEndEncounter sends
// with the handle only, as registered here.
#define CREATURE_CHANNEL_EVENTS_GilaMonster(E) \
    E(H, "SpeedUp") \
    E(HFI, "Turn") \
    E(H, "EndEncounter") \
    E(H, "SpeedUpCompleted") \
    E(H, "TurnCompleted") \
    E(H, "EncounterEnded")

// Ten names followed by their ten Completed counterparts in the same order, CancelRam included.
#define CREATURE_CHANNEL_EVENTS_HornedLizard(E) \
    E(H, "SpeedUp") \
    E(H, "Bite") \
    E(H, "Claw") \
    E(H, "Ram") \
    E(H, "Block") \
    E(H, "CancelRam") \
    E(H, "BloodSpurt") \
    E(H, "Stealth") \
    E(H, "Emerge") \
    E(H, "Alert") \
    E(H, "SpeedUpCompleted") \
    E(H, "BiteCompleted") \
    E(H, "ClawCompleted") \
    E(H, "RamCompleted") \
    E(H, "BlockCompleted") \
    E(H, "CancelRamCompleted") \
    E(H, "BloodSpurtCompleted") \
    E(H, "StealthCompleted") \
    E(H, "EmergeCompleted") \
    E(H, "AlertCompleted")

// The charge is RamCharge but its cancel is CancelRam, while the tarantula's is CancelRamCharge.
// Events go by name, so code shared by both kinds cannot use one cancel string.
#define CREATURE_CHANNEL_EVENTS_LeopardLizard(E) \
    E(H, "SpeedUp") \
    E(H, "Strike") \
    E(H, "TailLash") \
    E(H, "Bite") \
    E(H, "RamCharge") \
    E(H, "DodgeRight") \
    E(H, "DodgeLeft") \
    E(H, "DodgeBack") \
    E(H, "CancelRam") \
    E(H, "Alert") \
    E(H, "SpeedUpCompleted") \
    E(H, "StrikeCompleted") \
    E(H, "TailLashCompleted") \
    E(H, "BiteCompleted") \
    E(H, "RamChargeCompleted") \
    E(H, "DodgeRightCompleted") \
    E(H, "DodgeLeftCompleted") \
    E(H, "DodgeBackCompleted") \
    E(H, "CancelRamCompleted") \
    E(H, "AlertCompleted")

// EnableBall and DisableBall are separate events from FoldUp and Unfold, and only the latter two
// report completion.
#define CREATURE_CHANNEL_EVENTS_Pillbug(E) \
    E(H, "DisableBall") \
    E(H, "EnableBall") \
    E(H, "SpeedUp") \
    E(H, "FoldUp") \
    E(H, "Unfold") \
    E(H, "SpeedUpCompleted") \
    E(H, "FoldUpCompleted") \
    E(H, "UnfoldCompleted")

#define CREATURE_CHANNEL_EVENTS_PrayingMantis(E) \
    E(H, "SpeedUp") \
    E(H, "Strike") \
    E(H, "FeintStrike") \
    E(H, "FlurryStrike") \
    E(H, "SweepStrike") \
    E(H, "DodgeRight") \
    E(H, "DodgeLeft") \
    E(H, "Alert") \
    E(H, "SpeedUpCompleted") \
    E(H, "StrikeCompleted") \
    E(H, "FeintStrikeCompleted") \
    E(H, "FlurryStrikeCompleted") \
    E(H, "SweepStrikeCompleted") \
    E(H, "DodgeRightCompleted") \
    E(H, "DodgeLeftCompleted") \
    E(H, "AlertCompleted")

// EndEncounter pairs with EncounterEnded instead of a Completed name, as it does for the Gila
// monster and Brannick.
#define CREATURE_CHANNEL_EVENTS_Rattlesnake(E) \
    E(H, "SpeedUp") \
    E(H, "QuickStrike") \
    E(H, "EndEncounter") \
    E(H, "SpeedUpCompleted") \
    E(H, "QuickStrikeCompleted") \
    E(H, "EncounterEnded")

// ChangeDir has no answering event, so a sender learns nothing from this channel about when it is
// done.
#define CREATURE_CHANNEL_EVENTS_Brannick(E) \
    E(H, "SpeedUp") \
    E(H, "EndEncounter") \
    E(H, "ChangeDir") \
    E(H, "SpeedUpCompleted") \
    E(H, "EncounterEnded")

// Eleven names have a Completed counterpart. BRN_OnBuckle has none, and FinishingMove is paired
// with FinishingMoveEnded, so code that builds the answer by adding Completed to a name does not
// work for these.
#define CREATURE_CHANNEL_EVENTS_Scorpion(E) \
    E(H, "SpeedUp") \
    E(H, "Alert") \
    E(H, "Strike") \
    E(H, "TailWhip") \
    E(H, "Sting") \
    E(H, "DodgeRight") \
    E(H, "DodgeLeft") \
    E(H, "Block") \
    E(H, "BustThrough") \
    E(H, "Stealth") \
    E(H, "Emerge") \
    E(H, "BRN_OnBuckle") \
    E(H, "FinishingMove") \
    E(H, "FinishingMoveEnded") \
    E(H, "SpeedUpCompleted") \
    E(H, "AlertCompleted") \
    E(H, "StrikeCompleted") \
    E(H, "TailWhipCompleted") \
    E(H, "StingCompleted") \
    E(H, "DodgeRightCompleted") \
    E(H, "DodgeLeftCompleted") \
    E(H, "BlockCompleted") \
    E(H, "BustThroughCompleted") \
    E(H, "StealthCompleted") \
    E(H, "EmergeCompleted")

#define CREATURE_CHANNEL_EVENTS_SoldierBeetle(E) \
    E(H, "SpeedUp") \
    E(H, "Bite") \
    E(H, "HeavyBite") \
    E(H, "Alert") \
    E(H, "SpeedUpCompleted") \
    E(H, "BiteCompleted") \
    E(H, "HeavyBiteCompleted") \
    E(H, "AlertCompleted")

// The last three events stand outside the Completed pairs. JumpSpotStarted and AmbushAvailable
// pass an entity besides the character, but AmbushUnavailable passes the character alone; a
// handler that needs to know which entity is meant has to remember it from AmbushAvailable.
#define CREATURE_CHANNEL_EVENTS_Tarantula(E) \
    E(H, "SpeedUp") \
    E(H, "Strike") \
    E(H, "RamCharge") \
    E(H, "CancelRamCharge") \
    E(H, "RamRun") \
    E(H, "RamLift") \
    E(H, "DodgeRight") \
    E(H, "DodgeLeft") \
    E(H, "Alert") \
    E(H, "SpeedUpCompleted") \
    E(H, "StrikeCompleted") \
    E(H, "RamChargeCompleted") \
    E(H, "CancelRamChargeCompleted") \
    E(H, "RamRunCompleted") \
    E(H, "RamLiftCompleted") \
    E(H, "DodgeRightCompleted") \
    E(H, "DodgeLeftCompleted") \
    E(H, "AlertCompleted") \
    E(HE, "JumpSpotStarted") \
    E(HE, "AmbushAvailable") \
    E(H, "AmbushUnavailable")

#define CREATURE_CHANNEL_EVENTS_TarantulaHawkWasp(E) \
    E(H, "Alert") \
    E(H, "SpeedUp") \
    E(H, "ShortDiveAttack") \
    E(H, "Bite") \
    E(H, "LongStrikeAttack") \
    E(H, "Takeoff") \
    E(H, "Land") \
    E(H, "AlertCompleted") \
    E(H, "SpeedUpCompleted") \
    E(H, "ShortDiveAttackCompleted") \
    E(H, "BiteCompleted") \
    E(H, "LongStrikeAttackCompleted") \
    E(H, "TakeoffCompleted") \
    E(H, "LandCompleted")

#define CREATURE_CHANNEL_EVENTS_WolfSpider(E) \
    E(H, "SpeedUp") \
    E(H, "Strike") \
    E(H, "DoubleStrike") \
    E(H, "DodgeRight") \
    E(H, "DodgeLeft") \
    E(H, "Alert") \
    E(H, "SpeedUpCompleted") \
    E(H, "StrikeCompleted") \
    E(H, "DoubleStrikeCompleted") \
    E(H, "DodgeRightCompleted") \
    E(H, "DodgeLeftCompleted") \
    E(H, "AlertCompleted")

// SetUpright carries an int, matching WoodRatEntity::OnSetUpright, and has no Completed
// counterpart. DefensiveIdle and EndDefensiveIdle each report their own completion, so a listener
// has to wait for the right one of the two.
#define CREATURE_CHANNEL_EVENTS_WoodRat(E) \
    E(H, "SpeedUp") \
    E(H, "Alert") \
    E(H, "NoseFlip") \
    E(H, "DodgeLeft") \
    E(H, "DodgeRight") \
    E(H, "DefensiveIdle") \
    E(H, "EndDefensiveIdle") \
    E(H, "Howl") \
    E(HI, "SetUpright") \
    E(H, "SpeedUpCompleted") \
    E(H, "AlertCompleted") \
    E(H, "NoseFlipCompleted") \
    E(H, "DodgeLeftCompleted") \
    E(H, "DodgeRightCompleted") \
    E(H, "DefensiveIdleCompleted") \
    E(H, "EndDefensiveIdleCompleted") \
    E(H, "HowlCompleted")
