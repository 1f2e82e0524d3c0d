/*
 * Converts physics descriptions with the assetconv tool and checks them at two levels: the
 * packfile is read back into a plain description whose bodies, constraints and shapes can be
 * counted, and the same bytes are then loaded and given to the engine's physics components.
 * Convert serves both, returning the description and handing the raw bytes to its caller. The last
 * test covers descriptions the tool must refuse.
 */
#include "Engine/Physics/PhantomHierarchyComponent.h"
#include "Engine/Physics/RigidBodyComponent.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Serialize/hkPackfile.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"
#include "Tests/Tools/ToolRunner.h"

#include <gtest/gtest.h>

using namespace tooltest;
using namespace physicstest;

namespace
{
std::string Scratch()
{
    return ScratchDir("assetconv");
}

// The demo description converted by the tool, read back.
hkPackfile::Description Convert(const char* pName, Bytes* pBytes)
{
    std::string out = Scratch() + pName + ".physics";
    std::string errors;
    // Problems are recorded without stopping, so a caller sees the tool's own message first and
    // then fails on its counts.
    EXPECT_EQ(0, RunTool("assetconv", std::string("physics ") + QM_SOURCE_DIR + "/Data/Database/" + pName + ".physics.xml " + out,
                         &errors))
        << errors;
    XMLTesting::Bytes bytes = XMLTesting::ReadFile(out);
    // The reader's and the loader's byte containers are separate types as far as this function is
    // concerned, so the contents are copied over.
    pBytes->assign(bytes.begin(), bytes.end());
    hkPackfile::Description d;
    std::string             error;
    EXPECT_TRUE(hkPackfile::Read(pBytes->data(), pBytes->size(), &d, &error)) << error;
    return d;
}

class AssetConvPhysicsTest : public PhysicsWorldFixture
{
};
} // namespace

TEST_F(AssetConvPhysicsTest, TheDemoDoorHangsOnAWorldHinge)
{
    Bytes                   bytes;
    hkPackfile::Description d = Convert("DemoDoor", &bytes);
    ASSERT_EQ(1u, d.systems.size());
    ASSERT_EQ(1u, d.constraints.size());
    // An index of -1 stands for no body of the file: the hinge's other side is the world.
    EXPECT_EQ(-1, d.constraints[0].bodyB);
    EXPECT_EQ((unsigned)hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE, d.constraintDatas[0].type);
    // The limit is an angle in radians; 1.396 is about 80 degrees.
    EXPECT_NEAR(1.396f, d.constraintDatas[0].max, 1e-6f);
    EXPECT_EQ(25.0f, d.bodies[0].mass);

    LoadedPhysics      door(bytes, "DemoDoor");
    PhysicsTestEntity* pEntity = PhysicsTestEntity::Create("Door", Translation(0.0f, 0.0f, 0.0f));
    RigidBodyComponent component;
    component.Initialize(&door.handle, CollisionLayer_EnvironmentMovable, pEntity);
    EXPECT_EQ(2u, component.GetSystem()->getRigidBodies().size()) << "the door and its anchor";
    // The component is initialised with the movable layer yet reports the fixed one, so the layer
    // argument does not decide this result.
    EXPECT_EQ(CollisionLayer_EnvironmentFixed, component.GetCollisionLayer());
    // The component was given the entity, so it is taken down before the entity is destroyed.
    component.Uninitialize();
    PhysicsTestEntity::Destroy(pEntity);
}

