/*
 * Carries one Flash movie through each frame. Tick only records the elapsed time; SetupRenderEvent
 * then delivers input, advances the movie and queues it for drawing, and PerformRenderEvent
 * displays it. The movie pointer is shared by these steps and may turn null between them, so each
 * one tests it again. Releasing is also split: UnInitialize sets a flag, and the next
 * SetupRenderEvent drops the movie.
 */
#include "Engine/UI/SWFPlayer.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/UI/SWFAsset.h"
#include "Engine/UI/SWFInputMap.h"
#include "Engine/UI/UIManager.h"

namespace
{
// Returns 0 when there is no current heap. The player stores the result and opens an allocation
// scope on it before running the movie, so later calls work under the heap that was current at
// Initialize.
char SWFCurrentHeapID()
{
    Heap* pHeap = MemoryManager::Instance()->GetCurrentHeap();
    return pHeap != nullptr ? pHeap->GetHeapID() : 0;
}
} // namespace

SWFPlayer::SWFPlayer()
    : m_RenderDepth(0.0f), m_WaitingToBeUninitialized(0), m_DeltaSeconds(0.0f), m_NeedsTick(0),
      m_HeapID(SWFCurrentHeapID())
{
    SetRenderType(RenderType_AlwaysVisible);
}

SWFPlayer::~SWFPlayer()
{
    // Waits for a display in progress to finish before the movie goes.
    ScopeLock lock(m_Lock);
    m_FlashMovie = nullptr;
}

void SWFPlayer::Initialize(AssetHandle* pAsset, float renderDepth)
{
    VX_ASSERT(pAsset != nullptr, "Attempting to initialize a SWFPlayer with an invalid asset");
    if (pAsset == nullptr)
        return;
    ProtectedAssetPtr<SWFAsset> pSWF = pAsset->GetAsset();
    GFxMovieDef*                pDef = pSWF != nullptr ? pSWF->GetMovieDef() : nullptr;
    {
        // The render thread may still draw the view being replaced.
        ScopeLock lock(m_Lock);
        // An asset without a movie still replaces the old one, leaving the player empty.
        m_FlashMovie = pDef != nullptr ? pDef->CreateInstance(true) : nullptr;
        if (m_FlashMovie != nullptr)
        {
            ShortRect rect;
            Core::GetRenderer()->GetBackBufferRect(&rect);
            // The view covers the whole back buffer: a rect from 0,0 to 1280,720 gives a 1280 by
            // 720 buffer with a view of the same size at its origin.
            m_FlashMovie->SetViewport(GViewport(rect.m_Right - rect.m_Left, rect.m_Bottom - rect.m_Top, 0, 0,
                                                rect.m_Right - rect.m_Left, rect.m_Bottom - rect.m_Top));
        }
    }
    if (pDef == nullptr)
        StatusPrintf(SU_Engine, SI_Warning, "SWFPlayer::Initialize - %s holds no movie\n", pAsset->GetName());
    m_RenderDepth = renderDepth;
    // Cancels a pending UnInitialize; otherwise the next SetupRenderEvent would drop the movie
    // just created.
    m_WaitingToBeUninitialized = 0;
    m_HeapID = SWFCurrentHeapID();
}

// Only marks the movie for release, so a command that calls this from inside the movie's own
// Advance does not destroy it while it runs.
void SWFPlayer::UnInitialize()
{
    m_WaitingToBeUninitialized = 1;
}

void SWFPlayer::Tick(float deltaSeconds)
{
    if (m_FlashMovie == nullptr || m_WaitingToBeUninitialized)
        return;
    m_NeedsTick = 1;
    // A second Tick before the set-up replaces the time and does not add to it: 0.016 followed by
    // 0.017 advances the movie by 0.017.
    m_DeltaSeconds = deltaSeconds;
}

