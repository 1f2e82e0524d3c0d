/*
 * Checks how creature tuning objects turn level data into registry values and how those values are
 * read back. The helpers build the XML of one tuning object, pass it through the binary format
 * into the kind's own description, and initialise a tuning entity from it. A test then compares
 * typed reads from the entity, or the registry handles under its path, with what the XML held. The
 * entities are locals of the tests, so InitializeTuning has to be paired with UnInitializeTuning
 * before they go out of scope.
 */
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/SceneAsset.h"
#include "Quillmoth/Creatures/CreatureEntities.h"
#include "Quillmoth/Creatures/CreatureTuningEntities.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tools/bxml/TextXML.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <memory>
#include <string>

namespace
{
// The counter is static and goes on across tests, so each description gets an id of its own; the
// first ends in 000000000001. Two tuning objects alive together, as in the default test, therefore
// have different handles.
std::string NextTuningGuid()
{
    static int s_Next = 1;
    char       guid[48];
    snprintf(guid, sizeof(guid), "6f1c2a10-0077-4c6e-9d00-%012d", s_Next++);
    return guid;
}

// A tuning level object of the kind's type string holding the given own keys, read into the kind's
// own description as a scene would.
template <class Tuning>
std::unique_ptr<EntityDesc> PopulateTuning(Tuning& tuning, const std::string& ownKeys, int isDefault = 0)
{
    // The nesting follows the class chain: the kind's own keys lie in the outer object, BaseSpeed
    // and DefaultTunings in the first BaseClass, and the entity data with the id in the innermost
    // one. The DefaultTunings key is left out altogether, not written as false, when isDefault is
    // 0.
    const std::string text =
        std::string("<_Object name=\"Element\" type=\"") + Tuning::Type.Name + "\">" + ownKeys +
        "<_Object name=\"BaseClass\" type=\"VX.Data.Level.CharacterTuningEntityData\">"
        "<_Object:float name=\"BaseSpeed\" type=\"System.Single\">120</_Object:float>" +
        (isDefault ? "<_Object:bool name=\"DefaultTunings\" type=\"System.Boolean\">true</_Object:bool>" : "") +
        "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">"
        "<_Object:entity name=\"Data\" type=\"System.Byte[]\">" +
        NextTuningGuid() +
        " 1 10 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 Tuning</_Object:entity></_Object></_Object></_Object>";
    // The text is parsed into the builder, written as uncompressed binary XML and loaded again,
    // because the reader that Populate takes is filled from the binary form.
    XMLBuilder  builder;
    std::string error;
    EXPECT_TRUE(TextXML::Parse("<?xml version=\"1.0\"?>\n" + text + "\n", "tuning", &builder, &error)) << error;
    XMLTesting::ByteOutputStream out;
    EXPECT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    XMLTesting::ByteInputStream in(out.m_Bytes);
    XMLReader                   reader;
    EXPECT_TRUE(reader.LoadFromBXML(&in));
    reader.SetCurrentTag(reader.GetRootTag());
    std::unique_ptr<EntityDesc> pDesc(tuning.GetLoadingDesc());
    pDesc->Populate(&reader);
    // Populate has to leave the reader on the tag where it started; one that climbed or descended
    // once too often would stop on another tag.
    EXPECT_EQ(reader.GetRootTag(), reader.GetCurrentTag());
    return pDesc;
}

std::string FloatKey(const char* pKey, const char* pValue)
{
    return std::string("<_Object:float name=\"") + pKey + "\" type=\"System.Single\">" + pValue + "</_Object:float>";
}

template <class Tuning>
void InitializeTuning(Tuning& tuning, const std::string& ownKeys, int isDefault = 0)
{
    // The description is freed when this function returns, while the tuning entity stays in use,
    // so whatever later reads need must have been taken over by Initialize.
    std::unique_ptr<EntityDesc> pDesc = PopulateTuning(tuning, ownKeys, isDefault);
    DebugTesting::AssertCapture capture;
    tuning.Initialize(pDesc.get());
    SceneAsset::AddEntity(&tuning);
}

template <class Tuning>
void UnInitializeTuning(Tuning& tuning)
{
    // The entity leaves the scene asset here but its memory belongs to the test, so nothing is
    // deleted.
    tuning.UnInitialize();
    SceneAsset::RemoveEntity(&tuning);
}

// Gives null when the tuning's key holds no value of that name, which the tests use to tell an
// absent value from a zero one.
RegistryHandle* ValueOf(CharacterTuningEntity& tuning, const char* pName)
{
    return Registry::Instance()->GetHandle(tuning.GetRegistryPath(), pName, 0);
}
} // namespace

