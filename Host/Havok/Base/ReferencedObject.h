// Reference counting of the physics kit: an object is born with one reference, handed to its creator,
// and deletes itself when the last one is released.
#pragma once

#include <stddef.h>

#include <atomic>

class hkReferencedObject
{
public:
    hkReferencedObject() : m_referenceCount(1) {}
    virtual ~hkReferencedObject() {}

    void addReference() const { m_referenceCount.fetch_add(1, std::memory_order_relaxed); }
    void removeReference() const
    {
        if (m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int getReferenceCount() const { return m_referenceCount.load(std::memory_order_relaxed); }

    // The kit's objects live in the memory its system hooks hand out.
    static void* operator new(size_t size);
    static void  operator delete(void* p);

private:
    hkReferencedObject(const hkReferencedObject&) = delete;
    hkReferencedObject& operator=(const hkReferencedObject&) = delete;

    mutable std::atomic<int> m_referenceCount;
};
