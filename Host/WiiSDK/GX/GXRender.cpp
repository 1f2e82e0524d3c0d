// The GL back end: frame buffers, programs, textures, display lists, copies and sync.
#include "Host/HostLibraryCall.h"
#include "Host/HostOptions.h"
#include "Host/HostScratch.h"
#include "Host/Video/GL.h"
#include "Host/Video/GLDevice.h"
#include "Host/WiiSDK/GX/GXState.h"
#include "Host/WiiSDK/GX/TevProgram.h"
#include "Host/WiiSDK/GX/TextureCodec.h"
#include "Host/WiiSDK/GX/TexturePredecode.h"
#include "Host/WiiSDK/GX/VertexDecoder.h"
#include "Host/WiiSDK/GXHost.h"

#include <malloc.h>
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <iterator>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
const int kEfbWidth = 640;
const int kEfbHeight = 456;

// A context keeps the storage of a buffer it last bound: vertex and uniform data that another context
// re-specifies may still be read from the old storage. Data sent at every draw goes to buffers of the
// context's own.
struct ContextObjects
{
    GLuint vao = 0;
    GLuint efbFramebuffer = 0;
    GLuint scratchFramebuffer = 0;
    GLuint xfBlock = 0;
    GLuint peBlock = 0;
    GLuint streamVbo = 0;
    GLuint copyVao = 0;
    // Direct vertices go one after another into the stream buffer; when it is full it gets fresh
    // storage, and draws already sent keep reading the old.
    size_t streamCapacity = 0;
    size_t streamUsed = 0;
    // What the blocks hold, so that a draw sends only the rows that changed since the last one.
    HostScratchVector<uint8_t> xfShadow;
    HostScratchVector<uint8_t> peShadow;
};

struct ProgramEntry
{
    TevProgramKey key;
    GLuint        program;
};

struct TextureKey
{
    const void* pData;
    const void* pPalette;
    uint32_t    format;
    uint32_t    paletteFormat;
    uint16_t    width, height;
    uint16_t    paletteEntries;
    uint8_t     mipmap;
    bool operator<(const TextureKey& o) const { return memcmp(this, &o, sizeof(*this)) < 0; }
};

struct TextureEntry
{
    GLuint   texture = 0;
    uint64_t hash = 0;
    uint64_t dataHash = 0;      // the texels', as of serial
    uint64_t paletteHash = 0;   // the palette's, as of paletteSerial
    uint32_t serial = 0;
    uint32_t paletteSerial = 0;
    int      levels = 1;
    uint8_t  params[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    float    lod[3] = {0.0f, 0.0f, 0.0f};
};

struct ListSignature
{
    uint8_t      vtxDesc[GX_VA_MAX_ATTR];
    GXAttrFormat vtxFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    GXArray      arrays[GX_VA_MAX_ATTR];
};

// The bytes of one array as the lists that read it last saw them, from the lowest byte any of
// them read to the highest. Checked against memory once per vertex cache invalidation however
// many lists read it; the spans the last changes touched let a list that read none of them keep
// its copy.
struct ArraySnapshot
{
    static const int kChanges = 8;
    struct Change
    {
        uint32_t  version;
        uintptr_t begin, end;
    };
    HostScratchVector<uint8_t> bytes;
    const uint8_t*             pBegin = nullptr;   // where the bytes lie in memory
    uint32_t                   version = 0;
    uint32_t                   checkedSerial = 0;
    int                        checked = 0;
    const uint8_t*             pCheckedBegin = nullptr;   // the stretch compared since checkedSerial
    const uint8_t*             pCheckedEnd = nullptr;
    Change                     changes[kChanges] = {};   // the change to version v at v % kChanges
};

struct ListEntry
{
    GLuint                  vbo = 0;
    uint32_t                signatureId = 0;   // the set-up's number: equal numbers, equal set-ups
    VertexLayout            layout;
    HostScratchVector<VertexDraw> draws;
    VertexIndexRange        ranges[GX_VA_MAX_ATTR];
    // The bytes the copy was decoded from: compared at the next call, a changed byte is found at
    // once and an unchanged list costs a memory compare, not a hash.
    HostScratchVector<uint8_t> listBytes;
    // The arrays the copy was decoded from, as kept bytes shared by every list that reads them,
    // the version of each the copy is known to match, and the bytes of each it read.
    ArraySnapshot*          pSnapshots[GX_VA_MAX_ATTR] = {};
    uint32_t                snapshotVersions[GX_VA_MAX_ATTR] = {};
    const uint8_t*          pRangeBegins[GX_VA_MAX_ATTR] = {};
    size_t                  rangeSizes[GX_VA_MAX_ATTR] = {};
    uint32_t                snapshotEpoch = 0;
    uint32_t                serial = 0;
};

// One list drawn with several vertex set-ups (a model's surface drawn by each of its instances, or
// for its shadow) keeps a decoded copy for each, rather than decoding again at every change.
struct ListVariants
{
    static const int kCount = 4;
    uint32_t  signatureIds[kCount] = {};   // 0: empty; kept here so a pick touches one line
    uint32_t  lastUse[kCount] = {};
    ListEntry entries[kCount];
    uint32_t  clock = 0;
};

struct FrameBufferEntry
{
    GLuint texture = 0;
    int    width = 0;
    int    height = 0;
    GLsync drawn = nullptr;   // signalled once the last copy into it is done
};

// A texture copy kept on the GPU: the texels as a texture read of the copied bytes would give them.
// The bytes are written to memory only when the processor asks for them.
struct CopyEntry
{
    TextureEntry texture;
    // Earlier copies to the same place, drawn into in turn: a copy made while draws still read
    // the last one need not wait for them.
    TextureEntry older[2];
    uint32_t     format = 0;
    int          width = 0;
    int          height = 0;
    uint32_t     size = 0;
    int          bytesWritten = 0;
    int          bytesNoticed = 0;   // the drawing thread has seen that the bytes are in memory
    int          stale = 0;          // the processor owns the memory since
    int          context = 0;        // the context that drew it
};

struct ListKeyHash
{
    size_t operator()(const std::pair<const void*, uint32_t>& key) const
    {
        uint64_t v = (uint64_t)(uintptr_t)key.first * 0x9E3779B97F4A7C15ull ^ key.second;
        return (size_t)(v ^ (v >> 32));
    }
};

// What the raster state sent to GL is made from: equal snapshots set GL alike.
struct RasterSnapshot
{
    uint8_t  blendMode, logicOp, blendSrc, blendDst, dstAlphaEnable, colorUpdate, alphaUpdate, hasAlpha;
    uint8_t  zEnable, zFunc, zUpdate, cullMode;
    uint32_t scissor[4];
};

struct Backend
{
    int ready = 0;
    GLuint efbColor = 0;
    GLuint efbDepth = 0;
    // The caches are the stand-in's own: C library memory, never a block of the heap current on
    // the drawing thread.
    HostScratchUnorderedMap<int, ContextObjects> contexts;
    HostScratchUnorderedMap<uint64_t, HostScratchVector<ProgramEntry>> programs;
    HostScratchMap<TextureKey, TextureEntry> textures;
    // By pointer: a variant set is kilobytes, and a lookup should touch only small nodes.
    HostScratchUnorderedMap<std::pair<const void*, uint32_t>, ListVariants*, ListKeyHash> lists;
    // Dropped whole when it grows too large; the epoch tells the lists their pointers went with it.
    HostScratchUnorderedMap<const uint8_t*, ArraySnapshot> arraySnapshots;   // by the array's start
    uint32_t snapshotEpoch = 1;
    // Vertex set-ups numbered as they are first seen, so that a list's variant is found by number.
    // Numbers are never given twice: a table grown too large is dropped and numbering goes on.
    HostScratchUnorderedMap<uint64_t, HostScratchVector<std::pair<ListSignature, uint32_t>>> signatures;
    size_t        numSignatures = 0;
    uint32_t      nextSignatureId = 1;
    ListSignature signature;
    uint32_t      signatureId = 0;
    uint32_t      signatureSerial = 0;
    HostScratchMap<const void*, FrameBufferEntry> frameBuffers;
    std::mutex frameBufferLock;
    HostScratchMap<const void*, CopyEntry> copies;
    std::atomic<int> numCopies{0};
    std::mutex copyLock;     // the cache hears of the processor's reads and writes from any thread

    // What the context last saw, so unchanged state is not sent again.
    int      lastContext = 0;
    uint32_t lastPipelineSerial = 0;
    uint32_t lastXfSerial = 0;
    uint32_t lastPeSerial = 0;
    uint32_t lastSlotMask = 0xFFFFFFFF;
    GLuint   currentProgram = 0;
    // The last program key made and its program: a set-up sent again unchanged is neither hashed
    // nor looked up.
    TevProgramKey lastKey = {};
    GLuint        lastKeyProgram = 0;
    // The raster state the context was last given, valid while nothing else has set GL's state.
    RasterSnapshot appliedRaster = {};
    int            rasterApplied = 0;
    int            blocksBound = 0;   // the context's blocks are on their binding points
    uint32_t       xfConsumedSerial = 0;   // the mark the last transform upload left in the state
    int            xfWhole = 1;            // the next transform upload makes the whole block

    std::deque<std::pair<GLsync, uint16_t>, HostScratchAllocator<std::pair<GLsync, uint16_t>>> syncs;
    std::atomic<uint16_t> drawSyncToken{0};
    // Tokens share fences: a fence makes the rasterizer draw everything queued before it, so one
    // per draw would split the frame into as many passes.
    uint16_t pendingToken = 0;
    int      hasPendingToken = 0;
    uint64_t lastFenceNs = 0;
    // The point the last draw-done marked, and the context that sent it: another context waits
    // for it before it draws or reads, since GL orders one context's work only.
    std::mutex doneLock;
    GLsync     doneFence = nullptr;
    int        doneContext = 0;

    HostScratchVector<uint8_t> immediate;
    uint32_t immediateVerts = 0;
    int      inBegin = 0;
    DecodedVertices decoded;

    GXHostStats stats = {};
    GXFifoObj fifo = {nullptr, 0};
};

Backend s_Backend;

// GL's state was set by something else than the last draw: the next draw sends its own again.
void ForgetRasterState()
{
    s_Backend.lastPipelineSerial = g_GXState.pipelineSerial - 1;
    s_Backend.rasterApplied = 0;
    s_Backend.blocksBound = 0;
}

uint64_t HashBytes(const uint8_t* p, size_t size, uint64_t hash)
{
    const uint64_t kMul = 0x9E3779B97F4A7C15ull;
    size_t i = 0;
    // Four lanes at a time: one chain of multiplies would wait on each step, and every array a
    // frame draws from is hashed once a frame.
    if (size >= 64)
    {
        uint64_t lanes[4] = {hash, hash ^ 0x243F6A8885A308D3ull, hash ^ 0x13198A2E03707344ull, hash ^ 0xA4093822299F31D0ull};
        for (; i + 32 <= size; i += 32)
            for (int l = 0; l < 4; ++l)
            {
                uint64_t v;
                memcpy(&v, p + i + 8 * l, 8);
                lanes[l] = (lanes[l] ^ v) * kMul;
                lanes[l] ^= lanes[l] >> 29;
            }
        for (int l = 0; l < 4; ++l)
            hash = ((hash ^ lanes[l]) * kMul) ^ (size_t)l;
        hash ^= hash >> 29;
    }
    for (; i + 8 <= size; i += 8)
    {
        uint64_t v;
        memcpy(&v, p + i, 8);
        hash = (hash ^ v) * kMul;
        hash ^= hash >> 29;
    }
    for (; i < size; ++i)
        hash = (hash ^ p[i]) * 0x100000001B3ull;
    return hash;
}

GLuint CompileShader(GLenum type, const std::string& source)
{
    GLuint shader = glCreateShader(type);
    const char* pSource = source.c_str();
    glShaderSource(shader, 1, &pSource, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char log[4096];
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        fprintf(stderr, "gx: shader did not compile:\n%s\n%s\n", log, pSource);
    }
    return shader;
}

GLuint BuildProgram(const TevProgramKey& key)
{
    GLuint vs = CompileShader(GL_VERTEX_SHADER, TevProgramVertexSource(key));
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, TevProgramFragmentSource(key));
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        char log[4096];
        glGetProgramInfoLog(program, sizeof(log), nullptr, log);
        fprintf(stderr, "gx: program did not link:\n%s\n", log);
    }
    GLuint xf = glGetUniformBlockIndex(program, "XF");
    if (xf != GL_INVALID_INDEX)
        glUniformBlockBinding(program, xf, TevBlock_Xf);
    GLuint pe = glGetUniformBlockIndex(program, "PE");
    if (pe != GL_INVALID_INDEX)
        glUniformBlockBinding(program, pe, TevBlock_Pe);
    glUseProgram(program);
    for (int m = 0; m < 8; ++m)
    {
        char name[16];
        snprintf(name, sizeof(name), "u_Sampler%d", m);
        GLint location = glGetUniformLocation(program, name);
        if (location >= 0)
            glUniform1i(location, m);
    }
    ++s_Backend.stats.programsBuilt;
    return program;
}

