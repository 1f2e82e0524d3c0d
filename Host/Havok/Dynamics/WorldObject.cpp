/*
 * Ties a shape to its Bullet object and keeps values by key. The constructor takes a shape
 * reference that the destructor gives back. The property methods scan one unsorted list, relying
 * on addProperty to keep keys unique.
 */
#include "Host/Havok/Dynamics/WorldObject.h"

#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/Collide/Shape.h"

hkpWorldObject::hkpWorldObject(const hkpShape* shape, int broadPhaseType)
    : m_world(nullptr), m_userData(0), m_bulletObject(nullptr)
{
    m_collidable.m_shape = shape;
    m_collidable.m_owner = this;
    m_collidable.m_type = broadPhaseType;
    if (shape != nullptr)
        shape->addReference();
}

hkpWorldObject::~hkpWorldObject()
{
    // Deleted while the shape reference is still held; null is harmless here.
    delete m_bulletObject;
    if (m_collidable.m_shape != nullptr)
        m_collidable.m_shape->removeReference();
}

hkpWorldObject* hkpWorldObject::fromBullet(const btCollisionObject* object)
{
    // The cast from void* is unchecked, so the user pointer must have been stored as an
    // hkpWorldObject*.
    return object != nullptr ? static_cast<hkpWorldObject*>(object->getUserPointer()) : nullptr;
}

// Shape, owner, type, world and Bullet object stay this object's own.
void hkpWorldObject::copyWorldObjectState(const hkpWorldObject& other)
{
    m_collidable.m_collisionFilterInfo = other.m_collidable.m_collisionFilterInfo;
    m_name = other.m_name;
    m_userData = other.m_userData;
    m_properties = other.m_properties;
}

void hkpWorldObject::addProperty(hkUint32 key, hkpPropertyValue value)
{
    for (Property& p : m_properties)
    {
        if (p.m_key == key)
        {
            p.m_value = value;
            return;
        }
    }
    m_properties.push_back(Property{key, value});
}

void hkpWorldObject::removeProperty(hkUint32 key)
{
    for (size_t i = 0; i < m_properties.size(); ++i)
    {
        if (m_properties[i].m_key == key)
        {
            // Stopping at the first match is enough, since keys are unique.
            m_properties.erase(m_properties.begin() + i);
            return;
        }
    }
}

bool hkpWorldObject::hasProperty(hkUint32 key) const
{
    for (const Property& p : m_properties)
        if (p.m_key == key)
            return true;
    return false;
}

hkpPropertyValue hkpWorldObject::getProperty(hkUint32 key) const
{
    for (const Property& p : m_properties)
        if (p.m_key == key)
            return p.m_value;
    // A stored 0 looks the same; hasProperty tells them apart.
    return hkpPropertyValue();
}
