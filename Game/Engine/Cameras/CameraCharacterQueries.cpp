/*
 * Passes the cameras' questions about an entity to an installed table of functions, and gives 0 or
 * null where there is no answer. Apart from IsCharacter itself, the questions first go through
 * IsCharacter, so an entity that is no character never reaches the other functions.
 */
#include "Engine/Cameras/CameraCharacterQueries.h"

#include <strings.h>

namespace
{
const CameraCharacterQueries* s_pCameraCharacterQueries = nullptr;
}

namespace CameraCharacter
{
void SetQueries(const CameraCharacterQueries* pQueries)
{
    // Only the pointer is kept, so the table must live as long as it is installed.
    s_pCameraCharacterQueries = pQueries;
}

const CameraCharacterQueries* GetQueries()
{
    return s_pCameraCharacterQueries;
}

int IsCharacter(Entity* pEntity)
{
    const CameraCharacterQueries* q = s_pCameraCharacterQueries;
    return pEntity != nullptr && q != nullptr && q->pIsCharacter != nullptr ? q->pIsCharacter(pEntity) : 0;
}

int IsHumanPlayer(Entity* pEntity)
{
    const CameraCharacterQueries* q = s_pCameraCharacterQueries;
    // q needs no null test of its own: IsCharacter gives 0 without a table, and the && stops
    // there.
    return IsCharacter(pEntity) && q->pIsHumanPlayer != nullptr ? q->pIsHumanPlayer(pEntity) : 0;
}

int IsFalling(Entity* pEntity)
{
    const CameraCharacterQueries* q = s_pCameraCharacterQueries;
    return IsCharacter(pEntity) && q->pIsFalling != nullptr ? q->pIsFalling(pEntity) : 0;
}

const char* GetStateName(Entity* pEntity)
{
    const CameraCharacterQueries* q = s_pCameraCharacterQueries;
    return IsCharacter(pEntity) && q->pGetStateName != nullptr ? q->pGetStateName(pEntity) : nullptr;
}
float GetStateDuration(Entity* pEntity)
{
    const CameraCharacterQueries* q = s_pCameraCharacterQueries;
    return IsCharacter(pEntity) && q->pGetStateDuration != nullptr ? q->pGetStateDuration(pEntity) : 0.0f;
}

EntityHandle* GetTargetedEnemy(Entity* pEntity)
{
    const CameraCharacterQueries* q = s_pCameraCharacterQueries;
    return IsCharacter(pEntity) && q->pGetTargetedEnemy != nullptr ? q->pGetTargetedEnemy(pEntity) : nullptr;
}

// A missing state or a null name gives 0, so it matches nothing; "Climb" and "climb" are the same
// state.
int IsInState(Entity* pEntity, const char* pStateName)
{
    const char* pState = GetStateName(pEntity);
    return pState != nullptr && pStateName != nullptr && strcasecmp(pState, pStateName) == 0;
}
} // namespace CameraCharacter