GLuint FindProgram(const TevProgramKey& key)
{
    uint64_t hash = TevProgramHashKey(key);
    HostScratchVector<ProgramEntry>& bucket = s_Backend.programs[hash];
    for (const ProgramEntry& entry : bucket)
        if (memcmp(&entry.key, &key, sizeof(key)) == 0)
            return entry.program;
    GLuint program = BuildProgram(key);
    bucket.push_back({key, program});
    return program;
}

// Waits for the last draw-done point of another context than this one.
void WaitForOtherContexts(int serial)
{
    std::lock_guard<std::mutex> guard(s_Backend.doneLock);
    if (s_Backend.doneFence == nullptr || s_Backend.doneContext == serial)
        return;
    while (glClientWaitSync(s_Backend.doneFence, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED)
        ;
    glDeleteSync(s_Backend.doneFence);
    s_Backend.doneFence = nullptr;
}

ContextObjects& CurrentObjects()
{
    int serial = GLDevice::Instance()->GetCurrentContextSerial();
    ContextObjects& objects = s_Backend.contexts[serial];
    if (objects.vao == 0)
    {
        glGenVertexArrays(1, &objects.vao);
        glGenFramebuffers(1, &objects.efbFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, objects.efbFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_Backend.efbColor, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, s_Backend.efbDepth, 0);
        glGenFramebuffers(1, &objects.scratchFramebuffer);
        glGenBuffers(1, &objects.xfBlock);
        glGenBuffers(1, &objects.peBlock);
        glGenBuffers(1, &objects.streamVbo);
    }
    if (s_Backend.lastContext != serial)
    {
        WaitForOtherContexts(serial);
        s_Backend.lastContext = serial;
        ForgetRasterState();
        s_Backend.lastXfSerial = g_GXState.xfSerial - 1;
        s_Backend.xfWhole = 1;
        s_Backend.lastPeSerial = g_GXState.peSerial - 1;
        s_Backend.currentProgram = 0;
    }
    return objects;
}

int PixelFormatHasAlpha() { return g_GXState.pixelFmt == GX_PF_RGBA6_Z24; }

GLenum CompareToGL(int comp)
{
    static const GLenum kFuncs[8] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return kFuncs[comp & 7];
}

GLenum BlendFactorToGL(int factor, int isSource)
{
    switch (factor)
    {
    case GX_BL_ZERO: return GL_ZERO;
    case GX_BL_ONE: return GL_ONE;
    case GX_BL_SRCCLR: return isSource ? GL_DST_COLOR : GL_SRC_COLOR;
    case GX_BL_INVSRCCLR: return isSource ? GL_ONE_MINUS_DST_COLOR : GL_ONE_MINUS_SRC_COLOR;
    case GX_BL_SRCALPHA: return GL_SRC_ALPHA;
    case GX_BL_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case GX_BL_DSTALPHA: return GL_DST_ALPHA;
    default: return GL_ONE_MINUS_DST_ALPHA;
    }
}

void ApplyRasterState()
{
    const GXState& st = g_GXState;
    RasterSnapshot snapshot;
    memset(&snapshot, 0, sizeof(snapshot));
    snapshot = {st.blendMode, st.logicOp, st.blendSrc, st.blendDst, st.dstAlphaEnable, st.colorUpdate, st.alphaUpdate,
                (uint8_t)PixelFormatHasAlpha(), st.zEnable, st.zFunc, st.zUpdate, st.cullMode,
                {st.scissor[0], st.scissor[1], st.scissor[2], st.scissor[3]}};
    if (s_Backend.rasterApplied && memcmp(&snapshot, &s_Backend.appliedRaster, sizeof(snapshot)) == 0)
        return;
    s_Backend.appliedRaster = snapshot;
    s_Backend.rasterApplied = 1;
    // Blending, logic operations and the constant destination alpha.
    static const GLenum kLogicOps[16] = {GL_CLEAR, GL_AND, GL_AND_REVERSE, GL_COPY, GL_AND_INVERTED, GL_NOOP, GL_XOR, GL_OR,
                                         GL_NOR, GL_EQUIV, GL_INVERT, GL_OR_REVERSE, GL_COPY_INVERTED, GL_OR_INVERTED, GL_NAND, GL_SET};
    GLenum srcColor = GL_ONE, dstColor = GL_ZERO, equation = GL_FUNC_ADD;
    int blend = 0;
    if (st.blendMode == GX_BM_LOGIC)
    {
        glEnable(GL_COLOR_LOGIC_OP);
        glLogicOp(kLogicOps[st.logicOp & 15]);
    }
    else
        glDisable(GL_COLOR_LOGIC_OP);
    if (st.blendMode == GX_BM_BLEND)
    {
        blend = 1;
        srcColor = BlendFactorToGL(st.blendSrc, 1);
        dstColor = BlendFactorToGL(st.blendDst, 0);
    }
    else if (st.blendMode == GX_BM_SUBTRACT)
    {
        blend = 1;
        equation = GL_FUNC_REVERSE_SUBTRACT;
    }
    if (st.dstAlphaEnable && st.blendMode != GX_BM_LOGIC)
    {
        // The shader writes the constant alpha and hands the combiner's alpha over as a second source.
        auto second = [](GLenum factor) {
            return factor == GL_SRC_ALPHA ? GL_SRC1_ALPHA : (factor == GL_ONE_MINUS_SRC_ALPHA ? GL_ONE_MINUS_SRC1_ALPHA : factor);
        };
        glEnable(GL_BLEND);
        glBlendEquationSeparate(equation, GL_FUNC_ADD);
        if (equation == GL_FUNC_REVERSE_SUBTRACT)
            srcColor = dstColor = GL_ONE;
        glBlendFuncSeparate(second(srcColor), second(dstColor), GL_ONE, GL_ZERO);
    }
    else if (blend)
    {
        glEnable(GL_BLEND);
        glBlendEquation(equation);
        if (equation == GL_FUNC_REVERSE_SUBTRACT)
            glBlendFunc(GL_ONE, GL_ONE);
        else
            glBlendFunc(srcColor, dstColor);
    }
    else
        glDisable(GL_BLEND);
    GLboolean colorWrite = st.colorUpdate ? GL_TRUE : GL_FALSE;
    glColorMask(colorWrite, colorWrite, colorWrite, (st.alphaUpdate && PixelFormatHasAlpha()) ? GL_TRUE : GL_FALSE);

    if (st.zEnable)
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareToGL(st.zFunc));
        glDepthMask(st.zUpdate ? GL_TRUE : GL_FALSE);
    }
    else
        glDisable(GL_DEPTH_TEST);

    // Rows are stored top first, which mirrors the picture: clockwise on screen is
    // counter-clockwise to GL, so GL's default front face matches.
    glFrontFace(GL_CCW);
    switch (st.cullMode)
    {
    case GX_CULL_NONE: glDisable(GL_CULL_FACE); break;
    case GX_CULL_FRONT: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT); break;
    case GX_CULL_BACK: glEnable(GL_CULL_FACE); glCullFace(GL_BACK); break;
    default: glEnable(GL_CULL_FACE); glCullFace(GL_FRONT_AND_BACK); break;
    }
    glEnable(GL_SCISSOR_TEST);
    glScissor((GLint)st.scissor[0], (GLint)st.scissor[1], (GLsizei)st.scissor[2], (GLsizei)st.scissor[3]);
    glViewport(0, 0, kEfbWidth, kEfbHeight);
    glDepthRange(0.0, 1.0);
}

const size_t kBlockRow = 16;
const int    kXfRows = (int)(sizeof(TevXfBlock) / kBlockRow);
static_assert(sizeof(TevXfBlock) % 16 == 0 && sizeof(TevPeBlock) % 16 == 0, "blocks are whole rows");

struct BlockRowSet
{
    uint64_t bits[(kXfRows + 63) / 64] = {};
    void Add(int row) { bits[row >> 6] |= 1ull << (row & 63); }
    int  Has(int row) const { return (int)((bits[row >> 6] >> (row & 63)) & 1); }
};

// Sends the changed rows, as runs joined over short gaps: a draw that loads a matrix and selects
// it changes rows at both ends of the block. pData holds the whole block as it now stands.
void UploadChangedRows(GLuint buffer, const uint8_t* pData, int numRows, const BlockRowSet& changed)
{
    const int kMaxRuns = 4, kJoin = 4;
    int runs[kMaxRuns][2];
    int numRuns = 0;
    for (int row = 0; row < numRows; ++row)
    {
        if (!changed.Has(row))
            continue;
        if (numRuns > 0 && row - runs[numRuns - 1][1] <= kJoin)
            runs[numRuns - 1][1] = row + 1;
        else if (numRuns < kMaxRuns)
        {
            runs[numRuns][0] = row;
            runs[numRuns][1] = row + 1;
            ++numRuns;
        }
        else
            runs[numRuns - 1][1] = row + 1;
    }
    if (numRuns == 0)
        return;
    glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    for (int r = 0; r < numRuns; ++r)
    {
        size_t first = (size_t)runs[r][0] * kBlockRow, length = (size_t)(runs[r][1] - runs[r][0]) * kBlockRow;
        glBufferSubData(GL_UNIFORM_BUFFER, (GLintptr)first, (GLsizeiptr)length, pData + first);
    }
}

// Writes one row into the kept copy; notes it when it changed.
void PutBlockRow(uint8_t* pShadow, int row, const void* pRow, BlockRowSet* pChanged)
{
    uint8_t* pAt = pShadow + (size_t)row * kBlockRow;
    if (memcmp(pAt, pRow, kBlockRow) != 0)
    {
        memcpy(pAt, pRow, kBlockRow);
        pChanged->Add(row);
    }
}

// Sends the rows of a block that differ from what the buffer holds.
void UploadBlockRows(GLuint buffer, const void* pBlock, size_t size, HostScratchVector<uint8_t>* pShadow)
{
    const uint8_t* pNew = (const uint8_t*)pBlock;
    if (pShadow->size() != size)
    {
        glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        glBufferData(GL_UNIFORM_BUFFER, (GLsizeiptr)size, pBlock, GL_STREAM_DRAW);
        pShadow->assign(pNew, pNew + size);
        return;
    }
    BlockRowSet changed;
    int numRows = (int)(size / kBlockRow);
    for (int row = 0; row < numRows; ++row)
        PutBlockRow(pShadow->data(), row, pNew + (size_t)row * kBlockRow, &changed);
    UploadChangedRows(buffer, pShadow->data(), numRows, changed);
}

// Matrix rows as the block holds them: the identity ids read fixed rows, normal rows have three columns.
void XfPosRow(const GXState& st, int row, float out[4])
{
    if (row >= GX_IDENTITY && row < GX_IDENTITY + 3)
        for (int c = 0; c < 4; ++c)
            out[c] = (row - GX_IDENTITY == c) ? 1.0f : 0.0f;
    else
        memcpy(out, st.posMem[row], 4 * sizeof(float));
}

void XfPostRow(const GXState& st, int row, float out[4])
{
    const int identity = GX_PTIDENTITY - GX_PTTEXMTX0;
    if (row >= identity && row < identity + 3)
        for (int c = 0; c < 4; ++c)
            out[c] = (row - identity == c) ? 1.0f : 0.0f;
    else
        memcpy(out, st.postMem[row], 4 * sizeof(float));
}

void XfNrmRow(const GXState& st, int row, float out[4])
{
    for (int c = 0; c < 3; ++c)
        out[c] = st.nrmMem[row][c];
    out[3] = 0.0f;
}

