// The skeleton and playback control of a loaded skeletal clip.
#pragma once

class hkaAnimatedSkeleton;
class hkaAnimationContainer;

class AnimHavok
{
public:
    AnimHavok() : m_pAnimSkeleton(nullptr) {}
    ~AnimHavok();

    // 0 when the container holds no skeleton, clip or binding.
    int                  Load(hkaAnimationContainer* pContainer);
    hkaAnimatedSkeleton* GetAnimSkeleton() const { return m_pAnimSkeleton; }

private:
    AnimHavok(const AnimHavok&) = delete;
    AnimHavok& operator=(const AnimHavok&) = delete;

    hkaAnimatedSkeleton* m_pAnimSkeleton;
};
