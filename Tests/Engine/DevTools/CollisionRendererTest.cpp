/*
 * Checks what the collision renderer draws by counting and reading the line vertices it leaves in
 * the debug graphics buffer, without showing a picture. The tests build physics shapes or bodies,
 * pass them to the renderer, then compare the number of lines and chosen vertices with values
 * worked out from the geometry. The debug graphics object and the registry switches are shared by
 * the whole process, so the fixture empties the line count before a test and puts both back
 * afterwards.
 */
#include "Engine/DevTools/CollisionRenderer.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

namespace
{
// A kind of shape the renderer does not know: a real shape of the kit with no kind of its own and
// no collision geometry, which a list still holds.
class UnknownShape : public hkpShape
{
public:
    UnknownShape() : hkpShape(HK_SHAPE_INVALID) {}
};

class CollisionRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Remembers whether this fixture made the debug graphics, so that TearDown deletes it only
        // in that case.
        m_MadeDebugGraphics = Core::GetDebugGraphics() == nullptr;
        if (m_MadeDebugGraphics)
            Core::CreateDebugGraphics();
        // The line counts in the tests are absolute, so collecting must start from an empty
        // buffer.
        Core::GetDebugGraphics()->SetupRenderEvent();
        Core::GetDebugGraphics()->SetColor(0xFFFFFFFFu);
    }
    void TearDown() override
    {
        // The registry outlives the fixture, and the switch tests expect this layer to be off at
        // the start.
        SetSwitch("RenderTrigger", false);
        // Its buffers are large: a later test of the same process must find the heap as it was.
        if (m_MadeDebugGraphics)
        {
            delete Core::GetDebugGraphics();
            // The pointer must be cleared after the delete, as the next SetUp decides by a null
            // pointer whether to make a new object.
            Core::SetDebugGraphics(nullptr);
        }
    }

    bool m_MadeDebugGraphics = false;

    static void SetSwitch(const char* pValue, bool on)
    {
        Registry::Instance()->GetHandle("Debug\\Collision", pValue, 1)->SetValue(on);
    }
    // A line takes two vertices, so 24 vertices count as 12 lines.
    static int Lines() { return Core::GetDebugGraphics()->GetCurrentGraphics().m_CurrentVertexIndex / 2; }

    // Makes a fixed body at (1, 2, 3) whose layer is packed into the collision filter info. The
    // caller owns the returned reference and keeps its own reference to the shape, so both have to
    // be released.
    static hkpRigidBody* MakeBody(hkpShape* pShape, CollisionLayer layer)
    {
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        info.m_mass = 0.0f;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_position = hkVector4(1.0f, 2.0f, 3.0f);
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(layer);
        return new hkpRigidBody(info);
    }
};
}  // namespace

TEST_F(CollisionRendererTest, LayerColoursAndSwitches)
{
    EXPECT_EQ(0xFF0064C8u, CollisionRenderer::GetRenderColor(CollisionLayer_Trigger));
    // A layer number given by a cast still gets a colour, this grey, and further down counts as
    // switched off.
    EXPECT_EQ(0xFFB4B4B4u, CollisionRenderer::GetRenderColor((CollisionLayer)40));
    EXPECT_FALSE(CollisionRenderer::RenderLayerEnabled(CollisionLayer_Trigger));
    EXPECT_FALSE(CollisionRenderer::RenderLayerEnabled(CollisionLayer_NontraversableCheck));
    EXPECT_FALSE(CollisionRenderer::RenderLayerEnabled((CollisionLayer)40));
    SetSwitch("RenderTrigger", true);
    EXPECT_TRUE(CollisionRenderer::RenderLayerEnabled(CollisionLayer_Trigger));
}

TEST_F(CollisionRendererTest, BodiesDrawOnlyWhenTheirLayerIsOnInTheCallersColour)
{
    hkpBoxShape*  pBox = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f));
    hkpRigidBody* pBody = MakeBody(pBox, CollisionLayer_Trigger);
    // With the layer off the call must leave no trace: no lines, and the current colour still the
    // white that SetUp chose.
    CollisionRenderer::RenderRigidBody(pBody, 0xFF123456u);
    EXPECT_EQ(0, Lines());
    EXPECT_EQ(0xFFFFFFFFu, Core::GetDebugGraphics()->GetColor());

    SetSwitch("RenderTrigger", true);
    CollisionRenderer::RenderRigidBody(pBody, 0xFF123456u);
    ASSERT_EQ(12, Lines());
    // The body's position is added to the corner: (1 - 1, 2 + 1, 3 + 1) gives (0, 3, 4).
    const DebugGraphicsVertex* v = Core::GetDebugGraphics()->GetCurrentGraphics().m_pVertices;
    EXPECT_EQ(0xFF123456u, v[0].color);
    // Corner 0 of the box is (-1, +1, +1) about the body's position.
    EXPECT_FLOAT_EQ(0.0f, v[0].position[0]);
    EXPECT_FLOAT_EQ(3.0f, v[0].position[1]);
    EXPECT_FLOAT_EQ(4.0f, v[0].position[2]);
    pBody->removeReference();
    pBox->removeReference();
}

TEST_F(CollisionRendererTest, ListsDrawEveryChildAndUnknownShapesAreReported)
{
    // Must exist before the shape is drawn, so that the report about the unknown child is recorded
    // and can be counted.
    AssertCapture   capture;
    hkpBoxShape*    pBox = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f));
    hkpSphereShape* pSphere = new hkpSphereShape(0.5f);
    UnknownShape*   pUnknown = new UnknownShape;
    // The unknown shape stands in the middle, so the sphere's lines prove that drawing goes on
    // after it.
    const hkpShape* children[] = {pBox, pUnknown, pSphere};
    hkpListShape*   pList = new hkpListShape(children, 3);
    hkTransform     identity;
    identity.setIdentity();
    CollisionRenderer::RenderShape(pList, identity);
    // 12 box edges, then the sphere volume: 8 meridians and 8 rings of 30 lines; the unknown child
    // between them is reported and skipped.
    EXPECT_EQ(12 + 16 * 30, Lines());
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Unprocessed shape type", capture.GetReports()[0].message);
    pList->removeReference();
    pBox->removeReference();
    pSphere->removeReference();
    pUnknown->removeReference();
}

