// One frame's step of 1, 10 and 30 character proxies walking over a floor of triangles inside walls,
// beside Bullet's kinematic character controller making the same walks in the same geometry, in the
// same run. Each frame every character walks 10 cm along a heading that turns slowly, pressed to the
// floor, sliding along the walls it meets; both sides take one 1/30 s step per character and frame
// (the sub-step of a character that is not the human player). Characters do not meet each other, on
// either side. Printed: time per character and frame on each side, their ratio (goal <= 1.5), and
// the time per character at 10 and 30 against 1 (linear cost keeps it near 1).
//
// Bullet's controller is compiled in when its headers are on the include path: the benchmark target
// must link the Bullet package as the physics benchmark does. Without it only the proxy side runs.
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#if __has_include(<BulletDynamics/Character/btKinematicCharacterController.h>)
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>
#define QM_CHARACTER_BENCH_PEER 1
#else
#define QM_CHARACTER_BENCH_PEER 0
#endif

#include <math.h>
#include <stdio.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
const float kFrame = 0.033333335f;
const float kWalkSpeed = 300.0f;      // cm/s: 10 cm a frame
const float kPressSpeed = 40.0f;      // cm/s down, so the walk follows the floor down its slopes
const float kTurnRate = 0.7f;         // radians a second
const float kRadius = 20.0f;          // capsule 100 cm tall
const float kHalfSegment = 30.0f;
const int   kCells = 64;              // 64 × 64 cells of 50 cm, two triangles each: 8,192 triangles
const float kCell = 50.0f;
const float kArena = kCells * kCell * 0.5f;   // walls stand at ±1600
const float kWallHalf = 20.0f;
const int   kPillars = 16;
const int   kWarmFrames = 30;
const int   kCounts[] = {1, 10, 30};

float FloorHeight(float x, float z)
{
    return 10.0f * sinf(x * 0.0157f) * cosf(z * 0.0131f);
}

// Walls: the four sides and a ring of pillars, as centre and half extents in centimetres.
struct BenchBox
{
    float c[3], h[3];
};

std::vector<BenchBox> WallBoxes()
{
    std::vector<BenchBox> boxes;
    const float span = kArena + kWallHalf;
    boxes.push_back({{0.0f, 100.0f, span}, {span, 100.0f, kWallHalf}});
    boxes.push_back({{0.0f, 100.0f, -span}, {span, 100.0f, kWallHalf}});
    boxes.push_back({{span, 100.0f, 0.0f}, {kWallHalf, 100.0f, span}});
    boxes.push_back({{-span, 100.0f, 0.0f}, {kWallHalf, 100.0f, span}});
    for (int i = 0; i < kPillars; ++i)
    {
        float a = i * 6.2831853f / kPillars;
        boxes.push_back({{900.0f * cosf(a), 100.0f, 900.0f * sinf(a)}, {60.0f, 100.0f, 60.0f}});
    }
    return boxes;
}

// Where character i starts and which way it first heads: spread over the arena inside the pillars.
void Start(int i, int count, float* pX, float* pZ, float* pHeading)
{
    float a = i * 6.2831853f / count;
    float r = 200.0f + 500.0f * ((i * 37) % 11) / 11.0f;
    *pX = r * cosf(a);
    *pZ = r * sinf(a);
    *pHeading = a * 1.7f;
}

void WalkVelocity(float heading, float* pVx, float* pVz)
{
    *pVx = kWalkSpeed * cosf(heading);
    *pVz = kWalkSpeed * sinf(heading);
}

struct ProxyScene
{
    hkpWorld*                       pWorld = nullptr;
    hkpGroupFilter*                 pFilter = nullptr;
    std::vector<hkpCharacterProxy*> proxies;
    std::vector<float>              headings;
    hkpAllCdPointCollector          start, cast;

