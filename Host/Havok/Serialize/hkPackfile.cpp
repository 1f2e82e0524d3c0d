/*
 * Reads and writes the binary packfile: a 12-byte header of magic, version and chunk count, then
 * chunks made of a tag, a payload size and the payload, all big-endian. Reading goes from a stream
 * or memory source through ReadChunks and ReadChunk to one reader per chunk type, each appending
 * to the Description. Indices may refer only to records already read, so the order of chunks
 * matters, and Write emits them in an order that satisfies this. Write ends by reading its own
 * output back, so the reader's checks decide what is valid in both directions.
 */
#include "Host/Havok/Serialize/hkPackfile.h"

#include "Host/Havok/Base/StreamReader.h"

#include <math.h>
#include <string.h>

namespace hkPackfile
{
namespace
{
// Puts the first character into the top byte, so a tag written big-endian shows up as its own
// text: "SHAP" is 0x53484150. Going through unsigned char keeps a character above 127 from being
// sign-extended over the other bytes.
unsigned int Tag(const char* p)
{
    return ((unsigned int)(unsigned char)p[0] << 24) | ((unsigned int)(unsigned char)p[1] << 16) |
           ((unsigned int)(unsigned char)p[2] << 8) | (unsigned int)(unsigned char)p[3];
}

// Tag is not constexpr, so these can't serve as case labels; the tag is therefore matched with if
// chains.
const unsigned int kShape = Tag("SHAP"), kBody = Tag("BODY"), kPhantom = Tag("PHAN"), kData = Tag("CDAT"),
                   kConstraint = Tag("CONS"), kSystem = Tag("SYST"), kPhysicsData = Tag("PDAT"),
                   kSkeleton = Tag("SKEL"), kRagdoll = Tag("RAGD"), kMapper = Tag("MAPR");

// ---- writing

class Out
{
public:
    // Appends to the caller's vector without owning it, so the vector has to outlive this object.
    explicit Out(std::vector<unsigned char>* p) : m_p(p) {}
    // Highest byte first on every host: 0x12345678 is stored as 12 34 56 78.
    void U32(unsigned int v)
    {
        m_p->push_back((unsigned char)(v >> 24));
        m_p->push_back((unsigned char)(v >> 16));
        m_p->push_back((unsigned char)(v >> 8));
        m_p->push_back((unsigned char)v);
    }
    void U16(unsigned int v)
    {
        m_p->push_back((unsigned char)(v >> 8));
        m_p->push_back((unsigned char)v);
    }
    void U8(unsigned int v) { m_p->push_back((unsigned char)v); }
    void F32(float f)
    {
        unsigned int u;
        // Copies the bit pattern rather than converting the value, so 1.0f goes out as 3F 80 00
        // 00.
        memcpy(&u, &f, 4);
        U32(u);
    }
    // Writes 12 bytes; w is dropped, and In::Vec puts 0 in its place.
    void Vec(const hkVector4& v) { F32(v(0)), F32(v(1)), F32(v(2)); }
    void Quat(const hkQuaternion& q) { F32(q.m_vec(0)), F32(q.m_vec(1)), F32(q.m_vec(2)), F32(q.m_vec(3)); }
    // Takes 40 bytes: 12 for the translation, 16 for the rotation, 12 for the scale. The minimum
    // element sizes in ReadSkeleton and ReadMapper count on this.
    void Qs(const hkQsTransform& t) { Vec(t.m_translation), Quat(t.m_rotation), Vec(t.m_scale); }
    void Str(const std::string& s)
    {
        // The length goes in front as 16 bits and no terminator follows.
        U16((unsigned int)s.size());
        m_p->insert(m_p->end(), s.begin(), s.end());
    }
    void List(const std::vector<unsigned int>& list)
    {
        U32((unsigned int)list.size());
        for (unsigned int v : list)
            U32(v);
    }
    // Starts a chunk; End fills in its size.
    size_t Begin(unsigned int tag)
    {
        U32(tag);
        // Reserves the size field. The result is the offset of the first payload byte, not a
        // pointer, so it stays usable when the vector reallocates.
        U32(0);
        return m_p->size();
    }
    void End(size_t start)
    {
        // The size counts the payload only, not the tag or the size field. With start at 20 and 32
        // bytes in the vector, it is 12 and bytes 16 to 19 become 00 00 00 0C.
        unsigned int size = (unsigned int)(m_p->size() - start);
        for (int i = 0; i < 4; ++i)
            (*m_p)[start - 4 + i] = (unsigned char)(size >> (24 - 8 * i));
    }

private:
    std::vector<unsigned char>* m_p;
};

// The fields and their order for each kind must match ReadShape; a change to one needs the same
// change in the other.
void WriteShape(Out& out, const Shape& s)
{
    out.U32(s.kind);
    switch (s.kind)
    {
    case 1: out.F32(s.radius); break;
    case 4: out.Vec(s.halfExtents), out.F32(s.convexRadius); break;
    case 5: out.Vec(s.vertexA), out.Vec(s.vertexB), out.F32(s.radius); break;
    case 2: out.Vec(s.vertexA), out.Vec(s.vertexB), out.F32(s.radius), out.F32(s.convexRadius); break;
    case 6:
        out.U32((unsigned int)s.vertices.size());
        for (const hkVector4& v : s.vertices)
            out.Vec(v);
        out.F32(s.convexRadius);
        break;
    case 8:
        out.U32((unsigned int)s.vertices.size());
        for (const hkVector4& v : s.vertices)
            out.Vec(v);
        // Stores the number of triangles, not of indices. One or two left-over indices at the end
        // are written by neither this count nor the loop.
        out.U32((unsigned int)(s.indices.size() / 3));
        for (size_t i = 0; i + 2 < s.indices.size(); i += 3)
            out.U32(s.indices[i]), out.U32(s.indices[i + 1]), out.U32(s.indices[i + 2]);
        out.F32(s.convexRadius);
        break;
    case 7: out.List(s.children); break;
    case 13:
        // A missing child is written as an index the reader rejects, so Write reports failure
        // instead of reading element 0 of an empty list.
        out.U32(s.children.empty() ? 0xFFFFFFFFu : s.children[0]);
        out.Vec(s.translation), out.Quat(s.rotation);
        break;
    // An unknown kind gets no fields after its number, and the reader then refuses it.
    default: break;
    }
}

// ---- reading

// A payload seen through bounds: every read past its end fails the chunk.
class In
{
public:
    // Failure is sticky: once m_Ok is false, Need refuses every further read, the position stays
    // put and the integer reads return 0. Callers can therefore read a whole run of fields and
    // test Ok once, as long as they don't use a value as an index before that.
    In(const unsigned char* p, size_t size) : m_p(p), m_Size(size), m_Pos(0), m_Ok(true) {}