TEST_F(CollisionRendererTest, CapsulesAndCylindersStandBetweenTheirVertices)
{
    hkTransform identity;
    identity.setIdentity();
    hkpCylinderShape* pCylinder = new hkpCylinderShape(hkVector4(0, 0, 0), hkVector4(0, 2, 0), 0.5f);
    CollisionRenderer::RenderShape(pCylinder, identity);
    // Two circles of 30 and 20 side lines.
    EXPECT_EQ(80, Lines());
    const DebugGraphicsVertex* v = Core::GetDebugGraphics()->GetCurrentGraphics().m_pVertices;
    // The side lines are drawn last, so the final two vertices are the ends of one of them. With
    // 80 lines these are vertices 158 and 159, and their y values differ by the cylinder's height
    // of 2.
    int last = Core::GetDebugGraphics()->GetCurrentGraphics().m_CurrentVertexIndex - 1;
    EXPECT_NEAR(2.0f, v[last - 1].position[1] - v[last].position[1], 1e-5f);
    pCylinder->removeReference();

    // Set-up swaps the line buffers; after two calls the cylinder's 80 lines no longer count
    // towards the capsule's total.
    Core::GetDebugGraphics()->SetupRenderEvent();
    Core::GetDebugGraphics()->SetupRenderEvent();
    hkpCapsuleShape* pCapsule = new hkpCapsuleShape(hkVector4(0, 0, 0), hkVector4(2, 0, 0), 0.5f);
    CollisionRenderer::RenderShape(pCapsule, identity);
    // Two spheres of 6 by 6 circles and 12 side lines.
    EXPECT_EQ(2 * 12 * 6 + 12, Lines());
    pCapsule->removeReference();
}

// The triangle, the two trees and the translated child, each drawn where it lies: the lines each
// adds and the first point it draws.
TEST_F(CollisionRendererTest, TrianglesTreesAndTranslatedShapesAreDrawn)
{
    AssertCapture capture;
    hkTransform   at;
    at.setIdentity();
    // Moves each shape by 10 along x, so a first point that ignores the transform would fail: the
    // box corner (-1, 1, 1) is expected at (9, 1, 1).
    at.m_translation = hkVector4(10.0f, 0.0f, 0.0f);
    hkpBoxShape*       pBox = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f));
    hkpTriangleShape*  pTriangle = new hkpTriangleShape(hkVector4(0, 0, 0), hkVector4(4, 0, 0), hkVector4(0, 3, 0));
    const hkVector4    corners[4] = {hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0), hkVector4(0, 0, 1)};
    // The two faces share the edge from corner 0 to corner 2. It is drawn once for each face,
    // which makes 6 lines and not 5.
    const hkpSimpleMeshShape::Triangle faces[2] = {{0, 1, 2}, {0, 2, 3}};
    hkpSimpleMeshShape* pMesh = new hkpSimpleMeshShape(corners, 4, faces, 2);
    const hkpShape*     listed[] = {pBox, pTriangle};
    hkpListShape*       pList = new hkpListShape(listed, 2);
    hkpMoppBvTreeShape* pMopp = new hkpMoppBvTreeShape(pList);
    hkpBvTreeShape*     pTree = new hkpBvTreeShape(pMesh);
    // The child's offset is added to the outer transform: the corner's y of 1 becomes 1 + 5 = 6,
    // while its x is still moved to 9.
    hkpConvexTranslateShape* pMoved = new hkpConvexTranslateShape(pBox, hkVector4(0.0f, 5.0f, 0.0f));
    struct Case
    {
        const char*     pKind;
        const hkpShape* pShape;
        int             lines;
        float           first[3];
    };
    const Case kCases[] = {
        {"triangle", pTriangle, 3, {10.0f, 0.0f, 0.0f}},
        {"MOPP tree of a box and a triangle", pMopp, 12 + 3, {9.0f, 1.0f, 1.0f}},
        {"bounding-volume tree of a two-triangle mesh", pTree, 6, {10.0f, 0.0f, 0.0f}},
        {"box translated up 5", pMoved, 12, {9.0f, 6.0f, 1.0f}},
    };
    for (const Case& c : kCases)
    {
        // Empties the count again for each case, so that vertex 0 belongs to the shape being
        // checked.
        Core::GetDebugGraphics()->SetupRenderEvent();
        Core::GetDebugGraphics()->SetupRenderEvent();
        CollisionRenderer::RenderShape(c.pShape, at);
        EXPECT_EQ(c.lines, Lines()) << c.pKind;
        const DebugGraphicsVertex* v = Core::GetDebugGraphics()->GetCurrentGraphics().m_pVertices;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c.first[k], v[0].position[k], 1e-4f) << c.pKind << " axis " << k;
    }
    // None of these kinds, nor the shapes wrapped inside them, may end up in the unknown-shape
    // report.
    EXPECT_EQ(0u, capture.GetCount());
    // Wrappers are released before the shapes they hold; the box and the triangle, used by several
    // of them, go last.
    pMoved->removeReference();
    pTree->removeReference();
    pMopp->removeReference();
    pList->removeReference();
    pMesh->removeReference();
    pTriangle->removeReference();
    pBox->removeReference();
}
