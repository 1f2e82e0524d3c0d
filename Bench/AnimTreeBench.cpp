// Anim trees and their mix on animated models: 30 models of 75 bones, each ticking 4 trees (one clip
// each) and mixing them through its composite into skinning matrices, beside the animation kit's
// plain weighted sampling of the same 4 clips per model (no tree, no mix of trees). Both sides take
// turns in short rounds timed on this thread's clock; the median round ratio is the one reported.
#include "Bench/BenchBrief.h"
#include "Bench/ThroughputRatio.h"
#include "Tests/Engine/Data/LoadedAsset.h"
#include "Tools/assetconv/ModelWriter.h"
#include "Tools/bxml/TextXML.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/AnimHavok.h"
#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeAsset.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/IO/ICompression.h"
#include "Engine/IO/ISeekableOutputStream.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/Skeleton.h"
#include "Host/Havok/Animation/hkaAnimatedSkeleton.h"
#include "Host/Havok/Animation/hkaAnimationLoader.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Clips, trees and the model are written to bytes in memory and loaded through their asset
// classes, so the engine side runs on assets as loaded. The scene's constructor does this once: it
// sets the database, adds each clip, then loads the tree that names it, and last builds the models
// and their peers. The peers play the bindings of those same loaded clips, so both sides sample
// the same keys. Each side keeps its own playing times and its own output, and main has to
// register the asset types before a benchmark first asks for the scene.
const int   kBones = 75;
const int   kClips = 4;
const int   kFrames = 31;
const int   kModels = 30;
const float kStep = 1.0f / 60.0f;

// The binary XML of a tree, written in memory; the writer goes back to patch its sizes.
class BytesOut : public ISeekableOutputStream
{
public:
    void         Close() override {}
    int          GetLastNumBytesWritten() override { return m_Last; }
    unsigned int Tell() override { return (unsigned int)m_Position; }
    int          Write(const void* pBuffer, int numBytes) override
    {
        // Grows the buffer when the write runs past its end and otherwise overwrites in place.
        // With 10 bytes held, seeking to 4 and writing 4 leaves the size at 10 and the position at
        // 8.
        if (m_Position + (size_t)numBytes > bytes.size())
            bytes.resize(m_Position + (size_t)numBytes);
        memcpy(bytes.data() + m_Position, pBuffer, (size_t)numBytes);
        m_Position += (size_t)numBytes;
        m_Last = numBytes;
        // Reports success, not a count; the count is read through GetLastNumBytesWritten.
        return 1;
    }
    int Seek(SeekOrigin origin, int numBytes) override
    {
        // An origin that is neither start nor current counts from the end.
        size_t base = origin == SeekOrigin_Start ? 0 : origin == SeekOrigin_Current ? m_Position : bytes.size();
        // A negative offset works through unsigned wrap-around: base 10 with -4 gives 6. The
        // buffer doesn't grow until something is written there.
        m_Position = base + (size_t)numBytes;
        return 1;
    }
    std::vector<unsigned char> bytes;

private:
    size_t m_Position = 0;
    int    m_Last = 0;
};

int LoadFrom(Asset& asset, const std::vector<unsigned char>& bytes, const char* pName)
{
    // The stream lives for this one call, so an asset can't go on reading from it after Load
    // returns.
    MemoryInputStream stream;
    FillMemoryStream(stream, bytes.data(), bytes.size());
    asset.SetName(pName);
    return asset.Load(&stream);
}

