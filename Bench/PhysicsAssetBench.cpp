// Loading a physics packfile of about 2 MB (a ground of 49,928 triangles and 200 bodies) through
// the physics asset (stream, chunk reader and checks, kit objects over Bullet), beside building the
// same Bullet objects directly from arrays already in memory.
#include "Engine/Core/Thread.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Serialize/hkPackfile.h"
#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{
// The corners are not shared between cells, so the ground has 158 × 158 × 4 = 99,856 vertices for
// its 49,928 triangles.
const int   kGrid = 158;    // 158 × 158 cells of four corners and two triangles
const float kCell = 20.0f;  // centimetres
const int   kBodies = 200;

// Builds the scene in memory. The order is relied on elsewhere: shapes 0, 1 and 2 are ground, box
// and ball, and body 0 is the ground, which is how PhysicsAsset_Load_Bullet reads them back.
hkPackfile::Description Level()
{
    hkPackfile::Description d;
    hkPackfile::Shape       ground;
    ground.kind = 8;
    ground.convexRadius = 0.0f;
    for (int z = 0; z < kGrid; ++z)
        for (int x = 0; x < kGrid; ++x)
        {
            unsigned int base = (unsigned int)ground.vertices.size();
            for (int corner = 0; corner < 4; ++corner)
            {
                // Bit 0 of the corner steps along x and bit 1 along z, so corner 3 of cell (4, 7)
                // is grid point (5, 8).
                int cx = x + (corner & 1), cz = z + (corner >> 1);
                // The height depends only on the grid point, so neighbouring cells compute the
                // same position for a corner they both store and the surface has no gaps.
                ground.vertices.push_back(hkVector4(cx * kCell, 30.0f * sinf(cx * 0.21f) * cosf(cz * 0.17f), cz * kCell));
            }
            // The first cell gives (0, 2, 1) and (1, 2, 3). Both triangles wind the same way, with
            // their normals pointing up.
            unsigned int quad[6] = {base, base + 2, base + 1, base + 1, base + 2, base + 3};
            ground.indices.insert(ground.indices.end(), quad, quad + 6);
        }
    d.shapes.push_back(ground);
    hkPackfile::Shape box;
    box.kind = 4;
    box.halfExtents.set(10.0f, 10.0f, 10.0f);
    d.shapes.push_back(box);
    hkPackfile::Shape ball;
    ball.kind = 1;
    ball.radius = 8.0f;
    d.shapes.push_back(ball);
    hkPackfile::System system;
    system.name = "Level";
    hkPackfile::Body groundBody;
    groundBody.name = "Ground";
    groundBody.motion = 7;
    groundBody.mass = 0.0f;
    d.bodies.push_back(groundBody);
    // A system lists its bodies by their index in d.bodies, and the ground was pushed first.
    system.bodies.push_back(0);
    for (int i = 0; i < kBodies; ++i)
    {
        hkPackfile::Body b;
        b.name = "Prop" + std::to_string(i);
        // Even props take shape 1, the box, and odd ones shape 2, the ball: prop 6 is a box and
        // prop 7 a ball.
        b.shape = 1 + (unsigned)(i & 1);
        b.mass = 2.0f;
        // Rows of 20, spaced 40 cm: prop 45 stands at x = 100 + 40 × 5 = 300 and z = 100 + 40 × 2
        // = 180. The widest prop is 20 cm across, so none overlap.
        b.position.set(100.0f + 40.0f * (i % 20), 100.0f, 100.0f + 40.0f * (i / 20));
        // The size before the push is the index the body is about to get, so this line has to stay
        // ahead of the next one.
        system.bodies.push_back((unsigned)d.bodies.size());
        d.bodies.push_back(b);
    }
    d.systems.push_back(system);
    d.hasPhysicsData = 1;
    d.physicsData = {0};
    return d;
}

// Built once, on the first call, and shared by the file writer and the Bullet benchmark, so both
// sides load the same scene.
const hkPackfile::Description& TheLevel()
{
    static const hkPackfile::Description s_Level = Level();
    return s_Level;
}

// Written on first use and kept for later calls. A failed write is reported on stderr; if it
// leaves the vector empty, the next call tries again.
const std::vector<unsigned char>& TheFile()
{
    static std::vector<unsigned char> s_File;
    if (s_File.empty())
    {
        std::string error;
        if (!hkPackfile::Write(TheLevel(), &s_File, &error))
            fprintf(stderr, "PhysicsAssetBench: %s\n", error.c_str());
    }
    return s_File;
}

