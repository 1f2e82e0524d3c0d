#include "Quillmoth/Creatures/CreatureEntities.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Memory/MemoryManager.h"

namespace
{
// The level-wide limit of standing widow webs.
const int kMaxStandingWidowWebs = 10;
int       s_StandInWebsStanding = 0;

// A web record used until the level's web spots take over: it stands where it was laid until reset.
class StandInWidowWeb : public WidowWebTrap
{
public:
    void Lay(const Matrix& matrix) override
    {
        if (!m_Active)
            ++s_StandInWebsStanding;
        m_Active = 1;
        matrix.GetTranslation(&m_Position);
    }
    // Only a standing web gives its place back, so the count never drops below the webs that stand.
    void Reset() override
    {
        if (m_Active)
            --s_StandInWebsStanding;
        m_Active = 0;
    }
    int  IsActive() override { return m_Active; }
    void GetPosition(Vector* pOut) override { *pOut = m_Position; }
    void Destroy() override
    {
        Reset();
        delete this;
    }

private:
    int    m_Active = 0;
    Vector m_Position = Vector(0.0f, 0.0f, 0.0f, 1.0f);
};

WidowWebTrap* CreateStandInWeb(EntityHandle*)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new StandInWidowWeb;
}
int CanLayStandInWeb()
{
    return s_StandInWebsStanding < kMaxStandingWidowWebs ? 1 : 0;
}

const WidowWebProvider  s_StandInProvider = {&CreateStandInWeb, &CanLayStandInWeb};
const WidowWebProvider* s_pWebProvider = &s_StandInProvider;

BlackWidowEntity* WidowOf(EntityHandle* pHandle)
{
    return pHandle != nullptr ? ENTITY_FROM_HANDLE(pHandle, BlackWidowEntity) : nullptr;
}
} // namespace

void BlackWidowEntity::SetWebProvider(const WidowWebProvider* pProvider)
{
    s_pWebProvider = pProvider != nullptr ? pProvider : &s_StandInProvider;
}

const WidowWebProvider* BlackWidowEntity::GetWebProvider()
{
    return s_pWebProvider;
}

int BlackWidowEntity::GetStandInWebsStanding()
{
    return s_StandInWebsStanding;
}

BlackWidowEntity::BlackWidowEntity() : m_WebsDeployed(0), m_CurrentWebIndex(-1)
{
    m_Webs[0] = m_Webs[1] = m_Webs[2] = nullptr;
}

void BlackWidowEntity::Initialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::Initialize(pEntityDesc);
    ToggleWallTraversable(1);
    ToggleCeilingTraversable(1);
    m_Webs[0] = m_Webs[1] = m_Webs[2] = nullptr;
    m_CurrentWebIndex = -1;
    m_RootBoneUpIsX = 1;
}

void BlackWidowEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    CharacterEntity::PostInitialize(pEntityDesc);
    for (int i = 0; i < 3; ++i)
        if (m_Webs[i] == nullptr)
            m_Webs[i] = s_pWebProvider->pCreate(GetOwnHandle());
}

void BlackWidowEntity::UnInitialize()
{
    StopStateMachine();
    for (int i = 0; i < 3; ++i)
    {
        if (m_Webs[i] != nullptr)
            m_Webs[i]->Destroy();
        m_Webs[i] = nullptr;
    }
    CharacterEntity::UnInitialize();
}

int BlackWidowEntity::IsWebActive(int index)
{
    return index >= 0 && index < 3 && m_Webs[index] != nullptr && m_Webs[index]->IsActive() ? 1 : 0;
}

void BlackWidowEntity::GetWebPosition(int index, Vector* pOut)
{
    if (index >= 0 && index < 3 && m_Webs[index] != nullptr)
        m_Webs[index]->GetPosition(pOut);
}

void BlackWidowEntity::OnLayWebTrap(EntityHandle* pHandle)
{
    BlackWidowEntity* p = WidowOf(pHandle);
    if (p == nullptr)
        return;
    p->m_CurrentWebIndex = -1;
    if (s_pWebProvider->pCanLay())
    {
        for (int i = 0; i < 3; ++i)
        {
            if (p->m_Webs[i] == nullptr || p->m_Webs[i]->IsActive())
                continue;
            p->m_CurrentWebIndex = i;
            p->m_Webs[i]->Lay(p->GetBoneMatrix("WID_Body", nullptr));
            break;
        }
    }
    if (p->m_CurrentWebIndex < 0 && p->GetChannel() != nullptr)
        p->GetChannel()->Send("LayWebTrapFailed", pHandle);
}

void BlackWidowEntity::OnKillCurrentWebTrap(EntityHandle* pHandle)
{
    BlackWidowEntity* p = WidowOf(pHandle);
    if (p == nullptr || p->m_CurrentWebIndex < 0 || p->m_Webs[p->m_CurrentWebIndex] == nullptr)
        return;
    p->m_Webs[p->m_CurrentWebIndex]->Reset();
}
