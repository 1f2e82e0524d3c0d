// The physics world through the engine's manager and the kit stand-in (group filter, listener,
// border, unit scale) beside the same scenes in plain Bullet with the same solver settings:
// 500 stacked boxes stepped 300 times, and 100,000 rays against a 50k-triangle mesh.
#include "Engine/Core/Thread.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <math.h>
#include <stdio.h>

#include <vector>

namespace
{
const int   kColumns = 10;       // 10 × 10 stacks of 5
const int   kLayers = 5;
const int   kBoxes = kColumns * kColumns * kLayers;
const int   kSteps = 300;
// One thirtieth of a second, so 300 steps simulate ten seconds.
const float kStep = 0.033333335f;
const float kHalf = 50.0f;       // centimetres
// A box is 2 × (50 + 0.05) = 100.1 cm wide with its radius, which leaves 29.9 cm between
// neighbouring stacks.
const float kSpacing = 130.0f;
const float kRadius = 0.05f;     // the box's convex radius

const int kGrid = 158;           // 158 × 158 cells, two triangles each: 49,928 triangles
const float kCell = 20.0f;
const int kRays = 100000;

RegistryFloat s_WorldSize("Game", "PhysicsWorldSize", 100000.0f);

// Centre height in centimetres over a floor whose top is at 0. Layer 0 is at 70.05, its underside
// 20 cm up; layer 1 is at 190.15, its underside at 140.1, 20 cm above the top of layer 0 at 120.1.
float BoxY(int layer)
{
    return kHalf + kRadius + 20.0f + layer * (2.0f * (kHalf + kRadius) + 20.0f);   // dropped 20 cm apart
}

// Takes grid indices, not centimetres. The result stays within ±30 cm, well inside the span of the
// rays cast at it.
float GroundHeight(int x, int z)
{
    return 30.0f * sinf(x * 0.21f) * cosf(z * 0.17f);
}

// Each iteration starts from a new world, because the boxes of the last one have already fallen.
// Building and tearing down run with the timer paused, so only the 300 steps are measured.
void Physics_Step_Engine(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        HavokManager::Instance()->InitWorld();
        // Fetched again in each iteration, since UnInitWorld ended the world of the previous one.
        hkpWorld* pWorld = HavokManager::Instance()->GetWorld();
        {
            // The block limits the write lock to the building of the scene; it is released before
            // the stepping begins.
            HavokWorldScopedWriteLock lock;
            hkpBoxShape*      pFloorShape = new hkpBoxShape(hkVector4(5000.0f, 50.0f, 5000.0f), kRadius);
            hkpRigidBodyCinfo floorInfo;
            floorInfo.m_shape = pFloorShape;
            floorInfo.m_motionType = hkpMotion::MOTION_FIXED;
            floorInfo.m_mass = 0.0f;
            // With a half height of 50 and the radius of 0.05, this centre puts the floor's top at
            // y = 0, the level BoxY counts from.
            floorInfo.m_position.set(0.0f, -50.0f - kRadius, 0.0f);
            floorInfo.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_EnvironmentFixed);
            hkpRigidBody* pFloor = new hkpRigidBody(floorInfo);
            pWorld->addEntity(pFloor);
            // The world holds its own reference to an added body, and the body one to its shape.
            // Dropping the references from creation leaves them as sole owners, so the objects go
            // away with the world.
            pFloor->removeReference();
            pFloorShape->removeReference();

            // One shape shared by all 500 boxes. Its creation reference is held until the last
            // body has been made.
            hkpBoxShape* pShape = new hkpBoxShape(hkVector4(kHalf, kHalf, kHalf), kRadius);
            for (int layer = 0; layer < kLayers; ++layer)
                for (int i = 0; i < kColumns; ++i)
                    for (int j = 0; j < kColumns; ++j)
                    {
                        hkpRigidBodyCinfo info;
                        info.m_shape = pShape;
                        info.m_mass = 10.0f;
                        // Centres the block of stacks on the origin: i - 5 runs from -5 to 4, so x
                        // runs from -650 to 520, far inside the floor's ±5000.
                        info.m_position.set((i - kColumns / 2) * kSpacing, BoxY(layer), (j - kColumns / 2) * kSpacing);
                        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_EnvironmentMovable);
                        hkpRigidBody* pBody = new hkpRigidBody(info);
                        pWorld->addEntity(pBody);
                        pBody->removeReference();
                    }
            pShape->removeReference();
        }
        state.ResumeTiming();
        for (int s = 0; s < kSteps; ++s)
        {
            pWorld->stepDeltaTime(kStep);
            // Called after each step and timed with it, so the manager's own work per step counts
            // as engine time.
            HavokManager::Instance()->FinishPhysics();
        }
        state.PauseTiming();
        HavokManager::Instance()->UnInitWorld();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

