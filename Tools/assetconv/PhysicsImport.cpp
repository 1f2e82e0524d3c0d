/*
 * Turns a text description of shapes, bodies, constraints, skeletons and the like into an
 * hkPackfile::Description. Read parses the text, passes it through the engine's binary XML in
 * memory and walks the children of the root in document order, handing each to the reader for its
 * element. Named elements enter their index in a table shared by the readers, and later elements
 * turn names into indices through it. Errors are not returned by the readers: the first one is
 * kept in the Document, which ends the walk and makes Read fail. Geometry in 3D files comes in
 * through ReadMesh.
 */
#include "PhysicsImport.h"

#include "../bxml/TextXML.h"
#include "../bxml/ToolStreams.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/RigidBody.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <string.h>

#include <map>
#include <sstream>

// Help text for whoever writes these documents. The kinds, defaults and required values it lists
// are implemented separately in the readers below, so a change there has to be repeated here; the
// box radius of 0.05, for example, is set in ReadShape.
const char* const PhysicsImport::kSyntax =
    "A physics description is a <Physics> document of these elements, in an order where every name\n"
    "is defined before it is used (lengths in centimetres, angles in radians, rotations x y z w):\n"
    "  <Shape name=\"N\" kind=\"K\" .../>   kinds and their values:\n"
    "    sphere    radius:float\n"
    "    box       halfExtents:float=\"x y z\" [radius:float, default 0.05]\n"
    "    capsule   a:float=\"x y z\" b:float=\"x y z\" radius:float\n"
    "    cylinder  a:float b:float radius:float [convexRadius:float]\n"
    "    convex    points:float=\"x y z ...\" or file=\"3D FILE\" [scale:float]: the hull of the points\n"
    "    mesh      file=\"3D FILE\" [scale:float] [radius:float]: static triangles (glTF, OBJ, ...)\n"
    "    list      children=\"N N ...\"\n"
    "    transform child=\"N\" [position:float] [rotation:float]\n"
    "  <Body name shape motion=\"dynamic|keyframed|fixed\" [mass:float] [position:float] [rotation:float]\n"
    "        [friction:float] [restitution:float] [linearDamping:float] [angularDamping:float]\n"
    "        [layer=\"EnvironmentFixed\" ...]/>   fixed bodies have no mass\n"
    "  <Phantom name shape [kind=\"simple|caching\"] [position:float] [rotation:float] [layer]/>\n"
    "  <Constraint name kind=\"ballandsocket|hinge|limitedhinge|prismatic|ragdoll\" bodyA [bodyB]\n"
    "        pivotA:float [pivotB:float] [axisA:float] [axisB:float] [planeA:float] [planeB:float]\n"
    "        [min:float] [max:float] [cone:float] [priority=\"psi|toi\"]/>\n"
    "     pivots and axes in each body's space; B's default to A's. Without bodyB the body is held to\n"
    "     the world where the entity places it, B's values then taken in A's space too\n"
    "  <System name bodies=\"N ...\" [phantoms=\"N ...\"] [constraints=\"N ...\"]/>   the first system is\n"
    "     what rigid-body components copy\n"
    "  <Skeleton name> <Bone name [parent] [position:float] [rotation:float] [lockTranslation:int]/> ...\n"
    "     </Skeleton>   parents come before their children\n"
    "  <Ragdoll skeleton=\"N\" bodies=\"one per bone\" constraints=\"one per bone after the first, joining\n"
    "     the bone's body (A) to its parent's (B)\"/>\n"
    "  <Mapper from=\"SKELETON A\" to=\"SKELETON B\"> <Map a=\"BONE OF A\" b=\"BONE OF B\" [position:float]\n"
    "     [rotation:float]/> ... </Mapper>   B's bone placed in A's bone's frame\n";

namespace
{
// Typed access to the attributes of a tag, plus the first error met. A getter that fails records
// the error and still returns a usable value, so a reader can fetch a row of attributes without
// checking each one; Read looks at Ok afterwards.
class Document
{
public:
    Document(XMLReader* pReader, const char* pFile) : m_pReader(pReader), m_File(pFile) {}

