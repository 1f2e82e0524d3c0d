/*
 * Plays Bink movies from the disc, with FFmpeg reading and decoding them and OpenAL playing the
 * sound. BinkOpen joins the disc file to the demuxer through ReadPacket and SeekPacket, opens the
 * decoders and starts the movie's clock. The caller then registers frame buffers and loops:
 * BinkWait tells whether the current frame is due, BinkDoFrame decodes it into the next buffer and
 * queues the sound met on the way, and BinkNextFrame moves on. The memory functions, the frame
 * rate and the track choice are shared settings, to be made before BinkOpen; the error text is
 * shared by all movies too.
 */
#include "Host/Bink/Bink.h"

#include "Host/WiiSDK/DVD.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>
#include <new>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

namespace
{
// Movies larger than this are refused before anything is allocated for them.
const uint32_t kMaxDimension = 2048;
const uint32_t kMaxFrames = 1u << 20;
// Limits how far queued sound can run ahead of the output, and so the memory it takes.
const int      kMaxSoundBuffers = 48;
// Must stay a multiple of 32: a read cut to this size is rounded up to 32 afterwards and still has
// to fit the bounce buffer.
const int      kReadChunk = 65536;

// Free uses whichever function is set when it runs, so the pair must not change between a movie's
// open and its close.
BINKMEMALLOC s_Alloc = nullptr;
BINKMEMFREE  s_Free = nullptr;
// BinkOpen reads these pending values without clearing them, so they hold for later movies until
// they are set again.
uint32_t     s_PendingRate = 0;
uint32_t     s_PendingRateDiv = 1;
uint32_t     s_PendingTrack = 0;
// Holds the last error of any movie; a successful BinkOpen and a BinkNextFrame that goes through
// empty it.
char         s_Error[256] = "";
double (*s_Clock)(void) = nullptr;

// The attribute lets the compiler check the arguments against the format string.
void SetError(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    vsnprintf(s_Error, sizeof(s_Error), pFormat, args);
    va_end(args);
}

double Now()
{
    if (s_Clock != nullptr)
        return s_Clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void* Alloc(size_t bytes)
{
    return s_Alloc != nullptr ? s_Alloc((uint32_t)bytes) : malloc(bytes);
}

void Free(void* p)
{
    if (p == nullptr)
        return;
    if (s_Free != nullptr)
        s_Free(p);
    else
        free(p);
}

// Rounds up to the next multiple: 33 to a multiple of 32 gives 64, while 64 stays 64. The sum must
// fit 32 bits.
uint32_t RoundUp(uint32_t value, uint32_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}
} // namespace

struct BINK::Impl
{
    DVDFileInfo      file = {};
    bool             fileOpen = false;
    // The demuxer's read position, which can be any byte; ReadPacket turns it into an aligned disc
    // offset.
    int64_t          pos = 0;
    unsigned char*   pBounce = nullptr; // 32-byte aligned, for the disc's transfer rules
    bool             readError = false;
    AVFormatContext* pFormat = nullptr;
    AVIOContext*     pIO = nullptr;
    AVCodecContext*  pVideo = nullptr;
    AVCodecContext*  pAudio = nullptr;
    AVPacket*        pPacket = nullptr;
    AVFrame*         pFrame = nullptr;
    int              videoStream = -1;
    int              audioStream = -1;
    bool             alpha = false;
    BINKFRAMEBUFFERS buffers = {};
    BINKFRAMEBUFFERS* pRegistered = nullptr; // the caller's record: FrameNum is written back there
    bool             registered = false;
    uint32_t         decodedFrame = 0; // movie frame in the current buffer, 0 when none
    uint32_t         nextDecode = 1;   // frame the decoder produces next
    double           startTime = 0.0;  // when frame 1 was due
    double           pauseStart = 0.0;
    // The context that was current at open. OpenAL names mean something only within their own
    // context, so the source is touched only while this one is current.
    ALCcontext*      pContext = nullptr;
    ALuint           source = 0;
    std::vector<ALuint> soundBuffers;
    std::vector<ALuint> freeSoundBuffers;
    std::vector<int16_t> samples;
    uint64_t         queuedFrames = 0;
    float            gain = 1.0f;