    bool Ok() const { return m_Ok; }
    // ReadChunk demands this at the end, so a payload with bytes left over is as invalid as a
    // short one.
    bool AtEnd() const { return m_Pos == m_Size; }
    size_t Left() const { return m_Size - m_Pos; }
    void Fail() { m_Ok = false; }

    unsigned int U32()
    {
        if (!Need(4))
            return 0;
        const unsigned char* b = m_p + m_Pos;
        m_Pos += 4;
        return ((unsigned int)b[0] << 24) | ((unsigned int)b[1] << 16) | ((unsigned int)b[2] << 8) | b[3];
    }
    unsigned int U16()
    {
        if (!Need(2))
            return 0;
        const unsigned char* b = m_p + m_Pos;
        m_Pos += 2;
        return (unsigned int)((b[0] << 8) | b[1]);
    }
    unsigned int U8()
    {
        if (!Need(1))
            return 0;
        return m_p[m_Pos++];
    }
    // Fails on infinities, NaN and values beyond MAX_MAGNITUDE, and returns 0 once the chunk has
    // failed. The later checks on radii and limits therefore never have to deal with NaN.
    float F32()
    {
        unsigned int u = U32();
        float        f;
        memcpy(&f, &u, 4);
        // Nothing in a level is larger than a hundred kilometres; beyond, the collision maths overflows.
        if (!std::isfinite(f) || f > MAX_MAGNITUDE || f < -MAX_MAGNITUDE)
            m_Ok = false;
        return m_Ok ? f : 0.0f;
    }
    float NonNegative()
    {
        float f = F32();
        // Negative zero passes, because it does not compare as less than zero.
        if (f < 0.0f)
            m_Ok = false;
        return f;
    }
    hkVector4 Vec()
    {
        // The declarators are initialised from left to right, which fixes the read order. Calls
        // placed directly in the constructor's argument list could run in any order and swap the
        // components.
        float x = F32(), y = F32(), z = F32();
        return hkVector4(x, y, z, 0.0f);
    }
    hkQuaternion Quat()
    {
        float x = F32(), y = F32(), z = F32(), w = F32();
        // Refuses a quaternion shorter than about 1e-6, which has no usable direction. Other
        // lengths pass and are returned without being normalised.
        if (m_Ok && x * x + y * y + z * z + w * w < 1e-12f)
            m_Ok = false;
        return hkQuaternion(x, y, z, w);
    }
    hkQsTransform Qs()
    {
        hkQsTransform t;
        t.m_translation = Vec();
        t.m_rotation = Quat();
        t.m_scale = Vec();
        return t;
    }
    std::string Str(unsigned int maxLength)
    {
        unsigned int n = U16();
        // The length is checked against the caller's limit and the remaining bytes before the
        // string is built.
        if (n > maxLength || !Need(n))
        {
            m_Ok = false;
            return std::string();
        }
        std::string s((const char*)m_p + m_Pos, n);
        m_Pos += n;
        // An embedded zero would cut the name short for code that uses c_str(), as the loader
        // does, so it fails the chunk.
        if (s.find('\0') != std::string::npos)
            m_Ok = false;
        return s;
    }
    // An index below `count`.
    unsigned int Index(size_t count)
    {
        // The value is returned even when it is out of range, so callers must test Ok before
        // indexing with it. With a count of 0, every index fails.
        unsigned int i = U32();
        if (i >= count)
            m_Ok = false;
        return i;
    }
    // A count whose elements take at least `elementSize` bytes each of what is left.
    unsigned int Count(unsigned int max, size_t elementSize)
    {
        // Limits what a caller allocates to what the payload can hold. With 100 bytes left and 12
        // per element, 8 pass (96 bytes) and 9 fail (108 bytes). A failed count comes back as 0,
        // so loops over it don't run.
        unsigned int n = U32();
        if (n > max || (size_t)n * elementSize > Left())
            m_Ok = false;
        return m_Ok ? n : 0;
    }

private:
    bool Need(size_t n)
    {
        // m_Pos never exceeds m_Size, so the subtraction can't wrap, whereas adding n to the
        // position could.
        if (!m_Ok || m_Size - m_Pos < n)
        {
            m_Ok = false;
            return false;
        }
        return true;
    }

