// The physics packfile: a chunked binary file of our own that holds shapes, rigid bodies, phantoms,
// constraints, physics systems, skeletons, ragdolls and skeleton mappers. `Description` is its
// content as plain values; the content tool fills one and writes it, the loader reads one back,
// checks every count, index and name and only then makes kit objects of it (hkLoader.h).
//
// Layout, every number big-endian, floats IEEE single precision and finite:
//   u32 magic 0x514D5048 ("QMPH"), u32 version 1, u32 numChunks (at most MAX_CHUNKS)
//   numChunks chunks, each: u32 tag, u32 size, then exactly size bytes of payload.
// An object refers to objects of earlier chunks only, by its index among the chunks of that tag
// (counting from 0), so no file can make a cycle. Strings are u16 length (at most MAX_NAME) and
// that many bytes, none of them zero. Vectors are 3 floats, quaternions 4 (x, y, z, w; not zero),
// transforms a translation and a quaternion, bone transforms translation, rotation, scale.
//   "SHAP" u32 kind, then by kind (sizes in game units):
//     1 sphere: radius > 0
//     4 box: half extents (each >= 0), convex radius >= 0
//     5 capsule: vertex A, vertex B, radius > 0
//     2 cylinder: vertex A, vertex B, cylinder radius > 0, convex radius >= 0
//     6 convex vertices: u32 n (1 to MAX_VERTICES), n vectors, convex radius >= 0
//     8 triangle mesh: u32 nv (3 to MAX_VERTICES), nv vectors, u32 nt (1 to MAX_TRIANGLES),
//       nt × 3 u32 vertex indices (each below nv), radius >= 0
//     7 list: u32 n (1 to MAX_CHILDREN), n u32 shape indices
//     13 transform: u32 shape index, transform
//   "BODY" name, u32 shape, u32 motion (1 to 7: dynamic kinds 1-5, keyframed 6, fixed 7), mass >= 0,
//     position, rotation, linear damping, angular damping, friction, restitution (each >= 0),
//     s32 collidable quality (-1 to 9), u32 collision filter info
//   "PHAN" name, u32 kind (0 simple, 1 caching), u32 shape, transform, u32 collision filter info
//   "CDAT" u32 constraint type, then by type:
//     0 ball and socket: pivot A, pivot B
//     1 hinge: pivot A, pivot B, axis A, axis B
//     2 limited hinge: as the hinge, then min angle <= max angle (radians)
//     6 prismatic: pivot A, pivot B, axis A, axis B, min limit <= max limit
//     7 ragdoll: pivot A, pivot B, plane axis A, plane axis B, twist axis A, twist axis B, cone
//       angle >= 0, twist min <= twist max
//   "CONS" u32 data, u32 body A, s32 body B (-1: the world; otherwise not body A), u32 priority
//     (1 PSI or 3 TOI)
//   "SYST" name, u32 nb + nb body indices, u32 np + np phantom indices, u32 nc + nc constraint
//     indices; each listed at most once, and every constraint's bodies are bodies of the system
//   "PDAT" (at most one) u32 n + n system indices
//   "SKEL" name, u32 numBones (1 to MAX_BONES); per bone: name (under 32 bytes), s16 parent (-1 for
//     bone 0 only, otherwise below the bone), u8 lock translation (0 or 1), u8 0, bone transform
//   "RAGD" u32 skeleton, u32 n bodies (the skeleton's bone count, each a distinct body), u32 n - 1
//     constraints: entry i joins the body of bone i + 1 (A) to the body of its parent (B)
//   "MAPR" u32 skeleton A, u32 skeleton B, u32 n (at most MAX_MAPPINGS); per mapping: s16 bone A,
//     s16 bone B (each a bone of its skeleton), bone transform (B's bone in A's bone's frame)
// No float is larger than MAX_MAGNITUDE either way. Unknown tags, a payload longer or shorter than its contents and anything else out of these
// bounds refuse the whole file.
#pragma once

#include "Host/Havok/Math.h"

#include <string>
#include <vector>

class hkStreamReader;

