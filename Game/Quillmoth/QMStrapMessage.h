// The wrist-strap reminder the player sees once after a normal boot: a dark screen with the
// message, drawn over the first seconds of the game. It starts the HOME menu's wrist-strap timing
// and allows the menu's refusal icon, as the startup screens do.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Render/Renderable.h"
#include "Engine/UI/TextIcon.h"

class QMStrapMessage : public Entity
{
public:
    // The screen's own draw: the backdrop, then the lines of text.
    class StrapRenderable : public Renderable
    {
    public:
        StrapRenderable() : m_pOwner(nullptr) { SetRenderType(RenderType_AlwaysVisible); }
        void SetupRenderEvent() override;
        void PerformRenderEvent(AssetHandle* pMaterial) override;

        QMStrapMessage* m_pOwner;
    };

    enum { kNumLines = 5 };
    static const float kShowSeconds;

    QMStrapMessage();
    ~QMStrapMessage() override;

    // Adds the screen to the scene and begins the wrist-strap display.
    void Initialize();
    void Tick(float deltaSeconds) override;
    void GetRenderables(ContainerList<Renderable*>* pList) override { pList->Add(&m_Renderable); }

    // Made by code only.
    unsigned int GetEntityType() override { return 0; }
    int          IsTypeOf(unsigned int) override { return 0; }

    // Shown until its seconds are up; then the game root takes it out of the scene.
    int   IsShown() const { return m_ShownSeconds < kShowSeconds; }
    int   HasText() const { return m_HasText; }
    float GetShownSeconds() const { return m_ShownSeconds; }
    const char* GetLine(int i) const { return m_Lines[i].GetText(); }

private:
    void SetupRenderEvent();

    StrapRenderable m_Renderable;
    TextIcon        m_Lines[kNumLines];
    int             m_HasText;   // 0 without the console font: the backdrop alone is drawn
    float           m_ShownSeconds;
};
