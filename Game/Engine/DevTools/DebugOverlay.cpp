/*
 * Collects text lines for one active page during a frame and draws them, with a numbered title,
 * when the renderable is set up. PrintLine writes only if the page chosen by SetPage is also the
 * active one, so text for other pages is dropped rather than stored. The set-up then switches to
 * the page the input asked for and marks it for a restart at the top. Pages outlive the engine's
 * start and shutdown, but their text icons do not: these are released and laid out again once the
 * font has loaded.
 */
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/UI/FontAsset.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/Renderer.h"

#include <stdio.h>
#include <string.h>

namespace
{
RegistryBool g_ShowDebugPages("Debug", "ShowDebugPages", false);

// Layout numbers: text starts at x = 100 + 10 = 110 and y = 10 + 8 = 18, and the title is drawn at
// scale 1 + 0.15 = 1.15.
const float DEBUG_FONT_SCALE = 1.0f;
const float DEBUG_BACKGROUND_POSX = 100.0f;
const float DEBUG_BACKGROUND_POSY = 10.0f;
const int   DEBUG_FONT_RENDERORDER = -100;
const float DEBUG_FONT_TITLE_SCALE = 0.15f + DEBUG_FONT_SCALE;
const float DEBUG_FONT_POSX = 10.0f + DEBUG_BACKGROUND_POSX;
const float DEBUG_FONT_POSY = 8.0f + DEBUG_BACKGROUND_POSY;
const int   MAX_SELECTABLE_PAGES = 64;

// The cast drops the fraction towards zero, so a page moves by whole lines: -0.9 still gives 0 and
// -1.9 gives -1.
int ScrollLines(float scrollValue)
{
    return (int)scrollValue;
}

// Without a renderer the height is 0, from which AllocateText works out -1 lines and settles on
// none.
float BackBufferHeight()
{
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (pRenderer == nullptr)
        return 0.0f;
    ShortRect rect;
    pRenderer->GetBackBufferRect(&rect);
    return (float)(rect.m_Bottom - rect.m_Top);
}
}  // namespace

// ---- pages

DebugOverlayPage::DebugOverlayPage(const char* pPageTitle)
    : m_PageResetPending(0), m_NumLines(0), m_CurrentLine(1), m_ScrollValue(0.0f), m_pPageTitle(nullptr),
      m_pTextLines(nullptr), m_LinesWrittenLastFrame(0), m_HasText(0), m_NumLinesShown(0)
{
    // A page lasts the run (its adder keeps no second one), so it lives with what lasts the run.
    ResidentScope scope;
    VXCopy(m_PageName, pPageTitle != nullptr ? pPageTitle : "", sizeof(m_PageName));
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pPageTitle = new TextIcon();
    AllocateText(FindConsoleFontMaterial());
}

DebugOverlayPage::~DebugOverlayPage()
{
    delete[] m_pTextLines;
    delete m_pPageTitle;
}

// Does nothing on a page that already has text, so it can be called for every page without leaking
// the lines of those laid out earlier. The title is created, scaled and updated first because its
// height sets both the number of lines and their spacing.
void DebugOverlayPage::AllocateText(AssetHandle* pMaterial)
{
    // Without a font the page still counts its lines; it shows nothing.
    if (pMaterial == nullptr || m_HasText)
        return;
    ResidentScope scope;
    m_HasText = 1;

    TextIcon& title = *m_pPageTitle;
    title.Create(pMaterial, 128, 0.0f);
    title.SetText("");
    title.SetPosition(DEBUG_FONT_POSX, DEBUG_FONT_POSY);
    title.SetScale(DEBUG_FONT_TITLE_SCALE);
    title.SetRenderOrder(DEBUG_FONT_RENDERORDER);
    title.Update();

    float lineHeight = DEBUG_FONT_SCALE * title.GetHeight();
    // With a back buffer 480 high and a title height of 16 this gives 480 / 16 - 1 = 29 lines. The
    // test on lineHeight avoids a division by zero.
    int   numLines = lineHeight > 0.0f ? Math::FloatToInt(BackBufferHeight() / lineHeight) - 1 : 0;
    m_NumLines = numLines > 0 ? numLines : 0;
    if (m_NumLines > 0)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pTextLines = new TextIcon[m_NumLines];
        for (int i = 0; i < m_NumLines; ++i)
        {
            TextIcon& line = m_pTextLines[i];
            line.Create(pMaterial, 128, 0.0f);
            // The first line sits two title heights below the title: with a height of 16, y = 18 +
            // 2 * 16 = 50.
            line.SetPosition(DEBUG_FONT_POSX, DEBUG_FONT_POSY + DEBUG_FONT_SCALE * (float)(i + 2) * title.GetHeight());
            line.SetText("");
            line.SetScale(DEBUG_FONT_SCALE);
            line.SetDepth(0.0f);
            line.SetRenderOrder(DEBUG_FONT_RENDERORDER);
        }
    }
    title.SetText(m_PageName);
    title.Update();
}

