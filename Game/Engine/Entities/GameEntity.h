// The abstract base of the program's one root entity, outside every level. The engine reaches the
// game through it: type registration at start-up and what only the game knows (level, chapter, save
// slot, difficulty, the player's character, the console's system messages).
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityTypeChannel.h"

enum Language
{
    Language_None = -1,
    Language_English = 0,
    Language_French = 1,
    Language_German = 2,
    Language_Spanish = 3,
    Language_Italian = 4,
    Language_Dutch = 5,
    Language_Russian = 6,
    Language_Japanese = 7,
    Language_Simp_Chinese = 8,
    Language_Trad_Chinese = 9,
    Language_Korean = 10,
    Language_Portugese = 11,
    Language_Polish = 12,
};

// The root's type channel: it declares nothing; the game's channel below it declares the flow.
DECLARE_ENTITY_CHANNEL(GameEntityChannel)

class GameEntity : public Entity
{
    DECLARE_ENTITY_TYPE(GameEntity)

public:
    // Gives the root a code-made identifier and binds it to that identifier's handle.
    GameEntity();
    // Unbinds the handle bound at construction (and the current identifier's, if bound to the root).
    ~GameEntity() override;

    static GameEntity* Instance() { return m_pGameEntity; }
    // Test aid: puts another root in place (and back).
    static void SetInstance(GameEntity* pInstance) { m_pGameEntity = pInstance; }
    // Creates the root's type channel.
    static void Register();

    Language GetLanguage() const { return m_Language; }

    // Loads the engine's key bindings, "KeyBind_Core.bxml".
    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;

    // Registers every asset, entity and action type of the engine; a subclass calls it first.
    virtual void          RegisterTypes();
    // Takes out the asset types RegisterTypes added, at the engine's shutdown: a test run in the
    // same process after it may register its own type of one of those names.
    static void           UnregisterAssetTypes();
    virtual EntityHandle* GetHandle() { return m_pMyHandle; }
    virtual const char*   GetLevelDatabaseName() = 0;
    virtual const char*   GetLevelCheckpointName() = 0;
    virtual int           GetLevelChapter() = 0;
    virtual int           GetSaveSlot() = 0;
    // Shows the system-requirement message with that identifier ("CONT_01", "NAND_02"); 1 when shown.
    virtual int           ShowTRCMessage(const char* pMessageID) = 0;
    // 1 when hidden.
    virtual int           HideTRCMessage(const char* pMessageID) = 0;
    // The movie that shows those messages; null while none can be shown.
    virtual EntityHandle* GetTRCPopupMovie() = 0;
    virtual int           GetDifficultyMode() = 0;
    virtual int           IsSaveDataAllowed() = 0;
    virtual EntityHandle* GetPlayerCharacter() = 0;
    // 1 while the game loads behind its loading screen: nothing moves that a player could see, so
    // the frame loop runs its frames back to back rather than at the frame lock's pace.
    virtual int           IsLoadingBehindScreen() { return 0; }

protected:
    static GameEntity* m_pGameEntity;

    Language      m_Language;
    EntityHandle* m_pMyHandle;
};
