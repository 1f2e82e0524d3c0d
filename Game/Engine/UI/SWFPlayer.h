// The renderable that plays one Flash movie: input and advance during the render set-up on the main
// thread, display in the UI stage on the render thread, both sides serialised by the player's lock.
#pragma once

#include "Engine/Core/Lock.h"
#include "Engine/Render/Renderable.h"
#include "Host/GFx/GFxPlayer.h"

class AssetHandle;

class SWFPlayer : public Renderable
{
public:
    SWFPlayer();
    ~SWFPlayer() override;

    void SetupRenderEvent() override;
    void PerformRenderEvent(AssetHandle* pMaterial) override;

    void          Initialize(AssetHandle* pAsset, float renderDepth);
    void          UnInitialize();
    void          Tick(float deltaSeconds);
    GFxMovieView* GetGFxMovieView() const { return m_FlashMovie; }
    void          ResetMovie(AssetHandle* pAsset);
    void          Invoke(const char* pFuncName);
    void          SetVariable(const char* pVarName, GFxValue& value);
    void          EnableMouseSupport(int wantsCursor);
    float         GetRenderDepth() const { return m_RenderDepth; }
    int           IsWaitingToBeUninitialized() const { return m_WaitingToBeUninitialized; }

private:
    Lock               m_Lock;
    float              m_RenderDepth;
    GPtr<GFxMovieView> m_FlashMovie;
    int                m_WaitingToBeUninitialized;
    float              m_DeltaSeconds;
    int                m_NeedsTick;
    char               m_HeapID;
};