void DebugOverlayPage::ReleaseText()
{
    ResidentScope scope;
    delete[] m_pTextLines;
    m_pTextLines = nullptr;
    // With no lines, the range check in WriteToPage fails for every slot, so the null array is not
    // touched while the page waits for a font.
    m_NumLines = 0;
    m_NumLinesShown = 0;
    m_HasText = 0;
    // A text icon given no font keeps the one it had: only a fresh one is rid of the handles.
    delete m_pPageTitle;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pPageTitle = new TextIcon();
}

// Zero is the top of the page and negative values move down it; the lower limit is applied in
// ResetPage, once the frame's line count is known.
void DebugOverlayPage::Scroll(float amount)
{
    m_ScrollValue += amount;
    if (m_ScrollValue > 0.0f)
        m_ScrollValue = 0.0f;
}

void DebugOverlayPage::WriteToPage(const char* pTextLine, unsigned int textColor)
{
    // The restart is put off until the first write. A page that gets no line in a frame therefore
    // keeps its old count and text and is drawn again unchanged.
    if (m_PageResetPending)
    {
        m_CurrentLine = 0;
        m_PageResetPending = 0;
    }
    int slot = m_CurrentLine + ScrollLines(m_ScrollValue);
    if (slot >= 0 && slot < m_NumLines)
    {
        m_pTextLines[slot].SetColor(textColor);
        m_pTextLines[slot].SetText(pTextLine != nullptr ? pTextLine : "");
    }
    ++m_CurrentLine;
}

void DebugOverlayPage::ResetPage()
{
    m_LinesWrittenLastFrame = m_CurrentLine;
    // After 40 lines a scroll of -55 is pulled back to -40, where the last line has just left the
    // top; scrolling further would only have to be undone on the way back.
    if (m_ScrollValue < -(float)m_LinesWrittenLastFrame)
        m_ScrollValue = -(float)m_LinesWrittenLastFrame;
    m_PageResetPending = 1;
}

void DebugOverlayPage::SetupRenderEvent(int currentPageNum, int totalNumPages)
{
    char title[255];
    VXFormat(title, sizeof(title), "%s (%d/%d)", m_PageName, currentPageNum, totalNumPages);
    // 50 lines scrolled by -10 leave 40, which is then cut to the slots that exist. Slots past
    // this count may hold text from a longer frame and are not drawn.
    int shown = m_CurrentLine + ScrollLines(m_ScrollValue);
    shown = shown < 0 ? 0 : shown;
    m_NumLinesShown = shown < m_NumLines ? shown : m_NumLines;
    if (!m_HasText)
        return;
    m_pPageTitle->SetText(title);
    m_pPageTitle->Update();
    m_pPageTitle->SetupRenderEvent();
    for (int i = 0; i < m_NumLinesShown; ++i)
    {
        m_pTextLines[i].Update();
        m_pTextLines[i].SetupRenderEvent();
    }
}

// ---- the overlay

DebugOverlay* DebugOverlay::Instance()
{
    // Made on the first call and kept in resident memory, as the pages it holds are.
    static DebugOverlay* s_pInstance = NewResident<DebugOverlay>(__FILE__, __LINE__);
    return s_pInstance;
}

