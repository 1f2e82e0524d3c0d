// 500 placed instances of a lit 2k-triangle model drawn each frame through the engine's submission
// (model render events, the default shader's lights and matrices, the vertex manager, the graphics
// stand-in) beside the same meshes drawn with plain GL calls, in one context and one run.
#include "Bench/BenchBrief.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tools/assetconv/MaterialWriter.h"
#include "Tools/assetconv/ModelWriter.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Math/Matrix4x4.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Render/DirectionalLight.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/WiiDefaultShader.h"
#include "Engine/Render/WiiModel.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/HostOptions.h"
#include "Host/Video/GL.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"

#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace
{
const int kInstances = 500;
const int kColumns = 25;   // 25 x 20 instances
const int kGrid = 32;      // 32 x 32 quads: 2048 triangles

// The first blend stage passes the lit raster colour through and the second multiplies it by konst
// colour 0. That colour, 255,140,40, is repeated as a literal in the plain vertex shader, so a
// change here must be made there too.
const char* const kMaterial =
    "shader Default\n"
    "material needLights=1 requiredNormal=GX_VA_NRM kColor0=255,140,40,255\n"
    "renderStates alphaBlend=GX_BM_NONE alphaTest=GX_ALWAYS cullMode=GX_CULL_NONE zEnable=1 zWriteEnable=1 zFunction=GX_LEQUAL\n"
    "channel channel=GX_COLOR0 inputReg=GX_SRC_REG,GX_SRC_VTX enable=1\n"
    "alphaChannel channel=GX_ALPHA0 inputReg=GX_SRC_REG,GX_SRC_VTX enable=0\n"
    "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR0A0 "
    "color=GX_CC_ZERO,GX_CC_ZERO,GX_CC_ZERO,GX_CC_RASC alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_RASA\n"
    "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR_NULL kColor=GX_TEV_KCSEL_K0 "
    "color=GX_CC_ZERO,GX_CC_CPREV,GX_CC_KONST,GX_CC_ZERO alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_APREV\n";

// A rippled sheet, 2 units a side, facing the camera.
ModelWriter::Model Sheet(std::vector<float>* pExpanded)
{
    ModelWriter::Model   model;
    ModelWriter::Surface s;
    for (int y = 0; y <= kGrid; ++y)
        for (int x = 0; x <= kGrid; ++x)
        {
            ModelWriter::Vertex v;
            // Maps the grid index to -1..1: x = 0 gives -1, x = 16 gives 0 and x = 32 gives 1.
            float px = -1.0f + 2.0f * x / kGrid, py = -1.0f + 2.0f * y / kGrid;
            v.position[0] = px;
            v.position[1] = py;
            v.position[2] = 0.1f * sinf(px * 3.0f) * cosf(py * 3.0f);
            float nx = -0.3f * cosf(px * 3.0f) * cosf(py * 3.0f), ny = 0.3f * sinf(px * 3.0f) * sinf(py * 3.0f);
            // The z part is 1 before scaling, so the length is at least 1 and the divisions below
            // cannot divide by zero.
            float length = sqrtf(nx * nx + ny * ny + 1.0f);
            v.normal[0] = nx / length, v.normal[1] = ny / length, v.normal[2] = -1.0f / length;
            s.vertices.push_back(v);
        }
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x)
        {
            // The stride is kGrid + 1 = 33. The last quad, x = y = 31, has a = 1054, b = 1055, c =
            // 1087 and d = 1088, which is the last of the 1089 vertices.
            uint32_t a = (uint32_t)(y * (kGrid + 1) + x), b = a + 1, c = a + kGrid + 1, d = c + 1;
            for (uint32_t i : {a, b, d, a, d, c})
            {
                s.indices.push_back(i);
                const ModelWriter::Vertex& v = s.vertices[i];
                // The plain path draws without an index buffer, so each corner is written out in
                // index order as 6 floats. The sheet yields 2048 * 3 = 6144 corners, or 36864
                // floats. The data is appended, so the caller must pass an empty vector.
                pExpanded->insert(pExpanded->end(), v.position, v.position + 3);
                pExpanded->insert(pExpanded->end(), v.normal, v.normal + 3);
            }
        }
    model.surfaces.push_back(s);
    return model;
}

// Everything the two paths draw from. The handles and models are given addresses of members of
// this same object, so it must stay in place while frames are drawn; main makes it static for
// that.
struct Scene
{
    MaterialAsset          material;
    AssetHandle            materialHandle;
    ModelAsset             asset;
    AssetHandle            modelHandle;
    std::vector<WiiModel*> models;
    std::vector<float>     expanded;   // position, normal per triangle corner
    DirectionalLight       sun;
    LightContainer         lights;
    Matrix                 camera;
    Matrix4x4              projection;
};
// Set by main before SetUpPlain and the first frame. The frame functions reach the scene through
// it because the benchmark callbacks receive only their state.
Scene* s_pScene = nullptr;

