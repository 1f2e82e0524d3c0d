/*
 * Checks a binary container of physics objects from both ends: a description written and read back
 * must come out the same and load into live objects, and broken descriptions or damaged bytes must
 * be refused with a message. The descriptions come from Everything and Ragdoll; the damaged files
 * are put together byte by byte with RawFile, Payload and the small chunk builders. Files are
 * big-endian: a header of magic, version and chunk count, then tagged and sized chunks. A body or
 * a list may name only shapes that came before it.
 */
#include "Host/Havok/Animation/hkaRagdollInstance.h"
#include "Host/Havok/Animation/hkaSkeletonMapper.h"
#include "Host/Havok/Base/StreamReader.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsData.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Serialize/hkLoader.h"
#include "Host/Havok/Serialize/hkPackfile.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

using namespace physicstest;

namespace
{
// A reader over bytes that hands them out a few at a time, as a disc stream may.
class TrickleReader : public hkStreamReader
{
public:
    // Holds a reference to the bytes, not a copy, so they must outlive the reader. A piece of 3 or
    // 7 makes four-byte fields straddle reads.
    TrickleReader(const Bytes& bytes, int piece) : m_Bytes(bytes), m_Pos(0), m_Piece(piece) {}
    hkBool isOk() const override { return m_Pos < m_Bytes.size(); }
    int    read(void* buf, int nbytes) override
    {
        // The smallest of the request, the piece and what is left. With a piece of 3, a read of 4
        // returns 3 and the caller has to ask again; at the end it returns 0.
        size_t n = std::min({(size_t)nbytes, (size_t)m_Piece, m_Bytes.size() - m_Pos});
        if (n > 0)
            memcpy(buf, m_Bytes.data() + m_Pos, n);
        m_Pos += n;
        return (int)n;
    }

private:
    const Bytes& m_Bytes;
    size_t       m_Pos;
    int          m_Piece;
};

// Every kind of object the format holds.
hkPackfile::Description Everything()
{
    // Ragdoll(3) already brings shape 0, so the shapes pushed below take indices 1 to 7. Later
    // entries and the round-trip test refer to them by those numbers, so a new shape belongs at
    // the end.
    hkPackfile::Description d = Ragdoll(3);
    hkPackfile::Shape       s;
    s.kind = 1, s.radius = 4.0f;
    d.shapes.push_back(s);
    s = hkPackfile::Shape();
    s.kind = 5, s.vertexA.set(0, 10, 0), s.vertexB.set(0, -10, 0), s.radius = 3.0f;
    d.shapes.push_back(s);
    // Not reset first, so this entry keeps both vertices and the radius of 3 from the one before.
    s.kind = 2, s.convexRadius = 0.5f;
    d.shapes.push_back(s);
    s = hkPackfile::Shape();
    s.kind = 6, s.vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    d.shapes.push_back(s);
    s = hkPackfile::Shape();
    s.kind = 8, s.vertices = {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {100, 0, 100}}, s.indices = {0, 1, 2, 1, 3, 2};
    d.shapes.push_back(s);
    s = hkPackfile::Shape();
    s.kind = 7, s.children = {1, 2};
    d.shapes.push_back(s);
    s = hkPackfile::Shape();
    s.kind = 13, s.children = {0}, s.translation.set(0, 5, 0);
    d.shapes.push_back(s);
    hkPackfile::Phantom p;
    p.name = "Sensor", p.kind = 0, p.shape = 7, p.filterInfo = 4;
    d.phantoms.push_back(p);
    d.systems[0].phantoms = {0};
    unsigned int floor = AddBody(d, "Floor", 5, 0.0f, hkVector4(0, 0, 0), hkpMotion::MOTION_FIXED);
    // Each type is used by two constraints: body 0 to the floor, and body 1 with -1, which stands
    // for no second body. The last one pushed is what the round-trip test reads through back().
    for (unsigned int type : {1u, 2u, 6u, 7u})
    {
        hkPackfile::ConstraintData c;
        c.type = type, c.min = -0.5f, c.max = 0.5f, c.cone = 0.3f;
        d.constraintDatas.push_back(c);
        d.constraints.push_back({(unsigned int)d.constraintDatas.size() - 1, 0, (int)floor, 1});
        d.constraints.push_back({(unsigned int)d.constraintDatas.size() - 1, 1, -1, 3});
    }
    return d;
}

// Raw files for the hostile cases: a header and chunks with any payload.
struct RawFile
{
    Bytes bytes;
    int   chunks = 0;
    explicit RawFile(unsigned int magic = hkPackfile::MAGIC, unsigned int version = hkPackfile::VERSION)
    {
        // The count starts at zero and sits in bytes 8 to 11, where Chunk rewrites it.
        U32(magic), U32(version), U32(0);
    }
    // High byte first: 0x01020304 is stored as 01 02 03 04.
    void U32(unsigned int v)
    {
        for (int i = 3; i >= 0; --i)
            bytes.push_back((unsigned char)(v >> (8 * i)));
    }
    void F32(float f)
    {
        unsigned int u;
        memcpy(&u, &f, 4);
        U32(u);
    }
    // Appends tag, size and payload, then brings the header's count up to date. sizeDelta makes
    // the stored size lie without touching the payload: a sphere of 8 bytes with -12 stores
    // 0xFFFFFFFC.
    RawFile& Chunk(const char* pTag, const Bytes& payload, int sizeDelta = 0)
    {
        bytes.insert(bytes.end(), pTag, pTag + 4);
        U32((unsigned int)((int)payload.size() + sizeDelta));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        ++chunks;
        for (int i = 0; i < 4; ++i)
            bytes[8 + i] = (unsigned char)(chunks >> (24 - 8 * i));
        return *this;
    }
};

Bytes Payload(std::initializer_list<unsigned int> words)
{
    RawFile f;
    f.bytes.clear();
    for (unsigned int w : words)
        f.U32(w);
    return f.bytes;
}

// Copies the bits unconverted, so a float can stand in a list of words: 2.0f becomes 0x40000000.
unsigned int FloatBits(float f)
{
    unsigned int u;
    memcpy(&u, &f, 4);
    return u;
}

// A sphere, as a valid first chunk.
Bytes Sphere()
{
    return Payload({1, FloatBits(2.0f)});
}

// A body of the shape index, named "B".
Bytes BodyOf(unsigned int shape, unsigned int motion = 2, float mass = 1.0f)
{
    // A name is a two-byte length and its letters, so the words after it no longer start on a
    // multiple of four.
    Bytes b = {0, 1, 'B'};
    Bytes rest = Payload({shape, motion, FloatBits(mass), 0, 0, 0, 0, 0, 0, FloatBits(1.0f), 0, 0, 0, 0,
                          0xFFFFFFFFu, 0});
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}
} // namespace