// A complete Bullet world that owns its shapes and bodies. The member order matters: the
// dispatcher takes the configuration's address and the world takes those of all four before it, so
// they must be built earlier and destroyed later than the world.
struct PlainWorld
{
    btDefaultCollisionConfiguration     configuration;
    btCollisionDispatcher               dispatcher{&configuration};
    btDbvtBroadphase                    broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld             world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<btCollisionShape*>      shapes;
    std::vector<btCollisionObject*>     objects;

    PlainWorld()
    {
        world.setGravity(btVector3(0.0f, -9.8100006f, 0.0f));
        world.getSolverInfo().m_numIterations = 8;   // the stand-in's count for the kit's four
        world.getSolverInfo().m_tau = 0.6f;
        world.getSolverInfo().m_damping = 1.0f;
    }
    // Runs while the world member is still alive, so the bodies can be taken out of it. They are
    // deleted before the shapes they point to.
    ~PlainWorld()
    {
        for (btCollisionObject* pObject : objects)
        {
            world.removeCollisionObject(pObject);
            delete pObject;
        }
        for (btCollisionShape* pShape : shapes)
            delete pShape;
    }
    // Takes half extents in centimetres without the convex radius, adds the radius and converts to
    // metres: 50 becomes 0.5005. The shape is recorded for deletion, so callers must not delete
    // it.
    btBoxShape* Box(float hx, float hy, float hz)
    {
        btBoxShape* pShape = new btBoxShape(btVector3(hx + kRadius, hy + kRadius, hz + kRadius) * 0.01f);
        // Bullet counts a box's margin inside its half extents, so this replaces the default
        // margin without changing the outer size.
        pShape->setMargin(kRadius * 0.01f);
        shapes.push_back(pShape);
        return pShape;
    }
    // Position in centimetres, mass in kilograms. A mass of 0 makes a static body. The body
    // belongs to this world, but the shape must be put in shapes separately if the world is to
    // delete it.
    void AddBody(btCollisionShape* pShape, float mass, const btVector3& centimetres)
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        // Static bodies keep zero inertia. The test is also needed for the ray benchmark's
        // triangle mesh, for which Bullet does not support computing an inertia.
        if (mass > 0.0f)
            pShape->calculateLocalInertia(mass, inertia);
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, pShape, inertia);
        info.m_friction = 0.5f;
        info.m_restitution = 0.4f;
        info.m_angularDamping = 0.05f;
        info.m_startWorldTransform.setOrigin(centimetres * 0.01f);
        btRigidBody* pBody = new btRigidBody(info);
        world.addRigidBody(pBody);
        objects.push_back(pBody);
    }
};