    double FrameTime(const BINK* pBink) const { return (double)pBink->FrameRateDiv / (double)pBink->FrameRate; }
    // Frames count from 1, so frame 1 is due at startTime itself. At 30 frames a second, frame 4
    // is due 3 / 30 = 0.1 seconds later. Frame 0 would wrap around.
    double Due(const BINK* pBink, uint32_t frame) const { return startTime + (double)(frame - 1) * FrameTime(pBink); }
};

namespace
{
// Serves FFmpeg's reads of any offset and size from aligned disc transfers. With pos 100 and size
// 50, the read starts at 96, wants 54 bytes and transfers 64; the 4 leading bytes are dropped and
// 50 are copied. It may return fewer bytes than asked for, and FFmpeg then calls again.
int ReadPacket(void* pOpaque, uint8_t* pBuffer, int size)
{
    BINK::Impl* d = static_cast<BINK::Impl*>(pOpaque);
    int64_t length = d->file.length;
    if (d->pos >= length || size <= 0)
        return AVERROR_EOF;
    int64_t start = d->pos & ~(int64_t)31;
    int64_t want = d->pos - start + size;
    // Cutting to the file's end here keeps the padding added by the rounding below from being
    // handed out as data.
    if (want > length - start)
        want = length - start;
    if (want > kReadChunk)
        want = kReadChunk;
    int32_t transfer = (int32_t)RoundUp((uint32_t)want, 32);
    int32_t got = DVDReadPrio(&d->file, d->pBounce, transfer, (int32_t)start, 2);
    if (got < 0)
    {
        // Nothing clears this flag, so after one failed read BinkDoFrame and BinkNextFrame refuse
        // to go on with this movie.
        d->readError = true;
        return AVERROR(EIO);
    }
    // Bytes usable from pos onward: a short transfer, the rounding and the leading bytes before
    // pos are all taken off.
    int64_t avail = (got < want ? got : want) - (d->pos - start);
    if (avail <= 0)
        return AVERROR_EOF;
    int n = (int)(avail < size ? avail : size);
    memcpy(pBuffer, d->pBounce + (d->pos - start), (size_t)n);
    d->pos += n;
    return n;
}

int64_t SeekPacket(void* pOpaque, int64_t offset, int whence)
{
    BINK::Impl* d = static_cast<BINK::Impl*>(pOpaque);
    int64_t length = d->file.length;
    // FFmpeg asks for the file size this way; the position must not move.
    if (whence & AVSEEK_SIZE)
        return length;
    int64_t base = 0;
    // The mask drops FFmpeg's extra flag bits and leaves the plain seek origin.
    switch (whence & 3)
    {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = d->pos; break;
    case SEEK_END: base = length; break;
    default: return -1;
    }
    // Comparing against length - base avoids an overflowing sum. A seek to exactly the end is
    // allowed, and the next read then reports the end of the file.
    if (offset > length - base || base + offset < 0)
        return -1;
    d->pos = base + offset;
    return d->pos;
}

// Releases a movie in whatever state BinkOpen left it, so the failure paths there can use it too.
// The FFmpeg calls accept pointers that are still null.
void Destroy(HBINK bink)
{
    BINK::Impl* d = bink->pImpl;
    if (d->source != 0 && alcGetCurrentContext() == d->pContext)
    {
        // OpenAL will not delete a buffer that is attached to a source, so the source is stopped,
        // emptied and deleted before the buffers.
        alSourceStop(d->source);
        alSourcei(d->source, AL_BUFFER, 0);
        alDeleteSources(1, &d->source);
        if (!d->soundBuffers.empty())
            alDeleteBuffers((ALsizei)d->soundBuffers.size(), d->soundBuffers.data());
    }
    avcodec_free_context(&d->pVideo);
    avcodec_free_context(&d->pAudio);
    av_packet_free(&d->pPacket);
    av_frame_free(&d->pFrame);
    avformat_close_input(&d->pFormat);
    // The format context does not close an I/O context supplied from outside, so it is freed here,
    // after the demuxer is done with it. Its buffer is taken from the context because FFmpeg may
    // have replaced the one first given.
    if (d->pIO != nullptr)
    {
        av_freep(&d->pIO->buffer);
        avio_context_free(&d->pIO);
    }
    if (d->fileOpen)
        DVDClose(&d->file);
    av_free(d->pBounce);
    // Impl was constructed in place in memory from Alloc, so its destructor is called by hand and
    // the block goes back through Free.
    d->~Impl();
    Free(d);
    Free(bink);
}

AVCodecContext* OpenDecoder(AVStream* pStream)
{
    const AVCodec* pCodec = avcodec_find_decoder(pStream->codecpar->codec_id);
    if (pCodec == nullptr)
        return nullptr;
    AVCodecContext* pContext = avcodec_alloc_context3(pCodec);
    if (pContext == nullptr)
        return nullptr;
    // One thread keeps the decoding on the caller's thread.
    pContext->thread_count = 1;
    // Freeing the context also sets the pointer to null, so a decoder that fails to open is
    // returned as null.
    if (avcodec_parameters_to_context(pContext, pStream->codecpar) < 0 || avcodec_open2(pContext, pCodec, nullptr) < 0)
        avcodec_free_context(&pContext);
    return pContext;
}

// Copies one plane and fills the rest of the buffer from its edges. A picture 100 wide in a buffer
// 128 wide gets columns 100 to 127 from column 99. The picture must be at least 1 by 1, since the
// last row and column are read as h - 1 and w - 1.
void CopyPlane(const BINKPLANE& plane, uint32_t bufferWidth, uint32_t bufferHeight, const uint8_t* pSource,
               int sourcePitch, uint32_t width, uint32_t height)
{
    if (!plane.Allocate || plane.Buffer == nullptr || plane.BufferPitch < bufferWidth)
        return;
    uint8_t* pDest = static_cast<uint8_t*>(plane.Buffer);
    uint32_t w = width < bufferWidth ? width : bufferWidth;
    uint32_t h = height < bufferHeight ? height : bufferHeight;
    for (uint32_t y = 0; y < bufferHeight; ++y)
    {
        uint8_t* pRow = pDest + (size_t)y * plane.BufferPitch;
        // Rows and columns past the picture repeat its edge, so a stretched draw shows no seam.
        const uint8_t* pFrom = pSource + (size_t)(y < h ? y : h - 1) * sourcePitch;
        memcpy(pRow, pFrom, w);
        if (w < bufferWidth)
            memset(pRow + w, pFrom[w - 1], bufferWidth - w);
    }
}

void StoreFrame(HBINK bink, const AVFrame* pFrame)
{
    BINK::Impl* d = bink->pImpl;
    if (!d->registered || d->buffers.TotalFrames <= 0)
        return;
    // CopyPlane takes the movie's size and 8-bit planes with halved chroma for granted, so a frame
    // of another size or format is dropped.
    if ((uint32_t)pFrame->width != bink->Width || (uint32_t)pFrame->height != bink->Height ||
        (pFrame->format != AV_PIX_FMT_YUV420P && pFrame->format != AV_PIX_FMT_YUVA420P))
        return;
    // Writes to the buffer after the current one, so the picture on display is left alone. With
    // two buffers the index goes 0, 1, 0.
    uint32_t next = (d->buffers.FrameNum + 1) % (uint32_t)d->buffers.TotalFrames;
    const BINKFRAMEPLANESET& set = d->buffers.Frames[next];
    const BINKFRAMEBUFFERS&  b = d->buffers;
    // Chroma is half the size, rounded up: a width of 321 has 161 chroma columns.
    uint32_t cw = (bink->Width + 1) / 2, ch = (bink->Height + 1) / 2;
    CopyPlane(set.YPlane, b.YABufferWidth, b.YABufferHeight, pFrame->data[0], pFrame->linesize[0], bink->Width, bink->Height);
    CopyPlane(set.cBPlane, b.cRcBBufferWidth, b.cRcBBufferHeight, pFrame->data[1], pFrame->linesize[1], cw, ch);
    CopyPlane(set.cRPlane, b.cRcBBufferWidth, b.cRcBBufferHeight, pFrame->data[2], pFrame->linesize[2], cw, ch);
    if (pFrame->format == AV_PIX_FMT_YUVA420P)
        CopyPlane(set.APlane, b.YABufferWidth, b.YABufferHeight, pFrame->data[3], pFrame->linesize[3], bink->Width, bink->Height);
    d->buffers.FrameNum = next;
    // The caller reads the current buffer from its own record, so that record must stay alive
    // until it is unregistered or the movie is closed.
    if (d->pRegistered != nullptr)
        d->pRegistered->FrameNum = next;
}

// Takes back the buffers the output has played.
void ReclaimSoundBuffers(BINK::Impl* d)
{
    ALint processed = 0;
    alGetSourcei(d->source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0)
    {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(d->source, 1, &buffer);
        d->freeSoundBuffers.push_back(buffer);
    }
}

// Converts a decoded piece to 16-bit samples and queues it on the source. Of more than two
// channels only the first two are kept.
void QueueSound(HBINK bink, const AVFrame* pFrame)
{
    BINK::Impl* d = bink->pImpl;
    int channels = pFrame->ch_layout.nb_channels;
    int count = pFrame->nb_samples;
    if (channels <= 0 || count <= 0 || pFrame->sample_rate <= 0)
        return;
    int outChannels = channels >= 2 ? 2 : 1;
    d->samples.resize((size_t)count * outChannels);
    for (int c = 0; c < outChannels; ++c)
        for (int i = 0; i < count; ++i)
        {
            float v = 0.0f;
            switch (pFrame->format)
            {
            case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(pFrame->data[0])[i * channels + c]; break;
            case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(pFrame->data[c])[i]; break;
            case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(pFrame->data[0])[i * channels + c] / 32768.0f; break;
            case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(pFrame->data[c])[i] / 32768.0f; break;
            default: return;
            }
            // Samples beyond full scale would not fit 16 bits. After the clamp, 1.0 becomes 32767
            // and -1.0 becomes -32767.
            v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
            d->samples[(size_t)i * outChannels + c] = (int16_t)(v * 32767.0f);
        }
    // Counted before the output is looked at, so the total grows even with no source or when the
    // piece is dropped below.
    d->queuedFrames += (uint64_t)count;
    if (d->source == 0 || alcGetCurrentContext() != d->pContext)
        return;
    // Played buffers come off before a new one goes on; otherwise a source that had run dry would
    // start again with the old sound.
    ReclaimSoundBuffers(d);
    ALuint buffer = 0;
    if (!d->freeSoundBuffers.empty())
    {
        buffer = d->freeSoundBuffers.back();
        d->freeSoundBuffers.pop_back();
    }
    else if ((int)d->soundBuffers.size() < kMaxSoundBuffers)
    {
        alGenBuffers(1, &buffer);
        if (alGetError() != AL_NO_ERROR)
            return;
        d->soundBuffers.push_back(buffer);
    }
    else
        return; // the output is that far behind: this piece is dropped
    alBufferData(buffer, outChannels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, d->samples.data(),
                 (ALsizei)(d->samples.size() * sizeof(int16_t)), pFrame->sample_rate);
    alSourceQueueBuffers(d->source, 1, &buffer);
    ALint state = 0;
    alGetSourcei(d->source, AL_SOURCE_STATE, &state);
    // A source stops by itself when its queue runs out, so each new piece starts it again unless
    // the movie is paused.
    if (state != AL_PLAYING && !bink->Paused)
        alSourcePlay(d->source);
}

// Reads until the decoder yields the next video frame; 0 at the end or on an error.
int DecodeNext(HBINK bink, bool keep)
{
    BINK::Impl* d = bink->pImpl;
    for (;;)
    {
        // The decoder is asked for a frame before it is fed, since it may still hold one from
        // earlier packets. Only when it wants more input is another packet read.
        int got = avcodec_receive_frame(d->pVideo, d->pFrame);
        if (got == 0)
        {
            // Without keep the frame is still decoded, because later frames build on it, but its
            // picture is not stored and sound packets are passed over.
            if (keep)
                StoreFrame(bink, d->pFrame);
            av_frame_unref(d->pFrame);
            ++d->nextDecode;
            return 1;
        }
        if (got != AVERROR(EAGAIN))
            return 0;
        int read = av_read_frame(d->pFormat, d->pPacket);
        if (read < 0)
        {
            if (d->readError)
                return 0;
            // After this the decoder hands out its remaining frames and then reports the end,
            // which leaves the loop through the return above.
            avcodec_send_packet(d->pVideo, nullptr); // drain what the decoder holds
            continue;
        }
        if (d->pPacket->stream_index == d->videoStream)
            avcodec_send_packet(d->pVideo, d->pPacket);
        else if (d->pPacket->stream_index == d->audioStream && keep && d->pAudio != nullptr)
        {
            // The sound shares pFrame with the picture; it is free here because the video decoder
            // has just reported that it has no frame.
            if (avcodec_send_packet(d->pAudio, d->pPacket) == 0)
                while (avcodec_receive_frame(d->pAudio, d->pFrame) == 0)
                {
                    QueueSound(bink, d->pFrame);
                    av_frame_unref(d->pFrame);
                }
        }
        av_packet_unref(d->pPacket);
    }
}

// Back to the first frame: the decoder starts again from the file's start.
int Rewind(HBINK bink)
{
    BINK::Impl* d = bink->pImpl;
    // Seeks by timestamp first and, if the demuxer cannot, by byte to the start of the file.
    if (av_seek_frame(d->pFormat, d->videoStream, 0, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(d->pFormat, -1, INT64_MIN, 0, 0, AVSEEK_FLAG_BYTE) < 0)
        return 0;
    // Clears the old reference pictures, and also the drained state left by reaching the end, in
    // which the decoder would take no more packets.
    avcodec_flush_buffers(d->pVideo);
    if (d->pAudio != nullptr)
        avcodec_flush_buffers(d->pAudio);
    d->nextDecode = 1;
    return 1;
}
} // namespace

int32_t BinkOpenAX(void*)
{
    return 1;
}

int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, void* pParam)
{
    return open != nullptr ? open(pParam) : 0;
}

void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free)
{
    s_Alloc = alloc;
    s_Free = free;
}