    explicit ProxyScene(int count)
    {
        hkpWorldCinfo info;
        info.m_gravity.set(0.0f, -981.00006f, 0.0f);
        info.setBroadPhaseWorldSize(10000.0f);
        info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING;
        pWorld = new hkpWorld(info);
        pFilter = new hkpGroupFilter();
        pFilter->disableCollisionsBetween(6, 6);   // characters pass through each other
        pWorld->setCollisionFilter(pFilter);

        std::vector<hkVector4>                     vertices;
        std::vector<hkpSimpleMeshShape::Triangle> triangles;
        for (int z = 0; z <= kCells; ++z)
            for (int x = 0; x <= kCells; ++x)
            {
                float px = -kArena + x * kCell, pz = -kArena + z * kCell;
                vertices.push_back(hkVector4(px, FloorHeight(px, pz), pz));
            }
        for (int z = 0; z < kCells; ++z)
            for (int x = 0; x < kCells; ++x)
            {
                int a = z * (kCells + 1) + x, b = a + 1, c = a + kCells + 1, d = c + 1;
                triangles.push_back({a, c, b});
                triangles.push_back({b, c, d});
            }
        AddFixed(new hkpSimpleMeshShape(vertices.data(), (int)vertices.size(), triangles.data(), (int)triangles.size(), 0.0f),
                 hkVector4(0.0f, 0.0f, 0.0f));
        for (const BenchBox& box : WallBoxes())
            AddFixed(new hkpBoxShape(hkVector4(box.h[0], box.h[1], box.h[2]), 0.0f), hkVector4(box.c[0], box.c[1], box.c[2]));

        hkpCapsuleShape* pCapsule =
            new hkpCapsuleShape(hkVector4(0.0f, kHalfSegment, 0.0f), hkVector4(0.0f, -kHalfSegment, 0.0f), kRadius);
        for (int i = 0; i < count; ++i)
        {
            float x, z, heading;
            Start(i, count, &x, &z, &heading);
            hkTransform t;
            t.setIdentity();
            t.m_translation.set(x, FloorHeight(x, z) + kHalfSegment + kRadius + 2.0f, z);
            hkpSimpleShapePhantom* pPhantom = new hkpSimpleShapePhantom(pCapsule, t, hkpGroupFilter::calcFilterInfo(6));
            pWorld->addPhantom(pPhantom);
            hkpCharacterProxyCinfo cinfo;
            cinfo.m_dynamicFriction = 0.5f;
            cinfo.m_staticFriction = 0.0f;
            cinfo.m_maxSlope = 1.5707964f;
            cinfo.m_characterStrength = 5000.0f;
            cinfo.m_shapePhantom = pPhantom;
            proxies.push_back(new hkpCharacterProxy(cinfo));
            pPhantom->removeReference();
            headings.push_back(heading);
        }
        pCapsule->removeReference();
    }
    ~ProxyScene()
    {
        for (hkpCharacterProxy* pProxy : proxies)
            pProxy->removeReference();
        pFilter->removeReference();
        pWorld->removeReference();
    }

    void AddFixed(hkpShape* pShape, const hkVector4& position)
    {
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        info.m_mass = 0.0f;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_position = position;
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(1);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        pWorld->addEntity(pBody);
        pBody->removeReference();
        pShape->removeReference();
    }

    void Frame()
    {
        hkStepInfo step;
        step.m_startTime = 0.0f;
        step.m_endTime = kFrame;
        step.m_deltaTime = kFrame;
        step.m_invDeltaTime = 1.0f / kFrame;
        for (size_t i = 0; i < proxies.size(); ++i)
        {
            headings[i] += kTurnRate * kFrame;
            float vx, vz;
            WalkVelocity(headings[i], &vx, &vz);
            proxies[i]->setLinearVelocity(hkVector4(vx, -kPressSpeed, vz));
            proxies[i]->integrateWithCollectors(step, pWorld->getGravity(), start, cast);
        }
        start.reset();
        cast.reset();
    }

    // Where character i stands: x, z and the height of its foot above the floor.
    void Where(size_t i, float* pOut) const
    {
        hkVector4 p = proxies[i]->getPosition();
        pOut[0] = p(0);
        pOut[1] = p(2);
        pOut[2] = p(1) - kHalfSegment - kRadius - FloorHeight(p(0), p(2));
    }
};

#if QM_CHARACTER_BENCH_PEER
// The same geometry in a plain Bullet world, in metres as the stand-in gives Bullet its lengths.
struct BulletScene
{
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher           dispatcher{&configuration};
    btDbvtBroadphase                broadphase;
    btGhostPairCallback             ghostPairs;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld         world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<float>              meshVertices;
    std::vector<int>                meshIndices;
    btTriangleIndexVertexArray*     pMeshData = nullptr;
    std::vector<btCollisionShape*>  shapes;
    std::vector<btCollisionObject*> objects;
    btCapsuleShape                  capsule{kRadius * 0.01f, 2.0f * kHalfSegment * 0.01f};
    std::vector<btPairCachingGhostObject*>        ghosts;
    std::vector<btKinematicCharacterController*> controllers;
    std::vector<float>                            headings;

