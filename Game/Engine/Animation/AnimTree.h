// One playing instance of an anim tree asset: a private copy of the asset's node block, its root, the
// pose source the root produced last, and the loop count and weights its owner plays it with.
#pragma once

#include "Engine/Animation/AnimTreeNodes.h"

class AssetHandle;
class EntityHandle;
class Matrix;
class Ragdoll;
class Vector;

class AnimTree
{
public:
    struct InitializeDesc
    {
        const Matrix*                pWorldMatrix;
        AnimTreeNodes::EventCallback pEventCallback;
        unsigned long                eventParam;
        AssetHandle*                 pAnimTreeHandle;
        EntityHandle*                pEntityHandle;
        Ragdoll*                     pRagdoll;
    };

    enum
    {
        STATE_NAME_LENGTH = 64,
        MAX_STATE_NAME_CHARACTERS = 62
    };

    AnimTree();
    ~AnimTree();

    // 0, leaving the tree uninitialised, when the asset is not a loaded tree.
    int  Initialize(const InitializeDesc* pDesc);
    void Uninitialize();
    void OnAssetReloaded(AssetHandle* pHandle);

    // 1 while the tree plays, 0 once its last pass has ended; *pLooped is 1 when this tick began a
    // new pass.
    int  Tick(float deltaSeconds, int* pLooped);
    void ResetAnimations();
    void ResetLoop(int loopCount)
    {
        m_LoopCount = loopCount;
        m_CurrentLoop = 0;
    }

    int SetVariable(const char* pName, int value);
    int SetVariable(const char* pName, float value);
    int SetVariable(const char* pName, const Vector* pValue);
    int SetVariable(const char* pName, const Matrix* pValue);
    int SetVariable(const char* pName, const char* pValue);
    int GetVariable(const char* pName, int* pValue);
    int GetVariable(const char* pName, float* pValue);
    int GetVariable(const char* pName, Vector* pValue);
    int GetVariable(const char* pName, Matrix* pValue);
    int GetVariable(const char* pName, char** pValue);

    float                        GetDuration();
    float                        GetCurrentTime();
    AnimTreeNodes::IBlendedAnim* GetBlendedAnim() const { return m_pAnimOutput; }
    const hkQsTransform*         GetDeltaTransform() const;
    void                         GetDeltaMatrix(Matrix* pMatrix) const;
    void                         GetDeltaMatrix(float startTime, float endTime, Matrix* pMatrix);
    void                         ClearDeltaTransform() const;
    int                          UseDeltaTransform();
    void                         IncludeDeltaTransform(int include);

    int                  GetBoneIndex(const char* pBoneName) const;
    const hkQsTransform& GetBoneModelSpace(int boneIndex) const;
    void                 AddBonesToPartialBlend(const char* pBoneName, int recursive);
    void                 RemoveBonesFromPartialBlend(const char* pBoneName, int recursive);
    // *pCount is the capacity on entry and the number written on return.
    void                 GetUsedBoneIndices(short* pIndices, unsigned int* pCount);
    void                 GetUnusedBoneIndices(short* pIndices, unsigned int* pCount);
    // The root's bone-set stamp: it changes whenever the bone set may have; 0 while not initialised.
    unsigned int         GetBoneSetStamp();

    void  SetAdditiveBlendAmount(float amount) { m_AdditiveBlendAmount = amount; }
    float GetAdditiveBlendAmount() const { return m_AdditiveBlendAmount; }
    void  ResetBlendOut(float duration)
    {
        m_BlendOutDuration = duration;
        m_CurrentBlendOutTime = 0.0f;
    }
    float GetBlendOutDuration() const { return m_BlendOutDuration; }
    float GetCurrentBlendOutTime() const { return m_CurrentBlendOutTime; }
    void  SetCurrentBlendOutTime(float time) { m_CurrentBlendOutTime = time; }

    const char*  GetStateName() const { return m_StateName; }
    const char*  GetFullName() const;
    AssetHandle* GetAnimTreeHandle() const { return m_pHandle; }
    int          IsInitialized() const { return m_pParentNode != nullptr ? 1 : 0; }
    // The root inside this tree's own block; null while not initialised.
    AnimTreeNodes::OutputNode* GetParentNode() const { return m_pParentNode; }
    int          GetLoopCount() const { return m_LoopCount; }
    int          GetCurrentLoop() const { return m_CurrentLoop; }

private:
    AnimTree(const AnimTree&) = delete;
    AnimTree& operator=(const AnimTree&) = delete;

    // The root, initialising the tree again from the kept arguments when a reload took it down.
    AnimTreeNodes::OutputNode* LazyGetParentNode();

    AssetHandle*                 m_pHandle;
    AnimTreeNodes::IBlendedAnim* m_pAnimOutput;
    AnimTreeNodes::OutputNode*   m_pParentNode;
    unsigned char*               m_pNodeBlock;
    void*                        m_pAllocation; // m_pNodeBlock rounded up from here
    int                          m_Locked;
    int                          m_LoopCount;
    int                          m_CurrentLoop;
    float                        m_AdditiveBlendAmount;
    float                        m_BlendOutDuration;
    float                        m_CurrentBlendOutTime;
    InitializeDesc               m_InitializeDesc;
    int                          m_HasInitializeDesc;
    int                          m_ReloadHandlerAdded;
    char                         m_StateName[STATE_NAME_LENGTH];
};
