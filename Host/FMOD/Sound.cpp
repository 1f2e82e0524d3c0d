/*
 * Decodes sound images held in memory into 16-bit AL buffers, and manages the life and queries of
 * the Sound handles that own them. DecodeImage lets libsndfile read the bytes through a small set
 * of callbacks, checks the header against fixed limits and uploads the samples. A Sound may hand
 * out one sub-sound that shares its buffer and dies with it. Stream data is also touched by the
 * decoder thread, so it is read under the system's streamLock or through atomics. The allocator
 * hooks kept here serve the host's own allocations and must be set before the first of them.
 */
#include "Host/FMOD/FmodInternal.h"

#include <sndfile.h>

#include <cstdlib>
#include <cstring>

namespace
{
// The two belong together: a block must be freed by the partner of whatever allocated it. Changing
// them while blocks are alive would hand memory to the wrong one.
FMOD_MEMORY_ALLOCCALLBACK s_Alloc = nullptr;
FMOD_MEMORY_FREECALLBACK  s_Free = nullptr;

// A read cursor over bytes the caller owns. pos stays between 0 and length, which MemRead relies
// on when it works out what is left.
struct MemoryFile
{
    const unsigned char* pData;
    sf_count_t           length;
    sf_count_t           pos;
};

sf_count_t MemLength(void* p) { return ((MemoryFile*)p)->length; }
sf_count_t MemTell(void* p) { return ((MemoryFile*)p)->pos; }
// A target equal to length is allowed and means end of data. Anything outside fails with -1 and
// leaves pos alone: with length 100, an offset of -20 from the end gives 80, and +1 from the end
// fails.
sf_count_t MemSeek(sf_count_t offset, int whence, void* p)
{
    MemoryFile* f = (MemoryFile*)p;
    sf_count_t  base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : f->length;
    sf_count_t  target = base + offset;
    if (target < 0 || target > f->length)
        return -1;
    f->pos = target;
    return f->pos;
}
sf_count_t MemRead(void* pDest, sf_count_t count, void* p)
{
    MemoryFile* f = (MemoryFile*)p;
    sf_count_t  left = f->length - f->pos;
    // A read over the end is cut short: at 90 of 100, a request for 64 copies 10 bytes and the
    // next one returns 0.
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    memcpy(pDest, f->pData + f->pos, (size_t)count);
    f->pos += count;
    return count;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }

// Longer sounds belong in streams; a bank claiming more is refused before anything is decoded.
const sf_count_t kMaxFrames = 48000 * 60 * 10;
}