TEST(CreatureTuning, EachKindOwnsAKeyOfItsTuningNameAndTheNextObjectNumber)
{
    struct NameCase
    {
        std::unique_ptr<CharacterTuningEntity> pTuning;
        const char*                            pName;
        int                                    numKeys;
    };
    std::vector<NameCase> cases;
// Expands to one push_back for each entry of CREATURE_TUNING_KINDS, so a kind added to that list
// is tested without a change here, but the expected 18 kinds and 333 own keys below must follow.
#define CREATURE_TUNING_NAME_CASE(Kind, TuningName, NumKeys) \
    cases.push_back({std::unique_ptr<CharacterTuningEntity>(new Kind##TuningEntity), TuningName, Kind##TuningEntity::NumOwnKeys});
    CREATURE_TUNING_KINDS(CREATURE_TUNING_NAME_CASE)
#undef CREATURE_TUNING_NAME_CASE
    ASSERT_EQ(18u, cases.size());
    int total = 0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        // The objects were made one after another in list order, so each number must be one above
        // that before it. A kind with the tuning name X and the number 7 has the path
        // CharacterTunings\X_7.
        const int n = cases[i].pTuning->GetTuningID();
        EXPECT_EQ(std::string("CharacterTunings\\") + cases[i].pName + "_" + std::to_string(n),
                  cases[i].pTuning->GetRegistryPath());
        if (i > 0)
            EXPECT_EQ(cases[i - 1].pTuning->GetTuningID() + 1, n);
        EXPECT_EQ(1, cases[i].pTuning->IsTypeOf(CharacterTuningEntity::Type.Id));
        total += cases[i].numKeys;
    }
    EXPECT_EQ(333, total);
}

TEST(CreatureTuning, AnObjectWithoutOwnKeysPublishesZerosAndTheConvertedAnglesOfZero)
{
    HornedLizardTuningEntity lizard;
    InitializeTuning(lizard, "");
    EXPECT_EQ(RegistryHandle::DataType_Float, ValueOf(lizard, "StrikeProbability")->GetDataType());
    EXPECT_EQ(0.0f, lizard.GetTuningVarFloat("StrikeProbability"));
    // Absent keys read as 0, and the conversion still runs on that zero: cos 0 = 1 for
    // RamChargeCancelAngle and half of it, 0.5, for SafeAttackArc.
    EXPECT_EQ(1.0f, lizard.GetTuningVarFloat("RamChargeCancelAngle"));
    EXPECT_EQ(0.5f, lizard.GetTuningVarFloat("SafeAttackArc"));
    UnInitializeTuning(lizard);

    LeopardLizardTuningEntity leopard;
    InitializeTuning(leopard, "");
    // The data type comes from the kind's declaration of the value, since no key was there to
    // supply one.
    EXPECT_EQ(RegistryHandle::DataType_Int, ValueOf(leopard, "RamChargeMinPauseCount")->GetDataType());
    EXPECT_EQ(RegistryHandle::DataType_Bool, ValueOf(leopard, "IsStalker")->GetDataType());
    EXPECT_EQ(0, leopard.GetTuningVarInt("RamChargeMinPauseCount"));
    EXPECT_EQ(0, leopard.GetTuningVarBool("IsStalker"));
    EXPECT_EQ(0.0f, leopard.GetTuningVarFloat("DP_TAR_Strike"));
    UnInitializeTuning(leopard);
}

TEST(CreatureTuning, TheTwoAnglesArePublishedAsCosinesAndOtherAnglesAsRead)
{
    struct AngleCase
    {
        const char* pKey;
        const char* pValue;
        float       published;
    };
    // SafeAttackArc at pi gives half of cos pi, -0.5; RamChargeCancelAngle at half pi gives cos,
    // 0; BlockRange is not converted and stays 2.5.
    const AngleCase kCases[] = {
        {"SafeAttackArc", "3.14159265", -0.5f},
        {"RamChargeCancelAngle", "1.57079633", 0.0f},
        {"BlockRange", "2.5", 2.5f},
    };
    for (const AngleCase& c : kCases)
    {
        HornedLizardTuningEntity lizard;
        InitializeTuning(lizard, FloatKey(c.pKey, c.pValue));
        // The written angles are rounded, so the cosine of the second is only nearly 0 and an
        // exact comparison would fail.
        EXPECT_NEAR(c.published, lizard.GetTuningVarFloat(c.pKey), 1e-5f) << c.pKey;
        UnInitializeTuning(lizard);
    }
    TarantulaHawkWaspTuningEntity wasp;
    InitializeTuning(wasp, FloatKey("StalkAngleUnit", "0.75"));
    EXPECT_EQ(0.75f, wasp.GetTuningVarFloat("StalkAngleUnit"));
    UnInitializeTuning(wasp);
}

TEST(CreatureTuning, IntAndBoolKeysKeepTheirTypesAndAKeyOfAnotherTypeTakesItsDefault)
{
    LeopardLizardTuningEntity leopard;
    InitializeTuning(leopard, "<_Object:int name=\"RamChargeMinPauseCount\" type=\"System.Int32\">3</_Object:int>"
                              "<_Object:bool name=\"IsStalker\" type=\"System.Boolean\">true</_Object:bool>" +
                                  FloatKey("StalkAngle", "0.4") + FloatKey("Damage_LLZ_Ram", "12"));
    EXPECT_EQ(3, leopard.GetTuningVarInt("RamChargeMinPauseCount"));
    EXPECT_EQ(1, leopard.GetTuningVarBool("IsStalker"));
    EXPECT_FLOAT_EQ(0.4f, leopard.GetTuningVarFloat("StalkAngle"));
    EXPECT_EQ(12.0f, leopard.GetTuningVarFloat("Damage_LLZ_Ram"));
    // BaseSpeed stands in the base class part of the XML, so this shows that reading the own keys
    // does not stop the base from being read.
    EXPECT_EQ(120.0f, leopard.GetTuningVarFloat("BaseSpeed"));
    UnInitializeTuning(leopard);

    BombardierBeetleTuningEntity beetle;
    // IsStationary is a bool of this kind but is given here as a float, so the 1 is not converted
    // and the read gives the default 0.
    InitializeTuning(beetle, FloatKey("IsStationary", "1"));
    EXPECT_EQ(0, beetle.GetTuningVarBool("IsStationary"));
    // A kind without the dodge block has no dodge values under its key.
    EXPECT_EQ(nullptr, ValueOf(beetle, "DP_TAR_Strike"));
    UnInitializeTuning(beetle);
}

TEST(CreatureTuning, TheDefaultIsTheLastFlaggedObjectAndGoesWithIt)
{
    ScorpionTuningEntity first, second, unflagged;
    InitializeTuning(first, "", 1);
    EXPECT_EQ(SceneAsset::GetEntityHandle(first.GetEntityID()), ScorpionTuningEntity::s_DefaultTunings);
    InitializeTuning(second, "", 1);
    InitializeTuning(unflagged, "", 0);
    EXPECT_EQ(SceneAsset::GetEntityHandle(second.GetEntityID()), ScorpionTuningEntity::s_DefaultTunings);
    // Each kind has a default of its own: flagged scorpion tunings leave the tarantula's at null.
    EXPECT_EQ(nullptr, TarantulaTuningEntity::s_DefaultTunings);
    // The first object was flagged too but has been replaced as the default, so its going must not
    // clear the second's entry.
    UnInitializeTuning(first);
    EXPECT_EQ(SceneAsset::GetEntityHandle(second.GetEntityID()), ScorpionTuningEntity::s_DefaultTunings);
    UnInitializeTuning(second);
    // The unflagged object is still registered at this point and does not move up to become the
    // default.
    EXPECT_EQ(nullptr, ScorpionTuningEntity::s_DefaultTunings);
    UnInitializeTuning(unflagged);
}

TEST(CreatureTuning, ADestroyedObjectsValuesLeaveTheRegistry)
{
    std::string path;
    {
        // The inner scope sets the two steps apart: after UnInitialize the value can still be
        // found, and only the destructor takes it out of the registry. The path is copied into a
        // string because it has to outlive the object.
        ScorpionTuningEntity scorpion;
        InitializeTuning(scorpion, FloatKey("SCODamageComboJHB", "9"));
        path = scorpion.GetRegistryPath();
        EXPECT_EQ(9.0f, scorpion.GetTuningVarFloat("SCODamageComboJHB"));
        UnInitializeTuning(scorpion);
        EXPECT_NE(nullptr, Registry::Instance()->GetHandle(path.c_str(), "SCODamageComboJHB", 0));
    }
    EXPECT_EQ(nullptr, Registry::Instance()->GetHandle(path.c_str(), "SCODamageComboJHB", 0));
}

TEST(CreatureTuning, AValueWrittenThroughTheRegistryIsWhatTheNextReadReturnsAfterManyReads)
{
    WolfSpiderTuningEntity spider;
    InitializeTuning(spider, FloatKey("StrikeProbability", "0.25"));
    // More names than the reads keep at hand, twice over, so that kept handles are also let go.
    const char* const kNames[] = {"StrikeProbability", "DodgeProbability", "AlertProbability", "BackUpProbability",
                                  "StrafeProbability", "DP_TAR_Strike",    "DP_TAR_Ram",       "DP_SCO_Ram",
                                  "Damage_WLF_Feed",   "Damage_WLF_Strike", "BaseSpeed"};
    for (int round = 0; round < 2; ++round)
        for (const char* pName : kNames)
            spider.GetTuningVarFloat(pName);
    EXPECT_EQ(0.25f, spider.GetTuningVarFloat("StrikeProbability"));
    // The write goes straight to the registry handle and not through the spider. Reads may keep
    // handles but not numbers: a remembered number would still give 0.25 below.
    ValueOf(spider, "StrikeProbability")->SetValue(0.75f);
    EXPECT_EQ(0.75f, spider.GetTuningVarFloat("StrikeProbability"));
    UnInitializeTuning(spider);
}