struct Scene
{
    Scene()
    {
        // Comes first, so that the assets loaded below find this database in place. It stays valid
        // because the scene is never destroyed.
        Core::SetDatabase(&database);
        skeleton.setNumBones(kBones);
        for (int b = 0; b < kBones; ++b)
        {
            snprintf(skeleton.m_bones[b].m_name, sizeof(skeleton.m_bones[b].m_name), "Bone%02d", b);
            skeleton.m_parentIndices[b] = (short)(b - 1);
        }
        uint32_t state = 1234u;
        auto     next = [&state]() {
            state = state * 1664525u + 1013904223u;
            return (float)(state >> 8) / 16777216.0f;
        };
        for (int c = 0; c < kClips; ++c)
        {
            // The animation and its binding last for one pass of the loop. What remains of them is
            // the bytes written below and the clip loaded from those.
            hkaAnimation animation;
            animation.m_duration = 1.0f;
            animation.m_numFrames = kFrames;
            hkaAnimationBinding binding;
            hkQsTransform identity;
            identity.setIdentity();
            for (int b = 0; b < kBones; ++b)
            {
                animation.addTrack(hkaAnimation::DYNAMIC_TRANSLATION | hkaAnimation::DYNAMIC_ROTATION, identity);
                binding.m_transformTrackToBoneIndices.push_back((short)b);
            }
            for (int f = 0; f < kFrames; ++f)
                for (int b = 0; b < kBones; ++b)
                {
                    const hkaAnimation::Track& track = animation.m_tracks[b];
                    for (int i = 0; i < 3; ++i)
                        animation.m_floats[track.m_translationOffset + 3 * f + i] = next();
                    // Half angles from 0 to 1.5 radians about Y give unit quaternions with a
                    // positive w.
                    float half = next() * 1.5f;
                    const float q[4] = {0.0f, sinf(half), 0.0f, cosf(half)};
                    // Rotations are kept as 16-bit integers: a w of 1.0 is stored as 32767.
                    for (int i = 0; i < 4; ++i)
                        animation.m_rotations[track.m_rotationOffset + 4 * f + i] = (short)lrintf(q[i] * 32767.0f);
                }
            std::vector<unsigned char> file;
            for (unsigned int v : {0xFEEDBEEFu, 2u, 52u, 0u, 0u})
                for (int shift = 24; shift >= 0; shift -= 8)
                    file.push_back((unsigned char)(v >> shift));
            // The initialiser fills the rest of the array with zeros, so the name takes a fixed 32
            // bytes. With the five words before it, the body starts at byte 52.
            char type[32] = "Havok";
            file.insert(file.end(), type, type + 32);
            std::vector<unsigned char> body;
            hkaAnimationLoader::write(skeleton, animation, binding, &body);
            file.insert(file.end(), body.begin(), body.end());
            // This name ties three things together: the clip, its database handle and the text of
            // the tree below. They must agree for the tree to find its clip.
            std::string name = "Clip" + std::to_string(c);
            clips[c].reset(new AnimAsset);
            LoadFrom(*clips[c], file, name.c_str());
            AssetHandle* pClip = database.GetAssetHandle(name.c_str(), AnimAsset::Type.Id, 0);
            // The handle gets a plain pointer; the clips array stays the owner. This happens
            // before the tree that refers to the clip is loaded.
            pClip->SetAsset(clips[c].get());

            // The tree is an output node fed by a single clip node, so it blends nothing itself
            // and the mixing of clips is left to the composite.
            std::string text = "<?xml version=\"1.0\"?>\n<AnimTree><_Object name=\"NodeDatas\" type=\"System.Collections.IEnumerable\">"
                               "<_Object name=\"Element\" type=\"VX.Data.AnimTreeData+OutputNodeData\">"
                               "<_Object:int name=\"InputFrom\" type=\"System.Int32\">1</_Object:int></_Object>"
                               "<_Object name=\"Element\" type=\"VX.Data.AnimTreeData+AnimNodeData\">"
                               "<_Object name=\"Animation\" type=\"VX.Utility.IntermediateAsset\">" +
                               name + ".anim</_Object></_Object></_Object></AnimTree>\n";
            // A builder per tree, so that one tree's nodes don't end up in the next.
            XMLBuilder  builder;
            std::string error;
            TextXML::Parse(text, "tree", &builder, &error);
            BytesOut out;
            builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE);
            treeAssets[c].reset(new AnimTreeAsset);
            LoadFrom(*treeAssets[c], out.bytes, ("Tree" + std::to_string(c)).c_str());
            treeHandles[c] = database.GetAssetHandle(("Tree" + std::to_string(c)).c_str(), AnimTreeAsset::Type.Id, 0);
            treeHandles[c]->SetAsset(treeAssets[c].get());
            // Taken from the loaded clip, since the local binding is gone after this pass. The
            // clip has to outlive the peers that play it.
            peerBindings[c] = clips[c]->GetAnimHavok()->GetAnimSkeleton()->getAnimationControl(0)->getAnimationBinding();
        }

