// The follow camera's tick (eight candidates, their line-of-sight rays, the near/far phantom and the
// continuous-collision steps) beside a spring-arm camera that sweeps one sphere from the look point
// to the wanted camera place per tick, both following one figure over hilly ground of 1k, 10k and
// 100k triangles in the same world. The spring arm's sweep is the kit stand-in's linear cast, one
// Bullet convexSweepTest per call.
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/FollowCamera3D.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>

#include <vector>

namespace
{
// Each benchmark builds a whole scene of its own for the ground size its argument picks, then
// moves the figure and the camera once per iteration. Walk is a function of the tick number alone,
// so both cameras follow the same path, and its cost is inside the timing on both sides. The world
// is reached through HavokManager, and the code here takes the write lock in short scopes around
// its direct changes and casts. Main pairs the two results by size and prints their ratio.
const float kWidth = 400.0f;   // the ground is 4 m across whatever its triangle count
const float kTick = 1.0f / 30.0f;
const int   kGrids[] = {22, 71, 224};   // 968, 10,082 and 100,352 triangles
// Constructed before main, so the setting exists by the time a scene starts its world.
RegistryFloat s_CameraBenchWorldSize("Game", "PhysicsWorldSize", 100000.0f);

float HillHeight(float x, float z)
{
    // Stays within 18 units of zero. The mesh takes its vertices from this and Walk takes the
    // figure's height, so between vertices the figure follows the smooth surface and not the flat
    // triangle.
    return 12.0f * sinf(x * 0.045f) * cosf(z * 0.037f) + 6.0f * sinf((x + z) * 0.11f);
}

// One world: the ground as an entity's body, the figure walking a circle over it.
struct CameraScene
{
    explicit CameraScene(int grid)
    {
        HavokManager::Instance()->InitWorld();
        MarkerEntity::Register();
        // The ground has to be made first: MakeMarker files the handle under the ground while
        // pGround is null, and under the figure after that.
        pGround = MakeMarker("Ground", Math::IdentityMatrix);
        pFigure = MakeMarker("Figure", Math::IdentityMatrix);
        std::vector<hkVector4>                    vertices;
        std::vector<hkpSimpleMeshShape::Triangle> triangles;
        float                                     cell = kWidth / (float)grid;
        for (int z = 0; z <= grid; ++z)
            for (int x = 0; x <= grid; ++x)
            {
                // The halving is in whole cells, so an odd grid sits half a cell off centre: 71
                // cells run from about -197 to 203. The figure's circle, of radius 120, still lies
                // well inside.
                float px = (x - grid / 2) * cell, pz = (z - grid / 2) * cell;
                vertices.push_back(hkVector4(px, HillHeight(px, pz), pz));
            }
        for (int z = 0; z < grid; ++z)
            for (int x = 0; x < grid; ++x)
            {
                // A row holds grid + 1 vertices. With grid 22, the cell at x = 1, z = 1 has a = 24
                // and gives triangles 24, 47, 25 and 25, 47, 48, both wound to face up.
                int a = z * (grid + 1) + x;
                triangles.push_back({a, a + grid + 1, a + 1});
                triangles.push_back({a + 1, a + grid + 1, a + grid + 2});
            }
        numTriangles = (int)triangles.size();
        // The physics kit's own heap, as a level's collision is: the ground's 100k triangles do not fit in what the
        // engine heap leaves.
        AllocationScope           physicsScope("Havok", "CameraBench");
        HavokWorldScopedWriteLock lock;
        hkpSimpleMeshShape* pMesh =
            new hkpSimpleMeshShape(vertices.data(), (int)vertices.size(), triangles.data(), (int)triangles.size());
        hkpRigidBodyCinfo info;
        info.m_shape = pMesh;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_mass = 0.0f;
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_EnvironmentFixed);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        // Links the body to the ground's entity, so that code which hits the body can find the
        // entity behind it.
        pBody->addProperty(EntityHandleProperty, pGroundHandle);
        lock.GetWorld()->addEntity(pBody);
        // The world now holds the body and the body holds the mesh, so both of the creator's
        // references can go.
        pBody->removeReference();
        pMesh->removeReference();
    }
    ~CameraScene()
    {
        for (MarkerEntity* pMarker : {pGround, pFigure})
        {
            // The marker leaves the scene before it is deleted, because the removal needs the
            // pointer, and both markers go before the world is shut down.
            pMarker->UnInitialize();
            SceneAsset::RemoveEntity(pMarker);
            delete pMarker;
        }
        HavokManager::Instance()->UnInitWorld();
    }
    MarkerEntity* MakeMarker(const char* pName, const Matrix& at)
    {
        MarkerEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_WorldMatrix = at;
        snprintf(desc.m_Name, sizeof(desc.m_Name), "%s", pName);
        MarkerEntity* pMarker = new MarkerEntity;
        pMarker->Initialize(&desc);
        pMarker->Update();
        EntityHandle* pHandle = SceneAsset::AddEntity(pMarker);
        if (pGround == nullptr)
            pGroundHandle = pHandle;
        else
            pFigureHandle = pHandle;
        return pMarker;
    }
    // The figure a step further along its circle, facing the way it walks.
    void Walk(int tick)
    {
        // At 0.8 radians a second on a radius of 120 the figure moves 3.2 units a tick and comes
        // round in about 236 ticks.
        float  a = tick * kTick * 0.8f;
        float  x = 120.0f * cosf(a), z = 120.0f * sinf(a);
        // The unit tangent of the circle, which is the direction of travel.
        Vector look(-sinf(a), 0.0f, cosf(a));
        Matrix m(look, Vector(0.0f, 1.0f, 0.0f));
        m.SetTranslation(Vector(x, HillHeight(x, z), z, 1.0f));
        // The matrix is proposed first and taken up by the Update that follows; the cameras then
        // see the new place in the same tick.
        pFigure->SetProposedWorldMatrix(&m);
        pFigure->Update();
    }