TEST(hkPackfileTest, EveryObjectSurvivesTheRoundTrip)
{
    hkPackfile::Description d = Everything();
    Bytes                   bytes = Write(d);
    ASSERT_FALSE(bytes.empty());

    hkPackfile::Description back;
    std::string             error;
    TrickleReader           reader(bytes, 7);
    ASSERT_TRUE(hkPackfile::Read(&reader, &back, &error)) << error;
    ASSERT_EQ(d.shapes.size(), back.shapes.size());
    EXPECT_EQ(6u, back.shapes[5].indices.size());
    EXPECT_EQ(100.0f, back.shapes[5].vertices[3](2));
    EXPECT_EQ(5.0f, back.shapes[7].translation(1));
    EXPECT_EQ(d.bodies.size(), back.bodies.size());
    EXPECT_EQ("HB_Bone0" == back.bodies[0].name || "Bone0" == back.bodies[0].name, true);
    // The mark for no second body must come back as -1, not as a large index.
    EXPECT_EQ(-1, back.constraints.back().bodyB);
    // An exact match is right here because the float's bits are stored as they are.
    EXPECT_EQ(0.3f, back.constraintDatas.back().cone);
    EXPECT_EQ(1, back.skeletons[0].bones[2].parent);
    EXPECT_EQ(3u, back.mappers[1].mappings.size());
    EXPECT_EQ("Sensor", back.phantoms[0].name);

    hkLoader              loader;
    hkRootLevelContainer* pRoot = loader.load(back);
    ASSERT_NE(nullptr, pRoot);
    hkpPhysicsData* pData = static_cast<hkpPhysicsData*>(pRoot->findObjectByType("hkpPhysicsData"));
    ASSERT_NE(nullptr, pData);
    hkpPhysicsSystem* pSystem = pData->getPhysicsSystems()[0];
    EXPECT_STREQ("Bone1", pSystem->getRigidBodies()[1]->getName());
    EXPECT_NEAR(20.0f, pSystem->getRigidBodies()[1]->getPosition()(0), 1e-4f);
    EXPECT_STREQ("Sensor", pSystem->getPhantoms()[0]->getName());
    EXPECT_EQ(HK_SHAPE_TRANSFORM, pSystem->getPhantoms()[0]->getShape()->getType());

    hkaRagdollInstance* pRagdoll = static_cast<hkaRagdollInstance*>(pRoot->findObjectByType("hkaRagdollInstance"));
    ASSERT_NE(nullptr, pRagdoll);
    EXPECT_EQ(3, pRagdoll->getNumBones());
    EXPECT_EQ(1, pRagdoll->getParentOfBone(2));
    EXPECT_EQ(pSystem->getRigidBodies()[2], pRagdoll->getRigidBodyOfBone(2));
    void* pFirst = pRoot->findObjectByType("hkaSkeletonMapper");
    // Passing the previous find continues the search after it, so a null third result shows there
    // are exactly two mappers.
    void* pSecond = pRoot->findObjectByType("hkaSkeletonMapper", pFirst);
    ASSERT_NE(nullptr, pSecond);
    EXPECT_EQ(nullptr, pRoot->findObjectByType("hkaSkeletonMapper", pSecond));
    // The two mappers run opposite ways: one starts from the ragdoll's skeleton, the other ends on
    // it.
    EXPECT_EQ(pRagdoll->getSkeleton(), static_cast<hkaSkeletonMapper*>(pFirst)->m_mapping.m_skeletonA);
    EXPECT_EQ(pRagdoll->getSkeleton(), static_cast<hkaSkeletonMapper*>(pSecond)->m_mapping.m_skeletonB);

    // A clone has bodies of its own, joined by constraints of its own over the same joints.
    hkaRagdollInstance* pClone = pRagdoll->clone();
    EXPECT_NE(pRagdoll->getRigidBodyOfBone(1), pClone->getRigidBodyOfBone(1));
    // Joint 0 links bone 1 to its parent, bone 0; the child is entity A.
    EXPECT_EQ(pClone->getRigidBodyOfBone(1), pClone->getConstraintArray()[0]->getEntityA());
    EXPECT_EQ(pClone->getRigidBodyOfBone(0), pClone->getConstraintArray()[0]->getEntityB());
    EXPECT_EQ(pRagdoll->getConstraintArray()[0]->getData(), pClone->getConstraintArray()[0]->getData());
    EXPECT_EQ(pRagdoll->getSkeleton(), pClone->getSkeleton());
    pClone->removeReference();
}

