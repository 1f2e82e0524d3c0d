// The projectile manager's frame beside plain Bullet: 200 live projectiles of each flight kind (a
// line, a free body and an arc) moved, ray-tested and stepped once a frame, the same bodies and rays
// in both worlds, over the same ground and wall.
#include "Engine/Core/Thread.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Quillmoth/Level/ProjectileManagerEntity.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{
// Times a 300-frame flight of 600 projectiles twice, once through the engine's projectile manager
// and once through a hand-written Bullet loop, and prints the ratio of the two times. Both sides
// take their start points from ShotStart and build a new world for each iteration with the timer
// stopped, so every flight begins from the same state. Within a frame the projectiles are moved
// first and the world is stepped after. The engine side works in centimetres and the Bullet side
// in metres, hence the factors of 0.01. The results are looked up in main by name, so the
// registrations and those names must agree.
const int   kPerKind = 200;
// At kStep this is 10 seconds of flight, in which a line shot at kSpeed covers 3000 cm.
const int   kFrames = 300;
const float kStep = 1.0f / 30.0f;
const float kRadius = 2.0f;        // centimetres
const float kSpeed = 300.0f;       // centimetres per second
const float kTimeScale = 0.3f;
const float kStartY = 6000.0f;   // the arcs fall 4414 cm in the run: they stay above the ground

RegistryFloat s_ProjectileWorldSize("Game", "PhysicsWorldSize", 100000.0f);

// Where the i-th shot of a kind starts and where it heads: each kind at its own height, each shot in a
// lane of its own along x, so that no shot's ray meets another shot.
void ShotStart(int kind, int i, Vector* pPosition, Vector* pLook)
{
    *pPosition = Vector(-500.0f, kStartY + (float)kind * 500.0f, (float)i * 60.0f + (float)kind * 20.0f - 6000.0f, 1.0f);
    *pLook = Vector(1.0f, 0.0f, 0.0f, 0.0f);
}

// Describes one projectile type with the same size, speed and mass for all three kinds, so that
// only the simulation type tells them apart.
ProjectileTypeDesc BenchType(const char* pName, ProjectileSimulationType kind)
{
    ProjectileTypeDesc type;
    strcpy(type.m_Name, pName);
    // Room for exactly the number of shots fired of this type.
    type.m_NumInstances = kPerKind;
    type.m_SimulationType = kind;
    type.m_CollisionVolume.SetShape(ShapeType_Sphere);
    type.m_CollisionVolume.SetDimensions(Vector(2.0f * kRadius, 2.0f * kRadius, 2.0f * kRadius));
    type.m_HitRadius = 2.0f * kRadius;
    type.m_BaseMuzzleVelocity = kSpeed;
    // This limit and the next lie far beyond the run's 10 seconds and 3000 cm, so that no shot
    // should expire and lighten the later frames.
    type.m_MaxLifetime = 1000.0f;
    type.m_MaxTravelDistance = 1.0e6f;
    type.m_TimeScale = kTimeScale;
    type.m_Mass = 1.0f;
    return type;
}

