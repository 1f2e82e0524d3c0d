// Everything the world holds (rigid bodies, phantoms): a collidable, a name, and properties by key
// through which the program finds its own objects again.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"
#include "Host/Havok/Collide/Collidable.h"

#include <stdint.h>

#include <string>
#include <vector>

class btCollisionObject;
class hkpShape;
class hkpWorld;

typedef uintptr_t hkUlong;

class hkpPropertyValue
{
public:
    hkpPropertyValue() : m_data(0) {}
    hkpPropertyValue(void* p) : m_data((uint64_t)(uintptr_t)p) {}
    hkpPropertyValue(int i) : m_data((uint64_t)(int64_t)i) {}

    void* getPtr() const { return (void*)(uintptr_t)m_data; }
    int   getInt() const { return (int)(int64_t)m_data; }
    void  setPtr(void* p) { m_data = (uint64_t)(uintptr_t)p; }
    void  setInt(int i) { m_data = (uint64_t)(int64_t)i; }

    uint64_t m_data;
};

class hkpWorldObject : public hkReferencedObject
{
public:
    ~hkpWorldObject() override;

    hkpWorld*            getWorld() const { return m_world; }
    const hkpCollidable* getCollidable() const { return &m_collidable; }
    hkpCollidable*       getCollidableRw() { return &m_collidable; }
    const hkpShape*      getShape() const { return m_collidable.m_shape; }

    // A changed filter info takes effect in the world after updateCollisionFilterOn...; queries read
    // it at once.
    hkUint32 getCollisionFilterInfo() const { return m_collidable.m_collisionFilterInfo; }
    void     setCollisionFilterInfo(hkUint32 info) { m_collidable.m_collisionFilterInfo = info; }

    const char* getName() const { return m_name.c_str(); }
    void        setName(const char* name) { m_name = name != nullptr ? name : ""; }
    hkUlong     getUserData() const { return m_userData; }
    void        setUserData(hkUlong data) { m_userData = data; }

    // A key is held once; adding it again replaces the value.
    void             addProperty(hkUint32 key, hkpPropertyValue value);
    void             removeProperty(hkUint32 key);
    bool             hasProperty(hkUint32 key) const;
    // Zero for a missing key.
    hkpPropertyValue getProperty(hkUint32 key) const;
    void             editProperty(hkUint32 key, hkpPropertyValue value) { addProperty(key, value); }

    // The stand-in's own.
    btCollisionObject* getBulletObject() const { return m_bulletObject; }
    static hkpWorldObject* fromBullet(const btCollisionObject* object);

protected:
    hkpWorldObject(const hkpShape* shape, int broadPhaseType);
    void copyWorldObjectState(const hkpWorldObject& other);

    struct Property
    {
        hkUint32         m_key;
        hkpPropertyValue m_value;
    };

    hkpCollidable         m_collidable;
    hkpWorld*             m_world;
    std::string           m_name;
    hkUlong               m_userData;
    std::vector<Property> m_properties;
    btCollisionObject*    m_bulletObject;

    friend class hkpWorld;
};