    explicit BulletScene(int count)
    {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        world.setGravity(btVector3(0.0f, -9.81f, 0.0f));
        for (int z = 0; z <= kCells; ++z)
            for (int x = 0; x <= kCells; ++x)
            {
                float px = -kArena + x * kCell, pz = -kArena + z * kCell;
                meshVertices.push_back(px * 0.01f);
                meshVertices.push_back(FloorHeight(px, pz) * 0.01f);
                meshVertices.push_back(pz * 0.01f);
            }
        for (int z = 0; z < kCells; ++z)
            for (int x = 0; x < kCells; ++x)
            {
                int a = z * (kCells + 1) + x, b = a + 1, c = a + kCells + 1, d = c + 1;
                int quad[6] = {a, c, b, b, c, d};
                meshIndices.insert(meshIndices.end(), quad, quad + 6);
            }
        pMeshData = new btTriangleIndexVertexArray((int)meshIndices.size() / 3, meshIndices.data(), 3 * sizeof(int),
                                                   (int)meshVertices.size() / 3, meshVertices.data(), 3 * sizeof(float));
        btBvhTriangleMeshShape* pMesh = new btBvhTriangleMeshShape(pMeshData, true);
        pMesh->setMargin(0.0f);
        AddFixed(pMesh, btVector3(0.0f, 0.0f, 0.0f));
        for (const BenchBox& box : WallBoxes())
        {
            btBoxShape* pBox = new btBoxShape(btVector3(box.h[0], box.h[1], box.h[2]) * 0.01f);
            pBox->setMargin(0.0f);
            AddFixed(pBox, btVector3(box.c[0], box.c[1], box.c[2]) * 0.01f);
        }
        for (int i = 0; i < count; ++i)
        {
            float x, z, heading;
            Start(i, count, &x, &z, &heading);
            btPairCachingGhostObject* pGhost = new btPairCachingGhostObject();
            pGhost->setWorldTransform(btTransform(
                btQuaternion::getIdentity(),
                btVector3(x, FloorHeight(x, z) + kHalfSegment + kRadius + 2.0f, z) * 0.01f));
            pGhost->setCollisionShape(&capsule);
            pGhost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            // Characters pass through each other, as the proxies do.
            world.addCollisionObject(pGhost, btBroadphaseProxy::CharacterFilter, btBroadphaseProxy::StaticFilter);
            btKinematicCharacterController* pController =
                new btKinematicCharacterController(pGhost, &capsule, 0.1f, btVector3(0.0f, 1.0f, 0.0f));
            pController->setGravity(btVector3(0.0f, -9.81f, 0.0f));
            // The controller turns its ghost from its own default up (Z) to the one given; the
            // capsule stands along Y already.
            btTransform standing = pGhost->getWorldTransform();
            standing.setRotation(btQuaternion::getIdentity());
            pGhost->setWorldTransform(standing);
            pController->setMaxSlope(1.5707964f);
            ghosts.push_back(pGhost);
            controllers.push_back(pController);
            headings.push_back(heading);
        }
    }
    ~BulletScene()
    {
        for (size_t i = 0; i < controllers.size(); ++i)
        {
            world.removeCollisionObject(ghosts[i]);
            delete controllers[i];
            delete ghosts[i];
        }
        for (btCollisionObject* pObject : objects)
        {
            world.removeCollisionObject(pObject);
            delete pObject;
        }
        for (btCollisionShape* pShape : shapes)
            delete pShape;
        delete pMeshData;
    }