// Everything of the block after the matrix memories.
void FillXfTail(const GXState& st, TevXfBlock* pBlock)
{
    TevXfBlock& block = *pBlock;
    memset((uint8_t*)&block + offsetof(TevXfBlock, proj), 0, sizeof(TevXfBlock) - offsetof(TevXfBlock, proj));
    memcpy(block.proj, st.proj, sizeof(block.proj));
    float left = st.viewport[0], top = st.viewport[1], width = st.viewport[2], height = st.viewport[3];
    block.viewport[0] = width / (float)kEfbWidth;
    block.viewport[1] = (2.0f * left + width) / (float)kEfbWidth - 1.0f;
    block.viewport[2] = -height / (float)kEfbHeight;
    block.viewport[3] = (2.0f * top + height) / (float)kEfbHeight - 1.0f;
    // Clip depth -1..0 maps onto the viewport's near..far; GL's window depth is 0..1.
    float nearZ = st.viewport[4], farZ = st.viewport[5];
    block.depth[0] = 2.0f * farZ - 1.0f;
    block.depth[1] = 2.0f * (farZ - nearZ);
    for (int i = 0; i < 8; ++i)
    {
        const GXLightState& light = st.lights[i];
        for (int c = 0; c < 3; ++c)
        {
            block.lightPos[i][c] = light.pos[c];
            block.lightDir[i][c] = light.dir[c];
            block.lightA[i][c] = light.a[c];
            block.lightK[i][c] = light.k[c];
        }
        const uint8_t* pColor = &light.color.r;
        for (int c = 0; c < 4; ++c)
            block.lightColor[i][c] = (float)pColor[c] / 255.0f;
    }
    for (int ch = 0; ch < 2; ++ch)
    {
        const uint8_t* pAmb = &st.ambColor[ch].r;
        const uint8_t* pMat = &st.matColor[ch].r;
        for (int c = 0; c < 4; ++c)
        {
            block.amb[ch][c] = (float)pAmb[c] / 255.0f;
            block.mat[ch][c] = (float)pMat[c] / 255.0f;
        }
    }
    block.mtxIdx[0] = (int32_t)st.currentMtx;
    for (int i = 0; i < 8; ++i)
    {
        block.texMtxIdx[i][0] = st.texGens[i].mtx;
        block.texMtxIdx[i][1] = st.texGens[i].postMtx >= GX_PTTEXMTX0 ? st.texGens[i].postMtx - GX_PTTEXMTX0 : GX_PTIDENTITY - GX_PTTEXMTX0;
    }
}

const int kXfPosRow = (int)(offsetof(TevXfBlock, posMem) / kBlockRow);
const int kXfNrmRow = (int)(offsetof(TevXfBlock, nrmMem) / kBlockRow);
const int kXfPostRow = (int)(offsetof(TevXfBlock, postMem) / kBlockRow);
const int kXfTailRow = (int)(offsetof(TevXfBlock, proj) / kBlockRow);

// The state notes which matrix rows and whether anything else changed since the last upload; only
// those rows are made and compared. A state that does not carry the mark this upload left (set
// wholesale, or first seen by this context) is made whole.
void UploadXfBlock(ContextObjects& objects)
{
    GXState& st = g_GXState;
    int whole = objects.xfShadow.size() != sizeof(TevXfBlock) || s_Backend.xfWhole || st.xfDirtyBase != s_Backend.xfConsumedSerial ||
                (st.xfDirtyPosRows == 0 && st.xfDirtyPostRows == 0 && st.xfDirtyNrmRows == 0 && st.xfDirtyOther == 0);
    TevXfBlock block;
    if (whole)
    {
        for (int r = 0; r < 64; ++r)
        {
            XfPosRow(st, r, block.posMem[r]);
            XfPostRow(st, r, block.postMem[r]);
        }
        for (int r = 0; r < 32; ++r)
            XfNrmRow(st, r, block.nrmMem[r]);
        FillXfTail(st, &block);
        UploadBlockRows(objects.xfBlock, &block, sizeof(block), &objects.xfShadow);
    }
    else
    {
        BlockRowSet changed;
        uint8_t*    pShadow = objects.xfShadow.data();
        float       row[4];
        for (uint64_t bits = st.xfDirtyPosRows; bits != 0; bits &= bits - 1)
        {
            int r = __builtin_ctzll(bits);
            XfPosRow(st, r, row);
            PutBlockRow(pShadow, kXfPosRow + r, row, &changed);
        }
        for (uint64_t bits = st.xfDirtyPostRows; bits != 0; bits &= bits - 1)
        {
            int r = __builtin_ctzll(bits);
            XfPostRow(st, r, row);
            PutBlockRow(pShadow, kXfPostRow + r, row, &changed);
        }
        for (uint32_t bits = st.xfDirtyNrmRows; bits != 0; bits &= bits - 1)
        {
            int r = __builtin_ctz(bits);
            XfNrmRow(st, r, row);
            PutBlockRow(pShadow, kXfNrmRow + r, row, &changed);
        }
        if (st.xfDirtyOther)
        {
            FillXfTail(st, &block);
            for (int r = kXfTailRow; r < kXfRows; ++r)
                PutBlockRow(pShadow, r, (const uint8_t*)&block + (size_t)r * kBlockRow, &changed);
        }
        UploadChangedRows(objects.xfBlock, pShadow, kXfRows, changed);
    }
    st.xfDirtyPosRows = 0;
    st.xfDirtyPostRows = 0;
    st.xfDirtyNrmRows = 0;
    st.xfDirtyOther = 0;
    st.xfDirtyBase = st.xfSerial;
    s_Backend.xfConsumedSerial = st.xfSerial;
    s_Backend.xfWhole = 0;
}

void UploadPeBlock(ContextObjects& objects)
{
    const GXState& st = g_GXState;
    TevPeBlock block;
    memset(&block, 0, sizeof(block));
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            block.tevReg[r][c] = st.tevRegs[r][c];
        const uint8_t* pK = &st.kColors[r].r;
        for (int c = 0; c < 4; ++c)
            block.kColor[r][c] = pK[c];
    }
    block.alphaRef[0] = st.alphaRef0;
    block.alphaRef[1] = st.alphaRef1;
    block.alphaRef[2] = st.dstAlpha;
    block.fog[0] = st.fogStart;
    block.fog[1] = st.fogEnd;
    block.fog[2] = st.fogNear;
    block.fog[3] = st.fogFar;
    const uint8_t* pFog = &st.fogColor.r;
    for (int c = 0; c < 4; ++c)
        block.fogColor[c] = (float)pFog[c] / 255.0f;
    for (int m = 0; m < 3; ++m)
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                block.indMtx[2 * m + r][c] = st.indMtx[m][r][c];
    UploadBlockRows(objects.peBlock, &block, sizeof(block), &objects.peShadow);
}

void PollSyncs(int wait)
{
    while (!s_Backend.syncs.empty())
    {
        GLsync sync = s_Backend.syncs.front().first;
        GLenum result = glClientWaitSync(sync, wait ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, wait ? 1000000000ull : 0);
        if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED)
            return;
        s_Backend.drawSyncToken.store(s_Backend.syncs.front().second);
        glDeleteSync(sync);
        s_Backend.syncs.pop_front();
    }
}

TextureEntry* FindCopiedTexture(const GXTexObj& obj);

TextureEntry* ResolveTexture(const GXTexObj& obj)
{
    if (TextureEntry* pCopy = FindCopiedTexture(obj))
        return pCopy;
    TextureKey key;
    memset(&key, 0, sizeof(key));
    key.pData = obj.pData;
    key.format = obj.format;
    key.width = obj.width;
    key.height = obj.height;
    key.mipmap = obj.mipmap;
    uint32_t base = TextureCodecBaseFormat(obj.format);
    int isIndexed = base == GX_TF_C4 || base == GX_TF_C8 || base == GX_TF_C14X2;
    if (isIndexed && obj.tlut < GX_MAX_TLUT)
    {
        const GXTlutObj& tlut = g_GXState.tluts[obj.tlut];
        key.pPalette = tlut.pData;
        key.paletteFormat = tlut.format;
        key.paletteEntries = tlut.numEntries;
    }
    TextureEntry& entry = s_Backend.textures[key];
    // A palette load reads the palette again, not the texels: those stay cached until invalidated.
    int dataKnown = entry.texture != 0 && entry.serial == g_GXState.texCacheSerial;
    int paletteKnown = key.pPalette == nullptr || (dataKnown && entry.paletteSerial == g_GXState.tlutSerial);
    if (dataKnown && paletteKnown)
        return &entry;

    int levels = 1;
    uint32_t totalSize = TextureCodecLevelSize(obj.width, obj.height, obj.format);
    if (obj.mipmap)
    {
        int w = obj.width, h = obj.height;
        int maxLevels = (int)obj.maxLod + 1;
        while ((w > 1 || h > 1) && levels < maxLevels && levels < 11)
        {
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            totalSize += TextureCodecLevelSize(w, h, obj.format);
            ++levels;
        }
    }
    const uint8_t* pData = (const uint8_t*)obj.pData;
    if (!dataKnown)
        entry.dataHash = pData != nullptr ? HashBytes(pData, totalSize, 0x12345) : 0;
    if (key.pPalette != nullptr)
        entry.paletteHash = HashBytes((const uint8_t*)key.pPalette, (size_t)key.paletteEntries * 2, 0x7A1E77E);
    uint64_t hash = entry.dataHash ^ (entry.paletteHash * 0x9E3779B97F4A7C15ull);
    entry.serial = g_GXState.texCacheSerial;
    entry.paletteSerial = g_GXState.tlutSerial;
    if (entry.texture != 0 && entry.hash == hash)
        return &entry;
    entry.hash = hash;
    // Made ahead while the level loaded: neither decoded nor uploaded here.
    if (GLuint ahead = TexturePredecodeTakeUploaded(pData, totalSize, obj.width, obj.height, obj.format,
                                                    (const uint8_t*)key.pPalette, key.paletteEntries, key.paletteFormat, levels))
    {
        if (entry.texture != 0)
            glDeleteTextures(1, &entry.texture);
        entry.texture = ahead;
        glBindTexture(GL_TEXTURE_2D, entry.texture);
        entry.levels = levels;
        memset(entry.params, 0xFF, sizeof(entry.params));
        ++s_Backend.stats.texturesDecoded;
        return &entry;
    }
    if (entry.texture == 0)
        glGenTextures(1, &entry.texture);
    glBindTexture(GL_TEXTURE_2D, entry.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The console reads its textures where they lie: the decoded copy is the host's, so it comes
    // from the C library and never from the program's own heaps (a 1024-texel picture is 4 MiB).
    int w = obj.width, h = obj.height;
    size_t   capacity = (size_t)w * h * 4;
    uint8_t* pRgba = (uint8_t*)malloc(capacity != 0 ? capacity : 4);
    if (pRgba == nullptr)
        return &entry;
    const uint8_t* pLevel = pData;
    for (int level = 0; level < levels; ++level)
    {
        uint32_t size = TextureCodecLevelSize(w, h, obj.format);
        size_t   bytes = (size_t)w * h * 4;
        memset(pRgba, 0, bytes);
        if (pLevel == nullptr ||
            !TextureCodecDecode(pLevel, size, w, h, obj.format, (const uint8_t*)key.pPalette, key.paletteEntries, key.paletteFormat, pRgba))
        {
            // An unknown format draws magenta, so it is seen rather than guessed at.
            for (size_t i = 0; i < bytes; i += 4)
                pRgba[i] = 255, pRgba[i + 1] = 0, pRgba[i + 2] = 255, pRgba[i + 3] = 255;
        }
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pRgba);
        if (pLevel != nullptr)
            pLevel += size;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    free(pRgba);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    entry.levels = levels;
    memset(entry.params, 0xFF, sizeof(entry.params));
    ++s_Backend.stats.texturesDecoded;
    return &entry;
}

void BindTexture(int unit, const GXTexObj& obj)
{
    // Uploads bind on the active unit: select this map's unit first.
    glActiveTexture(GL_TEXTURE0 + unit);
    TextureEntry* pEntry = ResolveTexture(obj);
    glBindTexture(GL_TEXTURE_2D, pEntry->texture);
    uint8_t params[8] = {obj.wrapS, obj.wrapT, obj.minFilter, obj.magFilter, 0, 0, 0, 0};
    if (memcmp(params, pEntry->params, sizeof(params)) != 0 || pEntry->lod[0] != obj.lodBias ||
        pEntry->lod[1] != obj.minLod || pEntry->lod[2] != obj.maxLod)
    {
        memcpy(pEntry->params, params, sizeof(params));
        pEntry->lod[0] = obj.lodBias;
        pEntry->lod[1] = obj.minLod;
        pEntry->lod[2] = obj.maxLod;
        static const GLenum kWrap[3] = {GL_CLAMP_TO_EDGE, GL_REPEAT, GL_MIRRORED_REPEAT};
        static const GLenum kMin[6] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                       GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};
        int minFilter = obj.minFilter < 6 ? (int)obj.minFilter : (int)GX_LINEAR;
        if (pEntry->levels == 1 && minFilter >= GX_NEAR_MIP_NEAR)
            minFilter = (minFilter == GX_NEAR_MIP_NEAR || minFilter == GX_NEAR_MIP_LIN) ? GX_NEAR : GX_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, kWrap[obj.wrapS < 3 ? obj.wrapS : 0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, kWrap[obj.wrapT < 3 ? obj.wrapT : 0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, kMin[minFilter]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, obj.magFilter == GX_NEAR ? GL_NEAREST : GL_LINEAR);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, obj.lodBias);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, obj.minLod);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LOD, obj.maxLod > obj.minLod ? obj.maxLod : obj.minLod);
    }
}

