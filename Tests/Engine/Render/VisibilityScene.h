// A field of static boxes with occluding walls and a camera over it, and the brute-force answer of
// what that camera sees: every box tested against the frustum and every valid occluder.
#pragma once

#include "Tests/Engine/Render/RenderTestBoxes.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Math/Volume.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Render/OcclusionPlaneComponent.h"
#include "Engine/Render/RenderableSearch.h"

#include <memory>
#include <vector>

class VisibilityScene
{
public:
    // side x side boxes of half size 10 on a grid 90 apart around the search's centre, and four
    // walls 400 wide and 200 high across the camera's view.
    // The field is larger than the engine heap of a test: it lives in the debug heap.
    explicit VisibilityScene(int side = 100)
    {
        AllocationScope scope("Debug");
        m_Boxes.reserve(side * side);
        const float spacing = 90.0f, origin = 150.0f - spacing * (side - 1) * 0.5f;
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
            {
                float lift = (float)((x * 7 + z * 13) % 5) * 20.0f;
                m_Boxes.emplace_back(new TestBox(Vector(origin + x * spacing, lift, origin + z * spacing),
                                                 Vector(10, 10 + lift * 0.25f, 10)));
            }
        const float wallX[4] = {-300.0f, 150.0f, 600.0f, 150.0f};
        const float wallZ[4] = {-1800.0f, -2200.0f, -1800.0f, -1000.0f};
        for (int i = 0; i < 4; ++i)
        {
            Volume volume;
            volume.SetDimensions(Vector(400.0f, 200.0f, 0.0f));
            Matrix world;
            world.SetIdentity();
            world.SetTranslation(Vector(wallX[i], 100.0f, wallZ[i]));
            m_Occluders.emplace_back(new OcclusionPlaneComponent);
            m_Occluders.back()->Initialize(volume, i == 3, world);
        }
        // At one edge of the field, looking in along +z, level with the walls.
        m_Camera.SetPosition(Vector(150.0f, 100.0f, -4600.0f));
        m_Camera.SetOrientation(Vector(0.0f, -0.05f, 1.0f), Vector(0.0f, 1.0f, 0.0f));
        m_Camera.SetFOV(Math::DegreesToRadians(60.0f));
        m_Camera.SetAspectRatio(4.0f / 3.0f);
        m_Camera.SetFarClipPlane(4000.0f);
    }

    void Register(RenderableSearch* pSearch)
    {
        AllocationScope scope("Debug");
        pSearch->Create((unsigned short)m_Boxes.size(), Vector(150, 150, 150), Vector(5000, 5000, 5000));
        for (auto& pBox : m_Boxes)
            pSearch->AddRenderable(pBox.get());
        for (auto& pOccluder : m_Occluders)
            pSearch->AddOcclusionPlane(pOccluder.get());
    }

    // Every box against the frustum, then against every occluder in view that is valid for it.
    int BruteForce(Camera* pCamera, RenderableSearchResult* pResult)
    {
        const ViewFrustum* pFrustum = pCamera->GetFrustum();
        static const Vector kZero(0.0f, 0.0f, 0.0f, 1.0f);
        std::vector<OcclusionPlaneComponent*> active;
        for (auto& pOccluder : m_Occluders)
            if (BoxInFrustum(&kZero, pOccluder->GetExtents(), pOccluder->GetWorldMatrix(), pFrustum, nullptr) == 1)
            {
                pOccluder->CalculatePlanes(pCamera);
                if (pOccluder->IsValid())
                    active.push_back(pOccluder.get());
            }
        int visible = 0;
        for (auto& pBox : m_Boxes)
        {
            const Vector* pCenter = nullptr;
            const Vector* pHalf = nullptr;
            pBox->GetBoundingBox(&pCenter, &pHalf);
            int fully = 0;
            if (!BoxInFrustum(pCenter, pHalf, pBox->GetWorldMatrix(), pFrustum, &fully))
                continue;
            bool hidden = false;
            for (OcclusionPlaneComponent* pOccluder : active)
                if (pOccluder->OccludesRenderable(pBox.get()))
                {
                    hidden = true;
                    break;
                }
            if (hidden)
                continue;
            ++visible;
            if (pResult != nullptr)
                pResult->ProcessResult(pBox.get(), fully);
        }
        return visible;
    }

    Camera                                                m_Camera;
    std::vector<std::unique_ptr<TestBox>>                 m_Boxes;
    std::vector<std::unique_ptr<OcclusionPlaneComponent>> m_Occluders;
};
