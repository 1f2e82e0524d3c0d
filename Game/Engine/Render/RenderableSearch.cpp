/*
 * Finds the renderables a camera or a sphere can reach and hands each one to a callback.
 * Registration sorts them by render type into the octree or one of two lists, and a hash beside
 * these serves membership tests and enumeration. A camera search first gathers the valid occluders
 * into a filter, then sends the octree's results and the visible dynamic renderables through it;
 * always-visible ones go straight to the caller. A sphere search uses neither occluders nor
 * camera. Create must come before static renderables are added, since the octree is null until
 * then.
 */
#include "Engine/Render/RenderableSearch.h"

#include <math.h>

#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/BasicCollision.h"
#include "Engine/Render/OcclusionPlaneComponent.h"
#include "Engine/Render/Octree.h"
#include "Engine/Render/Renderable.h"

namespace
{
// Largest signed 32-bit integer, passed to the lists as a limit they will not reach in practice.
const int kNoMaximum = 2147483647;
}

// ---- The occlusion filter

RenderableSearch::OcclusionPlaneSearch::OcclusionPlaneSearch() : m_Planes(16, -1, kNoMaximum), m_pChildSearchResult(nullptr)
{
}

// Occluders are gathered anew by each camera search, so the last search's planes must go first.
void RenderableSearch::OcclusionPlaneSearch::Clear()
{
    m_Planes.Clear();
    m_pChildSearchResult = nullptr;
}

// Only renderables are registered in the search's octree. A sphere around the renderable's world box
// that lies wholly outside one of an occluder's side or near planes leaves every corner outside it
// too: that occluder cannot hide the renderable and is not asked.
void RenderableSearch::OcclusionPlaneSearch::ProcessResult(Searchable* pSearchable, int fullyVisible)
{
    Renderable* pRenderable = static_cast<Renderable*>(pSearchable);
    int         numPlanes = m_Planes.GetSize();
    // With no active occluder the box transform below is skipped.
    if (numPlanes > 0)
    {
        const Vector* pCenter = nullptr;
        const Vector* pHalf = nullptr;
        pRenderable->GetBoundingBox(&pCenter, &pHalf);
        const Matrix& m = *pRenderable->GetWorldMatrix();
        Vector        center;
        Math::Transform(&center, *pCenter, m);
        float r2 = 0.0f;
        // Summing absolute products along a row gives the half extent of the world-aligned box. A
        // quarter turn about z takes half extents (2, 1, 3) to (1, 2, 3).
        for (int row = 0; row < 3; ++row)
        {
            float extent = fabsf(m.matrix[row][0] * pHalf->vector.x) + fabsf(m.matrix[row][1] * pHalf->vector.y) +
                           fabsf(m.matrix[row][2] * pHalf->vector.z);
            r2 += extent * extent;
        }
        // Half the world box's diagonal: extents (1, 2, 2) give sqrt(9) = 3.
        float radius = sqrtf(r2);
        for (int i = 0; i < numPlanes; ++i)
        {
            OcclusionPlaneComponent* pOccluder = m_Planes[i];
            int                      mayHide = 1;
            for (int plane = 0; plane < 5 && mayHide; ++plane)
            {
                const Vector& p = pOccluder->GetPlane(plane);
                // With radius 3, a centre at distance -2 still touches the inner side and keeps
                // the occluder in play; at -4 it rules the occluder out.
                mayHide = Math::DotProduct(p, center) + p.GetW() >= -radius;
            }
            // One occluder that hides the renderable is enough: it is dropped without reaching the
            // caller's result.
            if (mayHide && pOccluder->OccludesRenderable(pRenderable))
                return;
        }
    }
    if (m_pChildSearchResult != nullptr)
        m_pChildSearchResult->ProcessResult(pRenderable, fullyVisible);
}

void RenderableSearch::SearchableResult::ProcessResult(Searchable* pSearchable, int fullyVisible)
{
    pResult->ProcessResult(static_cast<Renderable*>(pSearchable), fullyVisible);
}

// ---- The search

RenderableSearch::RenderableSearch() : m_pOctree(nullptr), m_pCamera(nullptr), m_IsFrozen(0)
{
}

// The octree and the camera belong to the search; registered renderables and occluders do not and
// are left alone.
RenderableSearch::~RenderableSearch()
{
    delete m_pOctree;
    delete m_pCamera;
}

void RenderableSearch::Create(unsigned short startRenderableCount, const Vector& center, const Vector& extents)
{
    // A second call keeps the first octree and its contents, whatever bounds it passes.
    if (m_pOctree != nullptr)
        return;
    m_DynamicList.Init(64, -1, kNoMaximum);
    m_AlwaysVisibleList.Init(64, -1, kNoMaximum);
    m_RenderableHash.Init(1024, -1, 1.0f);
    m_OcclusionPlanes.Init(16, -1, kNoMaximum);
    m_pOctree = new Octree;
    m_pOctree->Create(startRenderableCount, center, extents, 64);
    m_pCamera = Core::CreateCamera();
    m_IsFrozen = 0;
}

// The render type must stay the same until removal, because RemoveRenderable picks the container
// by the type it finds then.
void RenderableSearch::AddRenderable(Renderable* pRenderable)
{
    switch (pRenderable->GetRenderType())
    {
    case Renderable::RenderType_Static: m_pOctree->Add(pRenderable); break;
    case Renderable::RenderType_Dynamic: m_DynamicList.AddUnique(pRenderable); break;
    case Renderable::RenderType_AlwaysVisible: m_AlwaysVisibleList.AddUnique(pRenderable); break;
    default: VX_ASSERT(FALSE, "Unrecognized render type %d", (int)pRenderable->GetRenderType()); break;
    }
    // Adding the same renderable twice leaves one hash entry, so enumeration reports it once.
    if (!m_RenderableHash.Exists(pRenderable))
        m_RenderableHash.Add(pRenderable, pRenderable);
}

