/*
 * Stores searchables in a tree of boxes and reports those that touch a camera frustum or a sphere.
 * Octree keeps one OctreeObject slot per added item, with its world box; leaves hold lists of slot
 * indices, and an item that crosses cell borders sits in several leaves. Each search takes a new
 * number from NextProcessCount and stamps it on the items it reports, which keeps them from being
 * reported twice. Create must come before Add, and ProcessResult must not change or search the
 * same tree while a search is walking it.
 */
#include "Engine/Render/Octree.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Math/Color.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/BasicCollision.h"
#include "Engine/Render/Searchable.h"
#include "Engine/Render/SearchableSearchResult.h"

#include <string.h>

namespace
{
const int kNoMaximum = 2147483647;
}

// ---- Nodes

void OctreeNode::Create(Octree* pOctree, const Vector& center, const Vector& half, int depth)
{
    m_Center = center;
    m_Half = half;
    // The length of the half extents is the radius of the sphere around the box, 7 for (2,3,6).
    // The sphere search may therefore enter a node whose box it misses, but does not skip one
    // whose box it touches.
    m_Radius = Math::Magnitude(half);
    m_NumSearchables = 0;
    m_pObjects = nullptr;
    m_pOctree = pOctree;
    memset(m_pChildNodes, 0, sizeof(m_pChildNodes));
    m_Depth = depth;
}

int OctreeNode::AddObject(unsigned short index)
{
    const OctreeObject* pObject = m_pOctree->GetOctreeObject(index);
    if (!BasicCollision::OBBOverlapTest(m_Center, m_Half, pObject->center, pObject->half, &Math::IdentityMatrix))
        return 0;

    // A node that has split keeps its count at the limit, so this test fails for it and objects go
    // on to its children; resetting the count would leave objects on an inner node, where the
    // searches do not look. At MAX_DEPTH a leaf goes past the limit instead of splitting, which
    // ends the recursion when many boxes overlap in one spot.
    if (m_NumSearchables < m_pOctree->GetMaxObjectsPerNode() || (IsLeaf() && m_Depth >= Octree::MAX_DEPTH))
    {
        OctreeIndexPointer* pCell = m_pOctree->AllocIndexPointer();
        pCell->index = index;
        pCell->pNext = m_pObjects;
        m_pObjects = pCell;
        ++m_NumSearchables;
        return 1;
    }

    if (IsLeaf())
    {
        // Each child has half the extents: a node centred at 0 with half size 8 gets children of
        // half size 4, centred at -4 or 4 on each axis.
        Vector h = m_Half * 0.5f;
        h.SetW(0.0f);
        const Vector& c = m_Center;
        const float   sx[8] = {-1, 1, -1, 1, -1, 1, -1, 1};
        const float   sy[8] = {1, 1, 1, 1, -1, -1, -1, -1};
        const float   sz[8] = {1, 1, -1, -1, 1, 1, -1, -1};
        for (int i = 0; i < 8; ++i)
        {
            m_pChildNodes[i] = m_pOctree->AllocateNode();
            Vector childCenter(c.GetX() + sx[i] * h.GetX(), c.GetY() + sy[i] * h.GetY(), c.GetZ() + sz[i] * h.GetZ());
            m_pChildNodes[i]->Create(m_pOctree, childCenter, h, m_Depth + 1);
        }
        // The objects already here move down first. Every child is asked, because a box on a
        // border belongs in each child it overlaps. pNext is read before the cell goes back to the
        // pool.
        OctreeIndexPointer* pCell = m_pObjects;
        while (pCell != nullptr)
        {
            int taken = 0;
            for (OctreeNode* pChild : m_pChildNodes)
                taken |= pChild->AddObject(pCell->index);
            VX_ASSERT(taken, "Child Octree nodes could not add this item");
            OctreeIndexPointer* pNext = pCell->pNext;
            m_pOctree->FreeIndexPointer(pCell);
            pCell = pNext;
        }
        m_pObjects = nullptr;
    }

    int taken = 0;
    for (OctreeNode* pChild : m_pChildNodes)
        taken |= pChild->AddObject(index);
    VX_ASSERT(taken, "Child Octree nodes could not add this item");
    return 1;
}

