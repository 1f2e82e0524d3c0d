// Sound test helpers: wave images made in memory, wave assets loaded from records, a manager on the
// loopback device, and the level of its mix read back.
#pragma once

#include "Engine/Audio/SoundManager.h"
#include "Engine/Audio/WavAsset.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/DatabaseAsyncLoader.h"
#include "Engine/IO/BoundedInputStream.h"
#include "Engine/IO/ISeekableInputStream.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace SoundTest
{
const int kRate = 48000;

inline void Put32LE(std::vector<unsigned char>& v, unsigned int x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back((unsigned char)(x >> (8 * i)));
}
inline void Put16LE(std::vector<unsigned char>& v, unsigned int x)
{
    v.push_back((unsigned char)x);
    v.push_back((unsigned char)(x >> 8));
}
inline void Put32BE(std::vector<unsigned char>& v, unsigned int x)
{
    for (int i = 3; i >= 0; --i)
        v.push_back((unsigned char)(x >> (8 * i)));
}

// A 16-bit mono PCM WAV image of a 1 kHz sine at the given amplitude (0..1).
inline std::vector<unsigned char> MakeWav(float seconds, float amplitude = 0.5f, int rate = kRate)
{
    int                        frames = (int)(seconds * (float)rate);
    std::vector<unsigned char> v;
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    Put32LE(v, 36 + (unsigned)frames * 2);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32LE(v, 16);
    Put16LE(v, 1);
    Put16LE(v, 1);
    Put32LE(v, (unsigned)rate);
    Put32LE(v, (unsigned)rate * 2);
    Put16LE(v, 2);
    Put16LE(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    Put32LE(v, (unsigned)frames * 2);
    for (int i = 0; i < frames; ++i)
    {
        float s = amplitude * std::sin(2.0f * 3.14159265f * 1000.0f * (float)i / (float)rate);
        Put16LE(v, (unsigned)(unsigned short)(short)std::lround(s * 32767.0f));
    }
    return v;
}

inline std::vector<unsigned char> MakeRecord(const std::vector<unsigned char>& body, unsigned int flags,
                                             unsigned int version = 0, long sizeOverride = -1)
{
    std::vector<unsigned char> v;
    Put32BE(v, 0x57415620);
    Put32BE(v, version);
    Put32BE(v, sizeOverride >= 0 ? (unsigned)sizeOverride : (unsigned)body.size());
    Put32BE(v, flags);
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

// A seekable stream over bytes held by the caller.
class BytesStream : public ISeekableInputStream
{
public:
    BytesStream(const unsigned char* pData, int length) : m_pData(pData), m_Length(length), m_Pos(0), m_Last(0) {}
    void Close() override {}
    int  Read(void* pBuffer, int numBytes) override
    {
        int n = numBytes < m_Length - m_Pos ? numBytes : m_Length - m_Pos;
        n = n < 0 ? 0 : n;
        memcpy(pBuffer, m_pData + m_Pos, (size_t)n);
        m_Pos += n;
        m_Last = n;
        return n;
    }
    int GetLastNumBytesRead() override { return m_Last; }
    int Skip(int numBytes) override { return Seek(SeekOrigin_Current, numBytes); }
    int GetLength() override { return m_Length; }
    int Seek(SeekOrigin origin, int numBytes) override
    {
        int base = origin == SeekOrigin_Start ? 0 : origin == SeekOrigin_Current ? m_Pos : m_Length;
        if (base + numBytes < 0 || base + numBytes > m_Length)
            return 0;
        m_Pos = base + numBytes;
        return 1;
    }
    unsigned int Tell() override { return (unsigned int)m_Pos; }

private:
    const unsigned char* m_pData;
    int                  m_Length;
    int                  m_Pos;
    int                  m_Last;
};

// One wave asset with its handle, loaded from a record.
struct LoadedWave
{
    AssetHandle handle;
    WavAsset    asset;
    int         loaded = 0;

    LoadedWave(const char* pName, const std::vector<unsigned char>& record, ISeekableInputStream* pStream = nullptr)
    {
        handle.SetName(pName);
        handle.SetType(WavAsset::Type.Id);
        asset.SetName(handle.GetName());
        BytesStream bytes(record.data(), (int)record.size());
        loaded = asset.Load(pStream != nullptr ? pStream : &bytes);
        handle.SetAsset(&asset);
    }
    ~LoadedWave()
    {
        asset.Unload();
        handle.SetAsset(nullptr);
    }
};

// A manager on the loopback device, reachable by the kit's callbacks through Core.
class LoopbackManager
{
public:
    explicit LoopbackManager(unsigned int channels = 128, unsigned int streams = 6)
    {
        FMOD::System::Host_UseLoopback(kRate);
        m_pPrevious = Core::GetSoundManager();
        Core::SetSoundManager(&m_Manager);
        m_Manager.Initialize(channels, streams, 64);
    }
    ~LoopbackManager()
    {
        m_Manager.Uninitialize();
        Core::SetSoundManager(m_pPrevious);
        FMOD::System::Host_UseLoopback(0);
    }
    SoundManager* operator->() { return &m_Manager; }
    SoundManager& Get() { return m_Manager; }

    // Renders the frames and answers the RMS of the left channel over their second half.
    float Render(int frames)
    {
        std::vector<float> buffer((size_t)frames * 2);
        m_Manager.GetSystem()->Host_Render(buffer.data(), frames);
        double sum = 0.0;
        int    from = frames / 2;
        for (int i = from; i < frames; ++i)
            sum += (double)buffer[(size_t)i * 2] * buffer[(size_t)i * 2];
        return (float)std::sqrt(sum / (double)(frames - from));
    }

    // One game frame: render a frame's worth of audio, then tick.
    float Frame(float seconds = 1.0f / 60.0f)
    {
        float level = Render((int)(seconds * (float)kRate));
        m_Manager.Tick(seconds);
        return level;
    }

    // Ticks (with a short sleep, for the kit's decoder thread) until done() holds; false if it never did.
    template <class Done>
    bool TickUntil(Done done, int maxFrames = 500)
    {
        for (int i = 0; i < maxFrames; ++i)
        {
            if (done())
                return true;
            m_Manager.Tick(0.01f);
            usleep(2000);
        }
        return done();
    }

private:
    SoundManager  m_Manager;
    SoundManager* m_pPrevious;
};

// A package file on disk holding one record after a prefix; streams read it back by offset.
class PackageFile
{
public:
    PackageFile()
    {
        char path[] = "/tmp/qm_soundXXXXXX";
        int  fd = mkstemp(path);
        close(fd);
        m_Path = path;
    }
    ~PackageFile() { remove(m_Path.c_str()); }

    // Writes a prefix and the record; answers the record's origin in the file.
    int Write(const std::vector<unsigned char>& record)
    {
        m_Bytes.assign(100, 0xEE);
        m_Bytes.insert(m_Bytes.end(), record.begin(), record.end());
        FILE* f = fopen(m_Path.c_str(), "wb");
        fwrite(m_Bytes.data(), 1, m_Bytes.size(), f);
        fclose(f);
        return 100;
    }
    const std::string& Path() const { return m_Path; }
    const std::vector<unsigned char>& Bytes() const { return m_Bytes; }

private:
    std::string                m_Path;
    std::vector<unsigned char> m_Bytes;
};

// A streamed wave asset loaded from its record inside a package file.
struct StreamedWave
{
    PackageFile                 file;
    std::unique_ptr<BytesStream> source;
    BoundedInputStream          window;
    std::unique_ptr<LoadedWave> wave;

    StreamedWave(const char* pName, const std::vector<unsigned char>& body, unsigned int flags)
    {
        std::vector<unsigned char> record = MakeRecord(body, WavAssetHeader::Flag_Stream | flags);
        int origin = file.Write(record);
        source.reset(new BytesStream(file.Bytes().data(), (int)file.Bytes().size()));
        window.Initialize(source.get(), origin, (int)record.size());
        g_pStreamingAudioFilename = file.Path().c_str();
        wave.reset(new LoadedWave(pName, record, &window));
        g_pStreamingAudioFilename = nullptr;
    }
};
}