void PhysicsAsset_Load_Engine(benchmark::State& state)
{
    const std::vector<unsigned char>& file = TheFile();
    MemoryInputStream                 stream;
    // The stream is sized and filled once, outside the timed loop, so neither writing the packfile
    // nor copying it into the stream counts as loading.
    stream.Initialize((int)file.size());
    void* p = nullptr;
    int   n = 0;
    stream.Lock(&p, &n);
    memcpy(p, file.data(), file.size());
    stream.Unlock();
    int loaded = 0;
    for (auto _ : state)
    {
        // The previous load moved the read position, so without this rewind the second pass would
        // start where the first one stopped.
        stream.Seek(ISeekableInputStream::SeekOrigin_Start, 0);
        // A new asset for each pass. Its construction, unloading and destruction are timed, as the
        // Bullet side times its deletes.
        PhysicsAsset asset;
        asset.SetName("BenchLevel");
        // Load's result is summed as a count, 1 for each success. After the loop the sum must
        // equal the iterations, so a single failed load marks the whole run as an error.
        loaded += asset.Load(&stream);
        benchmark::DoNotOptimize(asset.GetRootContainer());
        asset.Unload();
    }
    if (loaded != (int)state.iterations())
        state.SkipWithError("the packfile did not load");
    state.SetBytesProcessed(state.iterations() * (int64_t)file.size());
    state.counters["file_bytes"] = (double)file.size();
}

// The same objects built straight from the arrays: the ground's vertices scaled to Bullet's metres,
// its index array and tree, a shape per prop kind and a body per prop.
void PhysicsAsset_Load_Bullet(benchmark::State& state)
{
    const hkPackfile::Description& level = TheLevel();
    const hkPackfile::Shape&       ground = level.shapes[0];
    for (auto _ : state)
    {
        // Bullet's index array keeps pointers into this vector and into indices, not copies. Both
        // must outlive pArray and pGround, which are deleted at the end of the same pass.
        std::vector<float> vertices(ground.vertices.size() * 3);
        for (size_t i = 0; i < ground.vertices.size(); ++i)
            for (int k = 0; k < 3; ++k)
                vertices[3 * i + k] = ground.vertices[i](k) * 0.01f;
        std::vector<int> indices(ground.indices.begin(), ground.indices.end());
        // Three indices make a triangle: 149,784 / 3 = 49,928. The strides are 12 bytes each, for
        // three ints and three floats.
        btTriangleIndexVertexArray* pArray =
            new btTriangleIndexVertexArray((int)indices.size() / 3, indices.data(), 3 * (int)sizeof(int),
                                           (int)ground.vertices.size(), vertices.data(), 3 * (int)sizeof(float));
        // The constructor builds the bounding volume tree at once, so its cost falls inside the
        // timed pass; true asks for compressed bounds.
        btBvhTriangleMeshShape* pGround = new btBvhTriangleMeshShape(pArray, true);
        // The level's half extents of 10 cm and radius of 8 cm, in metres. One box and one ball
        // serve all the props.
        btCollisionShape*       pBox = new btBoxShape(btVector3(0.1f, 0.1f, 0.1f));
        btCollisionShape*       pBall = new btSphereShape(0.08f);
        std::vector<btRigidBody*> bodies;
        // A mass of zero makes the body static in Bullet, so it needs no inertia.
        bodies.push_back(new btRigidBody(btRigidBody::btRigidBodyConstructionInfo(0.0f, nullptr, pGround)));
        // Starts at 1 because body 0 is the ground, already made above.
        for (size_t i = 1; i < level.bodies.size(); ++i)
        {
            const hkPackfile::Body& b = level.bodies[i];
            btCollisionShape*       pShape = b.shape == 1 ? pBox : pBall;
            btVector3               inertia;
            pShape->calculateLocalInertia(b.mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(b.mass, nullptr, pShape, inertia);
            info.m_startWorldTransform.setOrigin(btVector3(b.position(0), b.position(1), b.position(2)) * 0.01f);
            bodies.push_back(new btRigidBody(info));
        }
        benchmark::DoNotOptimize(bodies.data());
        // Users go before what they use: bodies before their shapes, and the mesh shape before the
        // array it reads. The bodies were not added to a world, so none has to be removed from
        // one.
        for (btRigidBody* pBody : bodies)
            delete pBody;
        delete pBall;
        delete pBox;
        delete pGround;
        delete pArray;
    }
    // The peer reads no file. It reports the packfile's size so that its bytes per second compare
    // directly with the engine's.
    state.SetBytesProcessed(state.iterations() * (int64_t)TheFile().size());
}

// UseRealTime is not set, so the reported names end in "/repeats:5" alone, the form main looks up.
BENCHMARK(PhysicsAsset_Load_Engine)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(PhysicsAsset_Load_Bullet)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

int main(int argc, char** argv)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double engine = reporter.MedianRealTime("PhysicsAsset_Load_Engine/repeats:5");
    double bullet = reporter.MedianRealTime("PhysicsAsset_Load_Bullet/repeats:5");
    // The count printed is kBodies + 1 = 201, because the ground is a body too.
    if (engine > 0 && bullet > 0)
        printf("ratio PhysicsAsset_Load_Engine / PhysicsAsset_Load_Bullet = %.3f (a %.2f MB packfile of %d triangles "
               "and %d bodies; goal <= 1.5)\n",
               engine / bullet, TheFile().size() / 1048576.0, kGrid * kGrid * 2, kBodies + 1);
    return 0;
}
