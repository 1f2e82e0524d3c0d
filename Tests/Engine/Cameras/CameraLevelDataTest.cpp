// The camera objects of level data, read from text through the binary form the disc holds.
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Cameras/CameraRegionEntity.h"
#include "Engine/Cameras/CameraTriggerEntity.h"
#include "Engine/Cameras/AimingCamera.h"
#include "Engine/Cameras/ClimbCamera.h"
#include "Engine/Cameras/CombatCamera.h"
#include "Engine/Cameras/CombatCamera2.h"
#include "Engine/Cameras/FollowCamera3DTuningEntity.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Math/VXMath.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tools/bxml/TextXML.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string>

using DebugTesting::AssertCapture;

namespace
{
// The base section that every object here ends in. Its entity string holds an identity rotation
// with the translation (100, 0, -50); the spline case gets its expected world position from that.
const char kCameraBase[] = "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">"
                           "<_Object:entity name=\"Data\" type=\"System.Byte[]\">"
                           "6f1c2a10-0051-4c6e-9d00-000000000099 1 10 1 0 0 0 0 1 0 0 0 0 1 0 100 0 -50 1 1 Cam"
                           "</_Object:entity></_Object>";

// The reader on the root object of the text, or null with a test failure.
struct LevelObject
{
    // Takes the text through the builder to binary bytes and loads the reader from those, so
    // Populate runs on the binary form. If any step fails, ok is false and the reader must not be
    // used, which is why the tests assert ok first.
    explicit LevelObject(const std::string& text)
    {
        XMLBuilder  builder;
        std::string error;
        ok = TextXML::Parse("<?xml version=\"1.0\"?>\n" + text + "\n", "camera", &builder, &error);
        EXPECT_TRUE(ok) << error;
        if (!ok)
            return;
        XMLTesting::ByteOutputStream out;
        ok = builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE);
        // Both streams end with the constructor, so the reader has to work from what LoadFromBXML
        // took in.
        XMLTesting::ByteInputStream in(out.m_Bytes);
        ok = ok && reader.LoadFromBXML(&in);
        // Populate starts from the current tag, so the reader is placed on the root object here.
        if (ok)
            reader.SetCurrentTag(reader.GetRootTag());
    }
    bool      ok = false;
    XMLReader reader;
};

// The keys go directly into the camera type's own section, ahead of the nested base section.
std::string CameraObject(const std::string& keys)
{
    return "<_Object name=\"Element\" type=\"VX.Data.Level.CameraEntityData\">" + keys + kCameraBase + "</_Object>";
}
} // namespace

