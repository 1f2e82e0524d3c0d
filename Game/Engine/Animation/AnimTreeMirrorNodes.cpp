/*
 * Adjusts the pose a child node returns and splits a pose's heading from its root bone. Both Tick
 * methods run the child first, then look at the pose it wrote to pOutput, and return the child's
 * result unchanged. ApplySnapMatrix reduces one bone's orientation to a turn about the vertical,
 * hands it to the caller and takes it out of bone 0.
 */
#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/Animation/AnimTreeNodeSupport.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/HavokBlendedAnim.h"
#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Core/TimeScaler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/Action.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaCcdIkSolver.h"
#include "Host/Havok/Animation/hkaLookAtIkSolver.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeletonUtils.h"

#include <atomic>
#include <float.h>
#include <math.h>
#include <string.h>
#include <strings.h>

namespace AnimTreeNodes
{
using namespace NodeSupport;

// ---- pose pass-through ----

int MotionExtractionNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    if (*pOutput != nullptr)
        (*pOutput)->ExtractMotion();
    return r;
}

int MirrorNode::Tick(float* pDeltaSeconds, IBlendedAnim** pOutput)
{
    int r = m_pChild->Tick(pDeltaSeconds, pOutput);
    // A null pose is accepted; the type can be checked only after the child has written pOutput.
    VX_ASSERT(*pOutput == nullptr || (*pOutput)->GetType() == IBlendedAnim::Havok,
              "MirrorNode was called with interfaces which is not havok Animation");
    return r;
}

// ---- snap ----

void Utility::ApplySnapMatrix(Matrix* pYTwist, IBlendedAnim* pOutput)
{
    // This return leaves *pYTwist unwritten, so a caller that reads it must set it beforehand.
    if (pOutput == nullptr || pOutput->GetType() != IBlendedAnim::Havok)
        return;
    int index = pOutput->GetBoneIndex("znull_forward_vector");
    if (index == -1)
        index = 0;
    Matrix matrix;
    matrix = pOutput->GetBoneModelSpace(index);
    Vector forward, up;
    matrix.GetLook(&forward);
    matrix.GetUp(&up);
    float xOrient = fabsf(forward.vector.x), yOrient = fabsf(forward.vector.y), zOrient = fabsf(forward.vector.z);
    Vector right, look;
    // A mostly vertical forward axis has little horizontal part to give a heading, so the up axis
    // is used instead.
    if (yOrient > xOrient && yOrient > zOrient)
    {
        right.Set(-up.vector.x, 0.0f, up.vector.z, 0.0f);
        look.Set(-up.vector.z, 0.0f, -up.vector.x, 0.0f);
    }
    else
    {
        right.Set(forward.vector.z, 0.0f, -forward.vector.x, 0.0f);
        look.Set(forward.vector.x, 0.0f, forward.vector.z, 0.0f);
    }
    // Dropping y shortens the axes, so they are scaled back: forward (0.48, 0.6, 0.64) gives look
    // (0.48, 0, 0.64) of length 0.8, hence (0.6, 0, 0.8). The length tests avoid dividing by zero.
    float rightLength = sqrtf(right.vector.x * right.vector.x + right.vector.z * right.vector.z);
    float lookLength = sqrtf(look.vector.x * look.vector.x + look.vector.z * look.vector.z);
    if (rightLength > 0.0f)
        right.Set(right.vector.x / rightLength, 0.0f, right.vector.z / rightLength, 0.0f);
    if (lookLength > 0.0f)
        look.Set(look.vector.x / lookLength, 0.0f, look.vector.z / lookLength, 0.0f);
    *pYTwist = Matrix(right, Vector(0.0f, 1.0f, 0.0f, 0.0f), look, Vector(0.0f, 0.0f, 0.0f, 0.0f));

    hkQsTransform twist, rebased;
    Math::MatrixToHkTransform(&twist, *pYTwist);
    hkaPose* pPose = static_cast<HavokBlendedAnim*>(pOutput)->AccessPose();
    // The caller still gets the twist when there is no pose to rebase.
    if (pPose == nullptr)
        return;
    // Stores inverse(twist) * bone 0, so the twist combined with the new bone 0 gives back the old
    // transform.
    hkQsTransformOps::setMulInverseMul(rebased, twist, pPose->getBoneLocalSpace(0));
    pPose->setBoneLocalSpace(0, rebased);
}
} // namespace AnimTreeNodes
