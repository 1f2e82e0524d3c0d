// A key map that is also asked through a player: the remote of that player's joystick index.
#pragma once

#include "Engine/Input/KeyMap.h"

class Player;

class PlayerKeyMap : public KeyMap
{
public:
    explicit PlayerKeyMap(const char* pEventName) : KeyMap(pEventName) {}
    ~PlayerKeyMap() override {}

    using KeyMap::GetAnalogValue;
    using KeyMap::GetKeyDownTime;
    using KeyMap::GetKeyUpTime;
    using KeyMap::GetPointerScreenPos;
    using KeyMap::IsKeyDown;
    using KeyMap::WasKeyPressed;
    using KeyMap::WasKeyReleased;

    // The trailing flag is accepted and ignored.
    int   WasKeyPressed(Player* pPlayer, bool = false);
    int   WasKeyReleased(Player* pPlayer, bool = false);
    int   IsKeyDown(Player* pPlayer, bool = false);
    float GetKeyDownTime(Player* pPlayer, bool = false);
    float GetKeyUpTime(Player* pPlayer, bool = false);
    float GetAnalogValue(VIAxis axis, Player* pPlayer, bool = false);
    int   GetPointerScreenPos(Player* pPlayer, Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet,
                              bool = false);
};
