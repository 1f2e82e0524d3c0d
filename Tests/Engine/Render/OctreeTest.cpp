// The octree of static renderables: splitting, stamps, growth and its two queries.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Render/RenderTestBoxes.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Render/Octree.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// Each test gets a fresh tree centred on the origin and reaching 100 along every axis. The tree
// refers to boxes by address and the fixture owns them.
class OctreeTest : public testing::Test
{
protected:
    void SetUp() override { m_Tree.Create(128, Vector(0, 0, 0), Vector(100, 100, 100), 64); }

    TestBox* AddBox(const Vector& position, const Vector& half = Vector(1, 1, 1))
    {
        // Boxes are allocated one by one because the tree keeps their addresses; stored by value,
        // they would move when the vector grows.
        m_Boxes.emplace_back(new TestBox(position, half));
        m_Tree.Add(m_Boxes.back().get());
        return m_Boxes.back().get();
    }

    // Looking down +z from far behind the tree, seeing all of it.
    static void SeeEverything(Camera* pCamera)
    {
        pCamera->SetPosition(Vector(0, 0, -1000));
        pCamera->SetFarClipPlane(5000.0f);
    }

    Octree                                m_Tree;
    std::vector<std::unique_ptr<TestBox>> m_Boxes;
};
} // namespace

TEST_F(OctreeTest, TheSixtyFifthObjectSplitsALeafAndAStraddlerIsReportedOnce)
{
    // The box spans -5 to 5 on all axes, so it touches all eight octants and each child must list
    // it after the split.
    TestBox* pStraddler = AddBox(Vector(0, 0, 0), Vector(5, 5, 5));
    // The 63 boxes run from x = -86.25 to 68.75. The two nearest the middle sit at -1.25 and 1.25
    // with half size 1, so none crosses x = 0 and each belongs to one child only.
    for (int i = 1; i < 64; ++i)
        AddBox(Vector(-88.75f + i * 2.5f, 50.0f, 50.0f));
    EXPECT_TRUE(m_Tree.GetRoot()->IsLeaf());
    EXPECT_EQ(64u, m_Tree.GetRoot()->m_NumSearchables);

    // This is object 65: the root was still a leaf with 64, and one more makes it split and hand
    // its whole list to the children.
    AddBox(Vector(50, -50, -50));
    const OctreeNode* pRoot = m_Tree.GetRoot();
    ASSERT_FALSE(pRoot->IsLeaf());
    EXPECT_EQ(nullptr, pRoot->m_pObjects);
    int listed = 0, holdsStraddler = 0;
    for (OctreeNode* pChild : pRoot->m_pChildNodes)
    {
        int straddlerHere = 0;
        for (OctreeIndexPointer* p = pChild->m_pObjects; p != nullptr; p = p->pNext, ++listed)
            straddlerHere |= m_Tree.GetOctreeObject(p->index)->pSearchable == pStraddler;
        holdsStraddler += straddlerHere;
    }
    EXPECT_EQ(8, holdsStraddler);
    // The other 64 boxes are listed once and the straddler eight times: 64 + 8 = 72 = 65 + 7.
    EXPECT_EQ(65 + 7, listed);

    Camera camera;
    SeeEverything(&camera);
    CountingResult result;
    // Eight leaves list the straddler, yet one pass may report it only once, so the total is 65
    // and not 72.
    m_Tree.Process(&camera, &result, 0);
    EXPECT_EQ(65, result.m_Total);
    EXPECT_EQ(1, result.Count(pStraddler));
}

TEST_F(OctreeTest, ARemovalLeavesTheTreeSplitAndLaterAddsGoToTheChildren)
{
    for (int i = 0; i < 65; ++i)
        AddBox(Vector(-90.0f + i * 2.5f, 50.0f, 50.0f));
    ASSERT_FALSE(m_Tree.GetRoot()->IsLeaf());
    // The tree is down to 64 objects, which a leaf could hold, but removal does not merge the
    // children again.
    m_Tree.Remove(m_Boxes[0].get());
    EXPECT_FALSE(m_Tree.GetRoot()->IsLeaf());
    TestBox* pLate = AddBox(Vector(-50, -50, -50));
    EXPECT_FALSE(m_Tree.GetRoot()->IsLeaf());
    EXPECT_EQ(nullptr, m_Tree.GetRoot()->m_pObjects);
    // Child 6 covers negative x, y and z. The row lies at y = z = 50, so the late box is the only
    // one there.
    EXPECT_EQ(1u, m_Tree.GetRoot()->m_pChildNodes[6]->m_NumSearchables);

    Camera camera;
    SeeEverything(&camera);
    CountingResult result;
    m_Tree.Process(&camera, &result, 0);
    // 65 boxes, less the removed one, plus the late one. The row's box at x = 0 touches two
    // children and still counts once.
    EXPECT_EQ(65, result.m_Total);
    EXPECT_EQ(0, result.Count(m_Boxes[0].get()));
    EXPECT_EQ(1, result.Count(pLate));
}

