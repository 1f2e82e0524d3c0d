// Streams: a region of a file decoded a few chunks ahead into a queue of AL buffers by the system's
// decoder thread. Opening and decoding run there; the caller's thread opens only blocking streams and
// primes the first chunks when a stream starts to play, so that it sounds at once. The decoder never
// calls back: a stream's end is found by the system's update on the caller's thread.
#include "Host/FMOD/FmodInternal.h"

#include <cstring>

namespace
{
typedef ALCboolean(ALC_APIENTRY* SetThreadContextFn)(ALCcontext* pContext);

sf_count_t RegionLength(void* p) { return (sf_count_t)((FmodHost::StreamState*)p)->regionLength; }
sf_count_t RegionTell(void* p) { return (sf_count_t)((FmodHost::StreamState*)p)->regionPos; }
sf_count_t RegionSeek(sf_count_t offset, int whence, void* p)
{
    FmodHost::StreamState* s = (FmodHost::StreamState*)p;
    long long              base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->regionPos : s->regionLength;
    long long              target = base + offset;
    if (target < 0 || target > s->regionLength)
        return -1;
    s->regionPos = target;
    return target;
}
sf_count_t RegionRead(void* pDest, sf_count_t count, void* p)
{
    FmodHost::StreamState* s = (FmodHost::StreamState*)p;
    long long              left = s->regionLength - s->regionPos;
    if (count > left)
        count = left;
    if (count <= 0 || fseek(s->pFile, (long)(s->regionBase + s->regionPos), SEEK_SET) != 0)
        return 0;
    size_t got = fread(pDest, 1, (size_t)count, s->pFile);
    s->regionPos += (long long)got;
    return (sf_count_t)got;
}
sf_count_t RegionWrite(const void*, sf_count_t, void*) { return 0; }
}

namespace FmodHost
{
bool OpenStreamState(StreamState* s, bool hasAL)
{
    s->pFile = fopen(s->path.c_str(), "rb");
    long size = -1;
    if (s->pFile != nullptr && fseek(s->pFile, 0, SEEK_END) == 0)
        size = ftell(s->pFile);
    long long length = s->length != 0 ? (long long)s->length : (long long)size - (long long)s->offset;
    // The region lies inside the file, or the stream does not open.
    bool ok = size >= 0 && length > 0 && (long long)s->offset + length <= (long long)size;
    if (ok)
    {
        s->regionBase = s->offset;
        s->regionLength = length;
        s->regionPos = 0;
        SF_VIRTUAL_IO io = {RegionLength, RegionSeek, RegionRead, RegionWrite, RegionTell};
        memset(&s->info, 0, sizeof(s->info));
        s->pSnd = sf_open_virtual(&io, SFM_READ, &s->info, s);
        ok = s->pSnd != nullptr && s->info.channels >= 1 && s->info.channels <= 2 && s->info.samplerate > 0 &&
             s->info.samplerate <= 192000 && s->info.frames > 0;
    }
    if (ok && hasAL)
    {
        alGenBuffers(StreamState::kBuffers, s->buffers);
        ok = alGetError() == AL_NO_ERROR;
        if (!ok)
            memset(s->buffers, 0, sizeof(s->buffers));
    }
    if (!ok)
    {
        CloseStreamState(s, hasAL);
        s->state = FMOD_OPENSTATE_ERROR;
        return false;
    }
    s->numFree = hasAL ? StreamState::kBuffers : 0;
    for (int i = 0; i < s->numFree; ++i)
        s->freeList[i] = s->buffers[i];
    s->lengthMs = (unsigned int)(s->info.frames * 1000 / s->info.samplerate);
    s->state = FMOD_OPENSTATE_READY;
    return true;
}

void CloseStreamState(StreamState* s, bool hasAL)
{
    if (s->pSnd != nullptr)
        sf_close(s->pSnd);
    if (s->pFile != nullptr)
        fclose(s->pFile);
    s->pSnd = nullptr;
    s->pFile = nullptr;
    if (hasAL && s->buffers[0] != 0)
        alDeleteBuffers(StreamState::kBuffers, s->buffers);
    memset(s->buffers, 0, sizeof(s->buffers));
    s->numFree = 0;
}

int FillStream(StreamState* s, int maxBuffers)
{
    if (s->source == 0 || s->pSnd == nullptr)
        return 0;
    ALint processed = 0;
    alGetSourcei(s->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && s->numFree < StreamState::kBuffers)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(s->source, 1, &buffer);
        s->freeList[s->numFree++] = buffer;
    }
    short pcm[StreamState::kChunkFrames * 2];
    int   queued = 0;
    bool  readSinceRewind = true;
    while (s->numFree > 0 && !s->eof && queued < maxBuffers)
    {
        sf_count_t got = sf_readf_short(s->pSnd, pcm, StreamState::kChunkFrames);
        if (got <= 0)
        {
            // Another pass of the region, unless the last rewind found nothing to read.
            if (s->passesLeft != 0 && readSinceRewind && sf_seek(s->pSnd, 0, SEEK_SET) == 0)
            {
                if (s->passesLeft > 0)
                    --s->passesLeft;
                readSinceRewind = false;
                continue;
            }
            s->eof = true;
            break;
        }
        readSinceRewind = true;
        ALuint buffer = s->freeList[--s->numFree];
        alBufferData(buffer, s->info.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, pcm,
                     (ALsizei)(got * s->info.channels * (sf_count_t)sizeof(short)), s->info.samplerate);
        alSourceQueueBuffers(s->source, 1, &buffer);
        ++queued;
    }
    return queued;
}