void SetVertexPointers(const VertexLayout& layout)
{
    GLsizei stride = (GLsizei)(layout.stride * sizeof(float));
    for (int slot = 0; slot < VertexSlot_Count; ++slot)
    {
        if (layout.slotMask & (1u << slot))
        {
            glEnableVertexAttribArray(slot);
            glVertexAttribPointer(slot, layout.size[slot], GL_FLOAT, GL_FALSE, stride, (const void*)(uintptr_t)(layout.offset[slot] * sizeof(float)));
        }
        else
            glDisableVertexAttribArray(slot);
    }
}

// Binds everything a draw needs; null when the back end is not up.
ContextObjects* PrepareDraw(const VertexLayout& layout)
{
    if (!s_Backend.ready)
        return nullptr;
    ContextObjects& objects = CurrentObjects();
    PollSyncs(0);
    glBindFramebuffer(GL_FRAMEBUFFER, objects.efbFramebuffer);
    glBindVertexArray(objects.vao);
    const GXState& st = g_GXState;
    if (s_Backend.lastPipelineSerial != st.pipelineSerial || s_Backend.lastSlotMask != layout.slotMask || s_Backend.currentProgram == 0)
    {
        TevProgramKey key;
        TevProgramMakeKey(st, layout, &key);
        GLuint program = s_Backend.lastKeyProgram;
        if (program == 0 || memcmp(&key, &s_Backend.lastKey, sizeof(key)) != 0)
        {
            program = FindProgram(key);
            s_Backend.lastKey = key;
            s_Backend.lastKeyProgram = program;
        }
        if (program != s_Backend.currentProgram)
            glUseProgram(program);
        s_Backend.currentProgram = program;
        if (s_Backend.lastPipelineSerial != st.pipelineSerial)
            ApplyRasterState();
        s_Backend.lastPipelineSerial = st.pipelineSerial;
        s_Backend.lastSlotMask = layout.slotMask;
    }
    if (s_Backend.lastXfSerial != st.xfSerial)
    {
        UploadXfBlock(objects);
        s_Backend.lastXfSerial = st.xfSerial;
    }
    if (s_Backend.lastPeSerial != st.peSerial)
    {
        UploadPeBlock(objects);
        s_Backend.lastPeSerial = st.peSerial;
    }
    if (!s_Backend.blocksBound)
    {
        glBindBufferBase(GL_UNIFORM_BUFFER, TevBlock_Xf, objects.xfBlock);
        glBindBufferBase(GL_UNIFORM_BUFFER, TevBlock_Pe, objects.peBlock);
        s_Backend.blocksBound = 1;
    }
    uint32_t maps = 0;
    for (int i = 0; i < st.numTevStages; ++i)
        if (st.tev[i].map != 0xFF)
            maps |= 1u << st.tev[i].map;
    for (int i = 0; i < st.numIndStages; ++i)
        maps |= 1u << (st.indStages[i].map & 7);
    for (int m = 0; m < 8; ++m)
        if ((maps & (1u << m)) && st.texMapLoaded[m])
            BindTexture(m, st.texMaps[m]);
    return &objects;
}

void IssueDraws(const HostScratchVector<VertexDraw>& draws, uint32_t baseVertex = 0)
{
    for (const VertexDraw& draw : draws)
    {
        glDrawArrays(draw.glMode, (GLint)(baseVertex + draw.first), (GLsizei)draw.count);
        ++s_Backend.stats.draws;
    }
}

void DrawDecodedStream(const DecodedVertices& decoded)
{
    ContextObjects* pObjects = decoded.draws.empty() ? nullptr : PrepareDraw(decoded.layout);
    if (pObjects == nullptr)
        return;
    size_t strideBytes = (size_t)decoded.layout.stride * sizeof(float);
    size_t bytes = decoded.data.size() * sizeof(float);
    if (strideBytes == 0 || bytes == 0)
        return;
    const size_t kStreamBytes = (size_t)4 << 20;
    // Whole vertices from the buffer's start, so that a draw needs only its first vertex moved.
    size_t at = (pObjects->streamUsed + strideBytes - 1) / strideBytes * strideBytes;
    glBindBuffer(GL_ARRAY_BUFFER, pObjects->streamVbo);
    if (at + bytes > pObjects->streamCapacity)
    {
        size_t capacity = bytes > kStreamBytes ? bytes : kStreamBytes;
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)capacity, nullptr, GL_STREAM_DRAW);
        pObjects->streamCapacity = capacity;
        at = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, (GLintptr)at, (GLsizeiptr)bytes, decoded.data.data());
    pObjects->streamUsed = at + bytes;
    SetVertexPointers(decoded.layout);
    IssueDraws(decoded.draws, (uint32_t)(at / strideBytes));
}

// The first and one past the last byte where a and b differ, given that they do.
void DifferingSpan(const uint8_t* a, const uint8_t* b, size_t size, size_t* pBegin, size_t* pEnd)
{
    const size_t kStep = 64;
    size_t begin = 0;
    while (begin + kStep <= size && memcmp(a + begin, b + begin, kStep) == 0)
        begin += kStep;
    while (begin < size && a[begin] == b[begin])
        ++begin;
    size_t end = size;
    while (end >= begin + kStep && memcmp(a + end - kStep, b + end - kStep, kStep) == 0)
        end -= kStep;
    while (end > begin && a[end - 1] == b[end - 1])
        --end;
    *pBegin = begin;
    *pEnd = end;
}

// Brings the kept bytes at [offset, offset + size) up to memory, a new version when they differ.
void CheckSnapshotBytes(ArraySnapshot& snapshot, size_t offset, size_t size)
{
    uint8_t*       pKept = snapshot.bytes.data() + offset;
    const uint8_t* pLive = snapshot.pBegin + offset;
    if (size == 0 || memcmp(pKept, pLive, size) == 0)
        return;
    size_t begin, end;
    DifferingSpan(pKept, pLive, size, &begin, &end);
    memcpy(pKept + begin, pLive + begin, end - begin);
    ++snapshot.version;
    snapshot.changes[snapshot.version % ArraySnapshot::kChanges] = {snapshot.version, (uintptr_t)(pLive + begin), (uintptr_t)(pLive + end)};
}

// 1 when [pBegin, pEnd) touches the stretch compared since this invalidation.
int TouchesCheckedStretch(const ArraySnapshot& snapshot, uint32_t serial, const uint8_t* pBegin, const uint8_t* pEnd)
{
    return snapshot.checked && snapshot.checkedSerial == serial && pBegin <= snapshot.pCheckedEnd &&
           pEnd >= snapshot.pCheckedBegin;
}

// The stretch [pBegin, pEnd) is up to memory for this invalidation: it joins the compared stretch when
// the two touch, else takes its place.
void NoteSnapshotChecked(ArraySnapshot& snapshot, uint32_t serial, const uint8_t* pBegin, const uint8_t* pEnd)
{
    if (TouchesCheckedStretch(snapshot, serial, pBegin, pEnd))
    {
        snapshot.pCheckedBegin = pBegin < snapshot.pCheckedBegin ? pBegin : snapshot.pCheckedBegin;
        snapshot.pCheckedEnd = pEnd > snapshot.pCheckedEnd ? pEnd : snapshot.pCheckedEnd;
    }
    else
    {
        snapshot.pCheckedBegin = pBegin;
        snapshot.pCheckedEnd = pEnd;
    }
    snapshot.checked = 1;
    snapshot.checkedSerial = serial;
}

// Once per invalidation (data may be cached until the program invalidates), and only the stretch the
// list at hand reads: the rest of the kept bytes may lie in memory that another list's model has
// given back since.
void CheckSnapshotRange(ArraySnapshot& snapshot, uint32_t serial, const uint8_t* pBegin, size_t size)
{
    const uint8_t* pEnd = pBegin + size;
    if (TouchesCheckedStretch(snapshot, serial, pBegin, pEnd))
    {
        // Touching what was compared already: only the parts beyond it are compared.
        if (pBegin < snapshot.pCheckedBegin)
            CheckSnapshotBytes(snapshot, (size_t)(pBegin - snapshot.pBegin), (size_t)(snapshot.pCheckedBegin - pBegin));
        if (pEnd > snapshot.pCheckedEnd)
            CheckSnapshotBytes(snapshot, (size_t)(snapshot.pCheckedEnd - snapshot.pBegin), (size_t)(pEnd - snapshot.pCheckedEnd));
    }
    else
        CheckSnapshotBytes(snapshot, (size_t)(pBegin - snapshot.pBegin), size);
    NoteSnapshotChecked(snapshot, serial, pBegin, pEnd);
}

// 1 when no change since version seen touched [pBegin, pBegin + size).
int ChangesMissRange(const ArraySnapshot& snapshot, uint32_t seen, const uint8_t* pBegin, size_t size)
{
    if (snapshot.version - seen > (uint32_t)ArraySnapshot::kChanges)
        return 0;
    uintptr_t begin = (uintptr_t)pBegin, end = begin + size;
    for (uint32_t v = seen + 1; v != snapshot.version + 1; ++v)
    {
        const ArraySnapshot::Change& change = snapshot.changes[v % ArraySnapshot::kChanges];
        if (change.version != v || (change.begin < end && begin < change.end))
            return 0;
    }
    return 1;
}

// Kept bytes are copied whole: through the scratch allocator the library's vector copies go a byte
// at a time, and a skinned model's arrays are kept again as each of its lists reads more of them.
void CopyScratchBytes(HostScratchVector<uint8_t>* pTo, const uint8_t* pFrom, size_t size)
{
    pTo->resize(size);
    if (size != 0)
        memcpy(pTo->data(), pFrom, size);
}

