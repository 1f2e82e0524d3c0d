// A volume placed in a level where play resumes: "Entered" and "Exited" on its own channel when the
// human player's character of the kind it counts for passes, with whether it ends the chapter.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Volume.h"

// A forward declaration is enough here, because this header only holds pointers to the asset.
class AssetHandle;

// The template takes the class itself as its argument, which gives checkpoints a channel instance
// apart from those of other entity types.
class CheckpointEntityChannel : public TEntityTypeChannel<CheckpointEntityChannel>
{
public:
    static const char* GetName() { return "CheckpointEntityChannel"; }
    CheckpointEntityChannel();
};

class CheckpointEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Volume       m_Volume;
    EntityID     m_Sector1;
    EntityID     m_Sector2;
    // Null unless it is filled in, so a checkpoint can be described without any effect.
    AssetHandle* m_pEffectAsset = nullptr;
    int          m_ChapterEnd = 0;
    // Three letters and the closing zero fill the array exactly, so a longer prefix does not fit.
    // A description that names no kind counts for "SCO".
    char         m_CharacterType[4] = {'S', 'C', 'O', '\0'};
};

class CheckpointEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CheckpointEntity)

public:
    // The three-letter prefix of a character entity ("SCO", "TAR", ...); the character class provides it.
    typedef const char* (*CharacterPrefixFunction)(Entity* pCharacter);

    CheckpointEntity();
    ~CheckpointEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    // The world matrix is held twice: movement is written to the proposed one, and Update copies
    // it over the current one. Between the two steps GetWorldMatrix still gives the old place.
    const Matrix*      GetWorldMatrix() override { return &m_WorldMatrix; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_ProposedMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    void               Update() override { m_WorldMatrix = m_ProposedMatrix; }
    EntityDesc*        GetLoadingDesc() override;

    EntityID    GetSector1() const { return m_Sector1; }
    EntityID    GetSector2() const { return m_Sector2; }
    // Points into the entity itself, so the text must not be kept beyond the checkpoint's life.
    const char* GetCharacterType() const { return m_CharacterType; }
    int         IsChapterEnd() const { return m_ChapterEnd; }
    // The effect's ID doubles as the flag: zero stands for no running effect, any other value for
    // one.
    int         IsEffectPlaying() const { return m_EffectID != 0 ? 1 : 0; }
    void        EnableEffect(int on);

    TriggerComponent* GetTriggerComponent() { return &m_TriggerComponent; }

    // Static, so one function serves all checkpoints at once, and setting it again replaces it for
    // those already placed.
    static void SetCharacterPrefixOf(CharacterPrefixFunction pFunction) { s_pCharacterPrefixOf = pFunction; }

private:
    // The callbacks are static and have no this pointer; what they need to know about the
    // checkpoint has to arrive through pUserData, which SendFor takes on.
    static void OnEntered(TriggerComponent* pTrigger, EntityHandle* pOther, void* pUserData);
    static void OnExited(TriggerComponent* pTrigger, EntityHandle* pOther, void* pUserData);
    static void SendFor(void* pUserData, EntityHandle* pOther, const char* pEvent);

    // Held by value, so the trigger lives and dies with the checkpoint and the pointer from
    // GetTriggerComponent is good for just as long.
    TriggerComponent m_TriggerComponent;
    Matrix           m_WorldMatrix;
    Matrix           m_ProposedMatrix;
    EntityID         m_Sector1;
    EntityID         m_Sector2;
    char             m_CharacterType[4];
    AssetHandle*     m_pEffectAsset;
    unsigned int     m_EffectID;
    int              m_ChapterEnd;
    int              m_IsPlaying;

    static CharacterPrefixFunction s_pCharacterPrefixOf;
};