void ServiceStream(StreamState* s, bool hasAL)
{
    if (s->state == FMOD_OPENSTATE_LOADING)
        OpenStreamState(s, hasAL);
    if (s->state != FMOD_OPENSTATE_READY || s->source == 0 || !s->started)
        return;
    // A stopped source counts every queued buffer as played, so a source that ran dry is found before
    // the refill, and plays on from the new chunks at once.
    ALint state = AL_STOPPED, played = 0;
    alGetSourcei(s->source, AL_SOURCE_STATE, &state);
    alGetSourcei(s->source, AL_BUFFERS_PROCESSED, &played);
    bool ranDry = state == AL_STOPPED && !s->paused && !s->eof;
    FillStream(s, StreamState::kBuffers);
    ALint queued = 0;
    alGetSourcei(s->source, AL_BUFFERS_QUEUED, &queued);
    if (ranDry && queued > 0)
    {
        s->starving = true;
        alSourcePlay(s->source);
    }
    // Starving lasts until a chunk has played through since the queue was filled again.
    else if ((state == AL_PLAYING && played > 0) || s->eof)
        s->starving = false;
}

bool StreamFinished(StreamState* s)
{
    if (!s->eof || s->source == 0)
        return false;
    ALint state = AL_STOPPED, queued = 0, processed = 0;
    alGetSourcei(s->source, AL_SOURCE_STATE, &state);
    alGetSourcei(s->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(s->source, AL_BUFFERS_PROCESSED, &processed);
    return state == AL_STOPPED && processed >= queued;
}

unsigned int BufferedPercent(StreamState* s, bool hasAL)
{
    if (s->state != FMOD_OPENSTATE_READY)
        return 0;
    // A stream on no source has nothing waiting on it; at its end everything left is queued.
    if (!hasAL || s->source == 0 || s->eof)
        return 100;
    ALint queued = 0, processed = 0;
    alGetSourcei(s->source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(s->source, AL_BUFFERS_PROCESSED, &processed);
    int unplayed = queued - processed;
    if (unplayed <= 0)
        return 0;
    return unplayed >= StreamState::kBuffers ? 100u : (unsigned int)(unplayed * 100 / StreamState::kBuffers);
}
}

void FMOD::System::Impl::StartDecoder()
{
    quit = false;
    decoder = std::thread([this]() {
        SetThreadContextFn setThreadContext = nullptr;
        if (pContext != nullptr && alcIsExtensionPresent(pDevice, "ALC_EXT_thread_local_context"))
            setThreadContext = (SetThreadContextFn)alcGetProcAddress(pDevice, "alcSetThreadContext");
        if (setThreadContext != nullptr)
            setThreadContext(pContext);
        std::unique_lock<std::recursive_mutex> lock(streamLock);
        while (!quit)
        {
            for (size_t i = 0; i < streams.size(); ++i)
                FmodHost::ServiceStream(streams[i], HasAL());
            wake.wait_for(lock, std::chrono::milliseconds(4));
        }
        lock.unlock();
        if (setThreadContext != nullptr)
            setThreadContext(nullptr);
    });
}

void FMOD::System::Impl::StopDecoder()
{
    if (!decoder.joinable())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(streamLock);
        quit = true;
    }
    wake.notify_all();
    decoder.join();
}