// Called as the entry is decoded from memory as it stands: the kept bytes of what it read are
// brought up to that, and an array's bytes grow to take in a range no list read before.
void KeepArrayBytes(ListEntry& entry, const ListSignature& signature, uint32_t serial)
{
    if (s_Backend.arraySnapshots.size() > 4096)
    {
        s_Backend.arraySnapshots.clear();
        ++s_Backend.snapshotEpoch;
    }
    entry.snapshotEpoch = s_Backend.snapshotEpoch;
    for (int attr = 0; attr < GX_VA_MAX_ATTR; ++attr)
    {
        entry.pSnapshots[attr] = nullptr;
        const VertexIndexRange& range = entry.ranges[attr];
        const GXArray& array = signature.arrays[attr];
        if (range.minIndex > range.maxIndex || array.pData == nullptr)
            continue;
        const uint8_t* pBegin = array.pData + (size_t)range.minIndex * array.stride;
        size_t size = (size_t)(range.maxIndex + 1 - range.minIndex) * array.stride;
        ArraySnapshot& snapshot = s_Backend.arraySnapshots[array.pData];
        if (snapshot.pBegin == nullptr)
        {
            snapshot.pBegin = pBegin;
            CopyScratchBytes(&snapshot.bytes, pBegin, size);
        }
        else if (pBegin >= snapshot.pBegin && pBegin + size > snapshot.pBegin + snapshot.bytes.size())
        {
            // Memory past the end: lists read a model's arrays a slice further each, so the kept
            // bytes grow in place, their room doubling.
            const size_t oldSize = snapshot.bytes.size();
            const size_t newSize = (size_t)(pBegin + size - snapshot.pBegin);
            if (newSize > snapshot.bytes.capacity())
                snapshot.bytes.reserve(newSize > 2 * oldSize ? newSize : 2 * oldSize);
            snapshot.bytes.resize(newSize);
            memcpy(snapshot.bytes.data() + oldSize, snapshot.pBegin + oldSize, newSize - oldSize);
        }
        else if (pBegin < snapshot.pBegin)
        {
            // Memory on either side, around the kept bytes as they are: lists that read those
            // still find a change made since they were checked.
            const uint8_t* pOldBegin = snapshot.pBegin;
            const uint8_t* pOldEnd = pOldBegin + snapshot.bytes.size();
            const uint8_t* pNewBegin = pBegin < pOldBegin ? pBegin : pOldBegin;
            const uint8_t* pNewEnd = pBegin + size > pOldEnd ? pBegin + size : pOldEnd;
            HostScratchVector<uint8_t> bytes((size_t)(pNewEnd - pNewBegin));
            memcpy(bytes.data(), pNewBegin, (size_t)(pOldBegin - pNewBegin));
            memcpy(bytes.data() + (pOldBegin - pNewBegin), snapshot.bytes.data(), snapshot.bytes.size());
            memcpy(bytes.data() + (pOldEnd - pNewBegin), pOldEnd, (size_t)(pNewEnd - pOldEnd));
            snapshot.bytes.swap(bytes);
            snapshot.pBegin = pNewBegin;
        }
        // Decoded from memory as it stands: its stretch is compared whatever was compared before.
        CheckSnapshotBytes(snapshot, (size_t)(pBegin - snapshot.pBegin), size);
        NoteSnapshotChecked(snapshot, serial, pBegin, pBegin + size);
        entry.pSnapshots[attr] = &snapshot;
        entry.snapshotVersions[attr] = snapshot.version;
        entry.pRangeBegins[attr] = pBegin;
        entry.rangeSizes[attr] = size;
    }
}

int ArrayBytesMatch(ListEntry& entry, uint32_t serial)
{
    if (entry.snapshotEpoch != s_Backend.snapshotEpoch)
        return 0;
    for (int attr = 0; attr < GX_VA_MAX_ATTR; ++attr)
    {
        ArraySnapshot* pSnapshot = entry.pSnapshots[attr];
        if (pSnapshot == nullptr)
            continue;
        CheckSnapshotRange(*pSnapshot, serial, entry.pRangeBegins[attr], entry.rangeSizes[attr]);
        if (pSnapshot->version == entry.snapshotVersions[attr])
            continue;
        if (!ChangesMissRange(*pSnapshot, entry.snapshotVersions[attr], entry.pRangeBegins[attr], entry.rangeSizes[attr]))
            return 0;
        entry.snapshotVersions[attr] = pSnapshot->version;
    }
    return 1;
}

void ClearEfbRect(const uint16_t* pRect)
{
    const GXState& st = g_GXState;
    glEnable(GL_SCISSOR_TEST);
    glScissor(pRect[0], pRect[1], pRect[2], pRect[3]);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    float alpha = PixelFormatHasAlpha() ? (float)st.copyClearColor.a / 255.0f : 1.0f;
    glClearColor((float)st.copyClearColor.r / 255.0f, (float)st.copyClearColor.g / 255.0f, (float)st.copyClearColor.b / 255.0f, alpha);
    glClearDepth((double)st.copyClearZ / 16777215.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ForgetRasterState();
    s_Backend.currentProgram = 0;
}

void ClampToEfb(const uint16_t* pRect, uint16_t* pOut)
{
    pOut[0] = pRect[0] < kEfbWidth ? pRect[0] : kEfbWidth;
    pOut[1] = pRect[1] < kEfbHeight ? pRect[1] : kEfbHeight;
    pOut[2] = (uint16_t)(pRect[2] < kEfbWidth - pOut[0] ? pRect[2] : kEfbWidth - pOut[0]);
    pOut[3] = (uint16_t)(pRect[3] < kEfbHeight - pOut[1] ? pRect[3] : kEfbHeight - pOut[1]);
}

template <class RgbaVector, class DepthVector>
void ReadEfbRect(const uint16_t* pRect, RgbaVector* pRgba, DepthVector* pDepth)
{
    ContextObjects& objects = CurrentObjects();
    glBindFramebuffer(GL_FRAMEBUFFER, objects.efbFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    int w = pRect[2], h = pRect[3];
    pRgba->resize((size_t)w * h * 4);
    glReadPixels(pRect[0], pRect[1], w, h, GL_RGBA, GL_UNSIGNED_BYTE, pRgba->data());
    if (!PixelFormatHasAlpha())
        for (size_t i = 3; i < pRgba->size(); i += 4)
            (*pRgba)[i] = 255;
    if (pDepth != nullptr)
    {
        pDepth->resize((size_t)w * h);
        glReadPixels(pRect[0], pRect[1], w, h, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, pDepth->data());
        for (uint32_t& z : *pDepth)
            z >>= 8;
    }
}

// Copies run inside the engine's frame: their scratch stays out of the engine's heaps.
using ScratchBytes = HostScratchVector<uint8_t>;
using ScratchDepth = HostScratchVector<uint32_t>;

void CreateTexture2D(GLuint* pTexture, GLenum internalFormat, int width, int height, GLenum format, GLenum type)
{
    glGenTextures(1, pTexture);
    glBindTexture(GL_TEXTURE_2D, *pTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
}

// ---- Texture copies on the GPU

// How a copy format's bytes read back through the texture format they map to: a kind and the
// source of the one or two stored values (0-3 colour, 4 luma, 5-7 depth high, middle, low byte).
struct CopyMode
{
    int kind;     // 0: 4-bit value, 1: 8-bit value, 2: 4-bit value and alpha, 3: 8-bit value and alpha,
                  // 4: RGB565, 5: RGB5A3, 6: RGBA8, 7: depth bytes in colour
    int value;
    int alpha;
};

int CopyModeOf(uint32_t format, CopyMode* pMode)
{
    switch (format)
    {
    case GX_TF_I4: *pMode = {0, 4, 0}; return 1;
    case GX_CTF_R4: *pMode = {0, 0, 0}; return 1;
    case GX_CTF_Z4: *pMode = {0, 5, 0}; return 1;
    case GX_TF_I8: *pMode = {1, 4, 0}; return 1;
    case GX_CTF_R8: *pMode = {1, 0, 0}; return 1;
    case GX_CTF_G8: *pMode = {1, 1, 0}; return 1;
    case GX_CTF_B8: *pMode = {1, 2, 0}; return 1;
    case GX_CTF_A8: *pMode = {1, 3, 0}; return 1;
    case GX_TF_Z8: *pMode = {1, 5, 0}; return 1;
    case GX_CTF_Z8M: *pMode = {1, 6, 0}; return 1;
    case GX_CTF_Z8L: *pMode = {1, 7, 0}; return 1;
    case GX_TF_IA4: *pMode = {2, 4, 3}; return 1;
    case GX_CTF_RA4: *pMode = {2, 0, 3}; return 1;
    case GX_TF_IA8: *pMode = {3, 4, 3}; return 1;
    case GX_CTF_RA8: *pMode = {3, 0, 3}; return 1;
    case GX_CTF_RG8: *pMode = {3, 0, 1}; return 1;
    case GX_CTF_GB8: *pMode = {3, 1, 2}; return 1;
    case GX_TF_Z16: *pMode = {3, 5, 6}; return 1;
    case GX_CTF_Z16L: *pMode = {3, 6, 7}; return 1;
    case GX_TF_RGB565: *pMode = {4, 0, 0}; return 1;
    case GX_TF_RGB5A3: *pMode = {5, 0, 0}; return 1;
    case GX_TF_RGBA8: case GX_CTF_YUVA8: *pMode = {6, 0, 0}; return 1;
    case GX_TF_Z24X8: *pMode = {7, 0, 0}; return 1;
    default: return 0;
    }
}

// The copy format that stores a decoded texel of the base format back as the same bytes.
uint32_t CopyReencodeFormat(uint32_t base)
{
    switch (base)
    {
    case GX_TF_I4: return GX_CTF_R4;
    case GX_TF_I8: return GX_CTF_R8;
    case GX_TF_IA4: return GX_CTF_RA4;
    case GX_TF_IA8: return GX_CTF_RA8;
    default: return base;
    }
}

const char* const kCopyVertexSource = R"(#version 330 core
void main()
{
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The same arithmetic as the processor's encode followed by the texture decode, texel by texel.
// One program per mode: the software rasterizer runs every branch of a shader.
// Signed integers throughout: it turns unsigned ones to and from floats at several instructions each.
const char* const kCopyFragmentSource = R"(
uniform sampler2D u_Color;
uniform sampler2D u_Depth;
uniform ivec4 u_Source;   // origin, and size after the box filter
out vec4 o_Color;

ivec4 FetchColor(ivec2 p)
{
    ivec4 c = ivec4(texelFetch(u_Color, p, 0) * 255.0 + 0.5);
#if !HAS_ALPHA
    c.a = 255;
#endif
    return c;
}
// Near the far end the sum rounds up to 2^24 in single precision.
int FetchDepth(ivec2 p) { return min(int(texelFetch(u_Depth, p, 0).r * 16777215.0 + 0.5), 16777215); }
int Expand3(int v) { return ((v << 5) | (v << 2) | (v >> 1)) & 255; }
int Expand4(int v) { return (v << 4) | v; }
int Expand5(int v) { return (v << 3) | (v >> 2); }
int Expand6(int v) { return (v << 2) | (v >> 4); }
int Pick(int which, ivec4 c, int z)
{
    if (which < 4)
        return c[which];
    if (which == 4)
        return ((66 * c.r + 129 * c.g + 25 * c.b + 128) >> 8) + 16;
    if (which == 5)
        return (z >> 16) & 255;
    if (which == 6)
        return (z >> 8) & 255;
    return z & 255;
}

void main()
{
    ivec2 d = min(ivec2(gl_FragCoord.xy), u_Source.zw - 1);
    ivec4 c = ivec4(0);
    int z = 0;
#if BOX
    ivec2 p = u_Source.xy + 2 * d;
    c = (FetchColor(p) + FetchColor(p + ivec2(1, 0)) + FetchColor(p + ivec2(0, 1)) + FetchColor(p + ivec2(1, 1)) + 2) / 4;
#if DEPTH
    z = (FetchDepth(p) + FetchDepth(p + ivec2(1, 0)) + FetchDepth(p + ivec2(0, 1)) + FetchDepth(p + ivec2(1, 1)) + 2) / 4;
#endif
#else
    c = FetchColor(u_Source.xy + d);
#if DEPTH
    z = FetchDepth(u_Source.xy + d);
#endif
#endif
    int v = Pick(VALUE, c, z);
    int a = Pick(ALPHA, c, z);
    ivec4 o;
#if KIND == 0
    o = ivec4(Expand4(v >> 4));
#elif KIND == 1
    o = ivec4(v);
#elif KIND == 2
    o = ivec4(ivec3(Expand4(v >> 4)), Expand4(a >> 4));
#elif KIND == 3
    o = ivec4(ivec3(v), a);
#elif KIND == 4
    o = ivec4(Expand5(c.r >> 3), Expand6(c.g >> 2), Expand5(c.b >> 3), 255);
#elif KIND == 5
    o = c.a >= 224 ? ivec4(Expand5(c.r >> 3), Expand5(c.g >> 3), Expand5(c.b >> 3), 255)
                   : ivec4(Expand4(c.r >> 4), Expand4(c.g >> 4), Expand4(c.b >> 4), Expand3(c.a >> 5));
#elif KIND == 6
    o = c;
#else
    o = ivec4((z >> 16) & 255, (z >> 8) & 255, z & 255, 255);
#endif
    o_Color = vec4(o) / 255.0;
}
)";

struct CopyProgramEntry
{
    uint32_t key;
    GLuint   program;
    GLint    source;
};

// 0 when the program cannot be built; copies then go through the processor.
const CopyProgramEntry* CopyProgram(const CopyMode& mode, int box, int hasAlpha)
{
    static HostScratchVector<CopyProgramEntry> s_Programs;
    uint32_t key = (uint32_t)mode.kind | (uint32_t)mode.value << 4 | (uint32_t)mode.alpha << 8 | (uint32_t)box << 12 |
                   (uint32_t)hasAlpha << 13;
    for (const CopyProgramEntry& entry : s_Programs)
        if (entry.key == key)
            return entry.program != 0 ? &entry : nullptr;
    int depth = mode.kind == 7 || mode.value >= 5 || mode.alpha >= 5;
    char defines[160];
    snprintf(defines, sizeof(defines), "#version 330 core\n#define KIND %d\n#define VALUE %d\n#define ALPHA %d\n#define BOX %d\n"
             "#define HAS_ALPHA %d\n#define DEPTH %d\n", mode.kind, mode.value, mode.alpha, box, hasAlpha, depth);
    GLuint vs = CompileShader(GL_VERTEX_SHADER, kCopyVertexSource);
    GLuint fs = CompileShader(GL_FRAGMENT_SHADER, std::string(defines) + kCopyFragmentSource);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    CopyProgramEntry entry = {key, 0, -1};
    if (!ok)
    {
        fprintf(stderr, "gx: the copy program did not link; copies go through the processor\n");
        glDeleteProgram(program);
    }
    else
    {
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "u_Color"), 0);
        glUniform1i(glGetUniformLocation(program, "u_Depth"), 1);
        entry.program = program;
        entry.source = glGetUniformLocation(program, "u_Source");
        s_Backend.currentProgram = 0;
    }
    s_Programs.push_back(entry);
    return s_Programs.back().program != 0 ? &s_Programs.back() : nullptr;
}

void ForgetCopy(HostScratchMap<const void*, CopyEntry>::iterator it)
{
    if (it->second.texture.texture != 0)
        glDeleteTextures(1, &it->second.texture.texture);
    for (TextureEntry& older : it->second.older)
        if (older.texture != 0)
            glDeleteTextures(1, &older.texture);
    s_Backend.copies.erase(it);
    s_Backend.numCopies.store((int)s_Backend.copies.size());
}

// Reads the copy back and stores it in the console's layout. Any thread with a context may ask,
// once the copy is drawn; the caller holds copyLock. Nothing of the drawing thread's is touched.
void WriteCopyBytes(const void* pDest, CopyEntry& copy)
{
    if (copy.bytesWritten)
        return;
    WaitForOtherContexts(GLDevice::Instance()->GetCurrentContextSerial());
    HostScratchVector<uint8_t> rgba((size_t)copy.width * copy.height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy.texture.texture, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, copy.width, copy.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)previous);
    glDeleteFramebuffers(1, &framebuffer);
    uint32_t format = CopyReencodeFormat(TextureCodecBaseFormat(copy.format));
    TextureCodecEncode(rgba.data(), nullptr, copy.width, copy.height, format, (uint8_t*)pDest);
    copy.bytesWritten = 1;
}