namespace hkPackfile
{
enum : unsigned int
{
    MAGIC = 0x514D5048u,
    VERSION = 1,
    MAX_CHUNKS = 1u << 20,
    MAX_NAME = 255,
    MAX_VERTICES = 1u << 22,
    MAX_TRIANGLES = 1u << 22,
    MAX_CHILDREN = 4096,
    MAX_BONES = 1024,
    MAX_MAPPINGS = 4096,
    MAX_FILE_SIZE = 256u << 20
};
const float MAX_MAGNITUDE = 1.0e7f;

struct Shape
{
    unsigned int               kind = 1;
    float                      radius = 0.0f;          // sphere, capsule, cylinder (cylinder radius)
    float                      convexRadius = 0.05f;   // box, cylinder, convex vertices, mesh
    hkVector4                  halfExtents{0, 0, 0};   // box
    hkVector4                  vertexA{0, 0, 0};       // capsule, cylinder
    hkVector4                  vertexB{0, 0, 0};
    std::vector<hkVector4>     vertices;               // convex vertices, mesh
    std::vector<unsigned int>  indices;                // mesh, three per triangle
    std::vector<unsigned int>  children;               // list; transform: one
    hkVector4                  translation{0, 0, 0};   // transform
    hkQuaternion               rotation{0, 0, 0, 1};
};

struct Body
{
    std::string  name;
    unsigned int shape = 0;
    unsigned int motion = 2;                // hkpMotion::MotionType
    float        mass = 1.0f;
    hkVector4    position{0, 0, 0};
    hkQuaternion rotation{0, 0, 0, 1};
    float        linearDamping = 0.0f;
    float        angularDamping = 0.05f;
    float        friction = 0.5f;
    float        restitution = 0.4f;
    int          quality = -1;
    unsigned int filterInfo = 0;
};

struct Phantom
{
    std::string  name;
    unsigned int kind = 1;
    unsigned int shape = 0;
    hkVector4    position{0, 0, 0};
    hkQuaternion rotation{0, 0, 0, 1};
    unsigned int filterInfo = 0;
};

struct ConstraintData
{
    unsigned int type = 0;   // hkpConstraintData::ConstraintType
    hkVector4    pivotA{0, 0, 0}, pivotB{0, 0, 0};
    hkVector4    axisA{0, 1, 0}, axisB{0, 1, 0};       // hinge, prismatic; ragdoll: twist axes
    hkVector4    planeA{0, 0, 1}, planeB{0, 0, 1};     // ragdoll
    float        min = 0.0f, max = 0.0f;               // angles or distances; ragdoll: twist
    float        cone = 0.0f;                          // ragdoll
};

struct Constraint
{
    unsigned int data = 0;
    unsigned int bodyA = 0;
    int          bodyB = -1;
    unsigned int priority = 1;
};

struct System
{
    std::string               name;
    std::vector<unsigned int> bodies, phantoms, constraints;
};

struct Bone
{
    std::string   name;
    int           parent = -1;
    int           lockTranslation = 0;
    hkQsTransform transform;
};

struct Skeleton
{
    std::string       name;
    std::vector<Bone> bones;
};

struct Ragdoll
{
    unsigned int              skeleton = 0;
    std::vector<unsigned int> bodies, constraints;
};

struct Mapping
{
    int           boneA = 0, boneB = 0;
    hkQsTransform aFromB;
};

struct Mapper
{
    unsigned int         skeletonA = 0, skeletonB = 0;
    std::vector<Mapping> mappings;
};

// The chunks are written in the order of these lists, shapes first; an object's indices refer to
// entries of the lists.
struct Description
{
    std::vector<Shape>          shapes;
    std::vector<Body>           bodies;
    std::vector<Phantom>        phantoms;
    std::vector<ConstraintData> constraintDatas;
    std::vector<Constraint>     constraints;
    std::vector<System>         systems;
    int                         hasPhysicsData = 0;
    std::vector<unsigned int>   physicsData;   // system indices
    std::vector<Skeleton>       skeletons;
    std::vector<Ragdoll>        ragdolls;
    std::vector<Mapper>         mappers;
};

// The file of a description; 0 with a message when the description breaks a rule of the layout
// (the same checks the reader makes).
int Write(const Description& description, std::vector<unsigned char>* pOut, std::string* pError);
// 1 with the description when the data is a valid file; 0 with a message otherwise.
int Read(hkStreamReader* pReader, Description* pOut, std::string* pError);
int Read(const unsigned char* pData, size_t size, Description* pOut, std::string* pError);
} // namespace hkPackfile
