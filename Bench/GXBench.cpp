// A lit, textured 10,000-triangle mesh drawn from a display list through the graphics stand-in,
// beside the same triangles drawn with plain GL calls, in one context and one run.
#include "Bench/BenchBrief.h"
#include "Bench/ThroughputRatio.h"
#include "Host/HostOptions.h"
#include "Host/Video/GL.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"

#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{
// The grid has 101 × 51 = 5,151 vertices, so each index fits the 16-bit indices of the display
// list, and its 30,000 corners fit the list's 16-bit count. A finer grid must stay within both
// limits.
const int kColumns = 100;
const int kRows = 50;   // 100 × 50 quads = 10,000 triangles

struct Mesh
{
    std::vector<float>    positions;   // host order, for the plain path
    std::vector<float>    normals;
    std::vector<float>    uvs;
    std::vector<uint8_t>  bePositions; // console order: big-endian arrays
    std::vector<uint8_t>  beNormals;
    std::vector<uint8_t>  beUvs;
    std::vector<uint8_t>  list;
    std::vector<float>    expanded;    // pos, normal, uv per triangle corner
    std::vector<uint8_t>  texels;      // 64 × 64 RGB565
};

// Copies the float's bit pattern rather than converting its value, then emits the highest byte
// first: 1.0f is 0x3F800000 and goes out as 3F 80 00 00, whatever the host's byte order.
void PutBE32(std::vector<uint8_t>* p, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    for (int s = 24; s >= 0; s -= 8)
        p->push_back((uint8_t)(v >> s));
}

void PutBE16(std::vector<uint8_t>* p, uint16_t v)
{
    p->push_back((uint8_t)(v >> 8));
    p->push_back((uint8_t)v);
}

