// Playback of one binding: a local time and a weight. Controls are reference counted; the animated
// skeleton that holds one keeps it alive.
#pragma once

#include "Host/Havok/Animation/hkaAnimation.h"

class hkaAnimationControl
{
public:
    explicit hkaAnimationControl(const hkaAnimationBinding* pBinding)
        : m_binding(pBinding), m_localTime(0.0f), m_weight(1.0f), m_referenceCount(1)
    {
    }
    virtual ~hkaAnimationControl() {}

    void addReference() { ++m_referenceCount; }
    void removeReference()
    {
        if (--m_referenceCount == 0)
            delete this;
    }

    const hkaAnimationBinding* getAnimationBinding() const { return m_binding; }
    hkReal                     getLocalTime() const { return m_localTime; }
    void                       setLocalTime(hkReal t) { m_localTime = t; }
    hkReal                     getWeight() const { return m_weight; }
    void                       setWeight(hkReal w) { m_weight = w; }

    // Advances the local time; a looping control wraps it into the clip.
    virtual void update(hkReal deltaTime) = 0;

protected:
    const hkaAnimationBinding* m_binding;
    hkReal                     m_localTime;
    hkReal                     m_weight;
    int                        m_referenceCount;
};

// Loops the clip; maxCycles -1 loops for ever, otherwise the clip holds its end after that many.
class hkaDefaultAnimationControl : public hkaAnimationControl
{
public:
    hkaDefaultAnimationControl(const hkaAnimationBinding* pBinding, bool startEasedIn = true, int maxCycles = -1)
        : hkaAnimationControl(pBinding), m_maxCycles(maxCycles), m_cycles(0)
    {
        m_weight = startEasedIn ? 1.0f : 0.0f;
    }

    void update(hkReal deltaTime) override;

private:
    int m_maxCycles;
    int m_cycles;
};