    void AddFixed(btCollisionShape* pShape, const btVector3& position)
    {
        btCollisionObject* pObject = new btCollisionObject();
        pObject->setCollisionShape(pShape);
        pObject->setWorldTransform(btTransform(btQuaternion::getIdentity(), position));
        world.addCollisionObject(pObject, btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        shapes.push_back(pShape);
        objects.push_back(pObject);
    }

    void Frame()
    {
        for (size_t i = 0; i < controllers.size(); ++i)
        {
            headings[i] += kTurnRate * kFrame;
            float vx, vz;
            WalkVelocity(headings[i], &vx, &vz);
            controllers[i]->setWalkDirection(btVector3(vx, 0.0f, vz) * (0.01f * kFrame));
            controllers[i]->updateAction(&world, kFrame);
        }
    }

    void Where(size_t i, float* pOut) const
    {
        btVector3 p = ghosts[i]->getWorldTransform().getOrigin() * 100.0f;
        pOut[0] = p.x();
        pOut[1] = p.z();
        pOut[2] = p.y() - kHalfSegment - kRadius - FloorHeight(p.x(), p.z());
    }
};
#endif

void Character_Proxy(benchmark::State& state)
{
    const int  count = (int)state.range(0);
    ProxyScene scene(count);
    for (int f = 0; f < kWarmFrames; ++f)
        scene.Frame();
    for (auto _ : state)
        scene.Frame();
    state.counters["characters"] = count;
    state.SetItemsProcessed(state.iterations() * count);
}

#if QM_CHARACTER_BENCH_PEER
void Character_Bullet(benchmark::State& state)
{
    const int   count = (int)state.range(0);
    BulletScene scene(count);
    for (int f = 0; f < kWarmFrames; ++f)
        scene.Frame();
    for (auto _ : state)
        scene.Frame();
    state.counters["characters"] = count;
    state.SetItemsProcessed(state.iterations() * count);
}

// Both sides in turns, so load from elsewhere falls on both alike.
void Character_Ratio(benchmark::State& state)
{
    const int   count = (int)state.range(0);
    ProxyScene  proxies(count);
    BulletScene bullet(count);
    for (int f = 0; f < kWarmFrames; ++f)
    {
        proxies.Frame();
        bullet.Frame();
    }
    InterleavedRatio(state, 20, [&] { proxies.Frame(); }, [&] { bullet.Frame(); });
    // The walks are the same: how far each side's characters walk a frame, and how high their feet
    // stay above the floor.
    double walked[2] = {0.0, 0.0}, height[2] = {0.0, 0.0};
    for (int f = 0; f < 30; ++f)
        for (int side = 0; side < 2; ++side)
        {
            std::vector<float> before(3 * count), after(3 * count);
            for (int i = 0; i < count; ++i)
                side == 0 ? proxies.Where(i, &before[3 * i]) : bullet.Where(i, &before[3 * i]);
            side == 0 ? proxies.Frame() : bullet.Frame();
            for (int i = 0; i < count; ++i)
            {
                side == 0 ? proxies.Where(i, &after[3 * i]) : bullet.Where(i, &after[3 * i]);
                walked[side] += hypotf(after[3 * i] - before[3 * i], after[3 * i + 1] - before[3 * i + 1]);
                height[side] += after[3 * i + 2];
            }
        }
    state.counters["proxy_cm_a_frame"] = walked[0] / (30.0 * count);
    state.counters["bullet_cm_a_frame"] = walked[1] / (30.0 * count);
    state.counters["proxy_foot_cm"] = height[0] / (30.0 * count);
    state.counters["bullet_foot_cm"] = height[1] / (30.0 * count);
}
#endif

// CPU time per iteration by case name: the machine is shared, and wall time counts what others run.
class CharacterReporter : public RatioReporter
{
public:
    std::map<std::string, double> cpuTime;

    // By the case's name: its median once repeated, as the JSON holds it.
    void ReportRuns(const std::vector<Run>& reports) override
    {
        for (const Run& run : reports)
            if (!run.error_occurred && run.iterations > 0 && TakesRatioFigure(run, run.run_name.str(), &m_HasMedian))
                cpuTime[run.run_name.str()] = run.GetAdjustedCPUTime();
        RatioReporter::ReportRuns(reports);
    }
    double Cpu(const std::string& name) const
    {
        std::map<std::string, double>::const_iterator found = cpuTime.find(name);
        return found != cpuTime.end() ? found->second : 0.0;
    }

private:
    std::set<std::string> m_HasMedian;
};

BENCHMARK(Character_Proxy)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);
#if QM_CHARACTER_BENCH_PEER
BENCHMARK(Character_Bullet)->Arg(1)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(Character_Ratio)->Arg(1)->Arg(10)->Arg(30)->Iterations(50)->Unit(benchmark::kMillisecond);
#endif
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CharacterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double proxyOne = reporter.Cpu("Character_Proxy/1");
    for (int count : kCounts)
    {
        char name[64];
        snprintf(name, sizeof(name), "Character_Proxy/%d", count);
        const double proxy = reporter.Cpu(name) / count;
        if (proxy <= 0.0)
            continue;
        printf("Character_Proxy/%d: %.2f us of CPU per character and frame; %.2fx the time per character of one\n", count,
               proxy, proxyOne > 0.0 ? proxy / proxyOne : 0.0);
#if QM_CHARACTER_BENCH_PEER
        snprintf(name, sizeof(name), "Character_Bullet/%d", count);
        const double bullet = reporter.Cpu(name) / count;
        snprintf(name, sizeof(name), "Character_Ratio/%d/iterations:50", count);
        const double interleaved = reporter.Counter(name, "ratio");
        if (bullet > 0.0)
            printf("ratio Character_Proxy/%d / Character_Bullet/%d = %.3f per character (interleaved %.3f; goal <= 1.5)\n",
                   count, count, proxy / bullet, interleaved);
#endif
    }
#if !QM_CHARACTER_BENCH_PEER
    printf("Bullet's character controller was not built: the target lacks Bullet's include path\n");
#endif
    return 0;
}