// Builds the vertices row by row in both byte orders, then the triangle order, from which the
// indexed list and the expanded corners are filled in one loop so that both paths draw identical
// triangles in identical order.
Mesh MakeMesh()
{
    Mesh mesh;
    // A rippled sheet in front of the eye.
    for (int r = 0; r <= kRows; ++r)
        for (int c = 0; c <= kColumns; ++c)
        {
            // The sheet spans x from -8 to 8 and y from -5 to 5, already in eye space, which is
            // why the view matrices used later are the identity.
            float x = -8.0f + 16.0f * (float)c / kColumns, y = -5.0f + 10.0f * (float)r / kRows;
            float z = -12.0f + 0.4f * sinf(x * 1.5f) * cosf(y * 1.5f);
            // The normal is (-dz/dx, -dz/dy, 1) of the height above: 0.4 × 1.5 gives the factor
            // 0.6, and the derivative of the cosine turns the sign of the y term positive. Change
            // the ripple and this line must follow.
            float nx = -0.6f * cosf(x * 1.5f) * cosf(y * 1.5f), ny = 0.6f * sinf(x * 1.5f) * sinf(y * 1.5f), nz = 1.0f;
            float length = sqrtf(nx * nx + ny * ny + nz * nz);
            // Texture coordinates run to 10 across and 5 along the rows, so both paths depend on a
            // repeating texture.
            float p[3] = {x, y, z}, n[3] = {nx / length, ny / length, nz / length}, t[2] = {(float)c / 10.0f, (float)r / 10.0f};
            for (int i = 0; i < 3; ++i)
            {
                mesh.positions.push_back(p[i]);
                mesh.normals.push_back(n[i]);
                PutBE32(&mesh.bePositions, p[i]);
                // Signed fixed point with 14 fraction bits, matching the GX_S16, 14 format in
                // SetUpStandIn. A component of 1.0 is stored as 16383/16384; going through int16_t
                // keeps negative values in two's complement.
                PutBE16(&mesh.beNormals, (uint16_t)(int16_t)lrintf(n[i] * 16383.0f));
            }
            for (int i = 0; i < 2; ++i)
            {
                mesh.uvs.push_back(t[i]);
                // Eight fraction bits, matching the GX_S16, 8 format: 10.0 becomes 2560. Values
                // between steps are rounded, so 0.1 becomes 26/256.
                PutBE16(&mesh.beUvs, (uint16_t)(int16_t)lrintf(t[i] * 256.0f));
            }
        }
    // One list of triangles, clockwise on screen (the console's front).
    int count = kRows * kColumns * 6;
    // A draw command is one byte holding primitive and vertex format, then a 16-bit vertex count,
    // then the vertex data.
    mesh.list.push_back(GX_TRIANGLES | GX_VTXFMT0);
    PutBE16(&mesh.list, (uint16_t)(count > 65535 ? 65535 : count));
    std::vector<uint16_t> order;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c)
        {
            // Vertices are numbered row by row, 101 to a row. The first quad has corners 0, 1, 101
            // and 102 and yields triangles 101, 102, 1 and 101, 1, 0, which run clockwise when y
            // points up.
            uint16_t i00 = (uint16_t)(r * (kColumns + 1) + c), i10 = (uint16_t)(i00 + 1);
            uint16_t i01 = (uint16_t)(i00 + kColumns + 1), i11 = (uint16_t)(i01 + 1);
            const uint16_t kTris[6] = {i01, i11, i10, i01, i10, i00};
            order.insert(order.end(), kTris, kTris + 6);
        }
    for (uint16_t index : order)
    {
        // Position, normal and texture coordinate each take their own 16-bit index, in the order
        // of the vertex descriptor. All three are equal here because the arrays were filled in
        // step.
        PutBE16(&mesh.list, index);
        PutBE16(&mesh.list, index);
        PutBE16(&mesh.list, index);
        const float* p = &mesh.positions[index * 3];
        const float* n = &mesh.normals[index * 3];
        const float* t = &mesh.uvs[index * 2];
        mesh.expanded.insert(mesh.expanded.end(), p, p + 3);
        mesh.expanded.insert(mesh.expanded.end(), n, n + 3);
        mesh.expanded.insert(mesh.expanded.end(), t, t + 2);
    }
    // A display list's size must be a multiple of 32 bytes, and zero bytes are no-ops. The 3 +
    // 30,000 × 6 = 180,003 bytes are padded to 180,032.
    while (mesh.list.size() % 32 != 0)
        mesh.list.push_back(0);
    // RGB565 textures are stored as 4 × 4 tiles, so the two outer loops pick a tile and the inner
    // two walk its texels row by row. SetUpPlain undoes this with the same loops.
    for (int ty = 0; ty < 64; ty += 4)
        for (int tx = 0; tx < 64; tx += 4)
            for (int y = ty; y < ty + 4; ++y)
                for (int x = tx; x < tx + 4; ++x)
                {
                    // A checkerboard of 8-texel squares, full red or full green, with x / 2
                    // filling the five blue bits from 0 to 31. No texel is black, which the
                    // covered-pixel count in main relies on.
                    uint16_t v = (uint16_t)((((x ^ y) & 8) ? 0xF800 : 0x07E0) | (x / 2));
                    PutBE16(&mesh.texels, v);
                }
    return mesh;
}

// The frame functions take no arguments, so they reach the mesh through this pointer. It refers to
// a local of main and must be set before any frame is drawn.
Mesh* s_pMesh = nullptr;
GXTexObj s_Texture;

