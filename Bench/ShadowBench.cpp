// One frame of a lit yard drawn by the renderer: with four shadowing spot lights and depth of field,
// and the same frame without them, in one run. The frame is drawn on the benchmark's thread (the
// renderer unthreaded), so the CPU time reported is the render thread's. The profiler's timers give
// each pass's share of the shadowed frame.
#include "Bench/BenchBrief.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tests/Engine/Render/ShadowYard.h"
#include "Tools/assetconv/MaterialWriter.h"
#include "Tools/assetconv/ModelWriter.h"
#include "Tools/assetconv/TextureWriter.h"
#include "Tools/bxml/ToolStreams.h"

#include "Bench/BenchHeaps.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Entities/SceneRenderLists.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/RenderableSearch.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RendererSettings.h"
#include "Engine/Render/SpotLight.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Render/Viewport.h"
#include "Engine/Render/WiiModel.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"
#include "Host/WiiSDK/VIHost.h"

#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Builds one scene in memory, then times the same DrawFrame loop with SetLit at 0 and at 1. main
// makes the Yard, SetUpYard fills it and links it to the engine's shared objects, and the
// benchmark bodies reach it through s_pYard. The lit run leaves its pass shares in s_PassShares,
// which main prints beside the CPU times from the reporter. The host options and GXInit must come
// before the renderer is built, and the setup before the first frame.
const int kLights = 4;

using ShadowYard::Box;
using ShadowYard::FlatMaterial;
using YardSpot = ShadowYard::ShadowingSpot;

// Owns what the scene points to. Assets, handles and models sit behind unique_ptr because the
// engine is given their raw addresses: a vector that grows moves the pointers it holds, not the
// objects, so those addresses stay good.
struct Yard
{
    Database                                     database;
    std::vector<std::unique_ptr<MaterialAsset>>  materials;
    TextureAsset                                 radial, depthFalloff;
    std::vector<std::unique_ptr<AssetHandle>>    modelHandles;
    std::vector<std::unique_ptr<ModelAsset>>     modelAssets;
    std::vector<std::unique_ptr<WiiModel>>       models;
    std::unique_ptr<Renderer>                    pRenderer{new Renderer};
    Viewport                                     viewport;
    YardSpot                                     spots[kLights];
    // The state SetLit last applied; 0 fits a new yard, whose spots are not in the light list yet.
    int                                          lit = 0;
};
Yard* s_pYard = nullptr;

// Turns material text into file bytes in memory and loads the asset from them, so no converted
// file is needed on disk. The asset then goes on the database handle of the same name, through
// which AddModel finds it. Returns 0 on failure, before the handle is touched.
int LoadMaterial(Yard* pYard, const char* pName, const std::string& text)
{
    std::string file, error;
    if (!MaterialWriter::Write(text, pName, &file, &error))
    {
        fprintf(stderr, "ShadowBench: material %s: %s\n", pName, error.c_str());
        return 0;
    }
    pYard->materials.emplace_back(new MaterialAsset);
    if (!MaterialFiles::LoadAsset(*pYard->materials.back(), std::vector<uint8_t>(file.begin(), file.end()), pName))
        return 0;
    pYard->database.GetAssetHandle(pName, MaterialAsset::Type.Id, 0)->SetAsset(pYard->materials.back().get());
    return 1;
}

// Reads the material's text from the source tree, so that tree must be present at run time:
// "ShadowCaster" becomes QM_SOURCE_DIR/Data/Database/ShadowCaster.material.txt.
int LoadDataMaterial(Yard* pYard, const char* pName)
{
    std::string text, path = std::string(QM_SOURCE_DIR) + "/Data/Database/" + pName + ".material.txt";
    if (!ToolStreams::ReadWholeFile(path.c_str(), &text))
    {
        fprintf(stderr, "ShadowBench: cannot read %s\n", path.c_str());
        return 0;
    }
    return LoadMaterial(pYard, pName, text);
}

