// Named pages of coloured text lines shown one at a time over the game image, flipped and scrolled
// from debug keys or the remote; an entity that ticks even while the scene is paused.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Render/Renderable.h"
#include "Engine/UI/TextIcon.h"

class DebugOverlayPage
{
public:
    explicit DebugOverlayPage(const char* pPageTitle);
    ~DebugOverlayPage();

    // Lays the title and the lines out in the font's material; null leaves the page without text.
    void AllocateText(AssetHandle* pMaterial);
    // Drops the title and the lines: they hold the database's handles, which go with the engine.
    void ReleaseText();
    int  HasText() const { return m_HasText; }
    void Scroll(float amount);
    void WriteToPage(const char* pTextLine, unsigned int textColor);
    void ResetPage();
    void SetupRenderEvent(int currentPageNum, int totalNumPages);

    const char* GetName() const { return m_PageName; }
    int         GetNumLines() const { return m_NumLines; }
    int         GetCurrentLine() const { return m_CurrentLine; }
    float       GetScrollValue() const { return m_ScrollValue; }
    TextIcon&   GetTitle() { return *m_pPageTitle; }
    TextIcon&   GetLine(int i) { return m_pTextLines[i]; }
    // How many line icons the last set-up drew.
    int         GetNumLinesShown() const { return m_NumLinesShown; }

private:
    DebugOverlayPage(const DebugOverlayPage&) = delete;
    DebugOverlayPage& operator=(const DebugOverlayPage&) = delete;

    int       m_PageResetPending;
    int       m_NumLines;
    int       m_CurrentLine;
    float     m_ScrollValue;   // <= 0, in lines
    char      m_PageName[128];
    TextIcon* m_pPageTitle;    // owned; a fresh one after ReleaseText, bound to no font
    TextIcon* m_pTextLines;
    int       m_LinesWrittenLastFrame;
    int       m_HasText;       // 0 when no font was found: nothing is laid out or drawn
    int       m_NumLinesShown;
};

class DebugOverlay : public Entity
{
public:
    class DebugOverlayRenderable : public Renderable
    {
    public:
        DebugOverlayRenderable() : m_pDebugOverlay(nullptr) { SetRenderType(RenderType_AlwaysVisible); }
        ~DebugOverlayRenderable() override {}
        void SetupRenderEvent() override;

        DebugOverlay* m_pDebugOverlay;
    };

    static DebugOverlay* Instance();
    // The engine uses the one instance; tests make overlays of their own.
    DebugOverlay();
    ~DebugOverlay() override;

    // The pages outlive an engine: a start lays them out in its database's font (in the first tick
    // that finds it loaded), and the shutdown takes that font away and leaves the overlay's channel.
    int  Initialize();
    void UnInitialize() override;
    void AddPage(const char* pPageName);
    void SetPage(const char* pPageName);
    void PrintLine(const char* pText, unsigned int textColor);
    // Whether PrintLine would write to the page set last; callers skip formatting lines it would drop.
    int  IsCurrentPageShown();
    int  IsPageDisplayed(const char* pPageName);

    void Tick(float deltaSeconds) override;
    void GetInputs(float deltaSeconds);
    void SetupRenderEvent();
    void GetRenderables(ContainerList<Renderable*>* pList) override { pList->Add(&m_Renderable); }

    // No type record: it is made by code only.
    unsigned int GetEntityType() override { return 0; }
    int          IsTypeOf(unsigned int) override { return 0; }

    int               GetNumPages() const { return m_pOverlayPages.GetSize(); }
    DebugOverlayPage* GetPage(int index) { return m_pOverlayPages[index]; }
    int               GetActivePage() const { return m_ActivePage; }
    int               GetNextActivePage() const { return m_NextActivePage; }
    DebugOverlayRenderable* GetRenderable() { return &m_Renderable; }

    // The page steps of the input, as the keys or the remote ask for them.
    void ShowNextPage(int step);
    void ScrollActivePage(float amount);

private:
    void LayOutPagesOnceTheFontIsIn();

    ContainerList<DebugOverlayPage*> m_pOverlayPages;
    int                              m_CurrentPage;
    int                              m_ActivePage;
    int                              m_NextActivePage;
    int                              m_LayOutPages;       // pages a start found wait for its font
    AssetHandle*                     m_pLayOutMaterial;   // that font, once looked up; this engine's
    DebugOverlayRenderable           m_Renderable;
};