TextureEntry* FindCopiedTexture(const GXTexObj& obj)
{
    if (s_Backend.numCopies.load() == 0 || obj.pData == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> guard(s_Backend.copyLock);
    auto it = s_Backend.copies.find(obj.pData);
    if (it == s_Backend.copies.end())
        return nullptr;
    CopyEntry& copy = it->second;
    if (copy.stale)
    {
        // The processor wrote its own texels there: they are what the texture reads now.
        ForgetCopy(it);
        ++g_GXState.texCacheSerial;
        return nullptr;
    }
    uint32_t base = TextureCodecBaseFormat(obj.format);
    int moreLevels = obj.mipmap && (int)obj.maxLod >= 1 && (obj.width > 1 || obj.height > 1);
    if (base != TextureCodecBaseFormat(copy.format) || obj.width != copy.width || obj.height != copy.height || moreLevels ||
        base == GX_TF_C4 || base == GX_TF_C8 || base == GX_TF_C14X2)
    {
        WriteCopyBytes(obj.pData, copy);
        if (!copy.bytesNoticed)
        {
            // Textures that read these bytes in another layout decode them anew.
            copy.bytesNoticed = 1;
            ++g_GXState.texCacheSerial;
        }
        return nullptr;
    }
    return &copy.texture;
}

// Returns 0 when the copy must go through the processor.
int CopyTexOnGpu(void* pDest, const uint16_t* pSrc)
{
    const GXState& st = g_GXState;
    CopyMode mode;
    if (!CopyModeOf(st.texDstFormat, &mode))
        return 0;
    int width = pSrc[2], height = pSrc[3];
    if (st.texDstMipmap)
    {
        width /= 2;
        height /= 2;
    }
    int dstWidth = st.texDstWidth, dstHeight = st.texDstHeight;
    if (width <= 0 || height <= 0 || dstWidth <= 0 || dstHeight <= 0)
        return 0;
    const CopyProgramEntry* pProgram = CopyProgram(mode, st.texDstMipmap ? 1 : 0, PixelFormatHasAlpha());
    if (pProgram == nullptr)
        return 0;
    ContextObjects& objects = CurrentObjects();
    if (objects.copyVao == 0)
        glGenVertexArrays(1, &objects.copyVao);
    GLuint texture;
    {
        std::lock_guard<std::mutex> guard(s_Backend.copyLock);
        CopyEntry& copy = s_Backend.copies[pDest];
        s_Backend.numCopies.store((int)s_Backend.copies.size());
        std::swap(copy.texture, copy.older[1]);
        std::swap(copy.older[1], copy.older[0]);
        if (copy.texture.texture == 0 || copy.width != dstWidth || copy.height != dstHeight)
        {
            if (copy.texture.texture != 0)
                glDeleteTextures(1, &copy.texture.texture);
            copy.texture = TextureEntry();
            CreateTexture2D(&copy.texture.texture, GL_RGBA8, dstWidth, dstHeight, GL_RGBA, GL_UNSIGNED_BYTE);
        }
        copy.format = st.texDstFormat;
        copy.width = dstWidth;
        copy.height = dstHeight;
        copy.size = TextureCodecLevelSize(dstWidth, dstHeight, st.texDstFormat);
        copy.bytesWritten = 0;
        copy.bytesNoticed = 0;
        copy.stale = 0;
        copy.context = GLDevice::Instance()->GetCurrentContextSerial();
        texture = copy.texture.texture;
    }
    // A whole-colour copy of the same size is the frame buffer's own bytes: the rasterizer copies
    // them as they are, with no program to run for each texel.
    if (mode.kind == 6 && !st.texDstMipmap && PixelFormatHasAlpha() && width == dstWidth && height == dstHeight)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.efbFramebuffer);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pSrc[0], pSrc[1], width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, objects.efbFramebuffer);
        return 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, objects.scratchFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_COLOR_LOGIC_OP);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, dstWidth, dstHeight);
    glUseProgram(pProgram->program);
    glUniform4i(pProgram->source, pSrc[0], pSrc[1], width, height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_Backend.efbColor);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, s_Backend.efbDepth);
    glBindVertexArray(objects.copyVao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindFramebuffer(GL_FRAMEBUFFER, objects.efbFramebuffer);
    ForgetRasterState();
    s_Backend.currentProgram = 0;
    return 1;
}

// Writes the copy's bytes in the console's layout at once.
void CopyTexOnCpu(void* pDest, const uint16_t* pSrc)
{
    const GXState& st = g_GXState;
    uint32_t format = st.texDstFormat;
    int isDepth = format == GX_TF_Z8 || format == GX_TF_Z16 || format == GX_TF_Z24X8 || format == GX_CTF_Z4 ||
                  format == GX_CTF_Z8M || format == GX_CTF_Z8L || format == GX_CTF_Z16L;
    ScratchBytes rgba;
    ScratchDepth depth;
    ReadEfbRect(pSrc, &rgba, isDepth ? &depth : nullptr);
    int width = pSrc[2], height = pSrc[3];
    if (st.texDstMipmap)
    {
        // The box filter halves the region in each direction.
        int halfW = width / 2, halfH = height / 2;
        ScratchBytes halfRgba((size_t)halfW * halfH * 4);
        ScratchDepth halfDepth(isDepth ? (size_t)halfW * halfH : 0);
        for (int y = 0; y < halfH; ++y)
            for (int x = 0; x < halfW; ++x)
            {
                size_t i00 = (size_t)(2 * y) * width + 2 * x, i10 = i00 + 1, i01 = i00 + width, i11 = i01 + 1;
                for (int c = 0; c < 4; ++c)
                    halfRgba[((size_t)y * halfW + x) * 4 + c] =
                        (uint8_t)((rgba[i00 * 4 + c] + rgba[i10 * 4 + c] + rgba[i01 * 4 + c] + rgba[i11 * 4 + c] + 2) / 4);
                if (isDepth)
                    halfDepth[(size_t)y * halfW + x] = (uint32_t)(((uint64_t)depth[i00] + depth[i10] + depth[i01] + depth[i11] + 2) / 4);
            }
        rgba.swap(halfRgba);
        depth.swap(halfDepth);
        width = halfW;
        height = halfH;
    }
    // The copy writes exactly the destination size the program allocated for; a source of another
    // size is cut or its edge repeated.
    int dstWidth = st.texDstWidth, dstHeight = st.texDstHeight;
    if (dstWidth != width || dstHeight != height)
    {
        ScratchBytes fitted((size_t)dstWidth * dstHeight * 4, 0);
        ScratchDepth fittedDepth(isDepth ? (size_t)dstWidth * dstHeight : 0);
        for (int y = 0; y < dstHeight && width > 0 && height > 0; ++y)
            for (int x = 0; x < dstWidth; ++x)
            {
                size_t from = (size_t)(y < height ? y : height - 1) * width + (x < width ? x : width - 1);
                size_t to = (size_t)y * dstWidth + x;
                memcpy(&fitted[to * 4], &rgba[from * 4], 4);
                if (isDepth)
                    fittedDepth[to] = depth[from];
            }
        rgba.swap(fitted);
        depth.swap(fittedDepth);
        width = dstWidth;
        height = dstHeight;
    }
    if (width == 0 || height == 0)
        return;
    if (!TextureCodecEncode(rgba.data(), isDepth ? depth.data() : nullptr, width, height, format, (uint8_t*)pDest))
        fprintf(stderr, "gx: GXCopyTex cannot write format 0x%x\n", format);
    ++g_GXState.texCacheSerial;
}
} // namespace

// ---- Start-up, ownership and synchronisation

GXFifoObj* GXInit(void* pBase, uint32_t size)
{
    HostLibraryCall libraryCall;
    // The software rasterizer takes and frees blocks of hundreds of kilobytes at every draw: with
    // the C library's default padding each one is new pages from the kernel, faulted in, zeroed and
    // handed back, which cost a UI frame more than its drawing. Keeping slack at the heap's top
    // reuses them.
    mallopt(M_TOP_PAD, 64 << 20);
    s_Backend.fifo = {pBase, size};
    GXStateSetDefaults(&g_GXState);
    GLDevice* pDevice = GLDevice::Instance();
    if (!pDevice->Startup(HostGetOptions()->headless, 640, 480) || !pDevice->MakeCurrent())
    {
        fprintf(stderr, "gx: no GL context; nothing will be drawn\n");
        return &s_Backend.fifo;
    }
    if (!s_Backend.ready)
    {
        CreateTexture2D(&s_Backend.efbColor, GL_RGBA8, kEfbWidth, kEfbHeight, GL_RGBA, GL_UNSIGNED_BYTE);
        CreateTexture2D(&s_Backend.efbDepth, GL_DEPTH_COMPONENT24, kEfbWidth, kEfbHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
        s_Backend.ready = 1;
    }
    {
        // Copies of an earlier start name memory that is gone.
        std::lock_guard<std::mutex> guard(s_Backend.copyLock);
        while (!s_Backend.copies.empty())
            ForgetCopy(s_Backend.copies.begin());
    }
    CurrentObjects();
    uint16_t all[4] = {0, 0, kEfbWidth, kEfbHeight};
    ContextObjects& objects = CurrentObjects();
    glBindFramebuffer(GL_FRAMEBUFFER, objects.efbFramebuffer);
    ClearEfbRect(all);
    return &s_Backend.fifo;
}

void GXSetCurrentGXThread(void)
{
    HostLibraryCall libraryCall;
    if (GLDevice::Instance()->IsStarted())
        GLDevice::Instance()->MakeCurrent();
}

namespace
{
uint64_t DrawSyncNowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

void FencePendingToken()
{
    if (!s_Backend.hasPendingToken)
        return;
    s_Backend.syncs.push_back({glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), s_Backend.pendingToken});
    s_Backend.hasPendingToken = 0;
    s_Backend.lastFenceNs = DrawSyncNowNs();
}

// A fence now and then keeps the token moving while a long frame is still being sent, so the
// watchdog never takes a slow submission for a hang. More often would split the frame: a fence
// makes the rasterizer draw everything queued before it.
void FencePendingTokenWhenDue()
{
    const uint64_t kFenceIntervalNs = 50000000ull;
    if (s_Backend.hasPendingToken && DrawSyncNowNs() - s_Backend.lastFenceNs >= kFenceIntervalNs)
    {
        FencePendingToken();
        glFlush();
    }
}
} // namespace