    MarkerEntity* pGround = nullptr;
    MarkerEntity* pFigure = nullptr;
    EntityHandle* pGroundHandle = nullptr;
    EntityHandle* pFigureHandle = nullptr;
    int           numTriangles = 0;
};

void Camera_Follow_Engine(benchmark::State& state)
{
    CameraScene    scene(kGrids[state.range(0)]);
    Camera         camera;
    FollowCamera3D follow;
    follow.Initialize(&camera);
    follow.SetModelEntity(scene.pFigureHandle);
    // Puts the figure on its circle before the camera is switched on, so the camera doesn't begin
    // with a jump from the origin.
    scene.Walk(0);
    follow.SwitchOn(1, BlendType_None, 0.0f);
    int tick = 0;
    for (auto _ : state)
    {
        scene.Walk(++tick);
        follow.Tick(kTick);
    }
    Vector at;
    camera.GetPosition(&at);
    benchmark::DoNotOptimize(at);
    state.counters["triangles"] = scene.numTriangles;
    // Done while the camera and the world still exist; the scene, declared first, is destroyed
    // last.
    follow.UnInitialize();
}

// The spring arm: the camera goes where a sphere swept from the look point toward the wanted place
// stops.
void Camera_SpringArm_Bullet(benchmark::State& state)
{
    CameraScene      scene(kGrids[state.range(0)]);
    hkpSphereShape*  pSphere = new hkpSphereShape(5.0f);
    hkTransform      identity;
    identity.setIdentity();
    hkpSimpleShapePhantom* pArm =
        new hkpSimpleShapePhantom(pSphere, identity, hkpGroupFilter::calcFilterInfo(CollisionLayer_CameraProxy, 0, 0, 0));
    {
        // The lock has its own block so that it is released before the loop takes one per tick.
        HavokWorldScopedWriteLock lock;
        lock.GetWorld()->addPhantom(pArm);
    }
    Camera camera;
    int    tick = 0;
    for (auto _ : state)
    {
        scene.Walk(++tick);
        const Matrix* pWorld = scene.pFigure->GetWorldMatrix();
        Vector        base, look;
        pWorld->GetTranslation(&base);
        pWorld->GetLook(&look);
        // The sweep runs from 5 units above the figure's origin to a point 10 above and 26 behind
        // it.
        Vector from = base + Vector(0.0f, 5.0f, 0.0f), to = base + Vector(0.0f, 10.0f, 0.0f) - look * 26.0f;
        // Stays 1 when nothing is hit, which puts the camera at the wanted place.
        float  fraction = 1.0f;
        {
            HavokWorldScopedWriteLock   lock;
            hkpClosestCdPointCollector  hits;
            hkpLinearCastInput          input;
            // The cast starts from where the phantom stands, so it is moved to the look point
            // first.
            pArm->setPosition(hkVector4(from.GetX(), from.GetY(), from.GetZ()));
            input.m_to.set(to.GetX(), to.GetY(), to.GetZ());
            lock.GetWorld()->linearCast(pArm->getCollidable(), input, hits);
            if (hits.hasHit())
                fraction = hits.getHit().m_contact.getDistance();
        }
        Vector at = from + (to - from) * fraction;
        at.SetW(1.0f);
        camera.SetPosition(at);
        camera.SetOrientation(look, Vector(0.0f, 1.0f, 0.0f));
    }
    Vector at;
    camera.GetPosition(&at);
    benchmark::DoNotOptimize(at);
    state.counters["triangles"] = scene.numTriangles;
    {
        // The phantom has to leave the world while the scene still keeps that world alive; its
        // references are dropped afterwards.
        HavokWorldScopedWriteLock lock;
        lock.GetWorld()->removePhantom(pArm);
    }
    pArm->removeReference();
    pSphere->removeReference();
}

// The arguments are indices into kGrids, not sizes, and they end the benchmark's name, as in
// Camera_Follow_Engine/2. Main rebuilds these names to find the results.
BENCHMARK(Camera_Follow_Engine)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(Camera_SpringArm_Bullet)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* const kSizes[] = {"1k", "10k", "100k"};
    for (int i = 0; i < 3; ++i)
    {
        char engine[64], peer[64];
        snprintf(engine, sizeof(engine), "Camera_Follow_Engine/%d", i);
        snprintf(peer, sizeof(peer), "Camera_SpringArm_Bullet/%d", i);
        double e = reporter.MedianRealTime(engine), p = reporter.MedianRealTime(peer);
        // Both sides must have run: a filter may leave one out, and the peer's time is the
        // divisor.
        if (e > 0 && p > 0)
            printf("ratio %s / %s = %.3f (one tick over %s triangles; goal <= 3)\n", engine, peer, e / p, kSizes[i]);
    }
    return 0;
}