Matrix Placement(int i)
{
    Matrix world;
    world.SetIdentity();
    // Sheets are 2 units wide and 2.5 apart, leaving gaps of 0.5. Instance 26 is column 1, row 1
    // and lands at (-27.5, -21.5); instance 499 is column 24, row 19 and lands at (30, 23.5). Both
    // paths place their meshes with this function.
    world.SetTranslation(Vector(-30.0f + 2.5f * (i % kColumns), -24.0f + 2.5f * (i / kColumns), 0.0f));
    return world;
}

// Builds the assets, models, light and camera, and returns 0 as soon as an asset cannot be written
// or loaded. It also fills pScene->expanded through Sheet, so it has to run before SetUpPlain
// uploads that data.
int SetUpEngine(Scene* pScene)
{
    std::string file, error;
    if (!ModelWriter::Write(Sheet(&pScene->expanded), &file, &error) ||
        !MaterialFiles::LoadAsset(pScene->asset, std::vector<uint8_t>(file.begin(), file.end()), "sheet"))
        return 0;
    pScene->modelHandle.SetType(ModelAsset::Type.Id);
    pScene->modelHandle.SetAsset(&pScene->asset);
    if (!MaterialWriter::Write(kMaterial, "orange", &file, &error) ||
        !MaterialFiles::LoadAsset(pScene->material, std::vector<uint8_t>(file.begin(), file.end()), "orange"))
        return 0;
    pScene->materialHandle.SetType(MaterialAsset::Type.Id);
    pScene->materialHandle.SetAsset(&pScene->material);
    // The instances share one model asset and one material; only the world matrix differs between
    // them.
    for (int i = 0; i < kInstances; ++i)
    {
        WiiModel* pModel = new WiiModel;
        pModel->SetModelAssetHandle(&pScene->modelHandle);
        pModel->SetMaterialAssetHandle(0, &pScene->materialHandle);
        pModel->SetWorldMatrix(Placement(i));
        pScene->models.push_back(pModel);
    }
    pScene->sun.Initialize("sun", 0);
    pScene->sun.SetColor(Vector(1.0f, 1.0f, 1.0f));
    // The direction the light travels. The plain shader uses its negation, (0.5, 0.7, -1), as the
    // vector towards the sun, so the two must be changed together.
    Vector direction(-0.5f, -0.7f, 1.0f);
    Math::Normalize(&direction, direction);
    pScene->sun.GetCamera()->SetOrientation(direction, Vector(0.0f, 1.0f, 0.0f));
    pScene->sun.Prepare(nullptr, nullptr);
    pScene->lights.GetLightList().AddLight(&pScene->sun);
    // The sun has to be in the list before this loop, since each model is assigned the container
    // as it stands now.
    for (WiiModel* pModel : pScene->models)
        *pModel->GetLightContainer() = pScene->lights;
    // The same 0.25 ambient term is written into the plain vertex shader.
    ShaderAsset::m_sGlobalConstants.m_AmbientColor = Vector(0.25f, 0.25f, 0.25f, 1.0f);

    // 60 units in front of the sheets, looking along +z; near 1, far 100, 90 degrees vertically.
    pScene->camera.SetIdentity();
    // The sheets lie around z = 0, so they are about 30 units deep in view, and the plain shader
    // adds the same 30 to z. At that depth the view reaches 30 units up and down and about 42 to
    // each side, which holds the grid of roughly 31 by 25 units either way from the centre.
    pScene->camera.SetTranslation(Vector(0.0f, 0.0f, -30.0f));
    memset(pScene->projection.matrix, 0, sizeof(pScene->projection.matrix));
    // Narrows x by the 640 x 456 aspect ratio, so that a unit covers as many pixels across as
    // down.
    pScene->projection.matrix[0][0] = 456.0f / 640.0f;
    pScene->projection.matrix[1][1] = 1.0f;
    // These two terms give GX clip depth, which runs from -w at the near plane to 0 at the far
    // one. At distance 1 the result is 1/99 - 100/99 = -1 with w = 1; at distance 100 it is 100/99
    // - 100/99 = 0.
    pScene->projection.matrix[2][2] = -1.0f / 99.0f;
    pScene->projection.matrix[2][3] = -100.0f / 99.0f;
    pScene->projection.matrix[3][2] = -1.0f;
    GXSetViewport(0, 0, 640, 456, 0, 1);
    GXSetScissor(0, 0, 640, 456);
    return 1;
}