// Descends into every child without a box test, since several leaves may hold the index. Emptied
// leaves are not merged back into their parent.
void OctreeNode::RemoveObject(unsigned short index)
{
    if (!IsLeaf())
    {
        for (OctreeNode* pChild : m_pChildNodes)
            pChild->RemoveObject(index);
        return;
    }
    for (OctreeIndexPointer** ppLink = &m_pObjects; *ppLink != nullptr; ppLink = &(*ppLink)->pNext)
        if ((*ppLink)->index == index)
        {
            OctreeIndexPointer* pCell = *ppLink;
            *ppLink = pCell->pNext;
            --m_NumSearchables;
            m_pOctree->FreeIndexPointer(pCell);
            return;
        }
}

// Gives back list cells only; the nodes stay in the tree's node pool, which the Octree destructor
// shuts down afterwards.
void OctreeNode::Destroy()
{
    if (!IsLeaf())
    {
        for (OctreeNode* pChild : m_pChildNodes)
            pChild->Destroy();
        return;
    }
    while (m_pObjects != nullptr)
    {
        OctreeIndexPointer* pNext = m_pObjects->pNext;
        m_pOctree->FreeIndexPointer(m_pObjects);
        m_pObjects = pNext;
    }
}

// ---- The tree

Octree::Octree()
    : m_pParentNode(nullptr), m_pOctreeObjects(nullptr), m_MaxObjectsPerNode(0), m_MaxObjectCount(0),
      m_ProcessCount(0), m_FullyVisible(0), m_PartiallyVisible(0)
{
}

Octree::~Octree()
{
    if (m_pParentNode != nullptr)
    {
        // This returns cells to m_ObjectIndices, so it must run before that pool is shut down.
        m_pParentNode->Destroy();
        m_ObjectIndices.UnInit();
        m_OctreeNodes.UnInit();
    }
    delete[] m_pOctreeObjects;
}

// Zero arguments fall back to GROW_OBJECTS slots and one object per node. Clearing the array marks
// every slot as free (null pSearchable) and unstamped (processId 0).
void Octree::Create(unsigned short numSearchables, const Vector& center, const Vector& half,
                    unsigned short maxSearchablesPerNode)
{
    if (numSearchables == 0)
        numSearchables = GROW_OBJECTS;
    if (maxSearchablesPerNode == 0)
        maxSearchablesPerNode = 1;
    m_MaxObjectCount = numSearchables;
    m_MaxObjectsPerNode = maxSearchablesPerNode;
    m_ObjectIndices.Init(m_MaxObjectsPerNode, m_MaxObjectsPerNode, kNoMaximum);
    m_OctreeNodes.Init(m_MaxObjectCount, 64, kNoMaximum);
    m_pParentNode = m_OctreeNodes.Alloc();
    m_pOctreeObjects = new OctreeObject[m_MaxObjectCount];
    memset(m_pOctreeObjects, 0, sizeof(OctreeObject) * m_MaxObjectCount);
    m_pParentNode->Create(this, center, half, 0);
    m_ProcessCount = 0;
}

unsigned short Octree::FindOctreeObject(const Searchable* pSearchable) const
{
    for (unsigned int i = 0; i < m_MaxObjectCount; ++i)
        if (m_pOctreeObjects[i].pSearchable == pSearchable)
            return (unsigned short)i;
    return INVALID_INDEX;
}