// Degrees become radians, the keys are read in the base section of the camera entity's own type,
// and a level spline is carried into the world.
TEST(CameraLevelDataTest, CameraEntityDescPopulate)
{
    const struct
    {
        const char* keys;
        // Radians: 90 degrees is 1.5707964 and 45 degrees is 0.7853982.
        float       maxFOV, minFOV;
        int         lookAt, splineType;
        // The first vertex has local x 0, and the entity's translation adds 100.
        float       firstVertexX;   // world x of the spline's first vertex
        int         numPaths;
        const char* what;
    } kCases[] = {
        {"", 0.0f, 0.0f, 0, 0, 0.0f, 0, "nothing given: every default"},
        {"<_Object:float name=\"MaximumFOV\" type=\"System.Single\">90</_Object:float>"
         "<_Object:float name=\"MinimumFOV\" type=\"System.Single\">45</_Object:float>"
         "<_Object:bool name=\"LookAtTarget\" type=\"System.Boolean\">true</_Object:bool>",
         1.5707964f, 0.7853982f, 1, 0, 0.0f, 0, "fields of view in degrees"},
        {"<_Object:int name=\"SplineType\" type=\"System.Int32\">1</_Object:int>"
         "<_Object name=\"Spline\" type=\"VX.Data.Common.Spline\">"
         "<_Object:vector3c name=\"Vertices\" type=\"Microsoft.DirectX.Vector3[]\">0 0 0 0 0 0 1 0 0 9 0 0 10 0 0 10 0 0</_Object:vector3c>"
         "</_Object>",
         0.0f, 0.0f, 0, SplineType_LESpline, 100.0f, 0, "a level spline, moved by the entity's matrix"},
        {"<_Object:float name=\"MaximumFOV\" type=\"System.Int32\">90</_Object:float>", 0.0f, 0.0f, 0, 0, 0.0f, 0,
         "a value of another type takes the default"},
    };
    // The last row writes 90 in a float element whose type attribute says System.Int32; the
    // mismatch leaves m_MaxFOV at 0, as if the key were absent.
    for (const auto& c : kCases)
    {
        LevelObject object(CameraObject(c.keys));
        ASSERT_TRUE(object.ok) << c.what;
        AssertCapture    capture;
        CameraEntityDesc desc;
        EXPECT_EQ(1, desc.Populate(&object.reader)) << c.what;
        // Populate goes down into nested sections but must leave the reader on the tag where it
        // began, so that a caller can go on reading from there.
        EXPECT_EQ(object.reader.GetRootTag(), object.reader.GetCurrentTag()) << c.what;
        EXPECT_FLOAT_EQ(c.maxFOV, desc.m_MaxFOV) << c.what;
        EXPECT_FLOAT_EQ(c.minFOV, desc.m_MinFOV) << c.what;
        EXPECT_EQ(c.lookAt, desc.m_LookAtTarget) << c.what;
        EXPECT_EQ(c.splineType, desc.m_SplineType) << c.what;
        if (c.splineType == SplineType_LESpline)
        {
            // The text lists six vectors, three to a vertex, so two vertices are expected. The
            // assert also guards the GetVertex calls below it.
            ASSERT_EQ(2, desc.m_Spline.GetNumVertices()) << c.what;
            EXPECT_FLOAT_EQ(c.firstVertexX, desc.m_Spline.GetVertex(0).GetX()) << c.what;
            EXPECT_FLOAT_EQ(-50.0f, desc.m_Spline.GetVertex(1).GetZ()) << c.what;
        }
        EXPECT_EQ(c.numPaths, desc.m_AnimHandleList.GetSize()) << c.what;
    }
}

// A camera region is a box; other shapes assert and contain nothing; a camera trigger knows
// "Follow" and "Region" only, as written.
TEST(CameraLevelDataTest, RegionsAndTriggers)
{
    // Both rows use the same dimensions, 40 50 60. The box takes its width from the first, 40; the
    // sphere raises one assert and its width stays 0.
    const struct
    {
        const char* shape;
        float       width;
        size_t      asserts;
    } kRegions[] = {{"Box", 40.0f, 0}, {"Sphere", 0.0f, 1}};
    for (const auto& c : kRegions)
    {
        LevelObject object(std::string("<_Object name=\"Element\" type=\"VX.Data.Level.CameraRegionEntityData\">"
                                       "<_Object name=\"Volume\" type=\"VX.Data.Common.Volume\">"
                                       "<_Object name=\"Shape\" type=\"System.Enum\"><Value>") +
                           c.shape +
                           "</Value></_Object>"
                           "<_Object:vector3c name=\"Dimensions\" type=\"Microsoft.DirectX.Vector3\">40 50 60</_Object:vector3c>"
                           "</_Object>"
                           "<_Object:int name=\"PrimaryAlignment\" type=\"System.Int32\">77</_Object:int>" +
                           kCameraBase + "</_Object>");
        ASSERT_TRUE(object.ok);
        // Created anew for each row and ahead of Populate, so the count covers this one read.
        AssertCapture          capture;
        CameraRegionEntityDesc desc;
        desc.Populate(&object.reader);
        EXPECT_EQ(c.asserts, capture.GetCount()) << c.shape;
        EXPECT_FLOAT_EQ(c.width, desc.m_Width) << c.shape;
        // The text gives 77, which falls back to the width alignment without an assert: the box
        // row expects none in all.
        EXPECT_EQ(RegionAlignment_Width, desc.m_PrimaryAlignment) << "an alignment out of range";
        // The text has no blend rate, so this is the default.
        EXPECT_FLOAT_EQ(0.3f, desc.m_BlendRate);
    }

    // The names are matched with their case, so "follow" fails just as "Cut" does: the type
    // becomes -1 and one assert is raised.
    const struct
    {
        const char* text;
        int         type;
        size_t      asserts;
    } kTriggers[] = {{"Follow", CameraType_Follow3D, 0}, {"Region", CameraType_Region, 0}, {"follow", -1, 1}, {"Cut", -1, 1}};
    for (const auto& c : kTriggers)
    {
        // The base sections nest twice here, with the trigger section wrapped around kCameraBase,
        // so the entity data lies one level deeper than in a plain camera object.
        LevelObject object(std::string("<_Object name=\"Element\" type=\"VX.Data.Level.CameraTriggerEntityData\">"
                                       "<_Object name=\"TransitionToBehavior\" type=\"System.Enum\"><Value>") +
                           c.text + "</Value></_Object>"
                           "<_Object name=\"BaseClass\" type=\"VX.Data.Level.TriggerEntityData\">" + kCameraBase +
                           "</_Object></_Object>");
        ASSERT_TRUE(object.ok);
        AssertCapture           capture;
        CameraTriggerEntityDesc desc;
        desc.Populate(&object.reader);
        EXPECT_EQ(c.type, desc.m_TransitionToBehavior) << c.text;
        EXPECT_EQ(c.asserts, capture.GetCount()) << c.text;
    }
}

