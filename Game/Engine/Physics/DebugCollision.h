// A developer aid: while "RenderContactPoints" is on, each reported contact of a model entity or a
// character leaves an arrow at its point for a second of physics-frame time; while "RenderCollision"
// is on, every entity's physics objects are drawn.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Vector.h"

class EntityHandle;
class RegistryBool;

class DebugCollision
{
public:
    struct CollisionMarker
    {
        CollisionMarker() {}
        CollisionMarker(const Vector& markIn, const Vector& normalIn, float timeIn, unsigned int colorIn)
            : mark(markIn), normal(normalIn), time(timeIn), color(colorIn)
        {
        }
        CollisionMarker(const CollisionMarker& other) = default;
        CollisionMarker& operator=(const CollisionMarker& other) = default;
        bool operator==(const CollisionMarker& other) const { return this == &other; }

        Vector       mark;
        Vector       normal;
        float        time;    // seconds left
        unsigned int color;   // ARGB
    };

    static DebugCollision* Instance();

    // Only while "RenderContactPoints" is on.
    void Add(const Vector& point, const Vector& normal, float seconds, unsigned int color);
    // Once per physics frame before "PreTickPhysics": markers age and the expired ones go.
    void Tick(float deltaSeconds);

    int                    GetNumMarkers() const { return m_Collisions.GetSize(); }
    const CollisionMarker& GetMarker(int index) { return m_Collisions[index]; }

    static RegistryBool& RenderContactPoints();
    static RegistryBool& RenderCollision();

    void OnCollisionDetected(EntityHandle* pMe, EntityHandle* pOther, Vector position, Vector normal, float distance,
                             float projectedVelocity, int meIndex, int otherIndex);
    void OnChar2CharCollisionDetected(EntityHandle* pMe, EntityHandle* pOther, Vector position, Vector normal,
                                      float distance, int meIndex, int otherIndex);
    void OnChar2ModelCollisionDetected(EntityHandle* pMe, EntityHandle* pOther, Vector position, Vector normal,
                                       float distance, float projectedVelocity, int meIndex, int otherIndex);

private:
    DebugCollision();
    // The model entities' channel may come after the first use: listening starts once it exists.
    void ListenForCollisions();

    int m_Listening;

    ContainerList<CollisionMarker> m_Collisions;
};
