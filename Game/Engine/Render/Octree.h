// The static renderables of the scene as world boxes in an octree of fixed bounds. Objects are
// 16-bit slots of an object array; nodes list slots in pooled cells. An object overlapping several
// children is listed in each, and a per-search stamp reports it once.
#pragma once

#include "Engine/Containers/ContainerPool.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/SearchHierarchy.h"

#include <stdint.h>

class Octree;
class Searchable;
struct ViewFrustum;

struct OctreeObject
{
    Vector      center;        // world box
    Vector      half;
    float       radius;        // from the object's GetBoundingBox, for sphere queries
    Searchable* pSearchable;   // null: a free slot
    uint16_t    processId;     // stamp of the last search that reported it
};

struct OctreeIndexPointer
{
    uint16_t            index;
    OctreeIndexPointer* pNext;
};

class OctreeNode
{
public:
    void Create(Octree* pOctree, const Vector& center, const Vector& half, int depth);
    int  AddObject(unsigned short index);
    void RemoveObject(unsigned short index);
    void Destroy();

    int IsLeaf() const { return m_pChildNodes[0] == nullptr; }

    Vector              m_Center;
    Vector              m_Half;
    float               m_Radius;
    uint32_t            m_NumSearchables;   // objects ever placed here; kept at capacity after a split
    OctreeIndexPointer* m_pObjects;         // null after a split
    Octree*             m_pOctree;
    OctreeNode*         m_pChildNodes[8];
    int                 m_Depth;            // the root is 0
};

class Octree : public SearchHierarchy
{
public:
    // Regions crowded past any node's capacity stop splitting here: the deepest nodes keep every
    // object they are given.
    enum
    {
        MAX_DEPTH = 8,
        GROW_OBJECTS = 64,
        MAX_OBJECT_COUNT = 0xFFFF,   // slots 0..0xFFFE; 0xFFFF means "not found"
        INVALID_INDEX = 0xFFFF
    };

    Octree();
    ~Octree() override;

    void Create(unsigned short numSearchables, const Vector& center, const Vector& half,
                unsigned short maxSearchablesPerNode);
    void Add(Searchable* pSearchable);
    void Remove(Searchable* pSearchable);

    void Process(Camera* pCamera, SearchableSearchResult* pResult, int renderOctree) override;
    void Process(const Vector& position, float radius, SearchableSearchResult* pResult) override;

    unsigned short      GetMaxObjectsPerNode() const { return m_MaxObjectsPerNode; }
    unsigned short      GetMaxObjectCount() const { return m_MaxObjectCount; }
    OctreeObject*       GetOctreeObject(unsigned short index) { return &m_pOctreeObjects[index]; }
    unsigned short      FindOctreeObject(const Searchable* pSearchable) const;
    unsigned short      GetFreeOctreeObject();
    OctreeNode*         AllocateNode();
    OctreeIndexPointer* AllocIndexPointer();
    void                FreeIndexPointer(OctreeIndexPointer* pPointer);
    const OctreeNode*   GetRoot() const { return m_pParentNode; }
    unsigned short      GetProcessCount() const { return m_ProcessCount; }
    unsigned short      GetFullyVisible() const { return m_FullyVisible; }
    unsigned short      GetPartiallyVisible() const { return m_PartiallyVisible; }

private:
    void NextProcessCount();
    void RecursiveProcess(const ViewFrustum* pFrustum, SearchableSearchResult* pResult, OctreeNode* pNode,
                          int fullyVisible, int renderOctree);
    void RecursiveProcess(const Vector& position, float radius, SearchableSearchResult* pResult, OctreeNode* pNode);

    ContainerPool<OctreeIndexPointer> m_ObjectIndices;
    ContainerPool<OctreeNode>         m_OctreeNodes;
    OctreeNode*                       m_pParentNode;
    OctreeObject*                     m_pOctreeObjects;
    unsigned short                    m_MaxObjectsPerNode;
    unsigned short                    m_MaxObjectCount;
    unsigned short                    m_ProcessCount;
    unsigned short                    m_FullyVisible;
    unsigned short                    m_PartiallyVisible;
};