    const unsigned char* m_p;
    size_t               m_Size;
    size_t               m_Pos;
    bool                 m_Ok;
};

// The shape is not yet in d.shapes while it is being read, so a child index below d.shapes.size()
// always means an earlier shape. That rules out cycles and lets the loader build the shapes in a
// single pass.
bool ReadShape(In& in, Description& d, Shape& s)
{
    s.kind = in.U32();
    switch (s.kind)
    {
    case 1:
        s.radius = in.F32();
        return in.Ok() && s.radius > 0.0f;
    case 4:
        s.halfExtents = in.Vec();
        s.convexRadius = in.NonNegative();
        // Zero is allowed for each half extent, unlike the radius of the round shapes, which has
        // to be positive.
        return in.Ok() && s.halfExtents(0) >= 0.0f && s.halfExtents(1) >= 0.0f && s.halfExtents(2) >= 0.0f;
    case 5:
        s.vertexA = in.Vec(), s.vertexB = in.Vec();
        s.radius = in.F32();
        return in.Ok() && s.radius > 0.0f;
    case 2:
        s.vertexA = in.Vec(), s.vertexB = in.Vec();
        s.radius = in.F32();
        s.convexRadius = in.NonNegative();
        return in.Ok() && s.radius > 0.0f;
    case 6:
    {
        unsigned int n = in.Count(MAX_VERTICES, 12);
        // Zero stands for both an empty list and a count that failed, and both make the shape
        // invalid.
        if (n == 0)
            return false;
        s.vertices.resize(n);
        for (unsigned int i = 0; i < n; ++i)
            s.vertices[i] = in.Vec();
        s.convexRadius = in.NonNegative();
        return in.Ok();
    }
    case 8:
    {
        unsigned int nv = in.Count(MAX_VERTICES, 12);
        if (nv < 3)
            return false;
        s.vertices.resize(nv);
        for (unsigned int i = 0; i < nv; ++i)
            s.vertices[i] = in.Vec();
        unsigned int nt = in.Count(MAX_TRIANGLES, 12);
        if (nt == 0)
            return false;
        s.indices.resize((size_t)nt * 3);
        // Each index is checked against this shape's own vertex count, so the triangles can't
        // point outside the list.
        for (size_t i = 0; i < s.indices.size(); ++i)
            s.indices[i] = in.Index(nv);
        s.convexRadius = in.NonNegative();
        return in.Ok();
    }
    case 7:
    {
        unsigned int n = in.Count(MAX_CHILDREN, 4);
        if (n == 0)
            return false;
        for (unsigned int i = 0; i < n; ++i)
            s.children.push_back(in.Index(d.shapes.size()));
        return in.Ok();
    }
    case 13:
        // Exactly one child is stored, which MakeShape relies on when it takes children[0].
        s.children.push_back(in.Index(d.shapes.size()));
        s.translation = in.Vec();
        s.rotation = in.Quat();
        return in.Ok();
    default:
        return false;
    }
}

bool ReadBody(In& in, Description& d, Body& b)
{
    b.name = in.Str(MAX_NAME);
    b.shape = in.Index(d.shapes.size());
    b.motion = in.U32();
    b.mass = in.NonNegative();
    b.position = in.Vec();
    b.rotation = in.Quat();
    b.linearDamping = in.NonNegative();
    b.angularDamping = in.NonNegative();
    b.friction = in.NonNegative();
    b.restitution = in.NonNegative();
    // A quality of -1 is stored as 0xFFFFFFFF and becomes -1 again through the cast.
    b.quality = (int)in.U32();
    b.filterInfo = in.U32();
    // The ranges matter because the loader casts both numbers straight to kit enums.
    return in.Ok() && b.motion >= 1 && b.motion <= 7 && b.quality >= -1 && b.quality <= 9;
}

bool ReadPhantom(In& in, Description& d, Phantom& p)
{
    p.name = in.Str(MAX_NAME);
    p.kind = in.U32();
    p.shape = in.Index(d.shapes.size());
    p.position = in.Vec();
    p.rotation = in.Quat();
    p.filterInfo = in.U32();
    // The loader knows two phantom classes, chosen by 0 or 1.
    return in.Ok() && p.kind <= 1;
}

bool ReadData(In& in, ConstraintData& c)
{
    c.type = in.U32();
    switch (c.type)
    {
    case 0:
        c.pivotA = in.Vec(), c.pivotB = in.Vec();
        return in.Ok();
    case 1:
    case 2:
    case 6:
        c.pivotA = in.Vec(), c.pivotB = in.Vec(), c.axisA = in.Vec(), c.axisB = in.Vec();
        // Type 1 has no limits in its payload, so for it the comparison below sees the values the
        // ConstraintData started with. Equal limits are accepted.
        if (c.type != 1)
            c.min = in.F32(), c.max = in.F32();
        return in.Ok() && c.min <= c.max;
    case 7:
        c.pivotA = in.Vec(), c.pivotB = in.Vec(), c.planeA = in.Vec(), c.planeB = in.Vec();
        c.axisA = in.Vec(), c.axisB = in.Vec();
        c.cone = in.NonNegative();
        c.min = in.F32(), c.max = in.F32();
        return in.Ok() && c.min <= c.max;
    default:
        return false;
    }
}

// Counterpart of ReadData with the same field order. A type that matches no branch gets only its
// pivots, and the reader then rejects it by its number.
void WriteData(Out& out, const ConstraintData& c)
{
    out.U32(c.type);
    out.Vec(c.pivotA), out.Vec(c.pivotB);
    if (c.type == 1 || c.type == 2 || c.type == 6)
    {
        out.Vec(c.axisA), out.Vec(c.axisB);
        if (c.type != 1)
            out.F32(c.min), out.F32(c.max);
    }
    else if (c.type == 7)
    {
        out.Vec(c.planeA), out.Vec(c.planeB), out.Vec(c.axisA), out.Vec(c.axisB);
        out.F32(c.cone), out.F32(c.min), out.F32(c.max);
    }
}

bool Contains(const std::vector<unsigned int>& list, unsigned int v)
{
    for (unsigned int x : list)
        if (x == v)
            return true;
    return false;
}

// Each index once.
bool ReadIndexList(In& in, size_t count, std::vector<unsigned int>* pOut)
{
    // No index may occur twice, so a valid list can't be longer than the number of targets. The
    // clamp is there because Count takes a 32-bit maximum.
    unsigned int n = in.Count(count > 0xFFFFFFFFu ? 0xFFFFFFFFu : (unsigned int)count, 4);
    std::vector<bool> seen(count, false);
    for (unsigned int i = 0; i < n && in.Ok(); ++i)
    {
        unsigned int v = in.Index(count);
        // Ok has to be tested first: a failed Index may return a value outside the seen vector. A
        // list of 3, 1, 3 is refused at its third entry.
        if (!in.Ok() || seen[v])
            return false;
        seen[v] = true;
        pOut->push_back(v);
    }
    return in.Ok();
}

bool ReadSystem(In& in, Description& d, System& s)
{
    s.name = in.Str(MAX_NAME);
    if (!ReadIndexList(in, d.bodies.size(), &s.bodies) || !ReadIndexList(in, d.phantoms.size(), &s.phantoms) ||
        !ReadIndexList(in, d.constraints.size(), &s.constraints))
        return false;
    // Each constraint of a system may join only bodies listed in the same system. A bodyB of -1
    // has nothing to look up and is skipped.
    for (unsigned int c : s.constraints)
    {
        const Constraint& constraint = d.constraints[c];
        if (!Contains(s.bodies, constraint.bodyA) ||
            (constraint.bodyB >= 0 && !Contains(s.bodies, (unsigned int)constraint.bodyB)))
            return false;
    }
    return true;
}

bool ReadSkeleton(In& in, Skeleton& s)
{
    s.name = in.Str(31);
    // The smallest bone takes 46 bytes: 2 for the length of an empty name, 2 for the parent, 2 for
    // the lock and padding bytes, and 40 for the transform.
    unsigned int n = in.Count(MAX_BONES, 2 + 2 + 2 + 40);
    if (n == 0)
        return false;
    s.bones.resize(n);
    for (unsigned int i = 0; i < n && in.Ok(); ++i)
    {
        Bone& bone = s.bones[i];
        bone.name = in.Str(31);
        // The cast through short turns 0xFFFF back into -1, the parent of the root.
        bone.parent = (short)in.U16();
        bone.lockTranslation = (int)in.U8();
        unsigned int pad = in.U8();
        bone.transform = in.Qs();
        // Bone 0 must be the one root and each later bone must name an earlier one as its parent.
        // Parents -1, 0, 0, 2 pass; -1, -1 fails because of a second root, and a bone naming
        // itself fails too.
        if (bone.lockTranslation > 1 || pad != 0 || bone.parent >= (int)i || bone.parent < -1 ||
            (i > 0) != (bone.parent >= 0))
            return false;
    }
    return in.Ok();
}

bool ReadRagdoll(In& in, Description& d, Ragdoll& r)
{
    r.skeleton = in.Index(d.skeletons.size());
    // The index has to be known good before it is used to fetch the skeleton.
    if (!in.Ok())
        return false;
    const Skeleton& skeleton = d.skeletons[r.skeleton];
    // One body per bone: position i in the list is the body of bone i.
    if (!ReadIndexList(in, d.bodies.size(), &r.bodies) || r.bodies.size() != skeleton.bones.size())
        return false;
    unsigned int nc = in.Count(MAX_BONES, 4);
    // Every bone but the root has one constraint, so a skeleton of 5 bones needs 5 bodies and 4
    // constraints.
    if (!in.Ok() || nc + 1 != r.bodies.size())
        return false;
    for (unsigned int i = 0; i < nc; ++i)
    {
        unsigned int c = in.Index(d.constraints.size());
        if (!in.Ok())
            return false;
        const Constraint& constraint = d.constraints[c];
        // Bone i + 1 is never the root, so ReadSkeleton has made sure its parent is 0 or more and
        // can be used as an index.
        int               parent = skeleton.bones[i + 1].parent;
        // Constraint i must run from the body of bone i + 1 to the body of its parent, in that
        // direction. With parents -1, 0, 0 and bodies 4, 5, 6, the constraints have to join 5 to 4
        // and 6 to 4.
        if (constraint.bodyA != r.bodies[i + 1] || constraint.bodyB != (int)r.bodies[parent])
            return false;
        r.constraints.push_back(c);
    }
    return in.Ok();
}

bool ReadMapper(In& in, Description& d, Mapper& m)
{
    m.skeletonA = in.Index(d.skeletons.size());
    m.skeletonB = in.Index(d.skeletons.size());
    // A mapping takes 44 bytes: two 16-bit bone numbers and a 40-byte transform. An empty list is
    // valid.
    unsigned int n = in.Count(MAX_MAPPINGS, 44);
    if (!in.Ok())
        return false;
    int numA = (int)d.skeletons[m.skeletonA].bones.size();
    int numB = (int)d.skeletons[m.skeletonB].bones.size();
    m.mappings.resize(n);
    for (unsigned int i = 0; i < n && in.Ok(); ++i)
    {
        Mapping& mapping = m.mappings[i];
        mapping.boneA = (short)in.U16();
        mapping.boneB = (short)in.U16();
        mapping.aFromB = in.Qs();
        // boneA counts in skeleton A and boneB in skeleton B, so each is held against its own bone
        // count.
        if (mapping.boneA < 0 || mapping.boneA >= numA || mapping.boneB < 0 || mapping.boneB >= numB)
            return false;
    }
    return in.Ok();
}

// Serves both as the test for known tags and as the text for error messages. A new chunk type
// needs an entry here as well as a branch in ReadChunk, since ReadChunks stops at a null name.
const char* ChunkName(unsigned int tag)
{
    if (tag == kShape) return "shape";
    if (tag == kBody) return "body";
    if (tag == kPhantom) return "phantom";
    if (tag == kData) return "constraint data";
    if (tag == kConstraint) return "constraint";
    if (tag == kSystem) return "system";
    if (tag == kPhysicsData) return "physics data";
    if (tag == kSkeleton) return "skeleton";
    if (tag == kRagdoll) return "ragdoll";
    if (tag == kMapper) return "mapper";
    return nullptr;
}

// Reads one payload into a fresh record and appends it even when it is invalid; the caller stops
// at the first false, so no later chunk can refer to it. The payload must also be used up exactly.
bool ReadChunk(unsigned int tag, In& in, Description& d)
{
    bool ok = false;
    if (tag == kShape)
    {
        Shape s;
        ok = ReadShape(in, d, s);
        d.shapes.push_back(std::move(s));
    }
    else if (tag == kBody)
    {
        Body b;
        ok = ReadBody(in, d, b);
        d.bodies.push_back(std::move(b));
    }
    else if (tag == kPhantom)
    {
        Phantom p;
        ok = ReadPhantom(in, d, p);
        d.phantoms.push_back(std::move(p));
    }
    else if (tag == kData)
    {
        ConstraintData c;
        ok = ReadData(in, c);
        d.constraintDatas.push_back(c);
    }
    else if (tag == kConstraint)
    {
        Constraint c;
        c.data = in.Index(d.constraintDatas.size());
        c.bodyA = in.Index(d.bodies.size());
        c.bodyB = (int)in.U32();
        c.priority = in.U32();
        // bodyB is either -1 or a known body other than bodyA, and the sign is tested before the
        // cast to size_t.
        ok = in.Ok() && (c.bodyB == -1 || (c.bodyB >= 0 && (size_t)c.bodyB < d.bodies.size() && (unsigned)c.bodyB != c.bodyA)) &&
             (c.priority == 1 || c.priority == 3);
        d.constraints.push_back(c);
    }
    else if (tag == kSystem)
    {
        System s;
        ok = ReadSystem(in, d, s);
        d.systems.push_back(std::move(s));
    }
    else if (tag == kPhysicsData)
    {
        // The flag is tested first, so a second physics data chunk fails before its indices can be
        // added to the list of the first.
        ok = !d.hasPhysicsData && ReadIndexList(in, d.systems.size(), &d.physicsData);
        d.hasPhysicsData = 1;
    }
    else if (tag == kSkeleton)
    {
        Skeleton s;
        ok = ReadSkeleton(in, s);
        d.skeletons.push_back(std::move(s));
    }
    else if (tag == kRagdoll)
    {
        Ragdoll r;
        ok = ReadRagdoll(in, d, r);
        d.ragdolls.push_back(std::move(r));
    }
    else if (tag == kMapper)
    {
        Mapper m;
        ok = ReadMapper(in, d, m);
        d.mappers.push_back(std::move(m));
    }
    return ok && in.Ok() && in.AtEnd();
}

// The chunks after the header, from a source of bytes.
template <class Source>
int ReadChunks(Source& source, Description* pOut, std::string* pError)
{
    *pOut = Description();
    // The description has just been emptied and is filled chunk by chunk, so after a failure it
    // holds a partial result that callers should discard. The error returns use the comma
    // operator: the text is assigned, then 0 is returned.
    unsigned char header[12];
    if (!source.Get(header, 12))
        return *pError = "the header is cut short", 0;
    In h(header, 12);
    unsigned int magic = h.U32(), version = h.U32(), numChunks = h.U32();
    if (magic != MAGIC)
        return *pError = "not a physics packfile", 0;
    if (version != VERSION)
        return *pError = "version " + std::to_string(version) + " is not " + std::to_string(VERSION), 0;
    if (numChunks > MAX_CHUNKS)
        return *pError = "too many chunks", 0;
    // Starts with the 12 header bytes. Each chunk adds its 8-byte header and its stated size
    // before the payload is fetched, so a file that claims too much is refused without reading
    // that payload.
    size_t                     total = 12;
    std::vector<unsigned char> payload;
    for (unsigned int i = 0; i < numChunks; ++i)
    {
        unsigned char chunkHeader[8];
        if (!source.Get(chunkHeader, 8))
            return *pError = "chunk " + std::to_string(i) + " is cut short", 0;
        In           ch(chunkHeader, 8);
        unsigned int tag = ch.U32(), size = ch.U32();
        const char*  pName = ChunkName(tag);
        if (pName == nullptr)
            return *pError = "chunk " + std::to_string(i) + " has an unknown tag", 0;
        total += 8 + (size_t)size;
        if (total > MAX_FILE_SIZE)
            return *pError = "the file is larger than any packfile may be", 0;
        if (!source.GetPayload(size, &payload))
            return *pError = "chunk " + std::to_string(i) + " (" + pName + ") is cut short", 0;
        // The view points into the payload buffer, which the next chunk reuses, so the readers
        // must copy out what they keep.
        In in(payload.data(), size);
        if (!ReadChunk(tag, in, *pOut))
            return *pError = "chunk " + std::to_string(i) + " (" + pName + ") is not valid", 0;
    }
    // Reading stops after the stated number of chunks, and whatever follows in the source is not
    // looked at.
    return 1;
}

struct StreamSource
{
    hkStreamReader* pReader;
    bool Get(unsigned char* p, size_t n)
    {
        size_t total = 0;
        while (total < n)
        {
            // One read may deliver fewer bytes than asked for, so the loop continues until n have
            // arrived; zero or a negative result means failure. Requests stay within 64 KiB, so
            // the cast to int loses nothing.
            int got = pReader->read(p + total, (int)(n - total));
            if (got <= 0)
                return false;
            total += (size_t)got;
        }
        return true;
    }
    // Grows with what really arrives, so a size that lies costs no more than the bytes that are there.
    bool GetPayload(unsigned int size, std::vector<unsigned char>* pOut)
    {
        pOut->clear();
        const size_t kPiece = 1 << 16;
        while (pOut->size() < size)
        {
            // A size of 200000 is fetched as three pieces of 65536 and a last one of 3392.
            size_t want = size - pOut->size() < kPiece ? size - pOut->size() : kPiece;
            // The offset is taken before the resize, and data() is called after it, because
            // growing may move the buffer.
            size_t at = pOut->size();
            pOut->resize(at + want);
            if (!Get(pOut->data() + at, want))
                return false;
        }
        return true;
    }
};

struct MemorySource
{
    const unsigned char* p;
    size_t               size, pos;
    bool Get(unsigned char* pOut, size_t n)
    {
        // pos never passes size, so the subtraction can't wrap. On failure nothing is copied and
        // pos stays where it was.
        if (size - pos < n)
            return false;
        memcpy(pOut, p + pos, n);
        pos += n;
        return true;
    }
    bool GetPayload(unsigned int n, std::vector<unsigned char>* pOut)
    {
        if (size - pos < n)
            return false;
        pOut->assign(p + pos, p + pos + n);
        pos += n;
        return true;
    }
};
} // namespace

// Returns 1 with the finished file in pOut, or 0 with pOut empty and the reason in pError. Both
// pointers must be valid.
int Write(const Description& d, std::vector<unsigned char>* pOut, std::string* pError)
{
    pOut->clear();
    Out out(pOut);
    out.U32(MAGIC);
    out.U32(VERSION);
    // Has to agree with the loops below, one chunk per record, because the reader takes exactly
    // this many.
    size_t chunks = d.shapes.size() + d.bodies.size() + d.phantoms.size() + d.constraintDatas.size() +
                    d.constraints.size() + d.systems.size() + (d.hasPhysicsData ? 1 : 0) + d.skeletons.size() +
                    d.ragdolls.size() + d.mappers.size();
    out.U32((unsigned int)chunks);
    // The order of the loops follows the references: bodies name shapes, constraints name bodies
    // and constraint data, systems name all of these, ragdolls and mappers name skeletons. Moving
    // a loop ahead of what it refers to makes the reader reject the file.
    for (const Shape& s : d.shapes)
    {
        size_t at = out.Begin(kShape);
        WriteShape(out, s);
        out.End(at);
    }
    for (const Body& b : d.bodies)
    {
        size_t at = out.Begin(kBody);
        out.Str(b.name), out.U32(b.shape), out.U32(b.motion), out.F32(b.mass), out.Vec(b.position), out.Quat(b.rotation);
        out.F32(b.linearDamping), out.F32(b.angularDamping), out.F32(b.friction), out.F32(b.restitution);
        out.U32((unsigned int)b.quality), out.U32(b.filterInfo);
        out.End(at);
    }
    for (const Phantom& p : d.phantoms)
    {
        size_t at = out.Begin(kPhantom);
        out.Str(p.name), out.U32(p.kind), out.U32(p.shape), out.Vec(p.position), out.Quat(p.rotation);
        out.U32(p.filterInfo);
        out.End(at);
    }
    for (const ConstraintData& c : d.constraintDatas)
    {
        size_t at = out.Begin(kData);
        WriteData(out, c);
        out.End(at);
    }
    for (const Constraint& c : d.constraints)
    {
        size_t at = out.Begin(kConstraint);
        // A bodyB of -1 goes out as 0xFFFFFFFF, which the reader casts back to -1.
        out.U32(c.data), out.U32(c.bodyA), out.U32((unsigned int)c.bodyB), out.U32(c.priority);
        out.End(at);
    }
    for (const System& s : d.systems)
    {
        size_t at = out.Begin(kSystem);
        out.Str(s.name), out.List(s.bodies), out.List(s.phantoms), out.List(s.constraints);
        out.End(at);
    }
    if (d.hasPhysicsData)
    {
        size_t at = out.Begin(kPhysicsData);
        out.List(d.physicsData);
        out.End(at);
    }
    for (const Skeleton& s : d.skeletons)
    {
        size_t at = out.Begin(kSkeleton);
        out.Str(s.name);
        out.U32((unsigned int)s.bones.size());
        // The mask keeps the low 16 bits, so a parent of -1 becomes 0xFFFF. The zero byte after
        // the lock flag is padding that ReadSkeleton requires to be 0.
        for (const Bone& b : s.bones)
            out.Str(b.name), out.U16((unsigned int)b.parent & 0xFFFF), out.U8((unsigned)b.lockTranslation), out.U8(0), out.Qs(b.transform);
        out.End(at);
    }
    for (const Ragdoll& r : d.ragdolls)
    {
        size_t at = out.Begin(kRagdoll);
        out.U32(r.skeleton), out.List(r.bodies), out.List(r.constraints);
        out.End(at);
    }
    for (const Mapper& m : d.mappers)
    {
        size_t at = out.Begin(kMapper);
        out.U32(m.skeletonA), out.U32(m.skeletonB);
        out.U32((unsigned int)m.mappings.size());
        for (const Mapping& mapping : m.mappings)
            out.U16((unsigned int)mapping.boneA & 0xFFFF), out.U16((unsigned int)mapping.boneB & 0xFFFF), out.Qs(mapping.aFromB);
        out.End(at);
    }
    // The writer holds itself to the reader's rules.
    Description check;
    // An index out of range or a name that is too long shows up here with the reader's own
    // message, and the bytes are then thrown away.
    if (!Read(pOut->data(), pOut->size(), &check, pError))
    {
        pOut->clear();
        return 0;
    }
    return 1;
}

int Read(hkStreamReader* pReader, Description* pOut, std::string* pError)
{
    if (pReader == nullptr)
        return *pError = "no stream", 0;
    StreamSource source{pReader};
    return ReadChunks(source, pOut, pError);
}

int Read(const unsigned char* pData, size_t size, Description* pOut, std::string* pError)
{
    // A null pointer counts as an empty buffer whatever size was given, so it ends with the error
    // for a short header.
    MemorySource source{pData, pData != nullptr ? size : 0, 0};
    return ReadChunks(source, pOut, pError);
}
} // namespace hkPackfile
