// Brackets a call into a system library that allocates through the global new (the GL driver's
// shader compiler is written in C++): what the library allocates meanwhile is its own and comes
// from the C library, never from the console-sized heap the calling engine thread has current.
#pragma once

struct HostLibraryCall
{
    HostLibraryCall() { ++Depth(); }
    ~HostLibraryCall() { --Depth(); }
    HostLibraryCall(const HostLibraryCall&) = delete;
    HostLibraryCall& operator=(const HostLibraryCall&) = delete;

    static int IsActive() { return Depth() > 0; }

private:
    static int& Depth()
    {
        static thread_local int s_Depth = 0;
        return s_Depth;
    }
};