// Each case makes one change to a fresh Ragdoll(3), so a refusal points at that change. A failed
// Write must leave no bytes and give a reason.
TEST(hkPackfileTest, TheWriterRefusesWhatTheReaderWould)
{
    struct Case
    {
        const char* what;
        void (*breakIt)(hkPackfile::Description&);
    };
    const Case cases[] = {
        {"a body of a shape that is not there", [](hkPackfile::Description& d) { d.bodies[0].shape = 99; }},
        {"a constraint of a body to itself", [](hkPackfile::Description& d) { d.constraints[0].bodyB = (int)d.constraints[0].bodyA; }},
        {"a system listing a body twice", [](hkPackfile::Description& d) { d.systems[0].bodies.push_back(0); }},
        {"a system without a constraint's body", [](hkPackfile::Description& d) { d.systems[0].bodies.pop_back(); }},
        {"a ragdoll joint on the wrong bodies", [](hkPackfile::Description& d) { std::swap(d.ragdolls[0].constraints[0], d.ragdolls[0].constraints[1]); }},
        {"a bone whose parent comes after it", [](hkPackfile::Description& d) { d.skeletons[0].bones[1].parent = 2; }},
        {"a second root bone", [](hkPackfile::Description& d) { d.skeletons[1].bones[2].parent = -1; }},
        {"a bone name of 32 letters", [](hkPackfile::Description& d) { d.skeletons[0].bones[0].name.assign(32, 'x'); }},
        {"a mapping past the skeleton", [](hkPackfile::Description& d) { d.mappers[0].mappings[0].boneB = 3; }},
        {"a rotation of zero", [](hkPackfile::Description& d) { d.bodies[0].rotation = hkQuaternion(0, 0, 0, 0); }},
        {"a position that is not finite", [](hkPackfile::Description& d) { d.bodies[1].position(1) = NAN; }},
        {"a box of a kilometre to the tenth", [](hkPackfile::Description& d) { d.shapes[0].halfExtents(0) = 1e13f; }},
        {"a negative mass", [](hkPackfile::Description& d) { d.bodies[0].mass = -1.0f; }},
        {"an unknown motion", [](hkPackfile::Description& d) { d.bodies[0].motion = 8; }},
        {"a name with a zero byte", [](hkPackfile::Description& d) { d.bodies[0].name = std::string("a\0b", 3); }},
    };
    for (const Case& c : cases)
    {
        hkPackfile::Description d = Ragdoll(3);
        c.breakIt(d);
        Bytes       bytes;
        std::string error;
        EXPECT_FALSE(hkPackfile::Write(d, &bytes, &error)) << c.what;
        EXPECT_TRUE(bytes.empty()) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

// Every case goes through Read in one block and through the loader three bytes at a time, and both
// must give the same exact message. Changing an error text in the reader means changing it here.
TEST(hkPackfileTest, HostileFilesAreRefusedWithAReason)
{
    struct Case
    {
        const char* what;
        Bytes       bytes;
        const char* error;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing", {}, "the header is cut short"});
    cases.push_back({"another file", RawFile(0x514D4150u).bytes, "not a physics packfile"});
    cases.push_back({"a later version", RawFile(hkPackfile::MAGIC, 2).bytes, "version 2 is not 1"});
    {
        RawFile f;
        f.Chunk("SHAP", Sphere());
        f.bytes[11] = 2;   // counts a chunk that is not there
        // Chunks are numbered from 0, so with a count of 2 the absent one is chunk 1.
        cases.push_back({"a missing chunk", f.bytes, "chunk 1 is cut short"});
    }
    cases.push_back({"an unknown tag", RawFile().Chunk("JUNK", Sphere()).bytes, "chunk 0 has an unknown tag"});
    cases.push_back({"a size past the end", RawFile().Chunk("SHAP", Sphere(), 1).bytes, "chunk 0 (shape) is cut short"});
    // Declaring 4 of the 8 bytes leaves the kind without its radius; the chunk is whole as far as
    // its size goes, so it is invalid rather than cut short.
    cases.push_back({"a size short of the contents", RawFile().Chunk("SHAP", Sphere(), -4).bytes, "chunk 0 (shape) is not valid"});
    cases.push_back({"a size that wraps below zero", RawFile().Chunk("SHAP", Sphere(), -12).bytes,
                     "the file is larger than any packfile may be"});
    {
        RawFile f;
        f.Chunk("SHAP", Sphere());
        f.bytes[16] = f.bytes[17] = f.bytes[18] = f.bytes[19] = 0xFF;
        cases.push_back({"a chunk larger than any file", f.bytes, "the file is larger than any packfile may be"});
    }
    cases.push_back({"trailing bytes in a chunk", RawFile().Chunk("SHAP", Payload({1, FloatBits(2.0f), 0})).bytes, "chunk 0 (shape) is not valid"});
    cases.push_back({"an unknown shape", RawFile().Chunk("SHAP", Payload({3, FloatBits(2.0f)})).bytes, "chunk 0 (shape) is not valid"});
    cases.push_back({"a sphere of no size", RawFile().Chunk("SHAP", Payload({1, 0})).bytes, "chunk 0 (shape) is not valid"});
    // A quiet NaN. Comparisons with it are false, so a test for radius <= 0 alone would let it
    // through.
    cases.push_back({"a NaN radius", RawFile().Chunk("SHAP", Payload({1, 0x7FC00000u})).bytes, "chunk 0 (shape) is not valid"});
    cases.push_back({"a body before its shape", RawFile().Chunk("BODY", BodyOf(0)).bytes, "chunk 0 (body) is not valid"});
    // One child, index 0, which is the index this shape itself would get.
    cases.push_back({"a list naming itself", RawFile().Chunk("SHAP", Payload({7, 1, 0})).bytes, "chunk 0 (shape) is not valid"});
    // The count claims 4194304 vertices while the payload holds only the twelve bytes of one, so
    // the count must be held against the bytes that remain.
    cases.push_back({"a mesh vertex count past the chunk",
                     RawFile().Chunk("SHAP", Payload({8, 0x00400000u, 0, 0, 0})).bytes, "chunk 0 (shape) is not valid"});
    // Three vertices and one triangle 0, 1, 3, where the highest valid index is 2.
    cases.push_back({"a mesh index past its vertices",
                     RawFile().Chunk("SHAP", Payload({8, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 3, 0})).bytes,
                     "chunk 0 (shape) is not valid"});
    cases.push_back({"a constraint on one body twice",
                     RawFile().Chunk("SHAP", Sphere()).Chunk("BODY", BodyOf(0)).Chunk("CDAT", Payload({0, 0, 0, 0, 0, 0, 0}))
                         .Chunk("CONS", Payload({0, 0, 0, 1})).bytes,
                     "chunk 3 (constraint) is not valid"});
    // The second body is -1, which is allowed, so only the priority of 2 can cause the refusal.
    cases.push_back({"a constraint of unknown priority",
                     RawFile().Chunk("SHAP", Sphere()).Chunk("BODY", BodyOf(0)).Chunk("CDAT", Payload({0, 0, 0, 0, 0, 0, 0}))
                         .Chunk("CONS", Payload({0, 0, 0xFFFFFFFFu, 2})).bytes,
                     "chunk 3 (constraint) is not valid"});
    cases.push_back({"two physics datas", RawFile().Chunk("PDAT", Payload({0})).Chunk("PDAT", Payload({0})).bytes,
                     "chunk 1 (physics data) is not valid"});
    // An empty name takes two bytes, then four for a bone count of zero.
    cases.push_back({"a skeleton of no bones", RawFile().Chunk("SKEL", {0, 0, 0, 0, 0, 0}).bytes, "chunk 0 (skeleton) is not valid"});
    cases.push_back({"a ragdoll without a skeleton", RawFile().Chunk("RAGD", Payload({0, 0, 0})).bytes, "chunk 0 (ragdoll) is not valid"});
    for (const Case& c : cases)
    {
        hkPackfile::Description d;
        std::string             error;
        EXPECT_FALSE(hkPackfile::Read(c.bytes.data(), c.bytes.size(), &d, &error)) << c.what;
        EXPECT_EQ(c.error, error) << c.what;
        TrickleReader reader(c.bytes, 3);
        hkLoader      loader;
        EXPECT_EQ(nullptr, loader.load(&reader)) << c.what;
        EXPECT_EQ(c.error, std::string(loader.getLastError())) << c.what;
    }
}

// Tries each shorter length, the empty file included, but not the whole. It relies on the reader
// finding no valid end before the last byte.
TEST(hkPackfileTest, EveryCutOfAFileIsRefused)
{
    Bytes bytes = Write(Everything());
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        hkPackfile::Description d;
        std::string             error;
        ASSERT_FALSE(hkPackfile::Read(bytes.data(), n, &d, &error)) << n;
    }
    // A flipped byte anywhere either still reads or is refused; it never reads past the data.
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        Bytes copy = bytes;
        // XOR with a nonzero value always changes the byte. Steps of 3 reach each of the four byte
        // positions in a word in turn.
        copy[i] ^= 0xA5;
        hkPackfile::Description d;
        std::string             error;
        if (hkPackfile::Read(copy.data(), copy.size(), &d, &error))
        {
            // What Read accepts, the loader must be able to build, so Read's checks have to cover
            // all the loader depends on.
            hkLoader loader;
            EXPECT_NE(nullptr, loader.load(d)) << i;
        }
    }
}