// The follow tuning's blocks come from their own sub-objects; an absent block keeps its defaults.
TEST(CameraLevelDataTest, FollowTuningBlocks)
{
    // Neighbouring literals are joined before the + applies, so kCameraBase has to be made a
    // std::string: two character pointers cannot be added.
    LevelObject object(
        "<_Object name=\"Element\" type=\"VX.Data.Level.FollowCamera3DTuningEntityData\">"
        "<_Object name=\"Far\" type=\"VX.Data.Level.FollowCamera3DTuningEntityData+FollowCamera3DSettings\">"
        "<_Object:vector3c name=\"CameraOffset\" type=\"Microsoft.DirectX.Vector3\">0 160 -420</_Object:vector3c>"
        "<_Object:float name=\"FOV\" type=\"System.Single\">60</_Object:float>"
        "</_Object>"
        "<_Object:float name=\"NearFarTime\" type=\"System.Single\">1.5</_Object:float>"
        "<_Object name=\"BaseClass\" type=\"VX.Data.Level.CameraTuningEntityData\">"
        "<_Object:bool name=\"DefaultTunings\" type=\"System.Boolean\">true</_Object:bool>" +
        std::string(kCameraBase) + "</_Object></_Object>");
    ASSERT_TRUE(object.ok);
    FollowCamera3DTuningEntityDesc desc;
    EXPECT_EQ(1, desc.Populate(&object.reader));
    EXPECT_EQ(1, desc.m_DefaultTunings);
    EXPECT_FLOAT_EQ(-420.0f, desc.m_Far.m_CameraOffset.GetZ());
    // This field of view stays in degrees, 60 in and 60 out, whereas the camera entity's limits
    // are converted to radians.
    EXPECT_FLOAT_EQ(60.0f, desc.m_Far.m_FOV);
    // The text has no "Near" block, so these values are the defaults, and not all of them are
    // zero: the radius is 5 while the field of view is 0.
    EXPECT_FLOAT_EQ(5.0f, desc.m_Near.m_PhantomRadius);
    EXPECT_FLOAT_EQ(0.0f, desc.m_Near.m_FOV);
    EXPECT_FLOAT_EQ(1.5f, desc.m_NearFarTime);
    // Defaults apply key by key: the time beside it was given as 1.5, while the radius was left
    // out and reads 15.
    EXPECT_FLOAT_EQ(15.0f, desc.m_NearFarRadius);
    EXPECT_TRUE(desc.m_NearRefId.IsEmpty());
}

