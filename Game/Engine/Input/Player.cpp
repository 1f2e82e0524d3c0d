/*
 * Gives a player an identity, a queue of text commands, a script interpreter for normal play and
 * one for scripted mode, and a smoothed look direction. Script work goes through a table of calls
 * shared by all players, which must be set before an interpreter can be created, run or deleted.
 * For the look, SetDesiredLook picks a target part of the way to the requested direction, and Tick
 * filters the current look towards it.
 */
#include "Engine/Input/Player.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/Math/Filters.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/VXMath.h"

#include <string.h>

// Slots of the human players, not owning pointers: Initialize claims one and the destructor gives
// it back.
Player*                  Player::m_pHumanPlayers[Player::MaxHumanPlayers] = {nullptr, nullptr, nullptr, nullptr};
// Counts up for players of each type and is never lowered, so the ID of a destroyed player is not
// handed out again.
int                      Player::m_NextPlayerID = 0;
// Indexed by PlayerType, so the order must follow that enum.
const char*              Player::m_pPlayerTypeStrings[NumPlayerTypes] = {"None", "Human", "AI", "Ghost", "Network", "Scripted"};
const PlayerScriptCalls* Player::s_pScriptCalls = nullptr;

static const float kNoClamp = 3.4028235e38f;

// The current look starts where the desired look does, so a turn before the first tick starts from it.
Player::Player()
    : m_Type(PlayerNone), m_RestoreType(PlayerNone), m_PlayerID(-1), m_HumanPlayerIndex(-1), m_JoystickIndex(-1),
      m_CommandQueue(10, -1, 2147483647), m_pTakenCommand(nullptr), m_MovementRate(0.0f), m_DesiredLook(0.0f, 0.0f, 1.0f),
      m_CurrentLook(0.0f, 0.0f, 1.0f), m_pCommandInterpreter(nullptr), m_pScriptedCommandInterpreter(nullptr),
      m_pLookFilter(nullptr), m_TurnRate(0.2f)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    // Starts from the same direction as both look vectors, so the first Tick does not swing the
    // view.
    m_pLookFilter = new VectorFilter(Vector(0.0f, 0.0f, 1.0f), 0.065f, kNoClamp);
}

Player::~Player()
{
    // The slot is cleared only if it still holds this player, so another player's entry is never
    // wiped.
    if (m_HumanPlayerIndex >= 0 && m_HumanPlayerIndex < MaxHumanPlayers && m_pHumanPlayers[m_HumanPlayerIndex] == this)
        m_pHumanPlayers[m_HumanPlayerIndex] = nullptr;
    DeleteInterpreter(&m_pCommandInterpreter);
    DeleteInterpreter(&m_pScriptedCommandInterpreter);
    delete m_pLookFilter;
    m_pLookFilter = nullptr;
    // Frees the command strings; the list holds bare pointers, so this has to come before its
    // UnInit.
    ClearCommandQueue();
    m_CommandQueue.UnInit();
}

void Player::Initialize(PlayerType type, char* pName)
{
    m_PlayerID = m_NextPlayerID++;
    m_Type = type;
    m_RestoreType = type;

    if (type == PlayerHuman)
    {
        // Takes the lowest free slot: with 0 and 2 in use, the new player gets 1, as player index
        // and as joystick index.
        int index = 0;
        while (index < MaxHumanPlayers && m_pHumanPlayers[index] != nullptr)
            ++index;
        VX_ASSERT(index < 4, "All HumanPlayerIndices are currently in use");
        // With all four slots in use the player stays of the human type, but both indices remain
        // -1.
        if (index < MaxHumanPlayers)
        {
            m_HumanPlayerIndex = index;
            m_JoystickIndex = index;
            m_pHumanPlayers[index] = this;
        }
    }

    if (pName != nullptr)
    {
        Database* pDatabase = Core::GetDatabase();
        AssetHandle* pHandle = pDatabase != nullptr ? pDatabase->GetAssetHandle(pName, LuaAsset::Type.Id, 1) : nullptr;
        if (pHandle != nullptr)
            SetCommandInterpreter(pHandle);
    }
}

void Player::Tick(float deltaSeconds)
{
    Vector filtered = m_pLookFilter->Update(m_DesiredLook, deltaSeconds);
    // Filtering vectors can change their length, so the result is brought back to a unit
    // direction.
    Math::Normalize(&m_CurrentLook, filtered);
}

const char* Player::GetLuaObjectName(const char*)
{
    // A scripted player without a scripted interpreter has no name here, although
    // InterpretCommands would fall back to the normal one.
    LuaObject* pInterpreter = m_Type == PlayerScripted ? m_pScriptedCommandInterpreter : m_pCommandInterpreter;
    if (pInterpreter == nullptr || s_pScriptCalls == nullptr)
        return nullptr;
    return s_pScriptCalls->pGetName(pInterpreter);
}

const char* Player::GetPlayerTypeString(PlayerType type)
{
    if ((int)type < 0 || type >= NumPlayerTypes)
        return nullptr;
    return m_pPlayerTypeStrings[type];
}

void Player::SetScriptedModeActive(int active)
{
    // Only the value 1 switches scripted mode on; any other value returns to the type given to
    // Initialize.
    m_Type = active == 1 ? PlayerScripted : m_RestoreType;
}