DebugOverlay::DebugOverlay()
    : m_pOverlayPages(5, 1, 0x7FFFFFFF), m_CurrentPage(0), m_ActivePage(0), m_NextActivePage(0), m_LayOutPages(0),
      m_pLayOutMaterial(nullptr)
{
    m_Renderable.m_pDebugOverlay = this;
}

DebugOverlay::~DebugOverlay()
{
    for (int i = 0; i < m_pOverlayPages.GetSize(); ++i)
        delete m_pOverlayPages[i];
    m_pOverlayPages.Clear();
}

int DebugOverlay::Initialize()
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    VXCopy(desc.m_Name, "DebugOverlay", sizeof(desc.m_Name));
    desc.m_TickOrder = 2000.0f;
    Entity::Initialize(&desc);
    SetCanTick(1);
    SetCanPauseTick(1);
    m_CurrentPage = 0;
    m_ActivePage = 0;
    m_NextActivePage = 0;
    m_Renderable.m_pDebugOverlay = this;
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(this));
    // Pages added before this start, in an earlier engine's run or by code that ran on a database
    // of its own, drop that font now and are laid out in this engine's in the first tick that finds
    // it loaded, with the frame they are measured against set up.
    for (int i = 0; i < m_pOverlayPages.GetSize(); ++i)
        m_pOverlayPages[i]->ReleaseText();
    m_LayOutPages = m_pOverlayPages.GetSize() != 0 ? 1 : 0;
    m_pLayOutMaterial = nullptr;
    return 1;
}

// The font is looked up once a start; its glyphs may come in some frames after the first.
void DebugOverlay::LayOutPagesOnceTheFontIsIn()
{
    if (m_pLayOutMaterial == nullptr)
        m_pLayOutMaterial = FindConsoleFontMaterial();
    // With no font to find, the wait ends, and these pages stay without text until another start.
    if (m_pLayOutMaterial == nullptr)
    {
        m_LayOutPages = 0;
        return;
    }
    // Both fields keep their values here, so the next tick asks the same material again without a
    // new lookup.
    if (!m_pLayOutMaterial->IsAssetLoaded())
        return;
    // Pages added while the font was loading may have laid themselves out in their constructor;
    // AllocateText passes over those.
    for (int i = 0; i < m_pOverlayPages.GetSize(); ++i)
        m_pOverlayPages[i]->AllocateText(m_pLayOutMaterial);
    m_LayOutPages = 0;
    m_pLayOutMaterial = nullptr;
}

// The pages themselves stay in the list for the next Initialize; only their text goes. The base
// class is shut down only if it still needs it.
void DebugOverlay::UnInitialize()
{
    m_LayOutPages = 0;
    m_pLayOutMaterial = nullptr;
    for (int i = 0; i < m_pOverlayPages.GetSize(); ++i)
        m_pOverlayPages[i]->ReleaseText();
    if (m_RequiresUnInitialize)
        Entity::UnInitialize();
}

void DebugOverlay::AddPage(const char* pPageName)
{
    ResidentScope scope;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pOverlayPages.Add(new DebugOverlayPage(pPageName));
}

// Takes the first page whose name matches exactly. If none does, the previous choice stays in
// place after the assert.
void DebugOverlay::SetPage(const char* pPageName)
{
    for (int i = 0; i < m_pOverlayPages.GetSize(); ++i)
    {
        if (strcmp(m_pOverlayPages[i]->GetName(), pPageName) == 0)
        {
            m_CurrentPage = i;
            return;
        }
    }
    VX_ASSERT(false, "DebugOverlayPage (%s) not found", pPageName);
}

void DebugOverlay::PrintLine(const char* pText, unsigned int textColor)
{
    if (!IsCurrentPageShown())
        return;
    m_pOverlayPages[m_CurrentPage]->WriteToPage(pText, textColor);
}

