#include "Engine/Cameras/CameraCharacterQueries.h"

namespace
{
const CameraCharacterQueries* s_pCameraCharacterQueries = nullptr;
}

namespace CameraCharacter
{
void SetQueries(const CameraCharacterQueries* pQueries)
{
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
} // namespace CameraCharacter