// Sets the state that stays the same from frame to frame; StandInFrame reloads only the matrices
// and the texture. Light, colours, projection and filtering of hidden faces have counterparts in
// SetUpPlain and DrawPlain, so a change here needs the same change there.
void SetUpStandIn(const Mesh& mesh)
{
    // Near 1, far 100, 90 degrees vertically: the plain shader hard-codes the same terms.
    const Mtx44 kProjection = {{456.0f / 640.0f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1.0f / 99.0f, -100.0f / 99.0f}, {0, 0, -1, 0}};
    GXSetProjection(kProjection, GX_PERSPECTIVE);
    GXSetViewport(0, 0, 640, 456, 0, 1);
    GXSetScissor(0, 0, 640, 456);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxDesc(GX_VA_TEX0, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_S16, 14);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_S16, 8);
    // The last argument is the stride in bytes: three floats, three 16-bit values and two 16-bit
    // values.
    GXSetArray(GX_VA_POS, mesh.bePositions.data(), 12);
    GXSetArray(GX_VA_NRM, mesh.beNormals.data(), 6);
    GXSetArray(GX_VA_TEX0, mesh.beUvs.data(), 4);
    GXSetNumChans(1);
    GXLightObj light;
    GXInitLightPos(&light, -20, 20, 10);
    GXInitLightColor(&light, GXColor{255, 240, 220, 255});
    // Constant terms of 1 and zeros elsewhere mean no fall-off with angle or distance, so the
    // plain shader needs only the clamped diffuse term.
    GXInitLightAttn(&light, 1, 0, 0, 1, 0, 0);
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{40, 40, 40, 255});
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXInitTexObj(&s_Texture, mesh.texels.data(), 64, 64, GX_TF_RGB565, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXLoadTexObj(&s_Texture, GX_TEXMAP0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetCullMode(GX_CULL_BACK);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
}

// Draws one frame from state set up earlier. The copy's GX_TRUE clears colour and depth
// afterwards, so the next frame starts from an empty target.
void StandInFrame()
{
    static uint8_t s_Xfb[16];
    static const Mtx kView = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    // What the renderer does every frame: caches invalidated, matrices loaded, the list called.
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    GXLoadPosMtxImm(kView, GX_PNMTX0);
    GXLoadNrmMtxImm(kView, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXLoadTexObj(&s_Texture, GX_TEXMAP0);
    GXCallDisplayList(s_pMesh->list.data(), (uint32_t)s_pMesh->list.size());
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXDrawDone();
    // The plain frame ends waiting for the rasterizer; so does this one, whatever the draw-done waits for.
    glFinish();
}

void BM_StandInDisplayList(benchmark::State& state)
{
    for (auto _ : state)
        StandInFrame();
}

// The colour and depth textures belong to framebuffer, where the mesh is drawn; copy belongs to
// copyFramebuffer and receives the finished picture.
struct PlainGL
{
    GLuint program = 0, vao = 0, vbo = 0, texture = 0, framebuffer = 0, color = 0, depth = 0, copy = 0, copyFramebuffer = 0;
    GLint  lightLocation = -1;
};
PlainGL s_Plain;

GLuint Compile(GLenum type, const char* pSource)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &pSource, nullptr);
    glCompileShader(shader);
    return shader;
}