void SWFPlayer::SetupRenderEvent()
{
    if (m_WaitingToBeUninitialized)
    {
        m_WaitingToBeUninitialized = 0;
        // The flag is cleared first, then the movie is released under the lock because the render
        // thread may still be displaying it.
        ScopeLock lock(m_Lock);
        m_FlashMovie = nullptr;
        return;
    }
    AllocationScope scope(m_HeapID);
    // Without a new Tick the movie gets no input and does not advance, but it is still queued
    // below and so stays on screen at its present frame.
    if (m_NeedsTick && m_FlashMovie != nullptr)
    {
        SWFInputMap* pMap = SWFInputMap::Instance();
        for (int i = 0; i < SWFInputMap::GetNumEntries(); ++i)
        {
            const SWFKeyMap* pEntry = pMap->GetKeyMap(i);
            if (pEntry == nullptr || pEntry->m_pEngineKey == nullptr)
                continue;
            if (pEntry->m_pEngineKey->WasKeyPressed(VIDevice_Any, 0))
                m_FlashMovie->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, pEntry->m_ScaleformKey, pEntry->m_AsciiCode, 0));
            else if (pEntry->m_pEngineKey->WasKeyReleased(VIDevice_Any, 0))
                m_FlashMovie->HandleEvent(GFxKeyEvent(GFxEvent::KeyUp, pEntry->m_ScaleformKey, pEntry->m_AsciiCode, 0));
            // A command run by the movie may have released it.
            if (m_FlashMovie == nullptr)
                return;
        }
        UIManager* pUI = Core::GetUIManager();
        if (pUI != nullptr && pUI->IsCursorActive())
        {
            int x = 0, y = 0;
            pUI->GetLastCursorPos(x, y);
            // The accept key stands in for the mouse button. Its held state is sent, not the press
            // alone, so the movie can follow a drag.
            m_FlashMovie->NotifyMouseState((float)x, (float)y, g_KeyMap_UI_Accept.IsKeyDown(VIDevice_Any, 0) ? 1 : 0);
        }
        // Comes after the input so that this step of the movie already reflects it.
        m_FlashMovie->Advance(m_DeltaSeconds, 0);
        m_NeedsTick = 0;
    }
    // Tested again because a command run during Advance may have released the movie.
    if (m_FlashMovie != nullptr)
        Core::GetRenderer()->Insert(Renderer::RenderStage_UI, Renderer::RenderEventDesc(this, nullptr, m_RenderDepth));
}

void SWFPlayer::PerformRenderEvent(AssetHandle*)
{
    // The test has to be made under the lock: the movie can be released after its draw was queued.
    ScopeLock lock(m_Lock);
    if (m_FlashMovie == nullptr)
        return;
    AllocationScope scope(m_HeapID);
    m_FlashMovie->Display();
}

void SWFPlayer::ResetMovie(AssetHandle*)
{
    ScopeLock lock(m_Lock);
    if (m_FlashMovie == nullptr)
        return;
    AllocationScope scope(m_HeapID);
    m_FlashMovie->Restart();
}

// Calls a movie function without arguments and ignores its result. A missing movie is passed over
// silently, a failed call gives a warning.
void SWFPlayer::Invoke(const char* pFuncName)
{
    ScopeLock lock(m_Lock);
    if (m_FlashMovie == nullptr)
        return;
    AllocationScope scope(m_HeapID);
    if (!m_FlashMovie->Invoke(pFuncName, nullptr, nullptr, 0))
        StatusPrintf(SU_Engine, SI_Warning, "SWFPlayer::Invoke - Function %s could not be invoked\n", pFuncName);
}

void SWFPlayer::SetVariable(const char* pVarName, GFxValue& value)
{
    ScopeLock lock(m_Lock);
    if (m_FlashMovie == nullptr)
        return;
    AllocationScope scope(m_HeapID);
    // A normal set, unlike the kit's sticky one, can be lost when the timeline recreates the
    // object that holds the variable.
    if (!m_FlashMovie->SetVariable(pVarName, value, GFxMovieView::SV_Normal))
        StatusPrintf(SU_Engine, SI_Warning, "SWFPlayer::SetVariable - Variable %s could not be set\n", pVarName);
}

// Any nonzero value turns the mouse on. The setting belongs to the current movie view, so a call
// made before Initialize has no effect and a new Initialize needs another call.
void SWFPlayer::EnableMouseSupport(int wantsCursor)
{
    ScopeLock lock(m_Lock);
    if (m_FlashMovie == nullptr)
        return;
    AllocationScope scope(m_HeapID);
    m_FlashMovie->EnableMouseSupport(wantsCursor != 0);
}