namespace FmodHost
{
void* Alloc(unsigned int size) { return s_Alloc != nullptr ? s_Alloc(size, 0) : malloc(size); }
void  Free(void* p)
{
    if (s_Free != nullptr)
        s_Free(p, 0);
    else
        free(p);
}

// Returns 1 on success and 0 on failure, and writes *pLengthMs only on success. A buffer of 0
// still decodes and measures the sound, which is how it works with no AL device. The input bytes
// are needed only during the call.
int DecodeImage(const unsigned char* pData, size_t length, ALuint buffer, unsigned int* pLengthMs)
{
    if (pData == nullptr || length == 0)
        return 0;
    MemoryFile   file = {pData, (sf_count_t)length, 0};
    SF_VIRTUAL_IO io = {MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO      info;
    // libsndfile expects a zeroed format field when it opens a file for reading.
    memset(&info, 0, sizeof(info));
    SNDFILE* pFile = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (pFile == nullptr)
        return 0;
    // These come from the image's header, so they are checked before they size the array. At the
    // limits it holds 28,800,000 stereo frames, or 115,200,000 bytes, which still fits the ALsizei
    // passed to AL.
    int ok = info.channels >= 1 && info.channels <= 2 && info.samplerate > 0 && info.samplerate <= 192000 &&
             info.frames > 0 && info.frames <= kMaxFrames;
    std::vector<short> samples;
    if (ok)
    {
        samples.resize((size_t)info.frames * (size_t)info.channels);
        sf_count_t got = sf_readf_short(pFile, samples.data(), info.frames);
        ok = got > 0;
        // A cut-off image can yield fewer frames than its header claims. Trimming to what was read
        // keeps the length and the upload free of silent padding.
        samples.resize((size_t)(got > 0 ? got : 0) * (size_t)info.channels);
    }
    sf_close(pFile);
    if (!ok)
        return 0;
    size_t frames = samples.size() / (size_t)info.channels;
    // Rounded down to whole milliseconds: 66150 frames at 44100 Hz give 1500.
    if (pLengthMs != nullptr)
        *pLengthMs = (unsigned int)(frames * 1000 / (size_t)info.samplerate);
    if (buffer != 0)
        alBufferData(buffer, info.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, samples.data(),
                     (ALsizei)(samples.size() * sizeof(short)), info.samplerate);
    return 1;
}
}

// The pool and the realloc callback are ignored. Null callbacks bring back malloc and free.
FMOD_RESULT FMOD::Memory_Initialize(void*, int, FMOD_MEMORY_ALLOCCALLBACK alloc, FMOD_MEMORY_REALLOCCALLBACK,
                                    FMOD_MEMORY_FREECALLBACK freeFn)
{
    s_Alloc = alloc;
    s_Free = freeFn;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Debug_SetLevel(unsigned int) { return FMOD_OK; }

// Frees the handle itself, so the pointer is dead after FMOD_OK, except for a sub-sound, which
// stays valid until its parent is released.
FMOD_RESULT FMOD::Sound::release()
{
    if (m_pImpl == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    // The sub-sound is part of its parent and goes with it.
    if (m_pImpl->pParent != nullptr)
        return FMOD_OK;
    System* pSystem = m_pImpl->pSystem;
    if (pSystem != nullptr)
    {
        System::Impl* s = pSystem->m_pImpl;
        // A channel still playing this sound stops first: AL keeps no buffer that a source holds.
        for (int i = 0; i < s->maxChannels; ++i)
        {
            Channel::Impl* c = s->pChannels[i].m_pImpl;
            if (c->inUse && (c->pSound == this || c->pSound == m_pImpl->pSub))
                s->FreeChannel(&s->pChannels[i]);
        }
        if (m_pImpl->buffer != 0 && s->HasAL())
            alDeleteBuffers(1, &m_pImpl->buffer);
        if (FmodHost::StreamState* pStream = m_pImpl->pStream)
        {
            // The decoder may be inside this stream: it lets go under the lock.
            std::lock_guard<std::recursive_mutex> lock(s->streamLock);
            for (size_t i = 0; i < s->streams.size(); ++i)
                if (s->streams[i] == pStream)
                {
                    // Once it is off the list, the decoder's loop can no longer reach the stream,
                    // and it can be closed.
                    s->streams.erase(s->streams.begin() + (long)i);
                    break;
                }
            FmodHost::CloseStreamState(pStream, s->HasAL());
            FmodHost::Delete(pStream);
            m_pImpl->pStream = nullptr;
        }
    }
    // The sub-sound carries the same buffer name, which is already deleted above, so only its two
    // objects are freed.
    if (m_pImpl->pSub != nullptr)
    {
        FmodHost::Delete(m_pImpl->pSub->m_pImpl);
        FmodHost::Delete(m_pImpl->pSub);
    }
    FmodHost::Delete(m_pImpl);
    m_pImpl = nullptr;
    FmodHost::Delete(this);
    return FMOD_OK;
}

// Made on first request and returned again after that. Only index 0 of a sound that is not a
// stream has one, and a failed allocation leaves the parent unchanged.
FMOD_RESULT FMOD::Sound::getSubSound(int index, Sound** ppSubSound)
{
    *ppSubSound = nullptr;
    if (index != 0 || m_pImpl->isStream)
        return FMOD_ERR_INVALID_PARAM;
    if (m_pImpl->pSub == nullptr)
    {
        Sound* pSub = FmodHost::New<Sound>();
        if (pSub == nullptr)
            return FMOD_ERR_MEMORY;
        pSub->m_pImpl = FmodHost::New<Impl>();
        if (pSub->m_pImpl == nullptr)
        {
            FmodHost::Delete(pSub);
            return FMOD_ERR_MEMORY;
        }
        *pSub->m_pImpl = *m_pImpl;
        // The rest is a copy taken now, so a later setMode on the parent does not reach the
        // sub-sound. The parent link is what turns its release into a no-op.
        pSub->m_pImpl->pParent = this;
        pSub->m_pImpl->pSub = nullptr;
        pSub->m_Starving = false;
        m_pImpl->pSub = pSub;
    }
    *ppSubSound = m_pImpl->pSub;
    return FMOD_OK;
}

// Only recorded here. playSound copies the mode into the channel, so channels already playing keep
// the old one.
FMOD_RESULT FMOD::Sound::setMode(FMOD_MODE mode)
{
    m_pImpl->mode = mode;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getMode(FMOD_MODE* pMode)
{
    *pMode = m_pImpl->mode;
    return FMOD_OK;
}

// Each output may be null. With a StreamState, its own state replaces the one stored in the sound.
FMOD_RESULT FMOD::Sound::getOpenState(FMOD_OPENSTATE* pState, unsigned int* pPercentBuffered, bool* pStarving)
{
    FmodHost::StreamState* pStream = m_pImpl->pStream;
    FMOD_OPENSTATE state = pStream != nullptr ? (FMOD_OPENSTATE)pStream->state.load() : m_pImpl->state;
    if (pState != nullptr)
        *pState = state;
    if (pPercentBuffered != nullptr)
    {
        *pPercentBuffered = state == FMOD_OPENSTATE_READY ? 100 : 0;
        if (pStream != nullptr)
        {
            FMOD::System::Impl* s = m_pImpl->pSystem->m_pImpl;
            std::lock_guard<std::recursive_mutex> lock(s->streamLock);
            *pPercentBuffered = FmodHost::BufferedPercent(pStream, s->HasAL());
        }
    }
    if (pStarving != nullptr)
        *pStarving = m_Starving || (pStream != nullptr && pStream->starving.load());
    return FMOD_OK;
}

FMOD_RESULT FMOD::Sound::getLength(unsigned int* pMilliseconds)
{
    *pMilliseconds = m_pImpl->lengthMs;
    // OpenStreamState fills in the length before it sets READY, so the length is taken from the
    // stream only once it is known.
    if (m_pImpl->pStream != nullptr && m_pImpl->pStream->state.load() == FMOD_OPENSTATE_READY)
    {
        std::lock_guard<std::recursive_mutex> lock(m_pImpl->pSystem->m_pImpl->streamLock);
        *pMilliseconds = m_pImpl->pStream->lengthMs;
    }
    return FMOD_OK;
}
