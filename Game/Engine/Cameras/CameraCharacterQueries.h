// What the cameras ask of a character, answered by whoever owns the characters: the character class
// installs its answers at start-up, and a game may install its own stand-ins. Without answers an
// entity is no character at all.
#pragma once

class Entity;

struct CameraCharacterQueries
{
    int (*pIsCharacter)(Entity* pEntity);
    // The character is played by a human player.
    int (*pIsHumanPlayer)(Entity* pEntity);
    int (*pIsFalling)(Entity* pEntity);
    // The name of the current state of the character's state machine; null when it has none.
    const char* (*pGetStateName)(Entity* pEntity);
};

namespace CameraCharacter
{
// Null removes the answers.
void                          SetQueries(const CameraCharacterQueries* pQueries);
const CameraCharacterQueries* GetQueries();

int         IsCharacter(Entity* pEntity);
int         IsHumanPlayer(Entity* pEntity);
int         IsFalling(Entity* pEntity);
const char* GetStateName(Entity* pEntity);
} // namespace CameraCharacter
