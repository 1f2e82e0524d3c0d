/*
 * Builds the strap message once and then only counts time and submits draws. Initialize creates
 * the entity, lays out the text lines from top to bottom if the console font is there, and adds
 * itself to the scene. Tick adds up the seconds shown. The renderable hands its setup call back to
 * the message, which inserts the backdrop and the lines until kShowSeconds have passed.
 */
#include "Quillmoth/QMStrapMessage.h"

#include "Engine/UI/FontAsset.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Framework/WiiHBMManager.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/Renderer.h"

namespace
{
const char* const kText[QMStrapMessage::kNumLines] = {
    "WRIST STRAP",
    "Slip your hand through the remote's strap",
    "and slide the lock up so it holds firm.",
    "",
    "Leave room around you while you play.",
};
const float   kTitleScale = 2.0f;
const float   kLineScale = 1.25f;
const float   kTop = 150.0f;
const int     kBackdropOrder = 900;
const int     kTextOrder = 901;
const GXColor kBackdrop = {16, 22, 38, 255};
} // namespace

const float QMStrapMessage::kShowSeconds = 3.0f;

QMStrapMessage::QMStrapMessage() : m_HasText(0), m_ShownSeconds(0.0f)
{
    // The renderable reaches the message through this pointer, so a copied message would still
    // draw the first one.
    m_Renderable.m_pOwner = this;
}

QMStrapMessage::~QMStrapMessage() {}

void QMStrapMessage::Initialize()
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    VXCopy(desc.m_Name, "StrapMessage", sizeof(desc.m_Name));
    Entity::Initialize(&desc);
    SetCanTick(1);

    AssetHandle* pMaterial = FindConsoleFontMaterial();
    if (pMaterial != nullptr)
    {
        m_HasText = 1;
        float y = kTop;
        for (int i = 0; i < kNumLines; ++i)
        {
            TextIcon& line = m_Lines[i];
            line.Create(pMaterial, 64, 0.0f);
            line.SetText(kText[i]);
            line.SetScale(i == 0 ? kTitleScale : kLineScale);
            line.SetColor(i == 0 ? 0xFFFFD070u : 0xFFE8ECF4u);
            line.SetDepth(0.0f);
            line.SetRenderOrder(kTextOrder);
            // The width and height read below depend on the text, so the icon is updated before it
            // is measured and again once it is placed.
            line.Update();
            // The icon scales about its middle, which sits half its unscaled width from its position.
            line.SetPosition((float)(int)(320.0f - line.GetWidth() * 0.5f), y);
            line.Update();
            // A title 20 units high takes 20 * 2 + 6 = 46, so the next line starts at 150 + 46 =
            // 196.
            y += line.GetHeight() * (i == 0 ? kTitleScale : kLineScale) + 6.0f;
        }
    }
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(this));
    WiiHBMManager::Instance.SetIsBanIconAllowed(1);
    WiiHBMManager::Instance.BeginWristStrapDisplay();
}

void QMStrapMessage::Tick(float deltaSeconds)
{
    // Zero or negative steps are ignored, so the shown time never runs backwards.
    if (deltaSeconds > 0.0f)
        m_ShownSeconds += deltaSeconds;
}

void QMStrapMessage::SetupRenderEvent()
{
    if (!IsShown())
        return;
    Core::GetRenderer()->Insert(Renderer::RenderStage_UI,
                                Renderer::RenderEventDesc(&m_Renderable, nullptr, (float)kBackdropOrder));
    if (!m_HasText)
        return;
    // A line without text keeps its place in the layout but submits no draw.
    for (TextIcon& line : m_Lines)
        if (line.GetTextLength() > 0)
            line.SetupRenderEvent();
}

void QMStrapMessage::StrapRenderable::SetupRenderEvent()
{
    if (m_pOwner != nullptr)
        m_pOwner->SetupRenderEvent();
}

void QMStrapMessage::StrapRenderable::PerformRenderEvent(AssetHandle*)
{
    Renderer* pRenderer = Core::GetRenderer();
    ShortRect rect;
    pRenderer->GetBackBufferRect(&rect);
    pRenderer->RenderQuad(0, 0, rect.m_Right - rect.m_Left, rect.m_Bottom - rect.m_Top, kBackdrop);
}
