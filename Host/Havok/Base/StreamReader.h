// The physics kit's reader interface: packfile loaders read through it, from whatever stream the
// program adapts to it.
#pragma once

#include "Host/Havok/Base/BaseTypes.h"

class hkStatisticsCollector;
class hkClass;

class hkStreamReader
{
public:
    enum SeekWhence
    {
        STREAM_SET = 0,
        STREAM_CUR = 1,
        STREAM_END = 2
    };

    virtual ~hkStreamReader() {}

    virtual void calcStatistics(hkStatisticsCollector* collector) const {}
    virtual void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* cls) const {}

    virtual hkBool isOk() const = 0;
    // Bytes read; fewer than asked at the end of the data.
    virtual int read(void* buf, int nbytes) = 0;
    // Bytes skipped.
    virtual int skip(int nbytes)
    {
        char scratch[256];
        int total = 0;
        while (total < nbytes)
        {
            int want = nbytes - total < (int)sizeof(scratch) ? nbytes - total : (int)sizeof(scratch);
            int got = read(scratch, want);
            if (got <= 0)
                break;
            total += got;
        }
        return total;
    }
    virtual hkBool   markSupported() const { return false; }
    virtual hkResult setMark(int markLimit) { return HK_FAILURE; }
    virtual hkResult rewindToMark() { return HK_FAILURE; }
    virtual hkBool   seekTellSupported() const { return false; }
    virtual hkResult seek(int offset, SeekWhence whence) { return HK_FAILURE; }
    virtual int      tell() const { return -1; }
};