TEST_F(AssetConvPhysicsTest, TheDemoRagdollDrivesHierarchiesWithTwoHotClaws)
{
    Bytes                   bytes;
    hkPackfile::Description d = Convert("DemoRagdoll", &bytes);
    ASSERT_EQ(1u, d.ragdolls.size());
    EXPECT_EQ(5u, d.ragdolls[0].bodies.size());
    // One mapper for each direction between the two skeletons; the hierarchy further down must
    // find both.
    EXPECT_EQ(2u, d.mappers.size());

    LoadedPhysics      ragdoll(bytes, "DemoRagdoll");
    PhysicsTestEntity* pEntity = PhysicsTestEntity::Create("Scorpion", Translation(0.0f, 0.0f, 0.0f));
    PhantomHierarchyComponent phantoms;
    phantoms.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
    EXPECT_EQ(1, phantoms.HasHotBones());
    // The hot bones are addressed by mapped bone index. The left claw is looked up by name below
    // and must give 3, which ties these numbers to the bones meant.
    EXPECT_EQ(1, phantoms.GetHotBoneEnabled(3));
    EXPECT_EQ(1, phantoms.GetHotBoneEnabled(4));
    EXPECT_EQ(3, phantoms.GetMappedBoneIndex("HB_ClawLeft"));
    // Both components are built from the same handle and entity, one after the other, so the
    // phantoms are gone before the rigid bodies are set up.
    phantoms.Uninitialize();
    RigidBodyHierarchyComponent hierarchy;
    hierarchy.Initialize(&ragdoll.handle, CollisionLayer_CharacterRagdoll, pEntity);
    EXPECT_EQ(5u, hierarchy.GetSystem()->getRigidBodies().size());
    EXPECT_NE(nullptr, hierarchy.GetHighToLowMapper());
    EXPECT_NE(nullptr, hierarchy.GetLowToHighMapper());
    hierarchy.Uninitialize();
    PhysicsTestEntity::Destroy(pEntity);
}

TEST_F(AssetConvPhysicsTest, TheDemoStatueIsTheSpiderModelsTriangles)
{
    Bytes                   bytes;
    hkPackfile::Description d = Convert("DemoStatue", &bytes);
    ASSERT_EQ(2u, d.shapes.size());
    EXPECT_EQ(8u, d.shapes[1].kind);
    // Three indices per triangle: 1368 triangles make 4104 entries.
    EXPECT_EQ(1368u * 3u, d.shapes[1].indices.size());
    EXPECT_EQ(0.0f, d.bodies[1].mass);
    // The filter info is a packed value, so the layer has to be extracted before it is compared.
    // Together with the mass of 0 it marks a body that does not move.
    EXPECT_EQ(CollisionLayer_EnvironmentFixed, hkpGroupFilter::getLayerFromFilterInfo(d.bodies[1].filterInfo));
}

TEST(AssetConvPhysicsToolTest, BadDescriptionsNameTheirElement)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // References look backwards only: a body needs its shape, and a bone its parent, earlier in
    // the text. The sphere of radius 0 is well formed as a description, and it is the check of the
    // packfile's chunk that turns it down, hence the different wording. For the missing mesh, the
    // message has to contain the file's name.
    const Case cases[] = {
        {"<Physics><Body name=\"Door\" shape=\"Nope\"/></Physics>", "<Body name=\"Door\">: no shape named \"Nope\" before it"},
        {"<Physics><Shape name=\"A\" kind=\"cone\"/></Physics>", "<Shape name=\"A\">: unknown kind \"cone\""},
        {"<Physics><Shape name=\"A\" kind=\"box\"/></Physics>", "<Shape name=\"A\">: needs halfExtents"},
        {"<Physics><Shape name=\"A\" kind=\"box\" halfExtents:float=\"1 2\"/></Physics>", "halfExtents must be 3 floats"},
        {"<Physics><Shape name=\"A\" kind=\"sphere\" radius:float=\"1\"/><Shape name=\"A\" kind=\"sphere\" radius:float=\"1\"/></Physics>",
         "the name is used twice"},
        {"<Physics><Shape name=\"A\" kind=\"mesh\" file=\"missing.obj\"/></Physics>", "missing.obj"},
        {"<Physics><Shape name=\"A\" kind=\"sphere\" radius:float=\"0\"/></Physics>", "chunk 0 (shape) is not valid"},
        {"<Physics><Shape name=\"A\" kind=\"sphere\" radius:float=\"1\"/><Body name=\"B\" shape=\"A\" layer=\"Lava\"/></Physics>",
         "<Body name=\"B\">: unknown layer Lava"},
        {"<Model/>", "the document is not <Physics>"},
        {"<Physics><Skeleton name=\"S\"><Bone name=\"a\" parent=\"b\"/></Skeleton></Physics>", "no bone named \"b\" before it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string in = Scratch() + "bad.physics.xml";
        WriteText(in, c.text);
        std::string errors;
        EXPECT_EQ(1, RunTool("assetconv", "physics " + in + " " + Scratch() + "bad.physics", &errors));
        EXPECT_NE(std::string::npos, errors.find(c.error)) << errors;
    }
    // The refused cases all aim at this one path, which the conversions of the demo files do not
    // use.
    EXPECT_EQ(nullptr, fopen((Scratch() + "bad.physics").c_str(), "rb")) << "no output is left behind";
}
