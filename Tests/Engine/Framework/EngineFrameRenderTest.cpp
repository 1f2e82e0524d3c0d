#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Thread.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Framework/DebugMessageWindow.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Render/Renderer.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace
{
void EngineFrameRenderNoDraw(const DebugMessageWindow*) {}
} // namespace

// The entity exported as "MainCamera" is taken through the typed handle lookup: one of another class
// is reported with that lookup's own text and the engine's place.
TEST(EngineFrameRenderTest, AMainCameraOfAnotherClassIsReportedByTheTypedLookup)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    DVDHostSetRoot(QM_DISC_DIR);
    HostGetOptions()->headless = 1;
    Engine engine;
    ASSERT_EQ(1, engine.Initialize("Engine", nullptr, 0));
    SceneManager* pScene = Core::GetSceneManager();
    if (pScene->GetNumViewports() == 0)
        pScene->AddIViewport("EngineFrameRenderTest");

    // The game root's own camera steps aside for the marker, and comes back after.
    EntityHandle* pGameCamera = pScene->GetEntityFromLookup("MainCamera");
    if (pGameCamera != nullptr)
        pScene->RemoveEntityFromLookup(pGameCamera);
    MarkerEntity*    pMarker = new MarkerEntity;
    MarkerEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    strcpy(desc.m_Name, "MainCamera");
    desc.m_AddNameToLookup = 1;
    pMarker->Initialize(&desc);
    EntityHandle* pHandle = SceneAsset::AddEntity(pMarker);
    pScene->AddEntity(pHandle);

    ASSERT_EQ(pHandle, pScene->GetEntityFromLookup("MainCamera"));
    Renderer* pRenderer = Core::GetRenderer();
    pRenderer->FinishFrame();   // the frame Initialize started
    {
        // Outside the engine's tick: the window must not wait for a frame in flight.
        DebugMessageWindow::SetDrawFunction(&EngineFrameRenderNoDraw);
        AssertCapture capture;
        engine.SetupFrameRender();
        DebugMessageWindow::SetDrawFunction(nullptr);
        std::vector<CapturedAssert> reports = capture.GetReports();
        ASSERT_EQ(1u, reports.size());
        EXPECT_EQ(0u, reports[0].message.find(std::string("Expected entity type of ") + CameraBehaviorEntity::Type.Name))
            << reports[0].message;
        EXPECT_NE(std::string::npos, reports[0].message.find("MainCamera")) << reports[0].message;
        EXPECT_NE(std::string::npos, reports[0].message.find("Engine.cpp:")) << reports[0].message;
    }
    pRenderer->StartFrame();
    Core::GetRenderer()->FinishFrame();
    pScene->RemoveEntity(pHandle);
    pMarker->UnInitialize();
    SceneAsset::RemoveEntity(pMarker);
    delete pMarker;
    if (pGameCamera != nullptr)
        pScene->AddEntityToLookup(pGameCamera);
    // Leave a frame in flight, as a tick does, for Uninitialize to end.
    Core::GetRenderer()->InitializeFrame(nullptr);
    Core::GetRenderer()->SetupFrame();
    Core::GetRenderer()->StartFrame();
    engine.Uninitialize();
    EventSystem::Instance()->Flush();
    DVDHostSetRoot(nullptr);
}
