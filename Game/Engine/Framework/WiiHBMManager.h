// The console's HOME button: opens the HOME-button menu over the game when the game allows it, else
// shows for a moment the icon that says the menu is not available.
#pragma once

#include "Engine/Data/RegistryBool.h"
#include "Engine/Framework/WiiHBM.h"
#include "Host/WiiSDK/OS.h"

#include <atomic>

struct TPLPalette;

enum HBMBanIcon_State
{
    HBMBanIcon_AlphaInIcon = 0,
    HBMBanIcon_PauseIcon = 1,
    HBMBanIcon_AlphaOutIcon = 2
};

class WiiHBMManager
{
public:
    static WiiHBMManager Instance;

    WiiHBMManager();

    void Initialize();
    // Gives back what Initialize loaded, closing the menu first if it is open: "HBM" holds one
    // menu's files, so a manager that goes (or the program's, at the engine's shutdown) leaves the
    // next start-up room for its own.
    void Release();
    void SetIsHBMAllowed(int allow);
    void SetIsBanIconAllowed(int allow) { m_AllowBanIcon = allow; }
    void BeginWristStrapDisplay();
    int  IsHBMActive() const { return m_HBM.IsActive(); }
    int  IsBanIconActive() const { return m_BanIconActive.load(std::memory_order_acquire); }
    int  CanHBMActivate();
    int  TickHBM(float deltaSeconds);
    // Render thread (or the game thread when the renderer is not threaded), once per drawn frame.
    void TickBanIcon();
    void DrawBanIcon(unsigned char alpha);

    unsigned char    GetBanIconAlpha() const { return m_BanIconAlpha.load(); }
    HBMBanIcon_State GetBanIconState() const { return m_BanIconState.load(); }
    WiiHBM&          GetHBM() { return m_HBM; }
    TPLPalette*      GetBanIconTpl() const { return m_BanIconTpl; }

    // Milliseconds between two readings of the 64-bit time base.
    static float MillisecondsBetween(OSTime from, OSTime to);

private:
    WiiHBMManager(const WiiHBMManager&) = delete;
    WiiHBMManager& operator=(const WiiHBMManager&) = delete;

    WiiHBM                        m_HBM;
    TPLPalette*                   m_BanIconTpl;
    std::atomic<int>              m_BanIconActive;   // set by the game thread, cleared where the icon is drawn
    int                           m_AllowBanIcon;
    std::atomic<HBMBanIcon_State> m_BanIconState;
    std::atomic<unsigned char>    m_BanIconAlpha;
    float                         m_SavedEngineFPS;
    // 64-bit time: a 32-bit tick difference wraps every 70 seconds.
    std::atomic<OSTime>           m_BanIconTime;
    OSTime                        m_WristStrapDisplayTime;   // 0 until the wrist-strap screen began
};

// Setting "AllowHBM" under "Game": the menu is refused until the game or a settings document allows it.
extern RegistryBool g_AllowHBM;