void RenderableSearch::RemoveRenderable(Renderable* pRenderable)
{
    switch (pRenderable->GetRenderType())
    {
    case Renderable::RenderType_Static: m_pOctree->Remove(pRenderable); break;
    case Renderable::RenderType_Dynamic: m_DynamicList.Remove(m_DynamicList.GetIndex(pRenderable)); break;
    case Renderable::RenderType_AlwaysVisible:
        m_AlwaysVisibleList.Remove(m_AlwaysVisibleList.GetIndex(pRenderable));
        break;
    default: VX_ASSERT(FALSE, "Unrecognized render type %d", (int)pRenderable->GetRenderType()); break;
    }
    m_RenderableHash.Remove(pRenderable, nullptr, nullptr);
}

void RenderableSearch::AddOcclusionPlane(OcclusionPlaneComponent* pPlane)
{
    m_OcclusionPlanes.AddUnique(pPlane);
}

void RenderableSearch::RemoveOcclusionPlane(OcclusionPlaneComponent* pPlane)
{
    int index = m_OcclusionPlanes.GetIndex(pPlane);
    // An occluder that was never added has index -1 and is ignored.
    if (index != -1)
        m_OcclusionPlanes.RemoveSorted(index);
}

void RenderableSearch::Process(const Camera* pCamera, RenderableSearchResult* pResult, int renderOccluders)
{
    ProfilerTimer_Scope timer("RenderableSearch");
    if (m_pOctree == nullptr)
        return;
    // While frozen, the search keeps culling from the last copied camera, even as the caller's
    // camera moves on.
    if (!m_IsFrozen)
        m_pCamera->Copy(pCamera);
    const ViewFrustum* pFrustum = m_pCamera->GetFrustum();

    m_OcclusionPlaneSearch.Clear();
    m_OcclusionPlaneSearch.SetChildSearchResult(pResult);
    static const Vector kZero(0.0f, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < m_OcclusionPlanes.GetSize(); ++i)
    {
        OcclusionPlaneComponent* pPlane = m_OcclusionPlanes[i];
        // The extents are taken around the component's own origin, hence the zero centre. An
        // occluder out of view is neither computed nor drawn.
        if (BoxInFrustum(&kZero, pPlane->GetExtents(), pPlane->GetWorldMatrix(), pFrustum, nullptr) != 1)
            continue;
        // The planes depend on the camera, so they are computed before IsValid is asked and before
        // the filter reads them.
        pPlane->CalculatePlanes(m_pCamera);
        if (pPlane->IsValid())
            m_OcclusionPlaneSearch.AddPlane(pPlane);
        if (renderOccluders)
            pPlane->Render(m_pCamera);
    }
    if (renderOccluders)
        m_pCamera->RenderFrustum();

    // The filter must hold all its occluders by now, since results are tested as they arrive.
    m_pOctree->Process(m_pCamera, &m_OcclusionPlaneSearch, 0);

    for (int i = 0; i < m_DynamicList.GetSize(); ++i)
    {
        int fullyVisible = 0;
        if (RenderableInFrustum(m_DynamicList[i], m_pCamera, &fullyVisible))
            m_OcclusionPlaneSearch.ProcessResult(m_DynamicList[i], fullyVisible);
    }
    // These bypass both the frustum and the occluders.
    for (int i = 0; i < m_AlwaysVisibleList.GetSize(); ++i)
        pResult->ProcessResult(m_AlwaysVisibleList[i], 0);
}

void RenderableSearch::Process(const Vector& position, float radius, RenderableSearchResult* pResult)
{
    ProfilerTimer_Scope timer("RenderableSearch");
    if (m_pOctree == nullptr)
        return;
    SearchableResult forward(pResult);
    m_pOctree->Process(position, radius, &forward);
    for (int i = 0; i < m_DynamicList.GetSize(); ++i)
    {
        Renderable*   pRenderable = m_DynamicList[i];
        const Vector* pCenter = nullptr;
        const Vector* pHalf = nullptr;
        float         r = pRenderable->GetBoundingBox(&pCenter, &pHalf);
        Vector        center;
        Math::Transform(&center, *pCenter, *pRenderable->GetWorldMatrix());
        if (BasicCollision::SphereVsSphere(center, r, position, radius))
            pResult->ProcessResult(pRenderable, 0);
    }
    for (int i = 0; i < m_AlwaysVisibleList.GetSize(); ++i)
        pResult->ProcessResult(m_AlwaysVisibleList[i], 0);
}

int RenderableSearch::Contains(Renderable* pRenderable) const
{
    return m_pOctree != nullptr && m_RenderableHash.Exists(pRenderable) ? 1 : 0;
}

// The hash keeps the position of the enumeration, so one walk must end before another begins.
void RenderableSearch::ResetRenderableEnum()
{
    if (m_pOctree != nullptr)
        m_RenderableHash.EnumReset();
}

int RenderableSearch::EnumNextRenderable(Renderable** ppOut)
{
    if (m_pOctree == nullptr)
        return 0;
    Renderable* pKey = nullptr;
    return m_RenderableHash.EnumNext(&pKey, ppOut) ? 1 : 0;
}