// Creates the GL objects once, which needs the context that GXInit sets up. The bindings left
// behind do not matter, since DrawPlain binds what it uses.
void SetUpPlain(const Mesh& mesh)
{
    // At the near plane z = -1, zc is -1 and w is 1, so clip z is -1; at z = -100, zc is 0 and
    // clip z equals w. Negating y also reverses the winding, so the clockwise triangles become
    // counter-clockwise, GL's default front face.
    const char* pVertex =
        "#version 330 core\n"
        "layout(location = 0) in vec3 a_Pos; layout(location = 1) in vec3 a_Nrm; layout(location = 2) in vec2 a_Uv;\n"
        "uniform vec3 u_Light; out vec4 v_Color; out vec2 v_Uv;\n"
        "void main() {\n"
        "  vec3 l = normalize(u_Light - a_Pos);\n"
        "  v_Color = vec4(clamp(vec3(40.0 / 255.0) + max(dot(a_Nrm, l), 0.0) * vec3(1.0, 240.0 / 255.0, 220.0 / 255.0), 0.0, 1.0), 1.0);\n"
        "  v_Uv = a_Uv;\n"
        // The stand-in's projection and its top-first rows: clip depth -w..0 onto GL's -w..w.
        "  float zc = a_Pos.z * (-1.0 / 99.0) - 100.0 / 99.0; float w = -a_Pos.z;\n"
        "  gl_Position = vec4(a_Pos.x * 456.0 / 640.0, -a_Pos.y, w + 2.0 * zc, w);\n"
        "}\n";
    const char* pFragment =
        "#version 330 core\n"
        "uniform sampler2D u_Texture; in vec4 v_Color; in vec2 v_Uv; out vec4 o_Color;\n"
        "void main() { o_Color = texture(u_Texture, v_Uv) * v_Color; }\n";
    s_Plain.program = glCreateProgram();
    GLuint vs = Compile(GL_VERTEX_SHADER, pVertex), fs = Compile(GL_FRAGMENT_SHADER, pFragment);
    glAttachShader(s_Plain.program, vs);
    glAttachShader(s_Plain.program, fs);
    glLinkProgram(s_Plain.program);
    s_Plain.lightLocation = glGetUniformLocation(s_Plain.program, "u_Light");
    glGenVertexArrays(1, &s_Plain.vao);
    glBindVertexArray(s_Plain.vao);
    glGenBuffers(1, &s_Plain.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, s_Plain.vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(mesh.expanded.size() * sizeof(float)), mesh.expanded.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // Eight floats make a 32-byte stride, with the normal at byte 12 and the texture coordinate at
    // byte 24. The vertex array object records this layout, so drawing only has to bind it.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, (void*)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, (void*)12);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, (void*)24);
    // The same texels, decoded once by hand.
    std::vector<uint8_t> rgba(64 * 64 * 4);
    // Here i counts texels in tile order while x and y give the place in the linear image: i = 16
    // is the first texel of the second tile, x = 4, y = 0, and lands at byte 16.
    for (int ty = 0, i = 0; ty < 64; ty += 4)
        for (int tx = 0; tx < 64; tx += 4)
            for (int y = ty; y < ty + 4; ++y)
                for (int x = tx; x < tx + 4; ++x, ++i)
                {
                    uint16_t v = (uint16_t)((mesh.texels[2 * i] << 8) | mesh.texels[2 * i + 1]);
                    uint8_t* p = &rgba[((size_t)y * 64 + x) * 4];
                    // Scales each 5- or 6-bit channel to 0..255 with truncation: 31 becomes 255
                    // and 16 becomes 131.
                    p[0] = (uint8_t)(((v >> 11) & 31) * 255 / 31); p[1] = (uint8_t)(((v >> 5) & 63) * 255 / 63);
                    p[2] = (uint8_t)((v & 31) * 255 / 31); p[3] = 255;
                }
    glGenTextures(1, &s_Plain.texture);
    glBindTexture(GL_TEXTURE_2D, s_Plain.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Only level 0 exists. Wrapping is left at GL's default, repeat, as the coordinates beyond 1
    // require.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    auto makeTarget = [](GLuint* pTexture, GLenum internal, GLenum format, GLenum type) {
        glGenTextures(1, pTexture);
        glBindTexture(GL_TEXTURE_2D, *pTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, internal, 640, 456, 0, format, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    };
    makeTarget(&s_Plain.color, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    makeTarget(&s_Plain.depth, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
    makeTarget(&s_Plain.copy, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    glGenFramebuffers(1, &s_Plain.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_Plain.color, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, s_Plain.depth, 0);
    glGenFramebuffers(1, &s_Plain.copyFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.copyFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_Plain.copy, 0);
}

void DrawPlain()
{
    glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.framebuffer);
    glViewport(0, 0, 640, 456);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glUseProgram(s_Plain.program);
    glUniform3f(s_Plain.lightLocation, -20.0f, 20.0f, 10.0f);
    glBindVertexArray(s_Plain.vao);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_Plain.texture);
    // Eight floats per corner, so 240,000 floats give 30,000 vertices.
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(s_pMesh->expanded.size() / 8));
}

void PlainFrame()
{
    DrawPlain();
    // The display copy with its clear, as the stand-in frame does.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_Plain.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_Plain.copyFramebuffer);
    glBlitFramebuffer(0, 0, 640, 456, 0, 0, 640, 456, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The blit left separate read and draw bindings. Without this line the clear would wipe the
    // copy and leave old colour and depth in the target for the next frame.
    glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.framebuffer);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
}

void BM_PlainGL(benchmark::State& state)
{
    for (auto _ : state)
        PlainFrame();
}

// Frames of both kinds taken in turn, so a busy machine slows both alike: the median of the pairs'
// wall-time ratios, as most of either frame runs on the rasterizer's threads.
void BM_StandInOverPlain(benchmark::State& state)
{
    InterleavedRatio(state, 1, StandInFrame, PlainFrame, CLOCK_MONOTONIC);
}

// Registration happens before main, but nothing runs until RunSpecifiedBenchmarks, by which time
// the mesh and both paths are ready. The function names double as the keys main uses to look up
// results.
BENCHMARK(BM_StandInDisplayList)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_PlainGL)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_StandInOverPlain)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
} // namespace

