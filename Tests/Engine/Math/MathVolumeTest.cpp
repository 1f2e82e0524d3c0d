/*
 * Checks how shape names become enum values and how volumes, triggers and gates store and derive
 * their data. The derived sizes come from the dimensions: extents are half of them, and the
 * bounding radius is the length of the extents. The tests build their objects from the defaults,
 * change them through the setters and read them back.
 */
#include "Engine/Math/Volume.h"
#include "Tests/Engine/Math/MathTestUtil.h"

TEST(MathVolumeTest, ShapeNamesAreCaseSensitive)
{
    struct Case { const char* pName; ShapeType shape; int asserts; };
    // A name that does not match exactly falls back to Cube and raises one assert. Only the assert
    // count separates that fallback from a real "Cube".
    const Case cases[] = {
        {"Cube", ShapeType_Cube, 0},       {"Box", ShapeType_Box, 0},           {"Sphere", ShapeType_Sphere, 0},
        {"Capsule", ShapeType_Capsule, 0}, {"Cylinder", ShapeType_Cylinder, 0}, {"sphere", ShapeType_Cube, 1},
        {"BOX", ShapeType_Cube, 1},        {"", ShapeType_Cube, 1},             {nullptr, ShapeType_Cube, 1},
    };
    for (const Case& c : cases)
    {
        // Created inside the loop so that the count starts at 0 for each name.
        AssertRecorder asserts;
        EXPECT_EQ(c.shape, ShapeTypeFromString(c.pName));
        EXPECT_EQ(c.asserts, asserts.Count());
        // The null name is left out because appending a null pointer to a std::string is
        // undefined.
        if (c.asserts != 0 && c.pName != nullptr)
        {
            EXPECT_EQ(std::string("No matching enum found for ") + c.pName, asserts.LastMessage());
        }
    }
}

TEST(MathVolumeTest, ExtentsAndRadius)
{
    struct Case { ShapeType shape; Vector dimensions; float radius; Vector extents; };
    // Half of (2, 4, 4) is (1, 2, 2), whose length is 3. A sphere follows the same rule: (10, 10,
    // 10) gives the square root of 75, about 8.66, and not 5, so a sphere meant to have radius 5
    // carries its diameter in one component only.
    const Case cases[] = {
        {ShapeType_Box, Vector(0, 0, 0), 0.0f, Vector(0, 0, 0)},
        {ShapeType_Box, Vector(2, 4, 4), 3.0f, Vector(1, 2, 2)},
        {ShapeType_Capsule, Vector(2, 4, 4), 3.0f, Vector(1, 2, 2)},
        {ShapeType_Sphere, Vector(10, 0, 0), 5.0f, Vector(5, 0, 0)},
        {ShapeType_Sphere, Vector(10, 10, 10), 8.660254f, Vector(5, 5, 5)},
    };
    for (const Case& c : cases)
    {
        Volume volume;
        volume.SetShape(c.shape);
        volume.SetDimensions(c.dimensions);
        EXPECT_FLOAT_EQ(c.radius, volume.GetBoundingRadius());
        EXPECT_TRUE(volume.GetExtents() == c.extents);
    }
}

TEST(MathVolumeTest, DefaultsAndAccessors)
{
    Volume volume;
    EXPECT_EQ(ShapeType_Box, volume.GetShape());
    EXPECT_TRUE(volume.GetDimensions() == Math::ZeroVector);

    volume.SetDimensions(Vector(1, 2, 5));
    // Height is y, so x and z keep their values; width is x and depth is z.
    volume.SetHeight(3);
    EXPECT_TRUE(volume.GetDimensions() == Vector(1, 3, 5));
    // A negative size is stored as given, without clamping or an assert.
    volume.SetWidth(-4);
    EXPECT_EQ(-4.0f, volume.GetWidth());

    Trigger trigger;
    EXPECT_TRUE(trigger.GetMatrix() == Math::IdentityMatrix);
    trigger.SetVolume(volume);
    EXPECT_EQ(5.0f, trigger.GetVolume().GetDepth());

    Gate gate;
    EXPECT_TRUE(gate.GetMatrix() == Math::IdentityMatrix);
    EXPECT_TRUE(gate.m_TriggerB.GetMatrix() == Math::IdentityMatrix);
    EXPECT_EQ(ShapeType_Box, gate.m_TriggerA.GetVolume().GetShape());
}

TEST(MathVolumeTest, BoundingVolumeAssignmentCopiesTheCentre)
{
    BoundingVolume source;
    source.SetShape(ShapeType_Sphere);
    source.SetDimensions(Vector(1, 2, 3));
    source.m_Center = Vector(4, 5, 6);
    BoundingVolume target;
    // The centre starts at zero, so the value found after the assignment can only have come from
    // source. Copying just the shape and the dimensions would leave it at zero.
    EXPECT_TRUE(target.m_Center == Math::ZeroVector);
    target = source;
    EXPECT_EQ(ShapeType_Sphere, target.GetShape());
    EXPECT_TRUE(target.GetDimensions() == Vector(1, 2, 3));
    EXPECT_TRUE(target.m_Center == Vector(4, 5, 6));
}