// Builds the world, the ground and the manager untimed, fires the 600 shots, then times only the
// manager's update and the world's step. An iteration is a whole flight, not a single frame.
void Projectiles_Engine(benchmark::State& state)
{
    // Indexed by kind. The types are added to the descriptor in this same order, and the shots are
    // fired by these names.
    const char* const kNames[] = {"Line", "Body", "Arc"};
    for (auto _ : state)
    {
        state.PauseTiming();
        HavokManager::Instance()->InitWorld();
        hkpWorld* pWorld = HavokManager::Instance()->GetWorld();
        {
            // The block limits the write lock to adding the ground; it is released before the
            // manager is created.
            HavokWorldScopedWriteLock lock;
            // Half extents: 50 cm of half height around a centre at y = -50 puts the top face at y
            // = 0, as in the Bullet world.
            hkpBoxShape*      pGround = new hkpBoxShape(hkVector4(20000.0f, 50.0f, 20000.0f));
            hkpRigidBodyCinfo info;
            info.m_shape = pGround;
            info.m_motionType = hkpMotion::MOTION_FIXED;
            info.m_mass = 0.0f;
            info.m_position.set(0.0f, -50.0f, 0.0f);
            info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_EnvironmentFixed);
            hkpRigidBody* pBody = new hkpRigidBody(info);
            pWorld->addEntity(pBody);
            // The world holds its own reference to the body, and the body one to the shape, so the
            // creator's two references are dropped here and both objects go with the world.
            pBody->removeReference();
            pGround->removeReference();
        }
        ProjectileManagerEntity*    pManager = new ProjectileManagerEntity;
        ProjectileManagerEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_ProjectileTypes.Add(BenchType(kNames[0], ProjectileSimulationType_Linear));
        desc.m_ProjectileTypes.Add(BenchType(kNames[1], ProjectileSimulationType_Simulated));
        desc.m_ProjectileTypes.Add(BenchType(kNames[2], ProjectileSimulationType_Parabolic));
        pManager->Initialize(&desc);
        pManager->PostInitialize(&desc);
        Vector up(0.0f, 1.0f, 0.0f, 0.0f);
        for (int kind = 0; kind < 3; ++kind)
            for (int i = 0; i < kPerKind; ++i)
            {
                Vector position, look;
                ShotStart(kind, i, &position, &look);
                pManager->FireProjectile(kNames[kind], &position, &look, &up);
            }
        state.ResumeTiming();
        for (int frame = 0; frame < kFrames; ++frame)
        {
            // The manager runs before the write lock is taken; the lock covers the step alone and
            // is released at the end of each frame.
            pManager->OnPreTickPhysics(kStep);
            HavokWorldScopedWriteLock lock;
            pWorld->stepDeltaTime(kStep);
        }
        state.PauseTiming();
        // Counted before UnInitialize. A shot that ended early would make the later frames cheaper
        // than the item count claims, so it is reported, though the run goes on.
        int live = pManager->GetNumActive(0) + pManager->GetNumActive(1) + pManager->GetNumActive(2);
        if (live != 3 * kPerKind)
            fprintf(stderr, "ProjectileBench: %d projectiles ended early\n", 3 * kPerKind - live);
        // The manager is taken down while the physics world it was set up in still exists.
        pManager->UnInitialize();
        delete pManager;
        HavokManager::Instance()->UnInitWorld();
        // The timer must be running again when the benchmark loop takes its next turn or ends.
        state.ResumeTiming();
    }
    // One item is one projectile for one frame: 5 iterations of 300 frames and 600 shots make
    // 900,000.
    state.SetItemsProcessed(state.iterations() * kFrames * 3 * kPerKind);
}

// The nearest hit other than the ray's own projectile.
struct SkipSelfCallback : public btCollisionWorld::ClosestRayResultCallback
{
    SkipSelfCallback(const btVector3& from, const btVector3& to, const btCollisionObject* pSelf)
        : ClosestRayResultCallback(from, to), m_pSelf(pSelf)
    {
        // The same ray test as the stand-in's: the exact convex cast.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        // The shot's body already stands at the new position, which lies on its own ray. Returning
        // the unchanged fraction ignores that contact and lets the search go on at its present
        // reach.
        if (result.m_collisionObject == m_pSelf)
            return m_closestHitFraction;
        return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
    }
    // Only compared by address; the callback does not own it.
    const btCollisionObject* m_pSelf;
};

// One shot of the Bullet side. Lines and arcs are placed from start and time by formula, so their
// positions do not build up error from frame to frame.
struct PlainShot
{
    btRigidBody* pBody;
    int          kind;   // 0 line, 1 body, 2 arc
    btVector3    start;  // metres
    // Seconds since firing; it stays 0 for the free bodies, which the world moves.
    float        time;
};