// GL sends its commands on by itself.
void GXFlush(void)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready)
        return;
    FencePendingTokenWhenDue();
}

// Nothing the stand-in draws reads the program's memory after its call returns, and whatever the
// processor reads back waits for its own pixels, so nothing here waits for the rasterizer: the
// frame is drawn while the next one is sent. Only another context, which GL does not order after
// this one, waits for this point.
void GXDrawDone(void)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready)
        return;
    {
        std::lock_guard<std::mutex> guard(s_Backend.doneLock);
        if (s_Backend.doneFence != nullptr)
            glDeleteSync(s_Backend.doneFence);
        s_Backend.doneFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        s_Backend.doneContext = GLDevice::Instance()->GetCurrentContextSerial();
    }
    glFlush();
    // Everything sent counts as done, so does the last token.
    while (!s_Backend.syncs.empty())
    {
        s_Backend.drawSyncToken.store(s_Backend.syncs.front().second);
        glDeleteSync(s_Backend.syncs.front().first);
        s_Backend.syncs.pop_front();
    }
    if (s_Backend.hasPendingToken)
    {
        s_Backend.drawSyncToken.store(s_Backend.pendingToken);
        s_Backend.hasPendingToken = 0;
    }
}

void GXSetDrawDone(void) { GXFlush(); }
void GXWaitDrawDone(void) { GXDrawDone(); }
void GXPixModeSync(void) {}

void GXSetDrawSync(uint16_t token)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready)
    {
        s_Backend.drawSyncToken.store(token);
        return;
    }
    s_Backend.pendingToken = token;
    s_Backend.hasPendingToken = 1;
    FencePendingTokenWhenDue();
    PollSyncs(0);
}

uint16_t GXReadDrawSync(void) { return s_Backend.drawSyncToken.load(); }

void GXInvalidateVtxCache(void) { ++g_GXState.vtxCacheSerial; }
void GXInvalidateTexAll(void) { ++g_GXState.texCacheSerial; }

namespace
{
GXVerifyCallback s_VerifyCallback = nullptr;
}
void GXSetVerifyLevel(GXWarningLevel level) {}
void GXSetVerifyCallback(GXVerifyCallback callback) { s_VerifyCallback = callback; }

// ---- Display lists and direct vertices

void GXCallDisplayList(const void* pList, uint32_t numBytes) { GXFastCallDisplayList(pList, numBytes); }

namespace
{
// The number of the current vertex set-up; s_Backend.signature holds it.
uint32_t CurrentListSignature(const GXState& st)
{
    if (s_Backend.signatureId != 0 && s_Backend.signatureSerial == st.vtxSetupSerial)
        return s_Backend.signatureId;
    // Compared as bytes: the padding between the members is cleared too.
    ListSignature& signature = s_Backend.signature;
    memset(&signature, 0, sizeof(signature));
    memcpy(signature.vtxDesc, st.vtxDesc, sizeof(signature.vtxDesc));
    memcpy(signature.vtxFmt, st.vtxFmt, sizeof(signature.vtxFmt));
    // Only the arrays a list's vertices index: the matrix and light arrays, and the array of an
    // attribute sent directly, change nothing a decode makes, and a skinned model sets its matrix
    // arrays anew for every instance.
    for (int attr = GX_VA_POS; attr <= GX_VA_NBT; ++attr)
    {
        bool indexed = st.vtxDesc[attr] == GX_INDEX8 || st.vtxDesc[attr] == GX_INDEX16;
        if (!indexed || (attr >= GX_POS_MTX_ARRAY && attr <= GX_LIGHT_ARRAY))
            continue;
        signature.arrays[attr].pData = st.arrays[attr].pData;
        signature.arrays[attr].stride = st.arrays[attr].stride;
    }
    s_Backend.signatureSerial = st.vtxSetupSerial;
    uint64_t hash = HashBytes((const uint8_t*)&signature, sizeof(signature), 0x51C);
    auto& bucket = s_Backend.signatures[hash];
    for (const auto& known : bucket)
        if (memcmp(&known.first, &signature, sizeof(signature)) == 0)
            return s_Backend.signatureId = known.second;
    if (s_Backend.numSignatures >= 4096)
    {
        s_Backend.signatures.clear();
        s_Backend.numSignatures = 0;
    }
    s_Backend.signatureId = s_Backend.nextSignatureId++;
    if (s_Backend.nextSignatureId == 0)
        s_Backend.nextSignatureId = 1;
    s_Backend.signatures[hash].push_back({signature, s_Backend.signatureId});
    ++s_Backend.numSignatures;
    return s_Backend.signatureId;
}
} // namespace

void GXFastCallDisplayList(const void* pList, uint32_t numBytes)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready || pList == nullptr || numBytes == 0)
        return;
    const GXState& st = g_GXState;
    ListVariants*& pVariants = s_Backend.lists[std::make_pair(pList, numBytes)];
    if (pVariants == nullptr)
        pVariants = new (HostScratchAllocator<ListVariants>().allocate(1)) ListVariants();
    ListVariants& variants = *pVariants;
    uint32_t      signatureId = CurrentListSignature(st);
    const ListSignature& signature = s_Backend.signature;
    // The variant of this set-up, else an empty one, else the one used longest ago.
    int pick = 0;
    for (int v = 0; v < ListVariants::kCount; ++v)
    {
        if (variants.signatureIds[v] == signatureId)
        {
            pick = v;
            break;
        }
        if (variants.signatureIds[pick] != 0 && (variants.signatureIds[v] == 0 || variants.lastUse[v] < variants.lastUse[pick]))
            pick = v;
    }
    variants.lastUse[pick] = ++variants.clock;
    ListEntry& entry = variants.entries[pick];
    // The hardware reads a list from memory at every call, so its bytes are compared every time;
    // array data may be cached until the program invalidates the vertex cache.
    int valid = entry.vbo != 0 && entry.listBytes.size() == numBytes && memcmp(entry.listBytes.data(), pList, numBytes) == 0 &&
                entry.signatureId == signatureId;
    if (valid && entry.serial != st.vtxCacheSerial)
    {
        valid = ArrayBytesMatch(entry, st.vtxCacheSerial);
        entry.serial = st.vtxCacheSerial;
    }
    if (!valid)
    {
        DecodedVertices& decoded = s_Backend.decoded;
        VertexDecoderDecodeList(st, (const uint8_t*)pList, numBytes, &decoded);
        if (!decoded.complete)
            fprintf(stderr, "gx: display list %p (%u bytes) ends inside a command or holds an unknown one\n", pList, numBytes);
        // A new buffer each time, never new storage for the old one: another context may still draw
        // from the storage it bound last.
        if (entry.vbo != 0)
            glDeleteBuffers(1, &entry.vbo);
        glGenBuffers(1, &entry.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, entry.vbo);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(decoded.data.size() * sizeof(float)), decoded.data.data(), GL_STATIC_DRAW);
        entry.signatureId = signatureId;
        variants.signatureIds[pick] = signatureId;
        entry.layout = decoded.layout;
        entry.draws = decoded.draws;
        memcpy(entry.ranges, decoded.indexRanges, sizeof(entry.ranges));
        CopyScratchBytes(&entry.listBytes, (const uint8_t*)pList, numBytes);
        KeepArrayBytes(entry, signature, st.vtxCacheSerial);
        entry.serial = st.vtxCacheSerial;
        ++s_Backend.stats.listsDecoded;
    }
    if (entry.draws.empty() || PrepareDraw(entry.layout) == nullptr)
        return;
    glBindBuffer(GL_ARRAY_BUFFER, entry.vbo);
    SetVertexPointers(entry.layout);
    IssueDraws(entry.draws);
}

void GXBegin(GXPrimitive type, GXVtxFmt vtxFmt, uint16_t numVerts)
{
    s_Backend.immediate.clear();
    s_Backend.immediate.push_back((uint8_t)((type & 0xF8) | (vtxFmt & 7)));
    s_Backend.immediate.push_back((uint8_t)(numVerts >> 8));
    s_Backend.immediate.push_back((uint8_t)numVerts);
    s_Backend.immediateVerts = numVerts;
    s_Backend.inBegin = 1;
}

namespace
{
// A quad over the whole scissor box, or on whole pixels inside it, that writes no colour, only the constant destination alpha and
// one flat depth, with no test that can refuse a pixel, leaves exactly what a clear of those two
// leaves: the rasterizer then clears without running the combiner over every pixel. Flash masks
// start with one such quad.
int ClearInPlaceOfQuad(const DecodedVertices& decoded)
{
    const GXState& st = g_GXState;
    if (st.colorUpdate || !st.dstAlphaEnable || st.blendMode == GX_BM_LOGIC || st.alphaComp0 != GX_ALWAYS ||
        st.alphaComp1 != GX_ALWAYS || (st.zEnable && st.zFunc != GX_ALWAYS))
        return 0;
    const VertexLayout& layout = decoded.layout;
    if ((layout.slotMask & (1u << VertexSlot_MatrixIndex)) || !(layout.slotMask & (1u << VertexSlot_Position)) ||
        decoded.draws.size() != 1 || decoded.draws[0].glMode != GL_TRIANGLES || decoded.draws[0].count != 6)
        return 0;
    uint32_t pm = st.currentMtx < 61 ? st.currentMtx : 61;
    float    rows[3][4];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            rows[r][c] = pm == GX_IDENTITY ? (r == c ? 1.0f : 0.0f) : st.posMem[pm + r][c];
    float left = st.viewport[0], top = st.viewport[1], width = st.viewport[2], height = st.viewport[3];
    float vp[4] = {width / (float)kEfbWidth, (2.0f * left + width) / (float)kEfbWidth - 1.0f, -height / (float)kEfbHeight,
                   (2.0f * top + height) / (float)kEfbHeight - 1.0f};
    float depth0 = 2.0f * st.viewport[5] - 1.0f, depth1 = 2.0f * (st.viewport[5] - st.viewport[4]);
    float x[6], y[6], z[6];
    for (uint32_t i = 0; i < 6; ++i)
    {
        const float* pVertex = &decoded.data[(size_t)(decoded.draws[0].first + i) * layout.stride + layout.offset[VertexSlot_Position]];
        float p[4] = {pVertex[0], layout.size[VertexSlot_Position] > 1 ? pVertex[1] : 0.0f,
                      layout.size[VertexSlot_Position] > 2 ? pVertex[2] : 0.0f, 1.0f};
        float e[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        for (int r = 0; r < 3; ++r)
            e[r] = rows[r][0] * p[0] + rows[r][1] * p[1] + rows[r][2] * p[2] + rows[r][3];
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = st.proj[r][0] * e[0] + st.proj[r][1] * e[1] + st.proj[r][2] * e[2] + st.proj[r][3] * e[3];
        float w = clip[3];
        if (!(w > 0.0f))
            return 0;
        x[i] = ((clip[0] * vp[0] + w * vp[1]) / w + 1.0f) * 0.5f * (float)kEfbWidth;
        y[i] = ((clip[1] * vp[2] + w * vp[3]) / w + 1.0f) * 0.5f * (float)kEfbHeight;
        z[i] = ((depth0 * w + depth1 * clip[2]) / w + 1.0f) * 0.5f;
        if (!(z[i] >= 0.0f && z[i] <= 1.0f) || (i > 0 && z[i] != z[0]))
            return 0;
    }
    // An axis-aligned rectangle, both halves of it.
    float x0 = x[0], x1 = x[0], y0 = y[0], y1 = y[0];
    for (int i = 1; i < 6; ++i)
    {
        x0 = x[i] < x0 ? x[i] : x0;
        x1 = x[i] > x1 ? x[i] : x1;
        y0 = y[i] < y0 ? y[i] : y0;
        y1 = y[i] > y1 ? y[i] : y1;
    }
    float area = 0.0f;
    for (int t = 0; t < 2; ++t)
    {
        for (int k = 0; k < 3; ++k)
        {
            int i = 3 * t + k;
            if ((x[i] != x0 && x[i] != x1) || (y[i] != y0 && y[i] != y1))
                return 0;
        }
        float a = 0.5f * ((x[3 * t + 1] - x[3 * t]) * (y[3 * t + 2] - y[3 * t]) - (x[3 * t + 2] - x[3 * t]) * (y[3 * t + 1] - y[3 * t]));
        area += a < 0.0f ? -a : a;
    }
    float box = (x1 - x0) * (y1 - y0);
    if (!(box > 0.0f) || area < box * 0.999f || area > box * 1.001f)
        return 0;
    float sx0 = (float)st.scissor[0], sy0 = (float)st.scissor[1];
    float sx1 = sx0 + (float)st.scissor[2], sy1 = sy0 + (float)st.scissor[3];
    // Edges on whole pixels (within far less than the half pixel to the nearest centre) cover
    // exactly the pixels between them; a quad past the box on every side covers the box.
    auto wholePixel = [](float v, float* pOut) {
        float r = floorf(v + 0.5f);
        *pOut = r;
        return v - r <= 1.0f / 256.0f && r - v <= 1.0f / 256.0f;
    };
    float cx0, cy0, cx1, cy1;
    if (x0 <= sx0 - 1.0f && y0 <= sy0 - 1.0f && x1 >= sx1 + 1.0f && y1 >= sy1 + 1.0f)
    {
        cx0 = sx0, cy0 = sy0, cx1 = sx1, cy1 = sy1;
    }
    else if (wholePixel(x0, &cx0) && wholePixel(y0, &cy0) && wholePixel(x1, &cx1) && wholePixel(y1, &cy1))
    {
        cx0 = cx0 > sx0 ? cx0 : sx0;
        cy0 = cy0 > sy0 ? cy0 : sy0;
        cx1 = cx1 < sx1 ? cx1 : sx1;
        cy1 = cy1 < sy1 ? cy1 : sy1;
        cx0 = cx0 > 0.0f ? cx0 : 0.0f;
        cy0 = cy0 > 0.0f ? cy0 : 0.0f;
        cx1 = cx1 < (float)kEfbWidth ? cx1 : (float)kEfbWidth;
        cy1 = cy1 < (float)kEfbHeight ? cy1 : (float)kEfbHeight;
    }
    else
        return 0;
    GLbitfield bits = 0;
    int        alpha = st.alphaUpdate && PixelFormatHasAlpha();
    if (alpha)
        bits |= GL_COLOR_BUFFER_BIT;
    if (st.zEnable && st.zUpdate)
        bits |= GL_DEPTH_BUFFER_BIT;
    ContextObjects& objects = CurrentObjects();
    glBindFramebuffer(GL_FRAMEBUFFER, objects.efbFramebuffer);
    if (!(cx0 < cx1 && cy0 < cy1))
        bits = 0;
    glEnable(GL_SCISSOR_TEST);
    if (bits != 0)
        glScissor((GLint)cx0, (GLint)cy0, (GLsizei)(cx1 - cx0), (GLsizei)(cy1 - cy0));
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, alpha ? GL_TRUE : GL_FALSE);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, (float)st.dstAlpha / 255.0f);
    glClearDepth((double)z[0]);
    if (bits != 0)
        glClear(bits);
    // The masks and the clear values are the raster state's again at the next draw.
    ForgetRasterState();
    ++s_Backend.stats.draws;
    return 1;
}
} // namespace

