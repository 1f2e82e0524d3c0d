/*
 * Answers each query made through a player by turning the player into a joystick index and passing
 * it to the KeyMap overload of the same name, with the joystick device fixed. Nothing is stored
 * here, so a changed index takes effect at the next query.
 */
#include "Engine/Input/PlayerKeyMap.h"

#include "Engine/Input/Player.h"

// Without a player no remote answers.
static int JoystickOf(Player* pPlayer)
{
    // A null player does not stop the query: -1 goes on to KeyMap in place of an index.
    return pPlayer != nullptr ? pPlayer->GetJoystickIndex() : -1;
}

int PlayerKeyMap::WasKeyPressed(Player* pPlayer, bool)
{
    return KeyMap::WasKeyPressed(VIDevice_Joystick, JoystickOf(pPlayer));
}

int PlayerKeyMap::WasKeyReleased(Player* pPlayer, bool)
{
    return KeyMap::WasKeyReleased(VIDevice_Joystick, JoystickOf(pPlayer));
}

int PlayerKeyMap::IsKeyDown(Player* pPlayer, bool)
{
    return KeyMap::IsKeyDown(VIDevice_Joystick, JoystickOf(pPlayer));
}

float PlayerKeyMap::GetKeyDownTime(Player* pPlayer, bool)
{
    return KeyMap::GetKeyDownTime(VIDevice_Joystick, JoystickOf(pPlayer));
}

float PlayerKeyMap::GetKeyUpTime(Player* pPlayer, bool)
{
    return KeyMap::GetKeyUpTime(VIDevice_Joystick, JoystickOf(pPlayer));
}

float PlayerKeyMap::GetAnalogValue(VIAxis axis, Player* pPlayer, bool)
{
    return KeyMap::GetAnalogValue(axis, VIDevice_Joystick, JoystickOf(pPlayer));
}

int PlayerKeyMap::GetPointerScreenPos(Player* pPlayer, Vector2RingBufferItem* pBuffer, int bufferSize, int itemsToGet,
                                      bool)
{
    return KeyMap::GetPointerScreenPos(pBuffer, bufferSize, itemsToGet, VIDevice_Joystick, JoystickOf(pPlayer));
}
