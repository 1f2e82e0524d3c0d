// What the cameras ask of a character, answered by whoever owns the characters: the character class
// installs its answers at start-up, and a game may install its own stand-ins. Without answers an
// entity is no character at all.
#pragma once

class Entity;
class EntityHandle;

struct CameraCharacterQueries
{
    int (*pIsCharacter)(Entity* pEntity);
    // The character is played by a human player.
    int (*pIsHumanPlayer)(Entity* pEntity);
    int (*pIsFalling)(Entity* pEntity);
    // The name of the current state of the character's state machine; null when it has none.
    const char* (*pGetStateName)(Entity* pEntity);
    // Seconds the character has been in that state.
    float (*pGetStateDuration)(Entity* pEntity);
    // The enemy the character targets; null when none.
    EntityHandle* (*pGetTargetedEnemy)(Entity* pEntity);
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
float       GetStateDuration(Entity* pEntity);
EntityHandle* GetTargetedEnemy(Entity* pEntity);
// The state's name compared without case; 0 without a state.
int         IsInState(Entity* pEntity, const char* pStateName);
} // namespace CameraCharacter
