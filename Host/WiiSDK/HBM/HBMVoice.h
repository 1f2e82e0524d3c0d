// The HOME-button menu's own sound output: a device and context apart from the game's sound, so
// that the menu is heard while the game's sound stands paused under it. Mono 16-bit sounds are held
// in slots and started on a few sources; an output that cannot be opened leaves the menu silent.
#pragma once

#include <stdint.h>

class HBMVoice
{
public:
    static const int kSlots = 32;

    static HBMVoice* Instance();

    // 0 keeps the output closed (the sounds are still asked for); a closed output opens on demand.
    void SetEnabled(int enabled);
    int  Load(int slot, const int16_t* pSamples, uint32_t count, uint32_t rate);
    void UnloadAll();
    // 1 when a source started the slot's sound.
    int  Play(int slot, float gain);
    // Sources that finished are free again; the count of those still playing.
    int  Update();
    void Close();

    int GetStarts() const { return m_Starts; }

private:
    HBMVoice() = default;
    int Open();

    int m_Enabled = 1;
    int m_Opened = 0;
    int m_OpenFailed = 0;
    int m_Starts = 0;
};