void Physics_Step_Bullet(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        // On the heap, so that it can be deleted while the timer is paused; a local would be
        // destroyed at the end of the loop body, after timing resumed.
        PlainWorld* pWorld = new PlainWorld();
        pWorld->AddBody(pWorld->Box(5000.0f, 50.0f, 5000.0f), 0.0f, btVector3(0.0f, -50.0f - kRadius, 0.0f));
        btBoxShape* pShape = pWorld->Box(kHalf, kHalf, kHalf);
        for (int layer = 0; layer < kLayers; ++layer)
            for (int i = 0; i < kColumns; ++i)
                for (int j = 0; j < kColumns; ++j)
                    pWorld->AddBody(pShape, 10.0f,
                                    btVector3((i - kColumns / 2) * kSpacing, BoxY(layer), (j - kColumns / 2) * kSpacing));
        state.ResumeTiming();
        // With a maximum of 0 substeps Bullet advances by exactly the time given, in one step.
        // This matches one stepDeltaTime call and avoids its accumulator and interpolation.
        for (int s = 0; s < kSteps; ++s)
            pWorld->world.stepSimulation(kStep, 0, kStep);
        state.PauseTiming();
        delete pWorld;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

// The mesh and rays that both ray benchmarks share, in centimetres. Unlike the packfile's ground,
// neighbouring cells share their vertices: 159 × 159 = 25,281.
struct Ground
{
    std::vector<hkVector4>                    vertices;
    std::vector<hkpSimpleMeshShape::Triangle> triangles;
    std::vector<float>                        rayXZ;

    Ground()
    {
        // The loops include kGrid because 158 cells need 159 points a side. Subtracting 79 centres
        // the mesh, which reaches from -1580 to 1580 on both axes.
        for (int z = 0; z <= kGrid; ++z)
            for (int x = 0; x <= kGrid; ++x)
                vertices.push_back(hkVector4((x - kGrid / 2) * kCell, GroundHeight(x, z), (z - kGrid / 2) * kCell));
        for (int z = 0; z < kGrid; ++z)
            for (int x = 0; x < kGrid; ++x)
            {
                // A row holds 159 vertices, so the vertex one row on is a + 159. The first cell
                // gives (0, 159, 1) and (1, 159, 160), both wound so that their normals point up.
                int a = z * (kGrid + 1) + x;
                triangles.push_back({a, a + kGrid + 1, a + 1});
                triangles.push_back({a + 1, a + kGrid + 1, a + kGrid + 2});
            }
        // A fixed seed gives the same rays in every run and to both sides. The unsigned arithmetic
        // wraps at 32 bits, which the generator depends on.
        uint32_t seed = 12345u;
        // 158 × 20 × 0.45 = 1422 cm, short of the mesh's edge at 1580, so every vertical ray comes
        // down over the ground.
        float    extent = kGrid * kCell * 0.45f;
        for (int i = 0; i < kRays * 2; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            // The shift keeps the upper 24 bits, the better ones of such a generator and as many
            // as a float holds exactly. Dividing by 2^24 gives 0 up to but not including 1, then
            // the range becomes -1 to 1: 8388608 gives 0.5 and so a coordinate of 0.
            rayXZ.push_back(((seed >> 8) / 16777216.0f * 2.0f - 1.0f) * extent);
        }
    }
};

Ground& TheGround()
{
    static Ground s_Ground;
    return s_Ground;
}

// The world is built once, before timing, and reused by all iterations, since casting rays does
// not move anything in it.
void Physics_Rays_Engine(benchmark::State& state)
{
    Ground& ground = TheGround();
    HavokManager::Instance()->InitWorld();
    {
        HavokWorldScopedWriteLock lock;
        hkpSimpleMeshShape* pMesh = new hkpSimpleMeshShape(ground.vertices.data(), (int)ground.vertices.size(),
                                                           ground.triangles.data(), (int)ground.triangles.size());
        hkpRigidBodyCinfo info;
        info.m_shape = pMesh;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_mass = 0.0f;
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_EnvironmentFixed);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        lock.GetWorld()->addEntity(pBody);
        pBody->removeReference();
        pMesh->removeReference();
    }
    int hits = 0;
    for (auto _ : state)
    {
        // Taken once per pass inside the timed loop, so its cost is spread over 100,000 rays.
        HavokWorldScopedWriteLock lock;
        hkpWorldRayCastInput      input;
        input.m_filterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_UserRaycast);
        for (int i = 0; i < kRays; ++i)
        {
            // The coordinates are stored in pairs, x then z: ray 3 reads entries 6 and 7.
            float x = ground.rayXZ[2 * i], z = ground.rayXZ[2 * i + 1];
            input.m_from.set(x, 500.0f, z);
            input.m_to.set(x, -500.0f, z);
            // A new output for each ray, so that an earlier ray's hit cannot be counted again.
            hkpWorldRayCastOutput output;
            lock.GetWorld()->castRay(input, output);
            hits += output.hasHit() ? 1 : 0;
        }
    }
    // Makes the hit count observable, so the compiler cannot drop the casts as unused work.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kRays);
    HavokManager::Instance()->UnInitWorld();
}

