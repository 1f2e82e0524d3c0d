/*
 * Ties one level entity to one mix group in the sound manager, with the entity's ID as the key in
 * each manager call. Level data fills a desc; Initialize then creates the group, PostInitialize
 * attaches assets, default flag, parent and starting levels, and UnInitialize removes it. Events
 * arrive at static handlers that turn the handle into an entity and forward the call. Volume and
 * reverb changes all pass through Setup, and the entity stores neither value itself. Without a
 * sound manager the calls to it are skipped.
 */
#include "Engine/Audio/SoundMixGroupEntity.h"

#include "Engine/Audio/SoundManager.h"
#include "Engine/Audio/SoundReverbConfigEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"

#include <string.h>

DEFINE_ENTITY_TYPE(SoundMixGroupEntity, "SoundMixGroupEntity", Entity, "VX.Data.Level.SoundMixGroupEntityData")

SoundMixGroupEntityDesc::SoundMixGroupEntityDesc()
    : m_SoundAssets(32, -1, 2147483647), m_Default(0), m_ParentID(EntityID::m_Empty), m_Reverb(0.0f), m_Volume(0.0f)
{
    m_Category[0] = '\0';
}

int SoundMixGroupEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int result = EntityDesc::Populate(pIXMLReader);
    // Adds one list entry for each "SoundAssets" element, so the element may be repeated.
    ObjectUtil::ForEachElement(pIXMLReader, "SoundAssets", [&](void*) {
        AssetText item;
        // A null string becomes empty text and is still added; PostInitialize later drops it
        // because it holds no dot.
        VXCopy(item.text, ObjectUtil::GetString(pIXMLReader) != nullptr ? ObjectUtil::GetString(pIXMLReader) : "",
               sizeof(item.text));
        m_SoundAssets.Add(item);
        return true;
    });
    m_Default = ObjectUtil::GetBOOL(pIXMLReader, "Default", 0);
    ObjectUtil::GetString(pIXMLReader, "Category", m_Category, sizeof(m_Category), "");
    // Without a "Parent" tag m_ParentID keeps EntityID::m_Empty from the constructor, which
    // PostInitialize takes as "no parent".
    if (ObjectUtil::GetObjectTag(pIXMLReader, "Parent", 0) != nullptr)
        ObjectUtil::GetEntityID(pIXMLReader, "Parent", &m_ParentID);
    ObjectUtil::GetFloat(pIXMLReader, "Reverb", &m_Reverb, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "Volume", &m_Volume, 0.0f);
    return result;
}

SoundMixGroupEntityChannel::SoundMixGroupEntityChannel()
    : TEntityTypeChannel<SoundMixGroupEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // The argument types of each event here match the parameters of the handler that Register adds
    // under the same name; change both together.
    m_pChannel->RegisterEvent<EntityHandle*, float, float, float>("Setup");
    m_pChannel->RegisterEvent<EntityHandle*, float, float>("SetVolume");
    m_pChannel->RegisterEvent<EntityHandle*, float, float>("SetReverbWet");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, float, float>("SetReverbConfig");
    m_pChannel->RegisterEvent<EntityHandle*, int, float>("Pause");
}

void SoundMixGroupEntity::Register()
{
    Type.Register();
    // Keeps a second Register call from adding the handlers twice. The flag is set only once a
    // channel is there, so a call that found none can be repeated later.
    static bool s_Handlers = false;
    EventSystem::Channel* pChannel = TEntityTypeChannel<SoundMixGroupEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_Handlers)
        return;
    s_Handlers = true;
    pChannel->AddHandler("Setup", &SoundMixGroupEntity::OnSetup);
    pChannel->AddHandler("SetVolume", &SoundMixGroupEntity::OnSetVolume);
    pChannel->AddHandler("SetReverbWet", &SoundMixGroupEntity::OnSetReverbWet);
    pChannel->AddHandler("SetReverbConfig", &SoundMixGroupEntity::OnSetReverbConfig);
    pChannel->AddHandler("Pause", &SoundMixGroupEntity::OnPause);
}

EntityTypeChannel* SoundMixGroupEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<SoundMixGroupEntityChannel>::Instance();
}

void SoundMixGroupEntity::OnSetup(EntityHandle* pHandle, float volume, float reverb, float blendTime)
{
    SoundMixGroupEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, SoundMixGroupEntity);
    if (pEntity != nullptr)
        pEntity->Setup(volume, reverb, blendTime);
}

void SoundMixGroupEntity::OnSetVolume(EntityHandle* pHandle, float volume, float blendTime)
{
    SoundMixGroupEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, SoundMixGroupEntity);
    if (pEntity != nullptr)
        pEntity->SetVolume(volume, blendTime);
}

void SoundMixGroupEntity::OnSetReverbWet(EntityHandle* pHandle, float reverb, float blendTime)
{
    SoundMixGroupEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, SoundMixGroupEntity);
    if (pEntity != nullptr)
        pEntity->SetReverb(reverb, blendTime);
}

void SoundMixGroupEntity::OnSetReverbConfig(EntityHandle* pHandle, EntityHandle* pConfigEntity, float reverb, float blendTime)
{
    SoundMixGroupEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, SoundMixGroupEntity);
    if (pEntity != nullptr)
        pEntity->SetReverbConfig(pConfigEntity, reverb, blendTime);
}

