// A compressor and decompressor, in one shot or fragment by fragment. One object runs one
// fragmented stream at a time: Start, rounds of Set*FragmentBuffer and ProcessFragments, End.
#pragma once

class ICompression
{
public:
    enum CompressionLevelID
    {
        COMPLEVEL_NONE = 0,
        COMPLEVEL_FASTEST = 1,
        COMPLEVEL_FAST = 2,
        COMPLEVEL_NORMAL = 3,
        COMPLEVEL_MAX = 4
    };

    virtual ~ICompression() {}

    virtual int  Compress(unsigned char* pUncompressed, int uncompressedSize, unsigned char* pCompressed,
                          CompressionLevelID compressionLevel) = 0;
    virtual int  Decompress(unsigned char* pUncompressed, int uncompressedSize, unsigned char* pCompressed,
                            int compressedSize) = 0;
    virtual int  StartDecompressStream() = 0;
    virtual int  EndDecompressStream() = 0;
    virtual int  StartCompressStream(CompressionLevelID compressionLevel) = 0;
    virtual int  EndCompressStream() = 0;
    virtual void SetOutputFragmentBuffer(void* pFragmentBuffer, int fragmentSize) = 0;
    virtual int  GetOutputFragmentBytesLeft() = 0;
    // During a compression a null buffer announces the end of the input.
    virtual void SetInputFragmentBuffer(const void* pFragmentBuffer, int fragmentSize) = 0;
    virtual int  GetInputFragmentBytesLeft() = 0;
    // 1 while the stream goes on, 0 once it has ended or failed.
    virtual int  ProcessFragments(int* pOutputBytesWrittenThisCall, int* pInputBytesReadThisCall,
                                  int* pOutputBytesWrittenTotal, int* pInputBytesReadTotal) = 0;
};