void Physics_Rays_Bullet(benchmark::State& state)
{
    Ground&                    ground = TheGround();
    std::vector<float>         points;
    for (const hkVector4& v : ground.vertices)
    {
        points.push_back(v(0) * 0.01f);
        points.push_back(v(1) * 0.01f);
        points.push_back(v(2) * 0.01f);
    }
    // Reads the triangles in place as ints 12 bytes apart, which relies on Triangle being three
    // packed ints with m_a first. Nothing is copied, so the triangles and points must outlive the
    // shape.
    btTriangleIndexVertexArray mesh((int)ground.triangles.size(), &ground.triangles[0].m_a, 3 * sizeof(int),
                                    (int)ground.vertices.size(), points.data(), 3 * sizeof(float));
    btBvhTriangleMeshShape* pShape = new btBvhTriangleMeshShape(&mesh, true);
    pShape->setMargin(kRadius * 0.01f);
    // Declared after mesh and points, so it is destroyed before them. It deletes pShape, which
    // still refers to both.
    PlainWorld world;
    world.shapes.push_back(pShape);
    world.AddBody(pShape, 0.0f, btVector3(0.0f, 0.0f, 0.0f));
    int hits = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kRays; ++i)
        {
            // The change to metres is made per ray inside the timed loop, so the peer also pays
            // for unit conversion.
            float     x = ground.rayXZ[2 * i] * 0.01f, z = ground.rayXZ[2 * i + 1] * 0.01f;
            btVector3 from(x, 5.0f, z), to(x, -5.0f, z);
            btCollisionWorld::ClosestRayResultCallback callback(from, to);
            world.world.rayTest(from, to, callback);
            hits += callback.hasHit() ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(state.iterations() * kRays);
}

// Three iterations are fixed because one is long, and this puts "/iterations:3" into the reported
// name. The ray benchmarks let the library choose the count and keep their bare names. Main's
// lookups must match both forms.
BENCHMARK(Physics_Step_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Physics_Step_Bullet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Physics_Rays_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(Physics_Rays_Bullet)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double stepEngine = reporter.MedianRealTime("Physics_Step_Engine/iterations:3");
    double stepBullet = reporter.MedianRealTime("Physics_Step_Bullet/iterations:3");
    // Each pair is printed only if both of its medians are positive, so a run filtered to one pair
    // still gives that pair's ratio.
    if (stepEngine > 0 && stepBullet > 0)
        printf("ratio Physics_Step_Engine / Physics_Step_Bullet = %.3f (time for %d steps of %d boxes; goal <= 1.2)\n",
               stepEngine / stepBullet, kSteps, kBoxes);
    double rayEngine = reporter.MedianRealTime("Physics_Rays_Engine");
    double rayBullet = reporter.MedianRealTime("Physics_Rays_Bullet");
    if (rayEngine > 0 && rayBullet > 0)
        printf("ratio Physics_Rays_Engine / Physics_Rays_Bullet = %.3f (time for %d rays on %d triangles; goal <= 1.1)\n",
               rayEngine / rayBullet, kRays, kGrid * kGrid * 2);
    return 0;
}