TEST_F(OctreeTest, AFullObjectArrayGrowsBySixtyFourSlots)
{
    Octree tree;
    tree.Create(4, Vector(0, 0, 0), Vector(100, 100, 100), 64);
    std::vector<std::unique_ptr<TestBox>> boxes;
    for (int i = 0; i < 5; ++i)
    {
        boxes.emplace_back(new TestBox(Vector((float)i, 0, 0), Vector(1, 1, 1)));
        tree.Add(boxes.back().get());
    }
    // The fifth box finds all 4 slots taken, so the array grows to 4 + 64 = 68, and the box gets
    // the next index, 4.
    EXPECT_EQ(68, tree.GetMaxObjectCount());
    EXPECT_EQ(4, tree.FindOctreeObject(boxes[4].get()));
}

TEST_F(OctreeTest, ManyObjectsInOneSpotStopSplittingAtTheDepthLimit)
{
    // Identical boxes can't be separated by splitting: every child that one of them touches
    // receives all 300, so only the depth limit ends the splitting.
    for (int i = 0; i < 300; ++i)
        AddBox(Vector(10, 10, 10), Vector(0.5f, 0.5f, 0.5f));
    const OctreeNode* pNode = m_Tree.GetRoot();
    int               depth = 0;
    while (!pNode->IsLeaf())
    {
        // Follows the last child that isn't empty. Where a split plane cuts the boxes several
        // children hold all 300, so any of them would do.
        const OctreeNode* pNext = nullptr;
        for (OctreeNode* pChild : pNode->m_pChildNodes)
            if (pChild->m_NumSearchables > 0)
                pNext = pChild;
        ASSERT_NE(nullptr, pNext);
        pNode = pNext;
        ++depth;
    }
    EXPECT_EQ((int)Octree::MAX_DEPTH, depth);
    EXPECT_EQ(300u, pNode->m_NumSearchables);

    Camera camera;
    SeeEverything(&camera);
    CountingResult result;
    m_Tree.Process(&camera, &result, 0);
    EXPECT_EQ(300, result.m_Total);
}

TEST_F(OctreeTest, TheStampWrapStillReportsObjectsNeverReportedBefore)
{
    TestBox* pSeen = AddBox(Vector(0, 0, 0));
    // From z = -50 looking down +z this box is behind the camera, so it goes unreported through
    // the whole loop and never gets a fresh stamp.
    TestBox* pHidden = AddBox(Vector(0, 0, -90));
    Camera   camera;
    camera.SetPosition(Vector(0, 0, -50));
    for (int i = 0; i < 65535; ++i)
    {
        CountingResult result;
        m_Tree.Process(&camera, &result, 0);
    }
    EXPECT_EQ(65535, m_Tree.GetProcessCount());
    camera.SetPosition(Vector(0, 0, -200));
    CountingResult result;
    // The pass count stands at 65535, the largest 16-bit value, so this pass wraps it. If the new
    // count matched the stamp pHidden has kept since it was added, the box would pass for already
    // reported and be skipped.
    m_Tree.Process(&camera, &result, 0);
    EXPECT_EQ(1, result.Count(pSeen));
    EXPECT_EQ(1, result.Count(pHidden));
}

TEST_F(OctreeTest, ASphereQueryReportsTouchingObjectsAsPartlyVisible)
{
    // The near face is at x = 10 - 1 = 9, exactly on the sphere of radius 9: touching is enough to
    // be reported, but not as fully visible.
    TestBox* pNear = AddBox(Vector(10, 0, 0));
    TestBox* pFar = AddBox(Vector(80, 0, 0));
    CountingResult result;
    m_Tree.Process(Vector(0, 0, 0), 9.0f, &result);
    EXPECT_EQ(1, result.Count(pNear));
    EXPECT_EQ(0, result.m_Fully[pNear]);
    EXPECT_EQ(0, result.Count(pFar));
}

TEST_F(OctreeTest, OutsideObjectsAndUnknownRemovalsAreReported)
{
    DebugTesting::AssertCapture capture;
    TestBox outside(Vector(1000, 0, 0), Vector(1, 1, 1));
    m_Tree.Add(&outside);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Item could not be added to Octree", capture.GetReports()[0].message);
    TestBox stranger;
    m_Tree.Remove(&stranger);
    // The capture keeps adding up, so the second report is at index 1.
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("Octree: trying to remove an object which doesn't exist", capture.GetReports()[1].message);
    m_Tree.Remove(&outside);
}