void GXEnd(void)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.inBegin)
        return;
    s_Backend.inBegin = 0;
    if (!s_Backend.ready)
        return;
    DecodedVertices& decoded = s_Backend.decoded;
    VertexDecoderDecodeList(g_GXState, s_Backend.immediate.data(), (uint32_t)s_Backend.immediate.size(), &decoded);
    if (!decoded.complete)
        fprintf(stderr, "gx: GXEnd: the vertices sent do not match the vertex format\n");
    if (decoded.complete && ClearInPlaceOfQuad(decoded))
        return;
    DrawDecodedStream(decoded);
}

namespace
{
void PutU8(uint8_t v) { s_Backend.immediate.push_back(v); }
void PutU16(uint16_t v) { PutU8((uint8_t)(v >> 8)); PutU8((uint8_t)v); }
void PutU32(uint32_t v) { PutU16((uint16_t)(v >> 16)); PutU16((uint16_t)v); }
void PutF32(float f) { uint32_t v; memcpy(&v, &f, 4); PutU32(v); }
} // namespace

void GXPosition3f32(float x, float y, float z) { PutF32(x); PutF32(y); PutF32(z); }
void GXPosition2f32(float x, float y) { PutF32(x); PutF32(y); }
void GXPosition3s16(int16_t x, int16_t y, int16_t z) { PutU16((uint16_t)x); PutU16((uint16_t)y); PutU16((uint16_t)z); }
void GXPosition2s16(int16_t x, int16_t y) { PutU16((uint16_t)x); PutU16((uint16_t)y); }
void GXPosition1x16(uint16_t index) { PutU16(index); }
void GXPosition1x8(uint8_t index) { PutU8(index); }
void GXNormal3f32(float x, float y, float z) { PutF32(x); PutF32(y); PutF32(z); }
void GXNormal1x16(uint16_t index) { PutU16(index); }
void GXColor4u8(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { PutU8(r); PutU8(g); PutU8(b); PutU8(a); }
void GXColor3u8(uint8_t r, uint8_t g, uint8_t b) { PutU8(r); PutU8(g); PutU8(b); }
void GXColor1u32(uint32_t rgba) { PutU32(rgba); }
void GXColor1x16(uint16_t index) { PutU16(index); }
void GXTexCoord2f32(float s, float t) { PutF32(s); PutF32(t); }
void GXTexCoord2s16(int16_t s, int16_t t) { PutU16((uint16_t)s); PutU16((uint16_t)t); }
void GXTexCoord1x16(uint16_t index) { PutU16(index); }
void GXMatrixIndex1x8(uint8_t index) { PutU8(index); }

// ---- Copies

void GXCopyDisp(void* pDest, GXBool clear)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready || pDest == nullptr)
        return;
    const GXState& st = g_GXState;
    ContextObjects& objects = CurrentObjects();
    uint16_t src[4];
    ClampToEfb(st.dispSrc, src);
    const uint16_t* pSrc = src;
    int width = st.dispDstWidth > 0 ? st.dispDstWidth : pSrc[2];
    int height = (int)((float)pSrc[3] * st.dispYScale + 0.5f);
    if (width <= 0 || height <= 0)
        return;
    {
        // Held until the copy is sent and fenced: a reader on another thread sees the buffer either
        // before this copy or with all of it.
        std::lock_guard<std::mutex> guard(s_Backend.frameBufferLock);
        FrameBufferEntry* pEntry = &s_Backend.frameBuffers[pDest];
        if (pEntry->texture == 0 || pEntry->width != width || pEntry->height != height)
        {
            if (pEntry->texture != 0)
                glDeleteTextures(1, &pEntry->texture);
            CreateTexture2D(&pEntry->texture, GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
            pEntry->width = width;
            pEntry->height = height;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.efbFramebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, objects.scratchFramebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pEntry->texture, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(pSrc[0], pSrc[1], pSrc[0] + pSrc[2], pSrc[1] + pSrc[3], 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                          (GLenum)((height == pSrc[3] && width == pSrc[2]) ? GL_NEAREST : GL_LINEAR));
        if (pEntry->drawn != nullptr)
            glDeleteSync(pEntry->drawn);
        pEntry->drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        FencePendingToken();
        glFlush();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, objects.efbFramebuffer);
    if (clear)
        ClearEfbRect(pSrc);
    else
    {
        ForgetRasterState();
        s_Backend.currentProgram = 0;
    }
    glFlush();
}

void GXCopyTex(void* pDest, GXBool clear)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready || pDest == nullptr)
        return;
    uint16_t src[4];
    ClampToEfb(g_GXState.texSrc, src);
    if (!CopyTexOnGpu(pDest, src))
    {
        {
            std::lock_guard<std::mutex> guard(s_Backend.copyLock);
            auto it = s_Backend.copies.find(pDest);
            if (it != s_Backend.copies.end())
                ForgetCopy(it);
        }
        CopyTexOnCpu(pDest, src);
    }
    if (clear)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, CurrentObjects().efbFramebuffer);
        ClearEfbRect(src);
    }
}

// ---- Host reach

void GXHostProcessorAccess(const void* pStart, uint32_t numBytes, int writes)
{
    if (s_Backend.numCopies.load() == 0 || pStart == nullptr || numBytes == 0)
        return;
    HostLibraryCall libraryCall;
    const uint8_t* pBegin = (const uint8_t*)pStart;
    const uint8_t* pEnd = pBegin + numBytes;
    std::lock_guard<std::mutex> guard(s_Backend.copyLock);
    int context = GLDevice::Instance()->GetCurrentContextSerial();
    for (auto it = s_Backend.copies.begin(); it != s_Backend.copies.end();)
    {
        const uint8_t* pCopy = (const uint8_t*)it->first;
        CopyEntry& copy = it->second;
        if (pCopy >= pEnd || pCopy + copy.size <= pBegin)
        {
            ++it;
            continue;
        }
        // A write makes the memory the processor's as it stands; only a read needs the copy's bytes.
        if (!writes && !copy.bytesWritten && (context != 0 || GLDevice::Instance()->MakeCurrent()))
            WriteCopyBytes(it->first, copy);
        // Once the processor has the bytes the memory is its own: it may change or free it. The
        // drawing thread lets go of the copy itself, since it may be drawing from it.
        if (copy.context == context && (copy.bytesWritten || writes))
        {
            auto next = std::next(it);
            ForgetCopy(it);
            it = next;
            continue;
        }
        copy.stale = 1;
        ++it;
    }
}

int GXHostIsReady(void) { return s_Backend.ready; }

int GXHostReadEfb(std::vector<uint8_t>* pRgba, int* pWidth, int* pHeight)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready)
        return 0;
    uint16_t all[4] = {0, 0, kEfbWidth, kEfbHeight};
    ReadEfbRect(all, pRgba, (std::vector<uint32_t>*)nullptr);
    *pWidth = kEfbWidth;
    *pHeight = kEfbHeight;
    return 1;
}

int GXHostReadFrameBuffer(const void* pXfb, std::vector<uint8_t>* pRgba, int* pWidth, int* pHeight)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready || !GLDevice::Instance()->MakeCurrent())
        return 0;
    // Another thread may be drawing: nothing of the drawing thread's state is touched, and the
    // buffer is read under the lock its copies take, after the last of them is done.
    std::lock_guard<std::mutex> guard(s_Backend.frameBufferLock);
    auto it = s_Backend.frameBuffers.find(pXfb);
    if (it == s_Backend.frameBuffers.end())
        return 0;
    const FrameBufferEntry& entry = it->second;
    if (entry.drawn != nullptr)
        glWaitSync(entry.drawn, 0, GL_TIMEOUT_IGNORED);
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, entry.texture, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    pRgba->resize((size_t)entry.width * entry.height * 4);
    glReadPixels(0, 0, entry.width, entry.height, GL_RGBA, GL_UNSIGNED_BYTE, pRgba->data());
    for (size_t i = 3; i < pRgba->size(); i += 4)
        (*pRgba)[i] = 255;
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)previous);
    glDeleteFramebuffers(1, &framebuffer);
    *pWidth = entry.width;
    *pHeight = entry.height;
    return 1;
}

void GXHostPresent(const void* pXfb)
{
    HostLibraryCall libraryCall;
    if (!s_Backend.ready || GLDevice::Instance()->IsHeadless() || GLDevice::Instance()->GetCurrentContextSerial() == 0)
        return;
    FrameBufferEntry entry;
    {
        std::lock_guard<std::mutex> guard(s_Backend.frameBufferLock);
        auto it = s_Backend.frameBuffers.find(pXfb);
        if (it == s_Backend.frameBuffers.end())
            return;
        entry = it->second;
    }
    GLDevice::Instance()->Present(entry.texture, entry.width, entry.height);
    ForgetRasterState();
    s_Backend.currentProgram = 0;
}

void GXHostGetStats(GXHostStats* pStats) { *pStats = s_Backend.stats; }
