/*
 * Turns a loaded Havok container into a playable skeleton: the first skeleton gets one playback
 * control, made from the first binding and set to time zero. The container must outlive the
 * result, which is built on its skeleton and binding.
 */
#include "Engine/Animation/AnimHavok.h"

#include "Engine/Core/Debug.h"
#include "Host/Havok/Animation/hkaAnimatedSkeleton.h"
#include "Host/Havok/Animation/hkaAnimationContainer.h"
#include "Host/Havok/Animation/hkaSkeletonUtils.h"

AnimHavok::~AnimHavok()
{
    if (m_pAnimSkeleton != nullptr)
        m_pAnimSkeleton->removeReference();
}

int AnimHavok::Load(hkaAnimationContainer* pAnimContainer)
{
    VX_ASSERT(pAnimContainer && (pAnimContainer->m_numSkeletons > 0), "No skeleton loaded");
    if (!(pAnimContainer && pAnimContainer->m_numSkeletons > 0))
        return 0;
    VX_ASSERT(pAnimContainer->m_numAnimations > 0, "no animations loaded");
    VX_ASSERT(pAnimContainer->m_numBindings > 0, "no bindings loaded");
    if (pAnimContainer->m_numAnimations <= 0 || pAnimContainer->m_numBindings <= 0)
        return 0;

    hkaSkeleton* pSkeleton = pAnimContainer->m_skeletons[0];
    m_pAnimSkeleton = new hkaAnimatedSkeleton(pSkeleton);
    hkaDefaultAnimationControl* pControl = new hkaDefaultAnimationControl(pAnimContainer->m_bindings[0], true, -1);
    pControl->setLocalTime(0.0f);
    m_pAnimSkeleton->addAnimationControl(pControl);
    // The animated skeleton holds its own reference to the control, so the creator's is dropped
    // here.
    pControl->removeReference();
    // This changes the container's skeleton itself, so every clip sharing that body sees it.
    hkaSkeletonUtils::lockTranslations(*pSkeleton, true);
    return 1;
}
