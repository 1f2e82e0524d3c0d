// A root entity for tests: answers every query of the game with a neutral value; tests override what
// they watch.
#pragma once

#include "Engine/Entities/GameEntity.h"

class TestGameEntity : public GameEntity
{
public:
    unsigned int  GetEntityType() override { return GameEntity::GetEntityType(); }
    int           IsTypeOf(unsigned int type) override { return GameEntity::IsTypeOf(type); }
    const char*   GetLevelDatabaseName() override { return "Test"; }
    const char*   GetLevelCheckpointName() override { return ""; }
    int           GetLevelChapter() override { return 0; }
    int           GetSaveSlot() override { return 0; }
    int           ShowTRCMessage(const char*) override { return 0; }
    int           HideTRCMessage(const char*) override { return 0; }
    EntityHandle* GetTRCPopupMovie() override { return nullptr; }
    int           GetDifficultyMode() override { return 0; }
    int           IsSaveDataAllowed() override { return 1; }
    EntityHandle* GetPlayerCharacter() override { return nullptr; }
};

// The root for the length of a scope, speaking the given language.
class LanguageGameEntity : public TestGameEntity
{
public:
    explicit LanguageGameEntity(Language language) : m_pPrevious(GameEntity::Instance())
    {
        m_Language = language;
        SetInstance(this);
    }
    ~LanguageGameEntity() override { SetInstance(m_pPrevious); }

private:
    GameEntity* m_pPrevious;
};