// The falloff images are made in code and passed through the texture writer and the loader. Their
// assets are plain members of the Yard, so the table carries pointers to them and creates none.
int LoadFalloffs(Yard* pYard)
{
    TextureWriter::Image radial, depth;
    ShadowYard::FalloffImages(&radial, &depth);
    const struct
    {
        const char*           pName;
        TextureWriter::Image* pImage;
        TextureAsset*         pAsset;
    } textures[] = {{"RadialFalloff", &radial, &pYard->radial}, {"Falloff2x2", &depth, &pYard->depthFalloff}};
    for (const auto& t : textures)
    {
        std::string file, error;
        if (!TextureWriter::Write(*t.pImage, TextureWriter::Format_Palette8, &file, &error) ||
            !MaterialFiles::LoadAsset(*t.pAsset, std::vector<uint8_t>(file.begin(), file.end()), t.pName))
            return 0;
        t.pAsset->Bind();
        pYard->database.GetAssetHandle(t.pName, TextureAsset::Type.Id, 0)->SetAsset(t.pAsset);
    }
    return 1;
}

// Takes a model from source form to the scene: written to bytes, loaded as an asset, wrapped in a
// handle, given a material and a world matrix, then added to the renderable search. SetUpYard
// loads the materials first, so the handle looked up by pMaterial already has its asset. Returns
// null if writing or loading fails; the Yard keeps ownership of the result.
WiiModel* AddModel(Yard* pYard, const ModelWriter::Model& source, const char* pMaterial, const Vector& position)
{
    std::string file, error;
    pYard->modelAssets.emplace_back(new ModelAsset);
    if (!ModelWriter::Write(source, &file, &error) ||
        !MaterialFiles::LoadAsset(*pYard->modelAssets.back(), std::vector<uint8_t>(file.begin(), file.end()), pMaterial))
        return nullptr;
    // Unlike the materials' handles, this one does not come from the database, so its type is set
    // here along with its asset.
    pYard->modelHandles.emplace_back(new AssetHandle);
    pYard->modelHandles.back()->SetType(ModelAsset::Type.Id);
    pYard->modelHandles.back()->SetAsset(pYard->modelAssets.back().get());
    pYard->models.emplace_back(new WiiModel);
    WiiModel* pModel = pYard->models.back().get();
    pModel->SetModelAssetHandle(pYard->modelHandles.back().get());
    pModel->SetMaterialAssetHandle(0, pYard->database.GetAssetHandle(pMaterial, MaterialAsset::Type.Id, 0));
    Matrix world;
    world.SetIdentity();
    world.SetTranslation(position);
    pModel->SetWorldMatrix(world);
    SceneRenderLists::Instance()->GetRenderableSearch()->AddRenderable(pModel);
    return pModel;
}

// A ground, four crates and, over each crate, a spot that shadows it onto the ground.
int SetUpYard(Yard* pYard)
{
    if (!g_AssetTypeRegistrar.IsRegistered(TextureAsset::Type.Id))
        TextureAsset::Type.Register();
    if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
        MaterialAsset::Type.Register();
    // Published before the first asset loads and before the renderer initializes, so code that
    // reaches either one through Core gets this yard's.
    Core::SetDatabase(&pYard->database);
    Core::SetRenderer(pYard->pRenderer.get());
    // The chain stops at the first failure. It comes before the renderer's LoadMaterials, so the
    // shadow materials and falloff textures are on their handles by then.
    if (!LoadDataMaterial(pYard, "ShadowCaster") || !LoadDataMaterial(pYard, "ShadowReceiver") ||
        !LoadMaterial(pYard, "ground", FlatMaterial(200, 200, 190)) ||
        !LoadMaterial(pYard, "crate", FlatMaterial(230, 120, 40)) || !LoadFalloffs(pYard))
        return 0;

    pYard->pRenderer->Initialize();
    pYard->pRenderer->LoadMaterials();
    SceneRenderLists::Instance()->Create();
    WiiVertexManager::Instance()->InvalidateVertexFormats();

    pYard->viewport.Initialize(nullptr, "ShadowBenchViewport");
    Camera* pCamera = pYard->viewport.GetCamera();
    // The negative of the camera's position below, which aims it at the origin. Its length is
    // about 494, so it is normalized before it serves as a direction.
    Vector  look(0.0f, -260.0f, 420.0f);
    Math::Normalize(&look, look);
    pCamera->SetOrientation(look, Vector(0.0f, 1.0f, 0.0f));
    pCamera->SetPosition(Vector(0.0f, 260.0f, -420.0f));
    pCamera->SetNearClipPlane(1.0f);
    pCamera->SetFarClipPlane(1000.0f);

    WiiModel* pGround = AddModel(pYard, Box(400.0f, 0.0f, 400.0f), "ground", Vector(0, 0, 0));
    if (pGround == nullptr)
        return 0;
    const Vector places[kLights] = {Vector(-150.0f, 60.0f, -60.0f), Vector(150.0f, 60.0f, -60.0f),
                                    Vector(-150.0f, 60.0f, 180.0f), Vector(150.0f, 60.0f, 180.0f)};
    for (int i = 0; i < kLights; ++i)
    {
        WiiModel* pCrate = AddModel(pYard, Box(40.0f, 40.0f, 40.0f), "crate", places[i]);
        if (pCrate == nullptr)
            return 0;
        YardSpot& spot = pYard->spots[i];
        char name[32];
        snprintf(name, sizeof(name), "ShadowBenchSpot%d", i);
        spot.Initialize(name, 1);
        spot.SetShadowIntensity(0.7f);
        // A cosine falls as its angle grows, so the narrower hotspot has the larger value: about
        // 0.878 for 0.5 radians against 0.765 for 0.7.
        spot.SetHotspotCosine(cosf(0.5f));
        spot.SetFalloffCosine(cosf(0.7f));
        Camera* pSpotCamera = spot.GetCamera();
        // Looking straight down, the Y axis is parallel to the view and cannot serve as the up
        // vector, so Z does.
        pSpotCamera->SetOrientation(Vector(0.0f, -1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f));
        // Directly above the crate: the first spot is at (-150, 400, -60), 340 units over the
        // crate's position and well inside the far plane.
        pSpotCamera->SetPosition(Vector(places[i].GetX(), 400.0f, places[i].GetZ()));
        pSpotCamera->SetFOV(1.2f);
        pSpotCamera->SetAspectRatio(640.0f / 480.0f);
        pSpotCamera->SetNearClipPlane(1.0f);
        pSpotCamera->SetFarClipPlane(1000.0f);
        // One caster and one receiver for each spot keep the lights' work equal, and no crate is
        // listed as a receiver.
        spot.m_Casters.push_back(pCrate);
        spot.m_Receivers.push_back(pGround);
    }
    return 1;
}