void EngineFrame()
{
    static uint8_t s_Xfb[16];
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    // The camera is set before the models are drawn, as their events are submitted under it.
    pManager->SetFrameCamera(s_pScene->camera, s_pScene->projection, GX_PERSPECTIVE);
    // What the frame does per model: freeze its matrix, then the render thread draws its event.
    for (WiiModel* pModel : s_pScene->models)
    {
        pModel->CopyToRenderMatrix();
        pModel->GetSurfaceRenderable(0)->PerformRenderEvent(&s_pScene->materialHandle);
    }
    pManager->Done();
    // GX_TRUE clears the frame buffer after the copy, so the next frame starts empty. GXDrawDone
    // then waits for the drawing to finish, as glFinish does in PlainFrame.
    GXCopyDisp(s_Xfb, GX_TRUE);
    GXDrawDone();
}

struct PlainGL
{
    GLuint program = 0, vao = 0, vbo = 0, framebuffer = 0, color = 0, depth = 0, copy = 0, copyFramebuffer = 0;
    // -1 is GL's value for a uniform that was not found, and glUniform calls on it are ignored.
    GLint  offsetLocation = -1;
};
PlainGL s_Plain;

// Compile status is not queried here. A shader that failed to compile makes the link fail, and
// SetUpPlain prints that log.
GLuint Compile(GLenum type, const char* pSource)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &pSource, nullptr);
    glCompileShader(shader);
    return shader;
}

// Builds the plain renderer in the context GXInit made. It reads s_pScene->expanded, so the engine
// scene must be set up first.
void SetUpPlain()
{
    // Repeats the engine scene's light, ambient, colour, camera and projection as literals. The
    // depth zc runs from -w to 0 as in GX, and w + 2 * zc stretches it to GL's -w..w: at distance
    // 1 it is 1 - 2 = -1, at distance 100 it is 100 + 0 = 100, equal to w.
    const char* pVertex =
        "#version 330 core\n"
        "layout(location = 0) in vec3 a_Pos; layout(location = 1) in vec3 a_Nrm;\n"
        "uniform vec3 u_Offset; out vec4 v_Color;\n"
        "void main() {\n"
        "  vec3 sun = normalize(vec3(0.5, 0.7, -1.0));\n"
        "  float d = max(dot(a_Nrm, sun), 0.0);\n"
        "  v_Color = vec4(clamp(vec3(0.25) + vec3(d), 0.0, 1.0) * vec3(1.0, 140.0 / 255.0, 40.0 / 255.0), 1.0);\n"
        "  vec3 p = a_Pos + u_Offset + vec3(0.0, 0.0, 30.0);\n"
        "  float zc = -p.z * (-1.0 / 99.0) - 100.0 / 99.0; float w = p.z;\n"
        "  gl_Position = vec4(p.x * 456.0 / 640.0, -p.y, w + 2.0 * zc, w);\n"
        "}\n";
    const char* pFragment =
        "#version 330 core\n"
        "in vec4 v_Color; out vec4 o_Color;\n"
        "void main() { o_Color = v_Color; }\n";
    s_Plain.program = glCreateProgram();
    glAttachShader(s_Plain.program, Compile(GL_VERTEX_SHADER, pVertex));
    glAttachShader(s_Plain.program, Compile(GL_FRAGMENT_SHADER, pFragment));
    glLinkProgram(s_Plain.program);
    GLint linked = 0;
    glGetProgramiv(s_Plain.program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        char log[1024] = "";
        glGetProgramInfoLog(s_Plain.program, sizeof(log), nullptr, log);
        fprintf(stderr, "ModelSubmitBench: the plain program does not link: %s\n", log);
    }
    s_Plain.offsetLocation = glGetUniformLocation(s_Plain.program, "u_Offset");
    glGenVertexArrays(1, &s_Plain.vao);
    glBindVertexArray(s_Plain.vao);
    glGenBuffers(1, &s_Plain.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, s_Plain.vbo);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(s_pScene->expanded.size() * sizeof(float)), s_pScene->expanded.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // A corner is 6 floats, so the stride is 24 bytes and the normal starts 12 bytes in, after the
    // position.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, (void*)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, (void*)12);
    // Allocates a 640 x 456 texture with no initial pixels. It has a single level, so the maximum
    // level is set to 0 and the filter uses no mipmaps; otherwise the texture would count as
    // incomplete.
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
    // The copy target has no depth attachment because the blit in PlainFrame moves colour only.
    glGenFramebuffers(1, &s_Plain.copyFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.copyFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_Plain.copy, 0);
    // Each frame clears after its copy, as the display copy does: the first one starts cleared.
    glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.framebuffer);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void PlainFrame()
{
    // The engine draws in the same context and can leave other state behind, so the state this
    // frame depends on is set again each time.
    glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.framebuffer);
    glViewport(0, 0, 640, 456);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glUseProgram(s_Plain.program);
    glBindVertexArray(s_Plain.vao);
    // 36864 floats / 6 per corner = 6144 corners, the vertex count for one sheet.
    const GLsizei count = (GLsizei)(s_pScene->expanded.size() / 6);
    // One uniform update and one draw call per instance, 500 of each per frame, without GL
    // instancing. This matches the engine, which submits each model by itself.
    for (int i = 0; i < kInstances; ++i)
    {
        Vector at;
        Placement(i).GetTranslation(&at);
        glUniform3f(s_Plain.offsetLocation, at.GetX(), at.GetY(), at.GetZ());
        glDrawArrays(GL_TRIANGLES, 0, count);
    }
    // Stands in for the engine's display copy, so both frames pay for one full-size colour copy.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s_Plain.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_Plain.copyFramebuffer);
    glBlitFramebuffer(0, 0, 640, 456, 0, 0, 640, 456, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // glClear acts on the bound draw framebuffer. Without this bind it would wipe the copy just
    // made, which main reads back, and leave the old picture and depth for the next frame.
    glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.framebuffer);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
}