// The fight, aiming and climb tunings: each reads its keys in its own type's section after the base
// keys, a missing key takes its read default, and a key of another type's section is not read.
TEST(CameraLevelDataTest, FightAimAndClimbTunings)
{
    // Builds a tuning object three sections deep: the named type with its keys, the camera tuning
    // section that sets DefaultTunings, and the entity data. The type name is a parameter so that
    // keys can also be placed in another tuning's section, as the last block does.
    auto tuning = [](const char* pType, const std::string& keys) {
        return std::string("<_Object name=\"Element\" type=\"VX.Data.Level.") + pType + "\">" + keys +
               "<_Object name=\"BaseClass\" type=\"VX.Data.Level.CameraTuningEntityData\">"
               "<_Object:bool name=\"DefaultTunings\" type=\"System.Boolean\">true</_Object:bool>" +
               std::string(kCameraBase) + "</_Object></_Object>";
    };
    // This helper and the two after it each write one key with the type name that belongs to it.
    // The type has to match what is read, since a mismatched one yields the default.
    auto f = [](const char* pName, const char* pValue) {
        return std::string("<_Object:float name=\"") + pName + "\" type=\"System.Single\">" + pValue + "</_Object:float>";
    };
    auto b = [](const char* pName, const char* pValue) {
        return std::string("<_Object:bool name=\"") + pName + "\" type=\"System.Boolean\">" + pValue + "</_Object:bool>";
    };
    auto v = [](const char* pName, const char* pValue) {
        return std::string("<_Object:vector3c name=\"") + pName + "\" type=\"Microsoft.DirectX.Vector3\">" + pValue +
               "</_Object:vector3c>";
    };
    {
        // The angle comes back as 100, so this tuning is not converted to radians either. The
        // starting angle is not in the text and reads 0.
        LevelObject object(tuning("CombatCameraTuningEntityData",
                                  v("FocalPointOffset", "0 4 1") + f("MaxPanAngle", "100") + f("ColCorrectionRate", "0.5")));
        ASSERT_TRUE(object.ok);
        CombatCameraTuningEntityDesc desc;
        EXPECT_EQ(1, desc.Populate(&object.reader));
        EXPECT_EQ(1, desc.m_DefaultTunings);
        EXPECT_FLOAT_EQ(1.0f, desc.m_FocalPointOffset.GetZ());
        EXPECT_FLOAT_EQ(100.0f, desc.m_MaxPanAngle);
        EXPECT_FLOAT_EQ(0.5f, desc.m_ColCorrectionRate);
        EXPECT_FLOAT_EQ(0.0f, desc.m_StartingAngle);
    }
    {
        LevelObject object(tuning("CombatCamera2TuningEntityData", f("MinPanAngle", "11") + b("UseWorldUp", "true")));
        ASSERT_TRUE(object.ok);
        CombatCamera2TuningEntityDesc desc;
        EXPECT_EQ(1, desc.Populate(&object.reader));
        EXPECT_FLOAT_EQ(11.0f, desc.m_MinPanAngle);
        // Booleans in the text are stored as ints, so "true" is compared with 1.
        EXPECT_EQ(1, desc.m_UseWorldUp);
        EXPECT_FLOAT_EQ(0.0f, desc.m_CollisionSurfaceBuffer);
    }
    {
        // A vector, a float and a boolean in one section show that each key is found by its own
        // name and type; the dead zone is left out and reads 0.
        LevelObject object(tuning("AimingCameraTuningEntityData",
                                  v("ModelOffset", "35 95 -150") + f("YawLimit", "0.3") + b("InvertLook", "true")));
        ASSERT_TRUE(object.ok);
        AimingCameraTuningEntityDesc desc;
        EXPECT_EQ(1, desc.Populate(&object.reader));
        EXPECT_FLOAT_EQ(-150.0f, desc.m_ModelOffset.GetZ());
        EXPECT_FLOAT_EQ(0.3f, desc.m_YawLimit);
        EXPECT_EQ(1, desc.m_InvertLook);
        EXPECT_FLOAT_EQ(0.0f, desc.m_DeadZone);
    }
    {
        LevelObject object(tuning("ClimbCameraTuningEntityData", f("StillFollowDistance", "55")));
        ASSERT_TRUE(object.ok);
        ClimbCameraTuningEntityDesc desc;
        EXPECT_EQ(1, desc.Populate(&object.reader));
        EXPECT_FLOAT_EQ(55.0f, desc.m_StillFollowDistance);
        // Absent from the text like the moving distance below, yet it reads 0.3 and not 0: read
        // defaults belong to the single key, so a blanket zero would be wrong here.
        EXPECT_FLOAT_EQ(0.3f, desc.m_PositionFilter) << "its read default";
        EXPECT_FLOAT_EQ(0.0f, desc.m_MovingFollowDistance);
    }
    {
        // The climb keys in a combat tuning's section are not the climb tuning's.
        LevelObject object(tuning("CombatCameraTuningEntityData", f("StillFollowDistance", "55")));
        ASSERT_TRUE(object.ok);
        ClimbCameraTuningEntityDesc desc;
        desc.Populate(&object.reader);
        // The same key and value gave 55 in the block above. Only the section's type name differs,
        // so the lookup must go by that name as well as the key's; otherwise two tunings with a
        // key in common could read each other's values.
        EXPECT_FLOAT_EQ(0.0f, desc.m_StillFollowDistance);
    }
}