// The array grows by 64 slots when full, up to the last index a slot can have.
unsigned short Octree::GetFreeOctreeObject()
{
    for (unsigned int i = 0; i < m_MaxObjectCount; ++i)
        if (m_pOctreeObjects[i].pSearchable == nullptr)
            return (unsigned short)i;
    if (m_MaxObjectCount >= MAX_OBJECT_COUNT)
        return INVALID_INDEX;
    // With 64 slots all in use the array grows to 128 and slot 64, the first new one, is returned.
    // The array moves, so an OctreeObject pointer taken earlier goes stale; the nodes hold
    // indices, which stay good.
    unsigned int  newCount = Math::Min((unsigned int)m_MaxObjectCount + GROW_OBJECTS, (unsigned int)MAX_OBJECT_COUNT);
    OctreeObject* pObjects = new OctreeObject[newCount];
    memcpy(pObjects, m_pOctreeObjects, sizeof(OctreeObject) * m_MaxObjectCount);
    memset(pObjects + m_MaxObjectCount, 0, sizeof(OctreeObject) * (newCount - m_MaxObjectCount));
    delete[] m_pOctreeObjects;
    m_pOctreeObjects = pObjects;
    unsigned short slot = m_MaxObjectCount;
    m_MaxObjectCount = (unsigned short)newCount;
    return slot;
}

OctreeNode* Octree::AllocateNode()
{
    return m_OctreeNodes.Alloc();
}

OctreeIndexPointer* Octree::AllocIndexPointer()
{
    return m_ObjectIndices.Alloc();
}

void Octree::FreeIndexPointer(OctreeIndexPointer* pPointer)
{
    m_ObjectIndices.Free(pPointer);
}

// The world box is taken once, here; a searchable that moves must be removed and added again to be
// found at its new place. One added twice takes two slots, and Remove frees only the first.
void Octree::Add(Searchable* pSearchable)
{
    if (m_pParentNode == nullptr)
        return;
    unsigned short slot = GetFreeOctreeObject();
    if (slot == INVALID_INDEX)
    {
        VX_ASSERT(FALSE, "Octree is full: %d objects", (int)m_MaxObjectCount);
        return;
    }
    OctreeObject* pObject = &m_pOctreeObjects[slot];
    pObject->pSearchable = pSearchable;
    const Vector* pCenter = nullptr;
    const Vector* pHalf = nullptr;
    pObject->radius = pSearchable->GetBoundingBox(&pCenter, &pHalf);
    BasicCollision::TransformAndAlignBoundingBox(&pObject->center, &pObject->half, pCenter, pHalf,
                                                 pSearchable->GetWorldMatrix());
    pObject->center.SetW(1.0f);
    pObject->half.SetW(0.0f);
    if (!m_pParentNode->AddObject(slot))
        VX_ASSERT(FALSE, "Item could not be added to Octree");
}

void Octree::Remove(Searchable* pSearchable)
{
    unsigned short slot = pSearchable != nullptr ? FindOctreeObject(pSearchable) : INVALID_INDEX;
    if (slot == INVALID_INDEX)
    {
        VX_ASSERT(FALSE, "Octree: trying to remove an object which doesn't exist");
        return;
    }
    // A null pSearchable opens the slot for reuse, so the index must leave the tree too, or leaves
    // would lead to whatever object takes the slot next. Before Create there are no slots, so the
    // lookup above fails and the null root is not reached.
    m_pOctreeObjects[slot].pSearchable = nullptr;
    m_pParentNode->RemoveObject(slot);
}

// A wrap clears every stamp, so objects stamped long ago are not taken for reported in this search.
void Octree::NextProcessCount()
{
    ++m_ProcessCount;
    if (m_ProcessCount == 0)
    {
        for (unsigned int i = 0; i < m_MaxObjectCount; ++i)
            m_pOctreeObjects[i].processId = 0;
        // 0 stays the mark of a slot not yet reported, so numbering restarts at 1.
        m_ProcessCount = 1;
    }
}

void Octree::Process(Camera* pCamera, SearchableSearchResult* pResult, int renderOctree)
{
    ProfilerTimer_Scope timer("Octree");
    if (m_pParentNode == nullptr)
        return;
    NextProcessCount();
    m_FullyVisible = m_PartiallyVisible = 0;
    const ViewFrustum* pFrustum = pCamera->GetFrustum();
    int                fullyVisible = 0;
    if (!AxisAlignedBoxInFrustum(&m_pParentNode->m_Center, &m_pParentNode->m_Half, pFrustum, &fullyVisible))
        return;
    RecursiveProcess(pFrustum, pResult, m_pParentNode, fullyVisible, renderOctree);
}