Player* Player::GetHumanPlayer(int index)
{
    VX_ASSERT(index >= 0 && index < 4, "Invalid Player index.");
    if (index < 0 || index >= MaxHumanPlayers)
        return nullptr;
    return m_pHumanPlayers[index];
}

void Player::SetCommandInterpreter(AssetHandle* pLuaAssetHandle)
{
    // The old interpreter goes first, so a null handle serves to remove it without a successor.
    DeleteInterpreter(&m_pCommandInterpreter);
    m_pCommandInterpreter = CreateInterpreter(pLuaAssetHandle);
}

void Player::SetScriptedCommandInterpreter(AssetHandle* pLuaAssetHandle)
{
    DeleteInterpreter(&m_pScriptedCommandInterpreter);
    m_pScriptedCommandInterpreter = CreateInterpreter(pLuaAssetHandle);
}

void Player::InterpretCommands(LuaContext* pContext, const char* pFunctionName)
{
    if (pContext == nullptr || s_pScriptCalls == nullptr)
        return;
    LuaObject* pInterpreter = nullptr;
    // Scripted mode falls back to the normal interpreter when it has none of its own.
    if (m_Type == PlayerScripted && m_pScriptedCommandInterpreter != nullptr)
        pInterpreter = m_pScriptedCommandInterpreter;
    else if (m_pCommandInterpreter != nullptr)
        pInterpreter = m_pCommandInterpreter;
    if (pInterpreter != nullptr)
        s_pScriptCalls->pExecute(pContext, pInterpreter, pFunctionName);
}

void Player::EnqueueCommand(const char* pCommand)
{
    if (pCommand == nullptr)
        return;
    size_t length = strlen(pCommand);
    VXSetMemoryInfo(__FILE__, __LINE__);
    char* pCopy = new char[length + 1];
    // The copy includes the terminator and belongs to the queue, so the caller may reuse its text
    // at once.
    memcpy(pCopy, pCommand, length + 1);
    m_CommandQueue.Add(pCopy);
}

// The list's unordered removal: the last entry takes the first place, so A, B, C come out A, C, B.
const char* Player::GetNextCommand()
{
    // Frees the command handed out last time. The returned text is thus valid only until the next
    // call, ClearCommandQueue or the destructor.
    delete[] m_pTakenCommand;
    m_pTakenCommand = nullptr;
    if (m_CommandQueue.GetSize() == 0)
        return nullptr;
    m_pTakenCommand = const_cast<char*>(m_CommandQueue.Remove(0));
    return m_pTakenCommand;
}

const char* Player::PeekNextCommand()
{
    if (m_CommandQueue.GetSize() == 0)
        return nullptr;
    // The text still belongs to the queue; the caller must neither free it nor keep it past the
    // command's removal.
    return m_CommandQueue[0];
}

void Player::ClearCommandQueue()
{
    for (int i = 0; i < m_CommandQueue.GetSize(); ++i)
        delete[] const_cast<char*>(m_CommandQueue[i]);
    m_CommandQueue.Clear();
    // Also ends the life of the command that GetNextCommand returned last.
    delete[] m_pTakenCommand;
    m_pTakenCommand = nullptr;
}

float Player::GetLookFilterConstant() const
{
    return m_pLookFilter->GetTimeConstant();
}

void Player::SetLookFilterConstant(float timeConstant)
{
    m_pLookFilter->SetTimeConstant(timeConstant);
}

void Player::SetDesiredLook(Vector* pLook, Vector* pUp)
{
    const Vector& up = pUp != nullptr ? *pUp : Math::YVector;
    Quaternion from;
    Quaternion to;
    from.Set(m_CurrentLook, up);
    to.Set(*pLook, up);
    Quaternion turned;
    // Turns from the current look, not from the last desired one, by the fraction m_TurnRate. At
    // the initial 0.2, a request 90 degrees away sets a target 18 degrees away, so a full turn
    // takes repeated calls with ticks between them.
    Math::Slerp(&turned, from, to, m_TurnRate);
    Vector turnedUp;
    turned.Get(&m_DesiredLook, &turnedUp);
}

void Player::ResetCurrentLook(Vector look)
{
    // Filter, desired and current look are set together; if one kept its old value, the next Tick
    // would pull the view back towards it.
    m_pLookFilter->Reset(look, kNoClamp, kNoClamp);
    m_DesiredLook = look;
    m_CurrentLook = look;
}

void Player::SetScriptCalls(const PlayerScriptCalls* pCalls)
{
    // Only the pointer is kept, so the table must outlive its use by the players.
    s_pScriptCalls = pCalls;
}

LuaObject* Player::CreateInterpreter(AssetHandle* pLuaAssetHandle)
{
    if (pLuaAssetHandle == nullptr || s_pScriptCalls == nullptr)
        return nullptr;
    return s_pScriptCalls->pCreate(pLuaAssetHandle);
}

void Player::DeleteInterpreter(LuaObject** ppInterpreter)
{
    // Takes the address of the member so that it can be cleared, which makes a second call do
    // nothing.
    if (*ppInterpreter != nullptr && s_pScriptCalls != nullptr)
        s_pScriptCalls->pDelete(*ppInterpreter);
    *ppInterpreter = nullptr;
}
