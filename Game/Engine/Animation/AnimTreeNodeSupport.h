// Helpers shared by the node families' files; not part of the node interface.
#pragma once

#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/Animation/HavokBlendedAnim.h"
#include "Engine/Core/Core.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/VXMath.h"

#include <string.h>

namespace AnimTreeNodes
{
namespace NodeSupport
{
// Installed by the game layer; null until then.
HumanCharacterQuery     HumanCharacter();
const PhysicsBodyNames* BodyNames();

// Names compare exactly.
inline int Named(const char* pMember, const char* pName)
{
    return pName != nullptr && strcmp(pMember, pName) == 0;
}

const float kArmedNever = 3.4028235e38f;
const float kEpsilon = 1.1920929e-7f;

// A node's own named value: taken when the name is the node's variable, and passed down either way,
// so that nodes below that share the name take it too. 1 when any of them took it.
template <class T>
int SetOwnValue(Node* pChild, const char* pVariable, const char* pName, T* pMember, T value)
{
    int taken = Named(pVariable, pName);
    if (taken)
        *pMember = value;
    return pChild->SetVariable(pName, value) | taken;
}

template <class T>
int GetOwnValue(Node* pChild, const char* pVariable, const char* pName, const T& member, T* pValue)
{
    int taken = Named(pVariable, pName);
    if (taken)
        *pValue = member;
    return pChild->GetVariable(pName, pValue) | taken;
}

// The same for values passed by pointer: a null one is passed down but not taken.
template <class T>
int SetOwnValueFrom(Node* pChild, const char* pVariable, const char* pName, T* pMember, const T* pValue)
{
    int taken = Named(pVariable, pName) && pValue != nullptr;
    if (taken)
        *pMember = *pValue;
    return pChild->SetVariable(pName, pValue) | taken;
}

inline Entity* OwnerOf(EntityHandle* pEntityHandle)
{
    return pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
}

inline void InverseWorld(const Matrix* pWorldMatrix, Matrix* pInverse)
{
    pInverse->SetIdentity();
    if (pWorldMatrix != nullptr)
        Math::Inverse(pInverse, *pWorldMatrix);
}

inline HavokBlendedAnim* SkeletalOutput(IBlendedAnim* pOutput)
{
    return pOutput != nullptr && pOutput->GetType() == IBlendedAnim::Havok ? static_cast<HavokBlendedAnim*>(pOutput) : nullptr;
}

inline void DrawAxes(const Matrix& matrix, float length)
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr)
        return;
    const unsigned int colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    unsigned int       previous = pGraphics->GetColor();
    Vector             origin, axis, end;
    matrix.GetTranslation(&origin);
    for (unsigned int i = 0; i < 3; ++i)
    {
        matrix.GetRow(i, &axis);
        end.Set(origin.vector.x + axis.vector.x * length, origin.vector.y + axis.vector.y * length,
                origin.vector.z + axis.vector.z * length, 1.0f);
        pGraphics->SetColor(colours[i]);
        pGraphics->RenderVector(&origin, &end);
    }
    pGraphics->SetColor(previous);
}
} // namespace NodeSupport
} // namespace AnimTreeNodes