        ModelWriter::Model   model;
        ModelWriter::Surface surface;
        // One triangle is enough for a loadable model, as nothing here draws it; the work measured
        // grows with the bones.
        surface.vertices.resize(3);
        surface.vertices[1].position[0] = 1.0f;
        surface.vertices[2].position[1] = 1.0f;
        surface.indices = {0, 1, 2};
        model.surfaces.push_back(surface);
        model.bones.resize(kBones);
        for (int b = 0; b < kBones; ++b)
            model.bones[b].name = "Bone" + std::to_string(b), model.bones[b].parent = b - 1;
        std::string file, error;
        ModelWriter::Write(model, &file, &error);
        LoadFrom(modelAsset, std::vector<unsigned char>(file.begin(), file.end()), "Chain");
        // This handle is filled in by hand instead of being asked from the database. The
        // composites are given its address, so it is a member of the scene.
        modelHandle.SetName("Chain");
        modelHandle.SetType(ModelAsset::Type.Id);
        modelHandle.SetAsset(&modelAsset);

        for (int m = 0; m < kModels; ++m)
        {
            Entity& e = entities[m];
            e.pComposite.reset(new AnimTreeComposite);
            e.pComposite->Initialize(&modelHandle);
            e.pSkeleton.reset(new Skeleton(kBones));
            for (int c = 0; c < kClips; ++c)
            {
                e.pTrees[c].reset(new AnimTree);
                AnimTree::InitializeDesc desc = {nullptr, nullptr, 0, treeHandles[c], nullptr, nullptr};
                e.pTrees[c]->Initialize(&desc);
                // Four trees at 0.25 add up to 1, the same weights the peer's controls get below.
                e.pTrees[c]->SetAdditiveBlendAmount(0.25f);
                int looped = 0;
                // A first tick as long as the wanted offset puts the tree at its starting phase:
                // model 2, clip 1 starts at 0.184 s. The peer sets the same time directly.
                e.pTrees[c]->Tick(0.037f * m + 0.11f * c, &looped);
            }
            hkaAnimatedSkeleton* pPeer = new hkaAnimatedSkeleton(&skeleton);
            for (int c = 0; c < kClips; ++c)
            {
                hkaDefaultAnimationControl* pControl = new hkaDefaultAnimationControl(peerBindings[c]);
                pControl->setWeight(0.25f);
                pControl->setLocalTime(0.037f * m + 0.11f * c);
                pPeer->addAnimationControl(pControl);
                // The peer skeleton holds the control from here on, so the creator's reference is
                // given up.
                pControl->removeReference();
            }
            peers.push_back(pPeer);
        }
        peerPoses.resize((size_t)kModels * kBones);
    }

    struct Entity
    {
        std::unique_ptr<AnimTree>          pTrees[kClips];
        std::unique_ptr<AnimTreeComposite> pComposite;
        std::unique_ptr<Skeleton>          pSkeleton;
    };

    Database                       database;
    hkaSkeleton                    skeleton;
    std::unique_ptr<AnimAsset>     clips[kClips];
    std::unique_ptr<AnimTreeAsset> treeAssets[kClips];
    AssetHandle*                   treeHandles[kClips];
    const hkaAnimationBinding*     peerBindings[kClips];
    ModelAsset                     modelAsset;
    AssetHandle                    modelHandle;
    Entity                         entities[kModels];
    std::vector<hkaAnimatedSkeleton*> peers;
    std::vector<hkQsTransform>     peerPoses;
};