// 1: four shadowing lights and depth of field (4 jittered copies, as the demo level has it); 0: neither.
void SetLit(Yard* pYard, int lit)
{
    // Without this return, a second call with 1 would add the same four spots to the light list
    // again. Such calls do happen: main lights the yard before the run, and the library may enter
    // a benchmark body several times while it settles on an iteration count.
    if (lit == pYard->lit)
        return;
    for (YardSpot& spot : pYard->spots)
    {
        if (lit)
            SceneRenderLists::Instance()->AddLight(&spot);
        else
            SceneRenderLists::Instance()->RemoveLight(&spot);
    }
    pYard->pRenderer->EnableDepthOfField(lit, 4, 1.5f);
    pYard->lit = lit;
}

// The timed body of both benchmarks, shared so that their loops differ in nothing but the state
// SetLit left behind.
void DrawFrame(Yard* pYard)
{
    Renderer* pRenderer = pYard->pRenderer.get();
    pRenderer->InitializeFrame(&pYard->viewport);
    pRenderer->SetBackColor(Vector(0.25f, 0.3f, 0.45f, 1.0f), 1);
    pRenderer->SetupFrame();
    pRenderer->StartFrame();
    pRenderer->FinishFrame();
}

// The walk uses one cursor belonging to the ProfilerTimer class, which EnumReset rewinds, so one
// walk must not be started inside another.
void ResetTimers()
{
    ProfilerTimer::EnumReset();
    while (ProfilerTimer* pTimer = ProfilerTimer::EnumNext())
        pTimer->Reset();
}

// Matches a timer's full name, in which backslashes separate the nested levels. An unknown name
// gives 0.0, so a pass without a timer shows up as a share of zero. Leaving the walk early does no
// harm, since the next one starts with EnumReset.
double TimerSeconds(const char* pName)
{
    ProfilerTimer::EnumReset();
    while (ProfilerTimer* pTimer = ProfilerTimer::EnumNext())
        if (strcmp(pTimer->GetName(), pName) == 0)
            return pTimer->GetTotalSampleTime();
    return 0.0;
}

// Fractions of RenderFrame's time, keyed by timer name. When the library enters the lit benchmark
// again, the later call overwrites the earlier shares.
std::map<std::string, double> s_PassShares;

// Switches the lights off itself, because main's trial frame leaves the yard lit.
void BM_FramePlain(benchmark::State& state)
{
    SetLit(s_pYard, 0);
    for (auto _ : state)
        DrawFrame(s_pYard);
}