void Octree::RecursiveProcess(const ViewFrustum* pFrustum, SearchableSearchResult* pResult, OctreeNode* pNode,
                              int fullyVisible, int renderOctree)
{
    if (renderOctree)
    {
        DebugGraphics* pGraphics = Core::GetDebugGraphics();
        if (pGraphics != nullptr)
        {
            pGraphics->SetColor(Color::MakeARGB(255, 255, 0, 0));
            pGraphics->RenderBox(&pNode->m_Center, &pNode->m_Half, &Math::IdentityMatrix);
        }
    }
    if (!pNode->IsLeaf())
    {
        for (OctreeNode* pChild : pNode->m_pChildNodes)
        {
            int childFully = 1;
            // A parent wholly in the frustum spares its entire subtree the frustum tests.
            if (fullyVisible || AxisAlignedBoxInFrustum(&pChild->m_Center, &pChild->m_Half, pFrustum, &childFully))
                RecursiveProcess(pFrustum, pResult, pChild, fullyVisible ? 1 : childFully, renderOctree);
        }
        return;
    }
    for (OctreeIndexPointer* pCell = pNode->m_pObjects; pCell != nullptr; pCell = pCell->pNext)
    {
        OctreeObject* pObject = &m_pOctreeObjects[pCell->index];
        if (pObject->processId == m_ProcessCount)
            continue;
        // In a fully visible leaf the object takes the leaf's verdict without a test of its own.
        if (fullyVisible)
        {
            pObject->processId = m_ProcessCount;
            ++m_FullyVisible;
            pResult->ProcessResult(pObject->pSearchable, 1);
            continue;
        }
        int objectFully = 0;
        // A rejected object is not stamped, so another partly visible leaf that holds it tests it
        // again.
        if (!AxisAlignedBoxInFrustum(&pObject->center, &pObject->half, pFrustum, &objectFully))
            continue;
        pObject->processId = m_ProcessCount;
        if (objectFully)
            ++m_FullyVisible;
        else
            ++m_PartiallyVisible;
        pResult->ProcessResult(pObject->pSearchable, objectFully);
    }
}

// Draws its number from the same counter as the camera search, but leaves m_FullyVisible and
// m_PartiallyVisible as the last camera search set them.
void Octree::Process(const Vector& position, float radius, SearchableSearchResult* pResult)
{
    ProfilerTimer_Scope timer("Octree");
    if (m_pParentNode == nullptr)
        return;
    NextProcessCount();
    if (BasicCollision::SphereVsSphere(m_pParentNode->m_Center, m_pParentNode->m_Radius, position, radius))
        RecursiveProcess(position, radius, pResult, m_pParentNode);
}

void Octree::RecursiveProcess(const Vector& position, float radius, SearchableSearchResult* pResult, OctreeNode* pNode)
{
    if (!pNode->IsLeaf())
    {
        for (OctreeNode* pChild : pNode->m_pChildNodes)
            if (BasicCollision::SphereVsSphere(pChild->m_Center, pChild->m_Radius, position, radius))
                RecursiveProcess(position, radius, pResult, pChild);
        return;
    }
    for (OctreeIndexPointer* pCell = pNode->m_pObjects; pCell != nullptr; pCell = pCell->pNext)
    {
        OctreeObject* pObject = &m_pOctreeObjects[pCell->index];
        if (pObject->processId == m_ProcessCount ||
            !BasicCollision::SphereVsSphere(pObject->center, pObject->radius, position, radius))
            continue;
        pObject->processId = m_ProcessCount;
        // Full visibility is not worked out for a sphere, so the flag is 0 for each object.
        pResult->ProcessResult(pObject->pSearchable, 0);
    }
}
