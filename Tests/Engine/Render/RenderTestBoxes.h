// Boxes for visibility tests: renderables with a world position and half size of their own.
#pragma once

#include "Engine/Math/VXMath.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/RenderableSearchResult.h"
#include "Engine/Render/SearchableSearchResult.h"

#include <map>

// The box keeps its centre at the local origin and puts its position in the world matrix, so a
// search has to combine GetBoundingBox with GetWorldMatrix to place it.
class TestBox : public Renderable
{
public:
    TestBox() : TestBox(Vector(0, 0, 0), Vector(1, 1, 1)) {}
    TestBox(const Vector& position, const Vector& half) : m_Center(0, 0, 0, 1), m_Half(half)
    {
        m_World.SetIdentity();
        Place(position, half);
    }
    void Place(const Vector& position, const Vector& half)
    {
        m_World.SetTranslation(position);
        m_Half = half;
        // A half size is an extent and not a point, so its W is 0, unlike the centre's 1. The
        // radius is then the half diagonal: half size (1, 1, 1) gives about 1.73.
        m_Half.SetW(0.0f);
        m_Radius = Math::Magnitude(m_Half);
    }
    const Matrix*   GetWorldMatrix() override { return &m_World; }
    // Hands out pointers to the box's own members, so they hold only while the box lives and
    // follow a later Place.
    float           GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf) override
    {
        *ppCenter = &m_Center;
        *ppHalf = &m_Half;
        return m_Radius;
    }
    LightContainer* GetLightContainer() override { return m_HasLights ? &m_Lights : nullptr; }

    Vector         m_Center, m_Half;
    float          m_Radius = 0.0f;
    Matrix         m_World;
    LightContainer m_Lights;
    int            m_HasLights = 1;
};

// Counts each reported object and remembers its last fully-visible flag.
class CountingResult : public RenderableSearchResult, public SearchableSearchResult
{
public:
    void ProcessResult(Renderable* pResult, int fullyVisible) override { Note(pResult, fullyVisible); }
    void ProcessResult(Searchable* pResult, int fullyVisible) override { Note(pResult, fullyVisible); }

    // Both ProcessResult overloads end here, so one object can collect from the octree and from
    // the search. The key is a bare address, so looking up a TestBox works only while its base
    // class pointers share its address.
    void Note(const void* p, int fullyVisible)
    {
        ++m_Count[p];
        m_Fully[p] = fullyVisible;
        ++m_Total;
    }
    int Count(const void* p) const
    {
        // A lookup with [] would insert an entry. Tests that read m_Fully with [] get 0 for an
        // unreported box too, so they check Count as well.
        auto it = m_Count.find(p);
        return it == m_Count.end() ? 0 : it->second;
    }

    std::map<const void*, int> m_Count;
    std::map<const void*, int> m_Fully;
    int                        m_Total = 0;
};
