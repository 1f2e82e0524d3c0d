// The controller owner of one character: who drives it, which remote a human reads, which script
// object interprets its commands, and where it wants to look.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Vector.h"

class AssetHandle;
class LuaContext;
class LuaObject;
class VectorFilter;

enum PlayerType
{
    PlayerNone = 0,
    PlayerHuman = 1,
    PlayerAI = 2,
    PlayerGhost = 3,
    PlayerNetwork = 4,
    PlayerScripted = 5,
    NumPlayerTypes = 6
};

// The script objects' calls a player needs. The scripting layer installs them; without them a player
// has no interpreters and its command calls do nothing.
struct PlayerScriptCalls
{
    LuaObject*  (*pCreate)(AssetHandle* pLuaAssetHandle);
    void        (*pDelete)(LuaObject* pObject);
    const char* (*pGetName)(LuaObject* pObject);
    // Runs one function of the object with no arguments and no results, with the context pushed.
    void        (*pExecute)(LuaContext* pContext, LuaObject* pObject, const char* pFunctionName);
};

class Player
{
public:
    enum { MaxHumanPlayers = 4 };

    Player();
    virtual ~Player();

    virtual void        Initialize(PlayerType type, char* pName);
    virtual void        Tick(float deltaSeconds);
    virtual const char* GetLuaObjectName(const char*);

    PlayerType  GetPlayerType() const { return m_Type; }
    PlayerType  GetTruePlayerType() const { return m_RestoreType; }
    int         GetJoystickIndex() const { return m_JoystickIndex; }
    int         GetPlayerID() const { return m_PlayerID; }
    int         GetHumanPlayerIndex() const { return m_HumanPlayerIndex; }
    const char* GetPlayerTypeString() const { return GetPlayerTypeString(m_Type); }
    static const char* GetPlayerTypeString(PlayerType type);

    void SetScriptedModeActive(int active);

    static Player* GetHumanPlayer(int index);

    void SetCommandInterpreter(AssetHandle* pLuaAssetHandle);
    void SetScriptedCommandInterpreter(AssetHandle* pLuaAssetHandle);
    void InterpretCommands(LuaContext* pContext, const char* pFunctionName);

    // The queue holds the callers' texts, not copies: they must outlive their stay in the queue.
    void        EnqueueCommand(const char* pCommand);
    const char* GetNextCommand();
    const char* PeekNextCommand();
    void        ClearCommandQueue();

    float GetMovementRate() const { return m_MovementRate; }
    void  SetMovementRate(float movementRate) { m_MovementRate = movementRate; }
    float GetTurnRate() const { return m_TurnRate; }
    void  SetTurnRate(float turnRate) { m_TurnRate = turnRate; }
    float GetLookFilterConstant() const;
    void  SetLookFilterConstant(float timeConstant);

    void GetCurrentLook(Vector* pOut) const { *pOut = m_CurrentLook; }
    void GetDesiredLook(Vector* pOut) const { *pOut = m_DesiredLook; }
    void SetDesiredLook(Vector* pLook, Vector* pUp);
    void ResetCurrentLook(Vector look);

    // Null leaves players without interpreters.
    static void SetScriptCalls(const PlayerScriptCalls* pCalls);

private:
    LuaObject* CreateInterpreter(AssetHandle* pLuaAssetHandle);
    void       DeleteInterpreter(LuaObject** ppInterpreter);

    PlayerType              m_Type;
    PlayerType              m_RestoreType;
    int                     m_PlayerID;
    int                     m_HumanPlayerIndex;
    int                     m_JoystickIndex;
    // Copies of the queued texts, the queue's own: a caller's text may be gone before it is taken.
    ContainerList<const char*> m_CommandQueue;
    char*                   m_pTakenCommand;   // the text GetNextCommand gave last, kept until the next take
    float                   m_MovementRate;
    Vector                  m_DesiredLook;
    Vector                  m_CurrentLook;
    LuaObject*              m_pCommandInterpreter;
    LuaObject*              m_pScriptedCommandInterpreter;
    VectorFilter*           m_pLookFilter;
    float                   m_TurnRate;

    static Player*                  m_pHumanPlayers[MaxHumanPlayers];
    static int                      m_NextPlayerID;
    static const char*              m_pPlayerTypeStrings[NumPlayerTypes];
    static const PlayerScriptCalls* s_pScriptCalls;
};