    std::string Name(void* hTag)
    {
        char buffer[256] = {};
        m_pReader->GetTagName(hTag, buffer, sizeof(buffer));
        return buffer;
    }
    // The string attribute, or null.
    const char* Text(void* hTag, const char* pName)
    {
        // A handle of 0 means the tag has no such attribute. One of another type, such as a float,
        // counts as missing too.
        unsigned long h = m_pReader->FindFirstAttrib(hTag, pName);
        if (h == 0 || !m_pReader->IsStringValueType(h))
            return nullptr;
        return m_pReader->GetAttribValueString(h);
    }
    // n floats of a float attribute; 0 when it is missing (with the default kept) or of another count.
    int Floats(void* hTag, const char* pName, float* pOut, int n, bool required = false)
    {
        unsigned long h = m_pReader->FindFirstAttrib(hTag, pName);
        if (h == 0)
        {
            if (required)
                Fail(hTag, std::string("needs ") + pName);
            return 0;
        }
        // The reader gives the size in bytes, so three floats must come to 12. A wrong type or
        // count is an error even for an optional attribute, while a missing one is an error only
        // when required.
        if (!m_pReader->IsFloatValueType(h) || m_pReader->GetAttribValueSize(h) != n * 4)
        {
            Fail(hTag, std::string(pName) + " must be " + std::to_string(n) + " float" + (n > 1 ? "s" : ""));
            return 0;
        }
        m_pReader->GetAttribValue(h, pOut, n);
        return 1;
    }
    // For lists of any length. A missing attribute and one that is not float both give an empty
    // list, so the caller has to decide whether empty is an error.
    std::vector<float> FloatList(void* hTag, const char* pName)
    {
        unsigned long h = m_pReader->FindFirstAttrib(hTag, pName);
        std::vector<float> out;
        if (h == 0 || !m_pReader->IsFloatValueType(h))
            return out;
        out.resize((size_t)m_pReader->GetAttribValueSize(h) / 4);
        if (!out.empty())
            m_pReader->GetAttribValue(h, out.data(), (int)out.size());
        return out;
    }
    // The parameter serves as both default and output buffer: Floats writes to it only on success,
    // so otherwise the default comes back.
    float Float(void* hTag, const char* pName, float value, bool required = false)
    {
        Floats(hTag, pName, &value, 1, required);
        return value;
    }
    // Unlike Floats, this keeps the default without an error when the attribute is not an integer.
    int Int(void* hTag, const char* pName, int value)
    {
        unsigned long h = m_pReader->FindFirstAttrib(hTag, pName);
        if (h != 0 && m_pReader->IsIntValueType(h))
            m_pReader->GetAttribValue(h, &value, 1);
        return value;
    }
    // The default supplies x, y and z only; its fourth component is not carried over.
    hkVector4 Vec(void* hTag, const char* pName, const hkVector4& value, bool required = false)
    {
        float v[3] = {value(0), value(1), value(2)};
        Floats(hTag, pName, v, 3, required);
        return hkVector4(v[0], v[1], v[2]);
    }
    // Read in the order x y z w. Without the attribute the result is the identity, 0 0 0 1.
    hkQuaternion Quat(void* hTag, const char* pName)
    {
        float q[4] = {0, 0, 0, 1};
        Floats(hTag, pName, q, 4);
        return hkQuaternion(q[0], q[1], q[2], q[3]);
    }
    void Fail(void* hTag, const std::string& message)
    {
        // The first error wins, since later ones are often just its consequences. The message
        // gives the file, the element and its name if it has one; a null tag is reported as the
        // Physics element.
        if (!m_Error.empty())
            return;
        const char* pName = hTag != nullptr ? Text(hTag, "name") : nullptr;
        m_Error = m_File + ": <" + (hTag != nullptr ? Name(hTag) : std::string("Physics")) + (pName != nullptr ? std::string(" name=\"") + pName + "\"" : "") + ">: " + message;
    }
    bool               Ok() const { return m_Error.empty(); }
    const std::string& Error() const { return m_Error; }
    XMLReader*         Reader() const { return m_pReader; }

private:
    XMLReader*  m_pReader;
    std::string m_File;
    std::string m_Error;
};

// Splits at white space. A null text gives no words, so a missing attribute reads as an empty
// list.
std::vector<std::string> Words(const char* pText)
{
    std::vector<std::string> words;
    std::istringstream       in(pText != nullptr ? pText : "");
    std::string              word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// One table per kind of element, so a shape and a body may share a name. The values are indices
// into the matching vectors of the Description.
struct Names
{
    std::map<std::string, unsigned int> shapes, bodies, phantoms, constraints, systems, skeletons;
};

// Finds names entered so far, which is why the document has to define things before using them. On
// failure the error is recorded and pOut is left alone, so callers must return before using it.
bool Lookup(Document& doc, void* hTag, const std::map<std::string, unsigned int>& table, const char* pWhat,
            const std::string& name, unsigned int* pOut)
{
    auto it = table.find(name);
    if (it == table.end())
    {
        doc.Fail(hTag, std::string("no ") + pWhat + " named \"" + name + "\" before it");
        return false;
    }
    *pOut = it->second;
    return true;
}

// Enters the name under the index the element is going to have, which is the current size of its
// vector. The caller must therefore push exactly one entry if it succeeds. Empty names are
// refused, and so are names already used for the same kind.
bool Define(Document& doc, void* hTag, std::map<std::string, unsigned int>& table, unsigned int index)
{
    const char* pName = doc.Text(hTag, "name");
    if (pName == nullptr || *pName == '\0')
        return doc.Fail(hTag, "needs a name"), false;
    if (!table.emplace(pName, index).second)
        return doc.Fail(hTag, "the name is used twice"), false;
    return true;
}

// Without a layer attribute the filter info is 0. Otherwise the text must match, letter for
// letter, a name printed by CollisionLayerToString; asking that function keeps a second list of
// names out of this tool. The search starts at 1, so the name of layer 0 is reported as unknown.
unsigned int FilterInfo(Document& doc, void* hTag)
{
    const char* pLayer = doc.Text(hTag, "layer");
    if (pLayer == nullptr)
        return 0;
    for (int layer = 1; layer < CollisionLayer_NumLayers; ++layer)
    {
        char name[64];
        if (strcmp(CollisionLayerToString((CollisionLayer)layer, name, sizeof(name)), pLayer) == 0)
            return hkpGroupFilter::calcFilterInfo(layer);
    }
    doc.Fail(hTag, std::string("unknown layer ") + pLayer);
    return 0;
}

// A path starting with a slash is used as it stands; others are taken from the base directory, so
// "props" and "crate.obj" give "props/crate.obj".
std::string PathOf(const std::string& baseDir, const char* pFile)
{
    if (pFile[0] == '/' || baseDir.empty())
        return pFile;
    return baseDir + "/" + pFile;
}

// Fills the fields that the kind uses and appends the shape. Some errors return early; those
// recorded by the getters do not, so a shape with default values may still be appended, but Read
// then fails as a whole.
void ReadShape(Document& doc, void* hTag, const std::string& baseDir, Names& names, hkPackfile::Description& d)
{
    if (!Define(doc, hTag, names.shapes, (unsigned int)d.shapes.size()))
        return;
    hkPackfile::Shape s;
    const char*       pKind = doc.Text(hTag, "kind");
    std::string       kind = pKind != nullptr ? pKind : "";
    if (kind == "sphere")
        s.kind = 1, s.radius = doc.Float(hTag, "radius", 0.0f, true);
    else if (kind == "box")
        s.kind = 4, s.halfExtents = doc.Vec(hTag, "halfExtents", hkVector4(0, 0, 0), true), s.convexRadius = doc.Float(hTag, "radius", 0.05f);
    else if (kind == "capsule" || kind == "cylinder")
    {
        // Both kinds are given by two end points and a radius, so they share the code and differ
        // in the kind number.
        s.kind = kind == "capsule" ? 5 : 2;
        s.vertexA = doc.Vec(hTag, "a", s.vertexA, true);
        s.vertexB = doc.Vec(hTag, "b", s.vertexB, true);
        s.radius = doc.Float(hTag, "radius", 0.0f, true);
        s.convexRadius = doc.Float(hTag, "convexRadius", 0.05f);
    }
    else if (kind == "convex" || kind == "mesh")
    {
        s.kind = kind == "convex" ? 6 : 8;
        // A convex hull gets a margin of 0.05 by default, a triangle mesh none.
        s.convexRadius = doc.Float(hTag, "radius", kind == "convex" ? 0.05f : 0.0f);
        const char* pFile = doc.Text(hTag, "file");
        if (pFile != nullptr)
        {
            std::string error;
            // The null index list tells ReadMesh that just the points matter: the hull is built
            // from them, while a mesh needs its triangles too. A file takes precedence over a
            // points attribute.
            if (!PhysicsImport::ReadMesh(PathOf(baseDir, pFile), doc.Float(hTag, "scale", 1.0f), &s.vertices,
                                         kind == "mesh" ? &s.indices : nullptr, &error))
                return doc.Fail(hTag, error);
        }
        else if (kind == "convex")
        {
            std::vector<float> points = doc.FloatList(hTag, "points");
            // Twelve floats make four points; ten would leave one over and are refused.
            if (points.empty() || points.size() % 3 != 0)
                return doc.Fail(hTag, "needs points:float, three per point, or a file");
            for (size_t i = 0; i < points.size(); i += 3)
                s.vertices.push_back(hkVector4(points[i], points[i + 1], points[i + 2]));
        }
        else
            return doc.Fail(hTag, "needs a file");
    }
    else if (kind == "list")
    {
        s.kind = 7;
        // Children become shape indices in the order written.
        for (const std::string& child : Words(doc.Text(hTag, "children")))
        {
            unsigned int index;
            if (!Lookup(doc, hTag, names.shapes, "shape", child, &index))
                return;
            s.children.push_back(index);
        }
    }
    else if (kind == "transform")
    {
        s.kind = 13;
        unsigned int child;
        // A missing child is looked up as the empty name. Define never enters that name, so the
        // lookup fails with a proper message; the readers below treat their required references
        // the same way.
        const char*  pChild = doc.Text(hTag, "child");
        if (!Lookup(doc, hTag, names.shapes, "shape", pChild != nullptr ? pChild : "", &child))
            return;
        s.children.push_back(child);
        s.translation = doc.Vec(hTag, "position", s.translation);
        s.rotation = doc.Quat(hTag, "rotation");
    }
    else
        return doc.Fail(hTag, "unknown kind \"" + kind + "\"");
    d.shapes.push_back(s);
}

// Resolves the shape first, then reads the rest; attributes left out keep the defaults of
// hkPackfile::Body, except for the motion, mass, rotation and layer, whose defaults are set here.
void ReadBody(Document& doc, void* hTag, Names& names, hkPackfile::Description& d)
{
    if (!Define(doc, hTag, names.bodies, (unsigned int)d.bodies.size()))
        return;
    hkPackfile::Body b;
    // Define has already made sure that the name is there, so the string is not built from null.
    b.name = doc.Text(hTag, "name");
    const char* pShape = doc.Text(hTag, "shape");
    if (!Lookup(doc, hTag, names.shapes, "shape", pShape != nullptr ? pShape : "", &b.shape))
        return;
    const char* pMotion = doc.Text(hTag, "motion");
    std::string motion = pMotion != nullptr ? pMotion : "dynamic";
    if (motion == "dynamic")
        b.motion = hkpMotion::MOTION_BOX_INERTIA;
    else if (motion == "keyframed")
        b.motion = hkpMotion::MOTION_KEYFRAMED;
    else if (motion == "fixed")
        b.motion = hkpMotion::MOTION_FIXED;
    else
        return doc.Fail(hTag, "unknown motion \"" + motion + "\"");
    // A mass written on a fixed body is ignored and stored as 0. Dynamic and keyframed bodies
    // default to 1.
    b.mass = b.motion == hkpMotion::MOTION_FIXED ? 0.0f : doc.Float(hTag, "mass", 1.0f);
    b.position = doc.Vec(hTag, "position", b.position);
    b.rotation = doc.Quat(hTag, "rotation");
    b.friction = doc.Float(hTag, "friction", b.friction);
    b.restitution = doc.Float(hTag, "restitution", b.restitution);
    b.linearDamping = doc.Float(hTag, "linearDamping", b.linearDamping);
    b.angularDamping = doc.Float(hTag, "angularDamping", b.angularDamping);
    b.filterInfo = FilterInfo(doc, hTag);
    d.bodies.push_back(b);
}

// Phantoms follow the pattern of bodies, with a shape, a placement and a layer but no motion or
// mass.
void ReadPhantom(Document& doc, void* hTag, Names& names, hkPackfile::Description& d)
{
    if (!Define(doc, hTag, names.phantoms, (unsigned int)d.phantoms.size()))
        return;
    hkPackfile::Phantom p;
    p.name = doc.Text(hTag, "name");
    const char* pShape = doc.Text(hTag, "shape");
    if (!Lookup(doc, hTag, names.shapes, "shape", pShape != nullptr ? pShape : "", &p.shape))
        return;
    const char* pKind = doc.Text(hTag, "kind");
    // Kind 1 is also the default when the attribute is missing.
    p.kind = pKind != nullptr && strcmp(pKind, "simple") == 0 ? 0 : 1;
    p.position = doc.Vec(hTag, "position", p.position);
    p.rotation = doc.Quat(hTag, "rotation");
    p.filterInfo = FilterInfo(doc, hTag);
    d.phantoms.push_back(p);
}

// One element makes two records: the constraint data with its geometry and limits, and the
// instance that ties this data to its bodies. Both are appended together at the end, after the
// lookups have succeeded. Systems and ragdolls refer to the instance.
void ReadConstraint(Document& doc, void* hTag, Names& names, hkPackfile::Description& d)
{
    if (!Define(doc, hTag, names.constraints, (unsigned int)d.constraints.size()))
        return;
    hkPackfile::ConstraintData c;
    const char*                pKind = doc.Text(hTag, "kind");
    std::string                kind = pKind != nullptr ? pKind : "";
    const std::map<std::string, unsigned int> kinds = {
        {"ballandsocket", hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET},
        {"hinge", hkpConstraintData::CONSTRAINT_TYPE_HINGE},
        {"limitedhinge", hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE},
        {"prismatic", hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC},
        {"ragdoll", hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL}};
    if (kinds.count(kind) == 0)
        return doc.Fail(hTag, "unknown kind \"" + kind + "\"");
    c.type = kinds.at(kind);
    c.pivotA = doc.Vec(hTag, "pivotA", c.pivotA, true);
    // Each B value falls back on the A value just read, so A must come first: a pivotA of 0 10 0
    // without a pivotB puts both pivots at 0 10 0.
    c.pivotB = doc.Vec(hTag, "pivotB", c.pivotA);
    // Ragdoll constraints default to the x axis, which is perpendicular to the default plane
    // vector 0 1 0 below; the other types keep the default axis of the structure.
    c.axisA = doc.Vec(hTag, "axisA", c.type == hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL ? hkVector4(1, 0, 0) : c.axisA);
    c.axisB = doc.Vec(hTag, "axisB", c.axisA);
    c.planeA = doc.Vec(hTag, "planeA", hkVector4(0, 1, 0));
    c.planeB = doc.Vec(hTag, "planeB", c.planeA);
    c.min = doc.Float(hTag, "min", 0.0f);
    c.max = doc.Float(hTag, "max", 0.0f);
    c.cone = doc.Float(hTag, "cone", 0.0f);
    hkPackfile::Constraint instance;
    const char*            pA = doc.Text(hTag, "bodyA");
    if (!Lookup(doc, hTag, names.bodies, "body", pA != nullptr ? pA : "", &instance.bodyA))
        return;
    const char* pB = doc.Text(hTag, "bodyB");
    // A missing bodyB is allowed and leaves the default of the structure, which stands for the
    // world. A bodyB that names no known body is still an error.
    if (pB != nullptr)
    {
        unsigned int b;
        if (!Lookup(doc, hTag, names.bodies, "body", pB, &b))
            return;
        instance.bodyB = (int)b;
    }
    const char* pPriority = doc.Text(hTag, "priority");
    // Priority 3 is for "toi"; without the attribute it is 1.
    instance.priority = pPriority != nullptr && strcmp(pPriority, "toi") == 0 ? 3 : 1;
    // The index of the data appended on the next line, so it must be taken before that.
    instance.data = (unsigned int)d.constraintDatas.size();
    d.constraintDatas.push_back(c);
    d.constraints.push_back(instance);
}

// Turns a list of names into indices and keeps their order, which matters for ragdolls, where
// bodies and constraints are matched to bones by position. A missing attribute adds nothing and
// counts as success. An unknown name stops the list and records the error.
bool List(Document& doc, void* hTag, const char* pAttrib, const std::map<std::string, unsigned int>& table,
          const char* pWhat, std::vector<unsigned int>* pOut)
{
    for (const std::string& name : Words(doc.Text(hTag, pAttrib)))
    {
        unsigned int index;
        if (!Lookup(doc, hTag, table, pWhat, name, &index))
            return false;
        pOut->push_back(index);
    }
    return true;
}

void ReadSystem(Document& doc, void* hTag, Names& names, hkPackfile::Description& d)
{
    if (!Define(doc, hTag, names.systems, (unsigned int)d.systems.size()))
        return;
    hkPackfile::System s;
    s.name = doc.Text(hTag, "name");
    if (!List(doc, hTag, "bodies", names.bodies, "body", &s.bodies) ||
        !List(doc, hTag, "phantoms", names.phantoms, "phantom", &s.phantoms) ||
        !List(doc, hTag, "constraints", names.constraints, "constraint", &s.constraints))
        return;
    // The size before the push is the index of this system. Systems are thus listed in document
    // order, which makes the first one written the first in the physics data.
    d.physicsData.push_back((unsigned int)d.systems.size());
    d.hasPhysicsData = 1;
    d.systems.push_back(s);
}

// Bones are children of the Skeleton tag and have a name table of their own, so two skeletons can
// use the same bone names. A bad bone ends the loop with break rather than return, so that the
// child search is still closed.
void ReadSkeleton(Document& doc, void* hTag, Names& names, hkPackfile::Description& d)
{
    if (!Define(doc, hTag, names.skeletons, (unsigned int)d.skeletons.size()))
        return;
    hkPackfile::Skeleton       s;
    std::map<std::string, int> bones;
    s.name = doc.Text(hTag, "name");
    int   search;
    XMLReader* pReader = doc.Reader();
    for (void* hBone = pReader->OpenChildSearch(hTag, nullptr, &search); hBone != nullptr && doc.Ok();
         hBone = pReader->GetNextChild(search))
    {
        if (doc.Name(hBone) != "Bone")
        {
            doc.Fail(hBone, "a skeleton holds bones only");
            break;
        }
        hkPackfile::Bone bone;
        const char*      pName = doc.Text(hBone, "name");
        bone.name = pName != nullptr ? pName : "";
        const char* pParent = doc.Text(hBone, "parent");
        // A missing or empty parent makes the bone a root, with the default parent of the
        // structure.
        if (pParent != nullptr && *pParent != '\0')
        {
            // The table holds just the bones read so far, so a parent's index is lower than its
            // child's.
            auto it = bones.find(pParent);
            if (it == bones.end())
            {
                doc.Fail(hBone, std::string("no bone named \"") + pParent + "\" before it");
                break;
            }
            bone.parent = it->second;
        }
        bone.lockTranslation = doc.Int(hBone, "lockTranslation", 0);
        // Must come before the position is read, because the translation it sets serves as the
        // default there.
        bone.transform.setIdentity();
        bone.transform.m_translation = doc.Vec(hBone, "position", bone.transform.m_translation);
        bone.transform.m_rotation = doc.Quat(hBone, "rotation");
        bones[bone.name] = (int)s.bones.size();
        s.bones.push_back(bone);
    }
    pReader->CloseChildSearch(search);
    d.skeletons.push_back(s);
}

// A ragdoll has no name, as nothing in the document refers to it. It connects a skeleton defined
// earlier with lists of bodies and constraints, whose order is the order of the bones.
void ReadRagdoll(Document& doc, void* hTag, Names& names, hkPackfile::Description& d)
{
    hkPackfile::Ragdoll r;
    const char*         pSkeleton = doc.Text(hTag, "skeleton");
    if (!Lookup(doc, hTag, names.skeletons, "skeleton", pSkeleton != nullptr ? pSkeleton : "", &r.skeleton) ||
        !List(doc, hTag, "bodies", names.bodies, "body", &r.bodies) ||
        !List(doc, hTag, "constraints", names.constraints, "constraint", &r.constraints))
        return;
    d.ragdolls.push_back(r);
}

// Index of the first bone with this name. A null name gives -1, the same as an unknown one, so
// attributes can be passed in without a check.
int BoneOf(const hkPackfile::Skeleton& s, const char* pName)
{
    for (size_t i = 0; pName != nullptr && i < s.bones.size(); ++i)
        if (s.bones[i].name == pName)
            return (int)i;
    return -1;
}

// Relates the bones of two skeletons pair by pair. Both skeletons are resolved before the children
// are read, because the bone names are looked up in them.
void ReadMapper(Document& doc, void* hTag, Names& names, hkPackfile::Description& d)
{
    hkPackfile::Mapper m;
    const char*        pFrom = doc.Text(hTag, "from");
    const char*        pTo = doc.Text(hTag, "to");
    if (!Lookup(doc, hTag, names.skeletons, "skeleton", pFrom != nullptr ? pFrom : "", &m.skeletonA) ||
        !Lookup(doc, hTag, names.skeletons, "skeleton", pTo != nullptr ? pTo : "", &m.skeletonB))
        return;
    int        search;
    XMLReader* pReader = doc.Reader();
    for (void* hMap = pReader->OpenChildSearch(hTag, nullptr, &search); hMap != nullptr && doc.Ok();
         hMap = pReader->GetNextChild(search))
    {
        hkPackfile::Mapping mapping;
        mapping.boneA = BoneOf(d.skeletons[m.skeletonA], doc.Text(hMap, "a"));
        mapping.boneB = BoneOf(d.skeletons[m.skeletonB], doc.Text(hMap, "b"));
        // One test covers another element, a missing attribute and an unknown bone. The lookups
        // above can run before it because BoneOf accepts null.
        if (doc.Name(hMap) != "Map" || mapping.boneA < 0 || mapping.boneB < 0)
        {
            doc.Fail(hMap, "a mapper holds <Map a=\"BONE\" b=\"BONE\"/> of its two skeletons only");
            break;
        }
        // The placement of B's bone in the frame of A's bone. With neither position nor rotation
        // given, the two frames coincide.
        mapping.aFromB.setIdentity();
        mapping.aFromB.m_translation = doc.Vec(hMap, "position", mapping.aFromB.m_translation);
        mapping.aFromB.m_rotation = doc.Quat(hMap, "rotation");
        m.mappings.push_back(mapping);
    }
    pReader->CloseChildSearch(search);
    d.mappers.push_back(m);
}
} // namespace

// Appends the triangles of a 3D file, scaled, as one vertex list and, if pIndices is not null, one
// index list. The vectors should arrive empty, since the check for a file without triangles looks
// at their final size.
int PhysicsImport::ReadMesh(const std::string& path, float scale, std::vector<hkVector4>* pVertices,
                            std::vector<unsigned int>* pIndices, std::string* pError)
{
    // The importer owns the scene and frees it on return, so the points are copied out.
    Assimp::Importer importer;
    // Pre-transforming bakes the node transforms into the vertices, which allows the meshes to be
    // read directly, without walking the node tree. Sorting by primitive type puts points and
    // lines in meshes of their own, which the loop can then skip whole.
    const aiScene*   pScene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                          aiProcess_PreTransformVertices | aiProcess_SortByPType);
    if (pScene == nullptr || pScene->mRootNode == nullptr || (pScene->mFlags & AI_SCENE_FLAGS_INCOMPLETE))
        return *pError = path + ": " + importer.GetErrorString(), 0;
    for (unsigned int m = 0; m < pScene->mNumMeshes; ++m)
    {
        const aiMesh* pMesh = pScene->mMeshes[m];
        if (!(pMesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        // Face indices count from the start of their own mesh. If the first mesh had 8 vertices,
        // index 2 of the second becomes 10 in the joined list.
        unsigned int base = (unsigned int)pVertices->size();
        for (unsigned int v = 0; v < pMesh->mNumVertices; ++v)
            pVertices->push_back(hkVector4(pMesh->mVertices[v].x * scale, pMesh->mVertices[v].y * scale,
                                           pMesh->mVertices[v].z * scale));
        for (unsigned int f = 0; pIndices != nullptr && f < pMesh->mNumFaces; ++f)
            if (pMesh->mFaces[f].mNumIndices == 3)
                for (int k = 0; k < 3; ++k)
                    pIndices->push_back(base + pMesh->mFaces[f].mIndices[k]);
    }
    // Meshes of points or lines add nothing above, so a file made up of those ends here. When no
    // indices were asked for, having vertices is enough.
    if (pVertices->empty() || (pIndices != nullptr && pIndices->empty()))
        return *pError = path + ": no triangles", 0;
    return 1;
}

int PhysicsImport::Read(const std::string& text, const char* pFileName, const std::string& baseDir,
                        hkPackfile::Description* pOut, std::string* pError)
{
    *pOut = hkPackfile::Description();
    // The readers need the typed attribute values of an XMLReader, which loads binary XML. The
    // text is therefore parsed into a builder, written to memory and read back before any element
    // is looked at.
    XMLBuilder builder;
    if (!TextXML::Parse(text, pFileName, &builder, pError))
        return 0;
    ToolStreams::MemoryOutputStream out;
    if (!builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE))
        return *pError = std::string(pFileName) + ": cannot be written as a document", 0;
    XMLReader                       reader;
    ToolStreams::MemoryInputStream in(out.GetBytes());
    if (!reader.LoadFromBXML(&in))
        return *pError = std::string(pFileName) + ": cannot be read back as a document", 0;
    // Keeps a pointer to the reader, so the reader must outlive it.
    Document doc(&reader, pFileName);
    void*    hRoot = reader.GetRootTag();
    if (hRoot == nullptr || doc.Name(hRoot) != "Physics")
        return *pError = std::string(pFileName) + ": the document is not <Physics>", 0;

    // Lives for one document, so names do not carry over from one call to the next.
    Names names;
    int   search;
    // Document order is what makes the rule of defining before using work. The test of Ok stops at
    // the first error, before a later element can use a name whose entry was never completed.
    for (void* hTag = reader.OpenChildSearch(hRoot, nullptr, &search); hTag != nullptr && doc.Ok();
         hTag = reader.GetNextChild(search))
    {
        std::string element = doc.Name(hTag);
        if (element == "Shape")
            ReadShape(doc, hTag, baseDir, names, *pOut);
        else if (element == "Body")
            ReadBody(doc, hTag, names, *pOut);
        else if (element == "Phantom")
            ReadPhantom(doc, hTag, names, *pOut);
        else if (element == "Constraint")
            ReadConstraint(doc, hTag, names, *pOut);
        else if (element == "System")
            ReadSystem(doc, hTag, names, *pOut);
        else if (element == "Skeleton")
            ReadSkeleton(doc, hTag, names, *pOut);
        else if (element == "Ragdoll")
            ReadRagdoll(doc, hTag, names, *pOut);
        else if (element == "Mapper")
            ReadMapper(doc, hTag, names, *pOut);
        else
            doc.Fail(hTag, "unknown element");
    }
    reader.CloseChildSearch(search);
    // On failure pOut may hold the elements read up to the error, so it should be used only when
    // the result is 1.
    if (!doc.Ok())
        return *pError = doc.Error(), 0;
    return 1;
}