// The timers are cleared after SetLit, so their totals cover this call's frames alone. Dividing
// one total by another cancels the frame count: 30 ms of a pass in 120 ms of frames is 0.25,
// however many frames were drawn.
void BM_FrameShadowsAndDepthOfField(benchmark::State& state)
{
    SetLit(s_pYard, 1);
    ResetTimers();
    for (auto _ : state)
        DrawFrame(s_pYard);
    double frame = TimerSeconds("RenderFrame");
    if (frame > 0.0)
    {
        // JitterCopies is nested in DepthOfField, so the parent's time includes it and main
        // subtracts it to find the mask's part.
        const char* const kPasses[] = {"RenderFrame\\ShadowLights", "RenderFrame\\ResolveForPostEffect",
                                       "RenderFrame\\DepthOfField\\JitterCopies", "RenderFrame\\DepthOfField"};
        for (const char* pPass : kPasses)
            s_PassShares[pPass] = TimerSeconds(pPass) / frame;
    }
}

// main looks the results up by these function names, so a renamed benchmark needs its string there
// changed too.
BENCHMARK(BM_FramePlain)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
BENCHMARK(BM_FrameShadowsAndDepthOfField)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    SetAssertCaptureHook(SkipRepeats);
    HostGetOptions()->headless = 1;
    HostGetOptions()->pal = 0;
    HostGetOptions()->wideAspect = 0;
    VIHostSetManualRetrace(1);
    // Static, so that the memory stays valid for as long as GX may use it.
    static uint8_t s_Fifo[256];
    GXInit(s_Fifo, sizeof(s_Fifo));
    if (!GXHostIsReady())
    {
        fprintf(stderr, "ShadowBench: no GL context\n");
        return 1;
    }
    g_Renderer_DebugGpuHangs = false;
    g_Renderer_Multithreaded = false;
    // The pass shares are read from the profiler's timers, so it has to be on before the first
    // measured frame.
    g_Profiler_Enabled = true;
    // Left to the end of the process: the scene's lists and the renderer outlive main's statics.
    Yard& s_Yard = *new Yard;
    s_pYard = &s_Yard;
    if (!SetUpYard(&s_Yard))
    {
        fprintf(stderr, "ShadowBench: the yard could not be made\n");
        return 1;
    }
    // A trial frame outside the timing. The printed count tells whether all four spots reached the
    // shadow passes, without which the lit figure would mean little.
    SetLit(&s_Yard, 1);
    DrawFrame(&s_Yard);
    printf("shadowing lights in the lit frame: %u\n", s_Yard.pRenderer->GetNumFrameShadowLights());

    benchmark::Initialize(&argc, argv);
    CpuTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double lit = reporter.cpuMilliseconds["BM_FrameShadowsAndDepthOfField"];
    double plain = reporter.cpuMilliseconds["BM_FramePlain"];
    // Either figure may be absent, for example when a command-line filter picks one benchmark, and
    // the ratio needs both.
    if (lit > 0.0 && plain > 0.0)
    {
        printf("render-thread CPU time a frame: %d shadowing lights and depth of field %.3f ms, without them %.3f ms, "
               "ratio %.2f\n",
               kLights, lit, plain, lit / plain);
        double jitter = s_PassShares["RenderFrame\\DepthOfField\\JitterCopies"];
        // With DepthOfField at 0.30 of the frame and its jitter copies at 0.22, the mask is the
        // remaining 0.08, printed as 8.0%.
        double mask = s_PassShares["RenderFrame\\DepthOfField"] - jitter;
        printf("share of the lit frame (wall time): shadow passes %.1f%%, colour and depth resolves %.1f%%, "
               "jitter copies %.1f%%, depth-of-field mask %.1f%%\n",
               100.0 * s_PassShares["RenderFrame\\ShadowLights"], 100.0 * s_PassShares["RenderFrame\\ResolveForPostEffect"],
               100.0 * jitter, 100.0 * mask);
    }
    else
        printf("no result for BM_FrameShadowsAndDepthOfField or BM_FramePlain\n");
    // Takes the spots out of the light list before they are uninitialized, so the list keeps no
    // pointer to a light already torn down.
    SetLit(&s_Yard, 0);
    for (YardSpot& spot : s_Yard.spots)
        spot.UnInitialize();
    return 0;
}