void BinkSetFrameRate(uint32_t rate, uint32_t rateDiv)
{
    s_PendingRate = rate;
    s_PendingRateDiv = rateDiv;
}

void BinkSetSoundTrack(uint32_t count, const uint32_t* pTrackIds)
{
    // Only the first id is kept, and BinkOpen uses it as an index among the movie's sound streams.
    // An empty list selects index 0.
    s_PendingTrack = (count > 0 && pTrackIds != nullptr) ? pTrackIds[0] : 0;
}

const char* BinkGetError(void)
{
    return s_Error;
}

HBINK BinkOpen(const char* pName, uint32_t flags)
{
    if (pName == nullptr)
    {
        SetError("No movie name");
        return nullptr;
    }
    void* pMemory = Alloc(sizeof(BINK));
    void* pImplMemory = Alloc(sizeof(BINK::Impl));
    if (pMemory == nullptr || pImplMemory == nullptr)
    {
        Free(pMemory);
        Free(pImplMemory);
        SetError("Out of memory");
        return nullptr;
    }
    HBINK bink = static_cast<HBINK>(pMemory);
    // The public record is cleared before Impl is attached, so Paused and NumTracks start at 0.
    // From here on, failures go through Destroy.
    memset(bink, 0, sizeof(BINK));
    BINK::Impl* d = new (pImplMemory) BINK::Impl();
    bink->pImpl = d;

    int32_t entry = DVDConvertPathToEntrynum(pName);
    if (entry < 0 || !DVDFastOpen(entry, &d->file))
    {
        SetError("Cannot open %s", pName);
        Destroy(bink);
        return nullptr;
    }
    d->fileOpen = true;
    d->pBounce = static_cast<unsigned char*>(av_malloc(kReadChunk));
    unsigned char* pIOBuffer = static_cast<unsigned char*>(av_malloc(32768));
    d->pFormat = avformat_alloc_context();
    if (d->pBounce == nullptr || pIOBuffer == nullptr || d->pFormat == nullptr ||
        (d->pIO = avio_alloc_context(pIOBuffer, 32768, 0, d, ReadPacket, nullptr, SeekPacket)) == nullptr)
    {
        // The I/O context does not exist on this path, so Destroy could not reach this buffer.
        // Once the context is made, the buffer belongs to it.
        av_free(pIOBuffer);
        SetError("Out of memory");
        Destroy(bink);
        return nullptr;
    }
    // With pb set beforehand, FFmpeg reads through the disc callbacks and does not open pName
    // itself.
    d->pFormat->pb = d->pIO;
    d->pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the movie container is accepted: no other demuxer ever sees a disc file.
    const AVInputFormat* pInput = av_find_input_format("bink");
    // A failed open frees the format context and sets pFormat to null, so Destroy does not free it
    // twice.
    if (pInput == nullptr || avformat_open_input(&d->pFormat, pName, pInput, nullptr) < 0)
    {
        SetError(d->readError ? "ReadError" : "%s is not a movie", pName);
        Destroy(bink);
        return nullptr;
    }
    for (unsigned i = 0; i < d->pFormat->nb_streams; ++i)
    {
        const AVCodecParameters* p = d->pFormat->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO && d->videoStream < 0)
            d->videoStream = (int)i;
        else if (p->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            // NumTracks serves as the index of the sound stream being looked at: with track 1
            // pending, the second one is taken. An index past the last leaves audioStream at -1
            // and the movie silent.
            if (bink->NumTracks == ((flags & BINKSNDTRACK) ? s_PendingTrack : 0))
                d->audioStream = (int)i;
            ++bink->NumTracks;
        }
    }
    if (d->videoStream < 0)
    {
        SetError("%s has no picture", pName);
        Destroy(bink);
        return nullptr;
    }
    AVStream* pVideo = d->pFormat->streams[d->videoStream];
    // The stream's duration stands in when the container gives no frame count.
    int64_t frames = pVideo->nb_frames > 0 ? pVideo->nb_frames : pVideo->duration;
    int width = pVideo->codecpar->width, height = pVideo->codecpar->height;
    if (width <= 0 || height <= 0 || (uint32_t)width > kMaxDimension || (uint32_t)height > kMaxDimension ||
        frames <= 0 || frames > (int64_t)kMaxFrames)
    {
        SetError("%s has an unusable size (%dx%d, %lld frames)", pName, width, height, (long long)frames);
        Destroy(bink);
        return nullptr;
    }
    d->pVideo = OpenDecoder(pVideo);
    if (d->pVideo == nullptr)
    {
        SetError("%s cannot be decoded", pName);
        Destroy(bink);
        return nullptr;
    }
    d->alpha = d->pVideo->pix_fmt == AV_PIX_FMT_YUVA420P && (flags & BINKALPHA);
    // Sound is optional: with no decoder for it, pAudio stays null and the picture plays alone.
    if (d->audioStream >= 0)
        d->pAudio = OpenDecoder(d->pFormat->streams[d->audioStream]);
    d->pPacket = av_packet_alloc();
    d->pFrame = av_frame_alloc();
    if (d->pPacket == nullptr || d->pFrame == nullptr)
    {
        SetError("Out of memory");
        Destroy(bink);
        return nullptr;
    }

    bink->Width = (uint32_t)width;
    bink->Height = (uint32_t)height;
    bink->Frames = (uint32_t)frames;
    bink->FrameNum = 1;
    AVRational rate = pVideo->avg_frame_rate.num > 0 ? pVideo->avg_frame_rate : pVideo->r_frame_rate;
    // The caller's rate comes first, then the stream's, then 30 / 1. Both parts end up above zero,
    // as FrameTime divides by one and BinkWait depends on the other.
    if ((flags & BINKFRAMERATE) && s_PendingRate > 0 && s_PendingRateDiv > 0)
    {
        bink->FrameRate = s_PendingRate;
        bink->FrameRateDiv = s_PendingRateDiv;
    }
    else if (rate.num > 0 && rate.den > 0)
    {
        bink->FrameRate = (uint32_t)rate.num;
        bink->FrameRateDiv = (uint32_t)rate.den;
    }
    else
    {
        bink->FrameRate = 30;
        bink->FrameRateDiv = 1;
    }

    d->pContext = alcGetCurrentContext();
    if (d->pAudio != nullptr && d->pContext != nullptr)
    {
        // Clears any earlier error, so the check below speaks only for alGenSources.
        alGetError();
        alGenSources(1, &d->source);
        if (alGetError() != AL_NO_ERROR)
            d->source = 0;
        else
        {
            // Placed at the listener itself, so the movie's sound does not pan or fade as the
            // listener moves.
            alSourcei(d->source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(d->source, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSourcef(d->source, AL_GAIN, 1.0f);
        }
    }
    d->startTime = Now();
    s_Error[0] = '\0';
    return bink;
}

void BinkClose(HBINK bink)
{
    if (bink != nullptr)
        Destroy(bink);
}

// Returns 1 while the current frame is not due yet. A paused movie always waits, so a playback
// loop stands still without a check of its own.
int32_t BinkWait(HBINK bink)
{
    if (bink == nullptr || bink->Paused)
        return 1;
    return Now() < bink->pImpl->Due(bink, bink->FrameNum) ? 1 : 0;
}

int32_t BinkDoFrame(HBINK bink)
{
    if (bink == nullptr)
        return 0;
    BINK::Impl* d = bink->pImpl;
    if (d->readError)
    {
        SetError("ReadError");
        return 0;
    }
    // Asking again for the frame already in the buffer costs nothing; BinkGoto and
    // BinkRegisterFrameBuffers reset decodedFrame to force a new decode.
    if (d->decodedFrame == bink->FrameNum)
        return 1;
    // The decoder only runs forward. Going from frame 300 back to 10 finds nextDecode at 301, so
    // it rewinds, decodes 1 to 9 without keeping them, and then keeps 10.
    if (d->nextDecode > bink->FrameNum && !Rewind(bink))
    {
        SetError(d->readError ? "ReadError" : "Cannot go back to the first frame");
        return 0;
    }
    while (d->nextDecode < bink->FrameNum)
        if (!DecodeNext(bink, false))
            break;
    // If the loop above stopped early, nextDecode is still short of the target, and the wrong
    // frame must not be stored in its place.
    if (d->nextDecode != bink->FrameNum || !DecodeNext(bink, true))
    {
        if (d->readError)
            SetError("ReadError");
        else
            SetError("Frame %u is missing", bink->FrameNum);
        return 0;
    }
    d->decodedFrame = bink->FrameNum;
    return 1;
}

// Moves only the frame number; the picture changes at the next BinkDoFrame.
void BinkNextFrame(HBINK bink)
{
    if (bink == nullptr)
        return;
    BINK::Impl* d = bink->pImpl;
    if (d->readError)
    {
        SetError("ReadError");
        return;
    }
    s_Error[0] = '\0';
    // With 300 frames at 30 a second, the start moves on by 10 seconds, which makes frame 1 due
    // one frame time after frame 300.
    if (bink->FrameNum >= bink->Frames)
    {
        // A loop: the clock goes on from where the last frame left it.
        d->startTime += (double)bink->Frames * d->FrameTime(bink);
        bink->FrameNum = 1;
    }
    else
        ++bink->FrameNum;
}

int32_t BinkShouldSkip(HBINK bink)
{
    if (bink == nullptr || bink->Paused || bink->FrameNum >= bink->Frames)
        return 0;
    BINK::Impl* d = bink->pImpl;
    // Skips once the clock reaches the time of the frame two further on: at 30 a second, frame 10
    // is skipped when frame 12 is due, about 67 milliseconds late.
    return Now() >= d->Due(bink, bink->FrameNum + 2) ? 1 : 0;
}

// Stops and restarts the movie's clock along with its sound, and returns the resulting state.
// Repeating the present state changes nothing.
int32_t BinkPause(HBINK bink, int32_t pause)
{
    if (bink == nullptr)
        return 0;
    BINK::Impl* d = bink->pImpl;
    bool audible = d->source != 0 && alcGetCurrentContext() == d->pContext;
    if (pause && !bink->Paused)
    {
        d->pauseStart = Now();
        bink->Paused = 1;
        if (audible)
            alSourcePause(d->source);
    }
    else if (!pause && bink->Paused)
    {
        // Moves the start by the length of the pause: paused at 5.0 and resumed at 8.0, every
        // frame is due 3 seconds later, so none counts as late.
        d->startTime += Now() - d->pauseStart;
        bink->Paused = 0;
        if (audible)
        {
            ALint queued = 0;
            alGetSourcei(d->source, AL_BUFFERS_QUEUED, &queued);
            if (queued > 0)
                alSourcePlay(d->source);
        }
    }
    return (int32_t)bink->Paused;
}

void BinkSetVolume(HBINK bink, uint32_t, int32_t volume)
{
    if (bink == nullptr)
        return;
    BINK::Impl* d = bink->pImpl;
    // The volume runs from 0 to 32768, which is full gain; 16384 gives 0.5. The gain is remembered
    // even when there is no source to apply it to.
    volume = volume < 0 ? 0 : (volume > 32768 ? 32768 : volume);
    d->gain = (float)volume / 32768.0f;
    if (d->source != 0 && alcGetCurrentContext() == d->pContext)
        alSourcef(d->source, AL_GAIN, d->gain);
}

void BinkGoto(HBINK bink, uint32_t frame, int32_t flags)
{
    if (bink == nullptr)
        return;
    BINK::Impl* d = bink->pImpl;
    frame = frame < 1 ? 1 : (frame > bink->Frames ? bink->Frames : frame);
    bink->FrameNum = frame;
    // Makes the next BinkDoFrame decode the target, even when it is the frame already shown.
    d->decodedFrame = 0;
    // Sets the start so that the target is due right now: for frame 31 at 30 a second, it lies 1
    // second in the past.
    d->startTime = Now() - (double)(frame - 1) * d->FrameTime(bink);
    // The new start already counts the pause up to this moment, so resuming must add only the time
    // from here on.
    if (bink->Paused)
        d->pauseStart = Now();
    if ((flags & BINKGOTOQUICKSOUND) && d->source != 0 && alcGetCurrentContext() == d->pContext)
    {
        // Stopping marks every queued buffer as played, so the reclaim takes them all back and no
        // sound from the old place is heard.
        alSourceStop(d->source);
        ReclaimSoundBuffers(d);
    }
}

// Tells the caller which planes to allocate and how large. A 500 by 300 movie gets luma planes of
// 512 by 304 and chroma planes of 256 by 152. The caller supplies the memory and the pitches
// before registering.
void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* pBuffers)
{
    if (bink == nullptr || pBuffers == nullptr)
        return;
    memset(pBuffers, 0, sizeof(*pBuffers));
    pBuffers->TotalFrames = BINKMAXFRAMEBUFFERS;
    pBuffers->YABufferWidth = RoundUp(bink->Width, 64);
    pBuffers->YABufferHeight = RoundUp(bink->Height, 16);
    pBuffers->cRcBBufferWidth = pBuffers->YABufferWidth / 2;
    pBuffers->cRcBBufferHeight = pBuffers->YABufferHeight / 2;
    for (int i = 0; i < BINKMAXFRAMEBUFFERS; ++i)
    {
        pBuffers->Frames[i].YPlane.Allocate = 1;
        pBuffers->Frames[i].cRPlane.Allocate = 1;
        pBuffers->Frames[i].cBPlane.Allocate = 1;
        pBuffers->Frames[i].APlane.Allocate = bink->pImpl->alpha ? 1 : 0;
    }
}