Scene& TheScene()
{
    // Made on first use, inside a benchmark, and so after main has set the thread, the heap and
    // the asset types. A global object would be built before all of these.
    static Scene* s_pScene = new Scene;   // lives to the end of the program
    return *s_pScene;
}

// Each model as an animated model entity ticks it: its trees, their mix, the accepted pose written
// as skinning matrices.
void EngineFrame(Scene& scene)
{
    for (Scene::Entity& e : scene.entities)
    {
        // The trees are added anew each frame, so last frame's four have to go first or the list
        // would keep growing.
        e.pComposite->ClearAdditiveTrees();
        for (auto& pTree : e.pTrees)
        {
            int looped = 0;
            // A tree moves on before it joins the mix, so the composite works from this frame's
            // time.
            pTree->Tick(kStep, &looped);
            e.pComposite->AddAdditiveTree(pTree.get());
        }
        e.pComposite->Process();
        // The swap stands between mixing and applying so that Apply writes the pose just mixed and
        // not the one before it.
        e.pComposite->SwapPoses();
        e.pComposite->Apply(e.pSkeleton.get());
    }
    benchmark::DoNotOptimize(scene.entities[0].pSkeleton->GetBones());
}

void PeerFrame(Scene& scene)
{
    for (int m = 0; m < kModels; ++m)
    {
        scene.peers[m]->stepDeltaTime(kStep);
        // The peer stops at bone poses, 75 per model, and makes no skinning matrices; that extra
        // work counts on the engine's side of the ratio.
        scene.peers[m]->sampleAndCombineAnimations(&scene.peerPoses[(size_t)m * kBones], nullptr);
    }
    benchmark::DoNotOptimize(scene.peerPoses.data());
}

void AnimTree_Engine(benchmark::State& state)
{
    // Fetched ahead of the loop, so loading the assets stays out of the timing.
    Scene& scene = TheScene();
    for (auto _ : state)
        EngineFrame(scene);
    state.SetItemsProcessed(state.iterations() * kModels);
}

void AnimTree_Peer(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
        PeerFrame(scene);
    state.SetItemsProcessed(state.iterations() * kModels);
}

void AnimTree_EngineOverPeer(benchmark::State& state)
{
    Scene& scene = TheScene();
    // Each side advances its own state, so taking turns doesn't let one disturb the other's
    // playing times.
    InterleavedRatio(state, 4, [&] { EngineFrame(scene); }, [&] { PeerFrame(scene); });
}

BENCHMARK(AnimTree_Engine)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(AnimTree_Peer)->Repetitions(3)->ReportAggregatesOnly(true);
// The name main searches for contains this minimum time, so the two change together.
BENCHMARK(AnimTree_EngineOverPeer)->MinTime(BenchMinTime(2.0));

AssertAction SkipRepeats(const AssertReport&)
{
    return AssertAction_Skip;
}
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    // Installed before the engine is used further, so that an assert met during set-up or ticking
    // is skipped instead of stopping the run.
    SetAssertCaptureHook(SkipRepeats);
    // Lasts to the end of main and so covers the scene, which is built while the benchmarks run.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    // Checked first because a type may already be registered, and registering it twice is to be
    // avoided.
    if (!g_AssetTypeRegistrar.IsRegistered(AnimAsset::Type.Id))
        AnimAsset::Type.Register();
    if (!g_AssetTypeRegistrar.IsRegistered(AnimTreeAsset::Type.Id))
        AnimTreeAsset::Type.Register();
    if (!g_AssetTypeRegistrar.IsRegistered(ModelAsset::Type.Id))
        ModelAsset::Type.Register();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ratio = reporter.Counter("AnimTree_EngineOverPeer/min_time:2.000", "ratio");
    if (ratio > 0)
        printf("ratio AnimTree_Engine / AnimTree_Peer time = %.3f (goal <= 1.5; median of interleaved rounds)\n", ratio);
    else
        printf("no result for AnimTree_EngineOverPeer\n");
    return 0;
}