// Does by hand what a projectile manager would: works out the positions of lines and arcs, drives
// their kinematic bodies there and casts a ray along the way, then lets one world step move the
// free bodies.
void Projectiles_Bullet(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        btDefaultCollisionConfiguration     configuration;
        btCollisionDispatcher               dispatcher(&configuration);
        btDbvtBroadphase                    broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld             world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0.0f, -9.8100006f, 0.0f));
        btBoxShape   ground(btVector3(200.0f, 0.5f, 200.0f));
        btRigidBody* pGround = new btRigidBody(0.0f, nullptr, &ground);
        pGround->getWorldTransform().setOrigin(btVector3(0.0f, -0.5f, 0.0f));
        // The kit's material defaults, which the engine's ground takes.
        pGround->setFriction(0.5f);
        pGround->setRestitution(0.4f);
        world.addRigidBody(pGround);
        // One shape is shared by all 600 bodies, so it must outlive them; they are deleted at the
        // end of the iteration, before it goes out of scope.
        btSphereShape          sphere(kRadius * 0.01f);
        std::vector<PlainShot> shots;
        for (int kind = 0; kind < 3; ++kind)
            for (int i = 0; i < kPerKind; ++i)
            {
                Vector position, look;
                ShotStart(kind, i, &position, &look);
                btVector3 inertia(0.0f, 0.0f, 0.0f);
                // Only the free body has mass. Bullet treats zero mass as immovable by forces,
                // which suits the two kinds placed by formula.
                float     mass = kind == 1 ? 1.0f : 0.0f;
                if (mass > 0.0f)
                    sphere.calculateLocalInertia(mass, inertia);
                btRigidBody* pBody = new btRigidBody(mass, nullptr, &sphere, inertia);
                btVector3    start(position.GetX() * 0.01f, position.GetY() * 0.01f, position.GetZ() * 0.01f);
                pBody->getWorldTransform().setOrigin(start);
                // The same material as the projectile type's: the free bodies that reach the ground slide
                // on it in both worlds, and stay awake.
                pBody->setFriction(0.0f);
                pBody->setRestitution(0.0f);
                // The bodies are of the critical quality in both worlds: swept, as the stand-in sweeps them,
                // by half the radius of the shape's bounding sphere.
                btVector3 centre;
                btScalar  bounding;
                sphere.getBoundingSphere(centre, bounding);
                // Bullet sweeps a body only in steps where it moves further than this threshold. A
                // free body covers 10 cm a step at its starting speed, well over its 2 cm radius.
                pBody->setCcdMotionThreshold(bounding * 0.5f);
                pBody->setCcdSweptSphereRadius(bounding * 0.5f);
                if (kind != 1)
                {
                    // Set before addRigidBody, which picks the collision group and mask from these
                    // flags.
                    pBody->setCollisionFlags(pBody->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
                    pBody->setActivationState(DISABLE_DEACTIVATION);
                }
                else
                {
                    pBody->setLinearVelocity(btVector3(kSpeed * 0.01f, 0.0f, 0.0f));
                }
                world.addRigidBody(pBody);
                shots.push_back({pBody, kind, start, 0.0f});
            }
        state.ResumeTiming();
        int hits = 0;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            for (PlainShot& shot : shots)
            {
                if (shot.kind == 1)
                    continue;
                // Advanced first, so time - kStep is the previous frame and time the present one.
                shot.time += kStep;
                btVector3 previous, next;
                float     length;
                if (shot.kind == 0)
                {
                    previous = shot.start + btVector3(kSpeed * (shot.time - kStep) * 0.01f, 0.0f, 0.0f);
                    next = shot.start + btVector3(kSpeed * shot.time * 0.01f, 0.0f, 0.0f);
                    // The ray reaches past the new position: 10 cm of travel plus ten diameters of
                    // 4 cm, 50 cm in all.
                    length = kSpeed * kStep * 0.01f + 10.0f * 2.0f * kRadius * 0.01f;
                }
                else
                {
                    // Arcs run on scaled time, and 490.5 is half of gravity in cm/s². In the first
                    // frame u goes from 0 to 0.01: 3 cm forward and about 0.05 cm down. In the
                    // last it reaches 3: 900 cm forward and 4414.5 cm down.
                    float u0 = kTimeScale * (shot.time - kStep), u = kTimeScale * shot.time;
                    previous = shot.start + btVector3(u0 * kSpeed, -490.5f * u0 * u0, 0.0f) * 0.01f;
                    next = shot.start + btVector3(u * kSpeed, -490.5f * u * u, 0.0f) * 0.01f;
                    length = (next - previous).length();
                }
                btTransform transform = shot.pBody->getWorldTransform();
                // Taken from the old origin, so it has to come before setOrigin. A line shot gets
                // 0.1 m over 1/30 s, which is 3 m/s.
                shot.pBody->setLinearVelocity((next - transform.getOrigin()) / kStep);
                transform.setOrigin(next);
                shot.pBody->setWorldTransform(transform);
                btVector3        direction = (next - previous).normalized();
                SkipSelfCallback callback(previous, previous + direction * length, shot.pBody);
                world.rayTest(previous, previous + direction * length, callback);
                hits += callback.hasHit() ? 1 : 0;
            }
            // With 0 substeps Bullet takes a single step of exactly the time given, without
            // splitting or interpolating, to match the engine's one step per frame.
            world.stepSimulation(kStep, 0, kStep);
        }
        benchmark::DoNotOptimize(hits);
        state.PauseTiming();
        for (PlainShot& shot : shots)
        {
            // The world keeps plain pointers to its bodies, so each is removed before it is
            // deleted.
            world.removeRigidBody(shot.pBody);
            delete shot.pBody;
        }
        world.removeRigidBody(pGround);
        delete pGround;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames * 3 * kPerKind);
}

// The fixed count becomes part of the reported name, as "/iterations:5"; main must be changed
// along with it.
BENCHMARK(Projectiles_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Projectiles_Bullet)->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.MedianRealTime("Projectiles_Engine/iterations:5");
    double bullet = reporter.MedianRealTime("Projectiles_Bullet/iterations:5");
    // Both sides process the same number of items, so the ratio of times is also the ratio per
    // projectile; above 1 the engine is slower. Nothing is printed unless both times are positive.
    if (engine > 0 && bullet > 0)
        printf("ratio Projectiles_Engine / Projectiles_Bullet = %.3f (time per projectile: %d frames of %d live "
               "projectiles, %d of each flight kind, moved, ray-tested and stepped; goal <= 1.3)\n",
               engine / bullet, kFrames, 3 * kPerKind, kPerKind);
    return 0;
}
