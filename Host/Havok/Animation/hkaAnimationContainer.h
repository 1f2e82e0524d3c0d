// What a loaded animation packfile holds: skeletons, clips and the bindings of clips to skeletons.
#pragma once

#include "Host/Havok/Animation/hkaAnimation.h"
#include "Host/Havok/Animation/hkaSkeleton.h"

class hkaAnimationContainer
{
public:
    hkaAnimationContainer() : m_numSkeletons(0), m_numAnimations(0), m_numBindings(0) {}
    ~hkaAnimationContainer();

    int                   m_numSkeletons;
    hkaSkeleton**         m_skeletons = nullptr;
    int                   m_numAnimations;
    hkaAnimation**        m_animations = nullptr;
    int                   m_numBindings;
    hkaAnimationBinding** m_bindings = nullptr;

private:
    hkaAnimationContainer(const hkaAnimationContainer&) = delete;
    hkaAnimationContainer& operator=(const hkaAnimationContainer&) = delete;
};