// The setting is on, the chosen page is the active one, and its index is both in the list and
// below 64; a page at index 64 or later gets no lines.
int DebugOverlay::IsCurrentPageShown()
{
    return g_ShowDebugPages && m_pOverlayPages.GetSize() != 0 && m_CurrentPage == m_ActivePage &&
           m_CurrentPage < MAX_SELECTABLE_PAGES && m_CurrentPage < m_pOverlayPages.GetSize();
}

// Compares the active page's name only; it does not look at whether debug pages are switched on.
int DebugOverlay::IsPageDisplayed(const char* pPageName)
{
    if (m_ActivePage >= m_pOverlayPages.GetSize())
        return 0;
    return strcmp(m_pOverlayPages[m_ActivePage]->GetName(), pPageName) == 0;
}

void DebugOverlay::Tick(float deltaSeconds)
{
    if (m_LayOutPages)
        LayOutPagesOnceTheFontIsIn();
    if (m_pOverlayPages.GetSize() > 0)
        GetInputs(deltaSeconds);
}

// Only records the wish; SetupRenderEvent carries it out. With 3 pages, a step of 1 from page 2
// wraps to 0 and a step of -1 from 0 wraps to 2. A longer step past an end also lands on the first
// or last page, without carrying the remainder over.
void DebugOverlay::ShowNextPage(int step)
{
    int count = m_pOverlayPages.GetSize();
    if (count == 0)
        return;
    m_NextActivePage += step;
    if (m_NextActivePage < 0)
        m_NextActivePage = count - 1;
    else if (m_NextActivePage >= count)
        m_NextActivePage = 0;
}

void DebugOverlay::ScrollActivePage(float amount)
{
    if (m_ActivePage < m_pOverlayPages.GetSize())
        m_pOverlayPages[m_ActivePage]->Scroll(amount);
}

void DebugOverlay::GetInputs(float deltaSeconds)
{
    const VIDevice any = VIDevice_Any;
    // On the remote, both test buttons must be held for the direction pad to count, which leaves
    // the pad alone otherwise.
    int combo = g_KeyMap_TestButton_1_Button.IsKeyDown(any, 0) && g_KeyMap_TestButton_2_Button.IsKeyDown(any, 0);
    if (g_KeyMap_NextDebugPage.WasKeyPressed(any, 0) ||
        (combo && g_KeyMap_TestButton_DPadRight_Button.WasKeyPressed(any, 0)))
        ShowNextPage(1);
    if (g_KeyMap_PrevDebugPage.WasKeyPressed(any, 0) ||
        (combo && g_KeyMap_TestButton_DPadLeft_Button.WasKeyPressed(any, 0)))
        ShowNextPage(-1);
    if (g_KeyMap_DebugPageUp.WasKeyPressed(any, 0) || (combo && g_KeyMap_TestButton_DPadUp_Button.IsKeyDown(any, 0)))
        ScrollActivePage(10.0f * deltaSeconds);
    if (g_KeyMap_DebugPageDown.WasKeyPressed(any, 0) ||
        (combo && g_KeyMap_TestButton_DPadDown_Button.IsKeyDown(any, 0)))
        ScrollActivePage(-10.0f * deltaSeconds);
}

void DebugOverlay::SetupRenderEvent()
{
    int count = m_pOverlayPages.GetSize();
    if (count == 0)
        return;
    // The order matters: the active page is drawn with the lines gathered for it, then the page
    // may change, and the new one is reset. Switching first would show a page that had received no
    // lines this frame.
    if (m_ActivePage < count)
        m_pOverlayPages[m_ActivePage]->SetupRenderEvent(m_ActivePage + 1, count);
    m_ActivePage = m_NextActivePage < count ? m_NextActivePage : 0;
    m_pOverlayPages[m_ActivePage]->ResetPage();
}

void DebugOverlay::DebugOverlayRenderable::SetupRenderEvent()
{
    // While the pages are switched off nothing is drawn, reset or flipped; a page step made
    // meanwhile takes effect at the first set-up after they are switched on.
    if (g_ShowDebugPages && m_pDebugOverlay != nullptr)
        m_pDebugOverlay->SetupRenderEvent();
}