void SoundMixGroupEntity::OnPause(EntityHandle* pHandle, int pause, float fadeTime)
{
    SoundMixGroupEntity* pEntity = ENTITY_FROM_HANDLE(pHandle, SoundMixGroupEntity);
    SoundManager*        pManager = Core::GetSoundManager();
    if (pEntity == nullptr || pManager == nullptr)
        return;
    // Only the exact value 1 holds the sounds; 0, and also 2 or -1, resumes them.
    if (pause == 1)
        pManager->HoldSounds(pEntity->GetEntityIDRef(), fadeTime);
    else
        pManager->ResumeSounds(pEntity->GetEntityIDRef(), fadeTime);
}

// Creates the group under this entity's ID before anything refers to it; the assets, parent and
// levels follow in PostInitialize.
void SoundMixGroupEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const SoundMixGroupEntityDesc* pDesc = static_cast<const SoundMixGroupEntityDesc*>(pEntityDesc);
    if (Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->AddSoundMixGroup(GetEntityIDRef(), pDesc->m_Category);
}

void SoundMixGroupEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    const SoundMixGroupEntityDesc* pDesc = static_cast<const SoundMixGroupEntityDesc*>(pEntityDesc);
    SoundManager*                  pManager = Core::GetSoundManager();
    Database*                      pDatabase = Core::GetDatabase();
    if (pManager == nullptr)
        return;
    // Splits each "name.type" entry at its last dot and binds the asset to this group. For example
    // "amb.wind.wave" gives the name "amb.wind" and the type name "wave".
    for (int i = 0; i < pDesc->m_SoundAssets.GetSize(); ++i)
    {
        char name[64];
        // Works on a local copy because the dot is overwritten below and the desc is const.
        VXCopy(name, pDesc->m_SoundAssets[i].text, sizeof(name));
        char* pDot = strrchr(name, '.');
        // An entry without a dot has no type to look up, so it is skipped and the loop goes on.
        if (pDot == nullptr)
            continue;
        *pDot = '\0';
        // The dot is now the terminator of the name, so the type text starts one character after
        // it in the same buffer.
        long long type = AssetTypeFromName(pDot + 1);
        // Entries the database doesn't know are passed over silently; the rest of the list is
        // still bound.
        if (pDatabase != nullptr && pDatabase->DoesHandleExist(name, type))
            pManager->AddSoundMixGroupAsset(pDatabase->GetAssetHandle(name, type, 0), GetEntityIDRef());
    }
    if (pDesc->m_Default)
        pManager->SetDefaultSoundMixGroup(GetEntityIDRef());
    if (!(pDesc->m_ParentID == EntityID::m_Empty))
        pManager->SetParentSoundMixGroup(GetEntityIDRef(), pDesc->m_ParentID);
    // A blend time of 0 applies the starting levels at once. Level data without "Volume" or
    // "Reverb" starts that level at 0.0, the fallback in Populate.
    Setup(pDesc->m_Volume, pDesc->m_Reverb, 0.0f);
}

// Takes the group out of the manager before the base class is torn down, the reverse of the order
// in Initialize.
void SoundMixGroupEntity::UnInitialize()
{
    if (Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->RemoveSoundMixGroup(GetEntityIDRef());
    Entity::UnInitialize();
}

void SoundMixGroupEntity::Setup(float volume, float reverb, float blendTime)
{
    if (Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->BlendSoundMixGroupParams(GetEntityIDRef(), volume, reverb, blendTime);
}

void SoundMixGroupEntity::SetVolume(float volume, float blendTime)
{
    // The -1 tells Setup to leave the reverb alone: SetVolume(0.5, 2) becomes Setup(0.5, -1, 2).
    Setup(volume, -1.0f, blendTime);
}

void SoundMixGroupEntity::SetReverb(float reverb, float blendTime)
{
    // Mirrors SetVolume: here the negative value protects the volume.
    Setup(-1.0f, reverb, blendTime);
}

void SoundMixGroupEntity::SetReverbConfig(EntityHandle* pConfigEntity, float reverb, float blendTime)
{
    // The handle must be loaded before GetEntity's result is used below; a null or unloaded one
    // changes neither the reverb nor the level.
    if (pConfigEntity == nullptr || !pConfigEntity->CheckEntityLoaded(__FILE__, __LINE__))
    {
        VX_ASSERT(FALSE, "NULL ConfigEntity passed to SetReverbConfig");
        return;
    }
    Entity* pEntity = pConfigEntity->GetEntity();
    // This check is what makes the static_cast further down valid, since the handle may refer to
    // an entity of another type.
    if (!pEntity->IsTypeOf(SoundReverbConfigEntity::Type.Id))
    {
        VX_ASSERT(FALSE, "Entity ( %s )passed to SetReverbConfig is not of type SoundReverbConfigEntity", pEntity->GetName());
        return;
    }
    // FillReverbParams writes six values; the enabled member keeps what ReverbParams starts with.
    ReverbParams params;
    static_cast<SoundReverbConfigEntity*>(pEntity)->FillReverbParams(&params);
    // No group ID is passed, so this replaces the manager's current reverb as a whole. Only the
    // reverb level set afterwards belongs to this group, and only that level gets the blend time.
    if (Core::GetSoundManager() != nullptr)
        Core::GetSoundManager()->SetCurrentReverb(params);
    SetReverb(reverb, blendTime);
}

EntityDesc* SoundMixGroupEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new SoundMixGroupEntityDesc;
}