// The order matters: options, then GXInit and its context check, then the mesh, then both set-ups,
// then the picture check, and only then the timed runs.
int main(int argc, char** argv)
{
    HostGetOptions()->headless = 1;
    static uint8_t s_Fifo[256];
    GXInit(s_Fifo, sizeof(s_Fifo));
    if (!GXHostIsReady())
    {
        fprintf(stderr, "GXBench: no GL context\n");
        return 1;
    }
    // Lives until main returns, so s_pMesh and the array addresses stay valid through all
    // benchmarks.
    Mesh mesh = MakeMesh();
    s_pMesh = &mesh;
    SetUpStandIn(mesh);
    SetUpPlain(mesh);
    // Both paths must draw the same picture for the times to compare: count covered pixels.
    {
        static uint8_t s_Xfb[16];
        Mtx view = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(view, GX_PNMTX0);
        GXLoadNrmMtxImm(view, GX_PNMTX0);
        GXCallDisplayList(mesh.list.data(), (uint32_t)mesh.list.size());
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        // The picture must be read before GXCopyDisp, whose clear would erase it.
        GXHostReadEfb(&rgba, &width, &height);
        GXCopyDisp(s_Xfb, GX_TRUE);
        long standInCovered = 0, plainCovered = 0;
        for (size_t i = 0; i < rgba.size(); i += 4)
            standInCovered += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
        glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.framebuffer);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        DrawPlain();
        glReadPixels(0, 0, 640, 456, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (size_t i = 0; i < rgba.size(); i += 4)
            plainCovered += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
        // The counts are printed for the reader to compare; a difference does not stop the run.
        printf("covered pixels: stand-in %ld, plain GL %ld of %d\n", standInCovered, plainCovered, width * height);
    }
    benchmark::Initialize(&argc, argv);
    CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These two times come from separate runs, so their ratio is open to changes in machine load
    // between them; the interleaved ratio below is the one held against the goal. Requiring both
    // to be positive also avoids dividing by zero.
    double standIn = reporter.realMilliseconds["BM_StandInDisplayList"], plain = reporter.realMilliseconds["BM_PlainGL"];
    if (standIn > 0.0 && plain > 0.0)
        printf("10,000 lit textured triangles a frame (median wall time of the runs): stand-in %.3f ms, plain GL %.3f ms, "
               "ratio %.2f\n",
               standIn, plain, standIn / plain);
    else
        printf("no result for BM_StandInDisplayList or BM_PlainGL\n");
    // The goal is only printed beside the ratio: missing it does not change the exit code.
    double interleaved = reporter.Counter("BM_StandInOverPlain", "ratio");
    if (interleaved > 0.0)
        printf("10,000 lit textured triangles a frame: stand-in / plain GL ratio %.2f (goal <= 1.5; median of interleaved "
               "frames)\n",
               interleaved);
    else
        printf("no result for BM_StandInOverPlain\n");
    return 0;
}