void BM_EngineSubmission(benchmark::State& state)
{
    for (auto _ : state)
        EngineFrame();
}

void BM_PlainGL(benchmark::State& state)
{
    for (auto _ : state)
        PlainFrame();
}

BENCHMARK(BM_EngineSubmission)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_PlainGL)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    // Set before GXInit, so that the option is already in place when the graphics side starts.
    HostGetOptions()->headless = 1;
    static uint8_t s_Fifo[256];
    GXInit(s_Fifo, sizeof(s_Fifo));
    if (!GXHostIsReady())
    {
        fprintf(stderr, "ModelSubmitBench: no GL context\n");
        return 1;
    }
    static Scene s_Scene;
    s_pScene = &s_Scene;
    if (!SetUpEngine(&s_Scene))
    {
        fprintf(stderr, "ModelSubmitBench: the model or its material could not be made\n");
        return 1;
    }
    SetUpPlain();
    // Both paths must draw comparable pictures for the times to compare: count covered pixels.
    {
        // The engine scene is drawn here without EngineFrame, because the display copy at its end
        // clears the buffer that GXHostReadEfb has to read.
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        WiiVertexManager::Instance()->SetFrameCamera(s_Scene.camera, s_Scene.projection, GX_PERSPECTIVE);
        for (WiiModel* pModel : s_Scene.models)
        {
            pModel->CopyToRenderMatrix();
            pModel->GetSurfaceRenderable(0)->PerformRenderEvent(&s_Scene.materialHandle);
        }
        GXDrawDone();
        GXHostReadEfb(&rgba, &width, &height);
        // Draws the scene once more, and its copy clears the buffer, so the engine benchmark
        // starts from an empty one.
        EngineFrame();
        long engineCovered = 0, plainCovered = 0;
        // A pixel counts if red, green or blue is non-zero; alpha is left out because the cleared
        // background may carry it. Ambient light alone gives about (64, 35, 10), so a covered
        // pixel does not pass for background.
        for (size_t i = 0; i < rgba.size(); i += 4)
            engineCovered += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
        PlainFrame();
        // PlainFrame has already cleared its own target, so the picture is read from the copy. The
        // read fills 640 * 456 * 4 bytes of rgba, which keeps the size GXHostReadEfb gave it.
        glBindFramebuffer(GL_FRAMEBUFFER, s_Plain.copyFramebuffer);
        glReadPixels(0, 0, 640, 456, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (size_t i = 0; i < rgba.size(); i += 4)
            plainCovered += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0;
        printf("covered pixels: engine %ld, plain GL %ld of %d\n", engineCovered, plainCovered, width * height);
    }
    benchmark::Initialize(&argc, argv);
    CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.cpuMilliseconds["BM_EngineSubmission"], plain = reporter.cpuMilliseconds["BM_PlainGL"];
    // Both times must be present before dividing. 3 ms against 2 ms prints a ratio of 1.50. The
    // goal is only printed: the exit code is 0 whatever the ratio.
    if (engine > 0.0 && plain > 0.0)
        printf("%d instances of a 2048-triangle model a frame, CPU time of the submitting thread: engine %.3f ms, "
               "plain GL %.3f ms, ratio %.2f (goal <= 2)\n",
               kInstances, engine, plain, engine / plain);
    else
        printf("no result for BM_EngineSubmission or BM_PlainGL\n");
    s_Scene.sun.UnInitialize();
    return 0;
}