void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* pBuffers)
{
    if (bink == nullptr)
        return;
    BINK::Impl* d = bink->pImpl;
    // Null or a count out of range unregisters: frames are still decoded, but StoreFrame drops
    // them.
    if (pBuffers == nullptr || pBuffers->TotalFrames <= 0 || pBuffers->TotalFrames > BINKMAXFRAMEBUFFERS)
    {
        d->registered = false;
        d->pRegistered = nullptr;
        return;
    }
    // Plane pointers and sizes are copied now, so later changes to the caller's record are not
    // seen; only FrameNum is written back to it.
    d->buffers = *pBuffers;
    d->pRegistered = pBuffers;
    d->registered = true;
    // The new buffers hold nothing yet: the current frame is decoded again into them.
    d->decodedFrame = 0;
}

void BinkHostSetClock(double (*now)(void))
{
    // Null goes back to the steady clock. An open movie's start and pause times are readings of
    // the clock in use then, so the clock should be set before BinkOpen.
    s_Clock = now;
}

uint64_t BinkHostGetQueuedSoundFrames(HBINK bink)
{
    return bink != nullptr ? bink->pImpl->queuedFrames : 0;
}

float BinkHostGetSoundGain(HBINK bink)
{
    return bink != nullptr ? bink->pImpl->gain : 0.0f;
}
