// The animation kit's cache of decompressed clip chunks, handed to every sampling call. Clips here
// are stored uncompressed, so the cache keeps its shape and holds nothing.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"

#include <vector>

class hkaChunkCache : public hkReferencedObject
{
public:
    virtual ~hkaChunkCache() {}
    virtual void clear() {}
};

struct hkaDefaultChunkCacheCinfo
{
    struct CachePoolCinfo
    {
        int m_buckets;
        int m_slots;
        int m_chunkSize;
    };

    hkaDefaultChunkCacheCinfo() : m_numberOfCachePools(0) {}
    void addCachePool(int chunkSize, int slots, int buckets = 1)
    {
        m_cachePools.push_back(CachePoolCinfo{buckets, slots, chunkSize});
        m_numberOfCachePools = (int)m_cachePools.size();
    }

    int                         m_numberOfCachePools;
    std::vector<CachePoolCinfo> m_cachePools;
};

class hkaDefaultChunkCache : public hkaChunkCache
{
public:
    explicit hkaDefaultChunkCache(const hkaDefaultChunkCacheCinfo& cinfo) : m_cinfo(cinfo) {}
    const hkaDefaultChunkCacheCinfo& getCinfo() const { return m_cinfo; }

private:
    hkaDefaultChunkCacheCinfo m_cinfo;
};
