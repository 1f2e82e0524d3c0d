/*
 * Builds kit objects from a packfile description and keeps them until the loader is destroyed. A
 * stream is first read into a description; the second load then works through it in dependency
 * order: shapes, bodies, phantoms, constraint data, constraints, systems, skeletons, ragdolls,
 * mappers. Each stage turns the description's indices into pointers through the lists built by
 * earlier stages. Reference-counted objects go into m_objects and skeletons into m_skeletons, and
 * the root container only points to them.
 */
#include "Host/Havok/Serialize/hkLoader.h"

#include "Host/Havok/Animation/hkaRagdollInstance.h"
#include "Host/Havok/Animation/hkaSkeletonMapper.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsData.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Serialize/hkPackfile.h"

#include <string.h>

using namespace hkPackfile;

hkLoader::~hkLoader()
{
    // Later objects were built from earlier ones, so references are dropped in reverse order. The
    // test decrements after comparing, which lets the unsigned index stop at zero and also handles
    // an empty list.
    for (size_t i = m_objects.size(); i-- > 0;)
        m_objects[i]->removeReference();
    // Ragdolls and mappers were given raw skeleton pointers, so the skeletons go only after the
    // loader has dropped its references to those objects.
    for (hkaSkeleton* pSkeleton : m_skeletons)
        delete pSkeleton;
    for (hkRootLevelContainer* pRoot : m_roots)
        delete pRoot;
}

hkRootLevelContainer* hkLoader::load(hkStreamReader* reader)
{
    Description description;
    // On failure the function leaves before any kit object exists. Read writes the error text only
    // when it fails, so a successful load leaves the text of an earlier failure in place.
    if (!Read(reader, &description, &m_lastError))
        return nullptr;
    return load(description);
}

namespace
{
hkTransform ToTransform(const hkVector4& position, const hkQuaternion& rotation)
{
    hkQsTransform qs;
    qs.m_translation = position;
    qs.m_rotation = rotation;
    qs.m_scale.set(1.0f, 1.0f, 1.0f, 0.0f);
    // Normalises the rotation on the way.
    float m[16];
    float x = rotation.m_vec(0), y = rotation.m_vec(1), z = rotation.m_vec(2), w = rotation.m_vec(3);
    // Dividing by the squared length gives the same matrix for a quaternion of any length. With
    // (0, 0, 2, 0), n is 4 and s is 0.5, so m[0] and m[5] become -1 and m[10] stays 1: a half turn
    // about z. A zero quaternion gives s = 0 and thus the identity.
    float n = x * x + y * y + z * z + w * w;
    float s = n > 0.0f ? 2.0f / n : 0.0f;
    m[0] = 1 - s * (y * y + z * z), m[1] = s * (x * y + w * z), m[2] = s * (x * z - w * y), m[3] = 0;
    m[4] = s * (x * y - w * z), m[5] = 1 - s * (x * x + z * z), m[6] = s * (y * z + w * x), m[7] = 0;
    m[8] = s * (x * z + w * y), m[9] = s * (y * z - w * x), m[10] = 1 - s * (x * x + y * y), m[11] = 0;
    m[12] = position(0), m[13] = position(1), m[14] = position(2), m[15] = 1;
    hkTransform t;
    t.set4x4ColumnMajor(m);
    return t;
}

// Takes the shapes built so far, because list and transform shapes refer to their children by
// index. The indices are used unchecked: ReadShape guarantees that they point to earlier shapes,
// and a description handed in directly has to keep the same rule.
hkpShape* MakeShape(const Shape& s, const std::vector<hkpShape*>& shapes)
{
    switch (s.kind)
    {
    case 1: return new hkpSphereShape(s.radius);
    case 4: return new hkpBoxShape(s.halfExtents, s.convexRadius);
    case 5: return new hkpCapsuleShape(s.vertexA, s.vertexB, s.radius);
    case 2: return new hkpCylinderShape(s.vertexA, s.vertexB, s.radius, s.convexRadius);
    case 6: return new hkpConvexVerticesShape(s.vertices.data(), (int)s.vertices.size(), s.convexRadius);
    case 8:
    {
        // The flat index list holds three entries per triangle, so 12 indices make 4 triangles.
        std::vector<hkpSimpleMeshShape::Triangle> triangles(s.indices.size() / 3);
        for (size_t i = 0; i < triangles.size(); ++i)
            triangles[i] = {(int)s.indices[3 * i], (int)s.indices[3 * i + 1], (int)s.indices[3 * i + 2]};
        return new hkpSimpleMeshShape(s.vertices.data(), (int)s.vertices.size(), triangles.data(),
                                      (int)triangles.size(), s.convexRadius);
    }
    case 7:
    {
        std::vector<const hkpShape*> children;
        for (unsigned int c : s.children)
            children.push_back(shapes[c]);
        return new hkpListShape(children.data(), (int)children.size());
    }
    case 13: return new hkpTransformShape(shapes[s.children[0]], ToTransform(s.translation, s.rotation));
    }
    return nullptr;
}

// Creates the constraint data for one type and fills in the body-space frames, then the limits
// where the type has them. The plain hinge takes pivots and axes but no limits.
hkpConstraintData* MakeData(const ConstraintData& c)
{
    switch (c.type)
    {
    case hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET:
    {
        hkpBallAndSocketConstraintData* p = new hkpBallAndSocketConstraintData;
        p->setInBodySpace(c.pivotA, c.pivotB);
        return p;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_HINGE:
    {
        hkpHingeConstraintData* p = new hkpHingeConstraintData;
        p->setInBodySpace(c.pivotA, c.pivotB, c.axisA, c.axisB);
        return p;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE:
    {
        hkpLimitedHingeConstraintData* p = new hkpLimitedHingeConstraintData;
        p->setInBodySpace(c.pivotA, c.pivotB, c.axisA, c.axisB);
        p->setMinAngularLimit(c.min);
        p->setMaxAngularLimit(c.max);
        return p;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC:
    {
        hkpPrismaticConstraintData* p = new hkpPrismaticConstraintData;
        p->setInBodySpace(c.pivotA, c.pivotB, c.axisA, c.axisB);
        p->setMinLinearLimit(c.min);
        p->setMaxLinearLimit(c.max);
        return p;
    }
    case hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL:
    {
        hkpRagdollConstraintData* p = new hkpRagdollConstraintData;
        // The planes come before the axes here, unlike the hinge and prismatic calls, which take
        // the axes straight after the pivots.
        p->setInBodySpace(c.pivotA, c.pivotB, c.planeA, c.planeB, c.axisA, c.axisB);
        p->setConeAngularLimit(c.cone);
        p->setTwistMinAngularLimit(c.min);
        p->setTwistMaxAngularLimit(c.max);
        return p;
    }
    }
    return nullptr;
}

hkaSkeleton* MakeSkeleton(const Skeleton& s)
{
    hkaSkeleton* p = new hkaSkeleton;
    strncpy(p->m_name, s.name.c_str(), sizeof(p->m_name) - 1);
    // The bone count has to be set before the loop writes to the bones, parent indices and
    // reference pose by index.
    p->setNumBones((int)s.bones.size());
    for (size_t i = 0; i < s.bones.size(); ++i)
    {
        strncpy(p->m_bones[i].m_name, s.bones[i].name.c_str(), hkaBone::MAX_NAME_LENGTH - 1);
        p->m_bones[i].m_lockTranslation = s.bones[i].lockTranslation != 0;
        // The reader accepts a parent only if it is -1 or an earlier bone, so the pose can be
        // walked from front to back.
        p->m_parentIndices[i] = (hkInt16)s.bones[i].parent;
        p->m_referencePose[i] = s.bones[i].transform;
    }
    return p;
}
} // namespace

hkRootLevelContainer* hkLoader::load(const Description& d)
{
    hkRootLevelContainer* pRoot = new hkRootLevelContainer;
    // Hands the creator's reference to the loader, and the destructor gives back exactly one for
    // each entry. Nothing else in this function may release these objects.
    auto keep = [&](hkReferencedObject* p) { m_objects.push_back(p); };

    // The lists from here on belong to this one call. Indices in the description count from zero
    // for each file, so they can't be used on m_objects, which also holds the objects of earlier
    // loads.
    std::vector<hkpShape*> shapes;
    for (const Shape& s : d.shapes)
    {
        hkpShape* p = MakeShape(s, shapes);
        // Appending in file order keeps positions equal to the description's indices, and while a
        // shape is being made the list holds only the shapes before it.
        shapes.push_back(p);
        keep(p);
    }
    std::vector<hkpRigidBody*> bodies;
    for (const Body& b : d.bodies)
    {
        hkpRigidBodyCinfo info;
        info.m_shape = shapes[b.shape];
        info.m_mass = b.mass;
        // These casts do no checking; ReadBody has already limited motion to 1 to 7 and quality to
        // -1 to 9.
        info.m_motionType = (hkpMotion::MotionType)b.motion;
        info.m_position = b.position;
        info.m_rotation = b.rotation;
        info.m_linearDamping = b.linearDamping;
        info.m_angularDamping = b.angularDamping;
        info.m_friction = b.friction;
        info.m_restitution = b.restitution;
        info.m_qualityType = (hkpCollidableQualityType)b.quality;
        info.m_collisionFilterInfo = b.filterInfo;
        hkpRigidBody* p = new hkpRigidBody(info);
        p->setName(b.name.c_str());
        bodies.push_back(p);
        keep(p);
    }
    std::vector<hkpPhantom*> phantoms;
    for (const Phantom& ph : d.phantoms)
    {
        hkTransform   t = ToTransform(ph.position, ph.rotation);
        // Kind 0 makes the simple phantom and everything else the caching one. The casts give both
        // branches of the conditional one common type.
        hkpShapePhantom* p = ph.kind == 0 ? (hkpShapePhantom*)new hkpSimpleShapePhantom(shapes[ph.shape], t, ph.filterInfo)
                                          : (hkpShapePhantom*)new hkpCachingShapePhantom(shapes[ph.shape], t, ph.filterInfo);
        p->setName(ph.name.c_str());
        phantoms.push_back(p);
        keep(p);
    }
    std::vector<hkpConstraintData*> datas;
    for (const ConstraintData& c : d.constraintDatas)
    {
        hkpConstraintData* p = MakeData(c);
        datas.push_back(p);
        keep(p);
    }
    std::vector<hkpConstraintInstance*> constraints;
    for (const Constraint& c : d.constraints)
    {
        // A bodyB of -1 means there is no second body and becomes a null pointer. It has to be
        // tested before it is used as an index.
        hkpConstraintInstance* p = new hkpConstraintInstance(bodies[c.bodyA], c.bodyB >= 0 ? bodies[c.bodyB] : nullptr,
                                                             datas[c.data],
                                                             (hkpConstraintInstance::ConstraintPriority)c.priority);
        constraints.push_back(p);
        keep(p);
    }
    std::vector<hkpPhysicsSystem*> systems;
    for (const System& s : d.systems)
    {
        hkpPhysicsSystem* p = new hkpPhysicsSystem;
        p->setName(s.name.c_str());
        for (unsigned int i : s.bodies)
            p->addRigidBody(bodies[i]);
        for (unsigned int i : s.phantoms)
            p->addPhantom(phantoms[i]);
        for (unsigned int i : s.constraints)
            p->addConstraint(constraints[i]);
        systems.push_back(p);
        keep(p);
    }
    if (d.hasPhysicsData)
    {
        hkpPhysicsData* p = new hkpPhysicsData;
        for (unsigned int i : d.physicsData)
            p->addPhysicsSystem(systems[i]);
        keep(p);
        pRoot->m_namedVariants.push_back({"Physics Data", "hkpPhysicsData", p});
    }
    // Skeletons are not passed to keep: the loader owns them outright and deletes them itself. The
    // local list serves the index lookups below, m_skeletons the ownership.
    std::vector<hkaSkeleton*> skeletons;
    for (const Skeleton& s : d.skeletons)
    {
        hkaSkeleton* p = MakeSkeleton(s);
        skeletons.push_back(p);
        m_skeletons.push_back(p);
        pRoot->m_namedVariants.push_back({s.name, "hkaSkeleton", p});
    }
    for (const Ragdoll& r : d.ragdolls)
    {
        std::vector<hkpRigidBody*>          ragdollBodies;
        std::vector<hkpConstraintInstance*> ragdollConstraints;
        for (unsigned int i : r.bodies)
            ragdollBodies.push_back(bodies[i]);
        for (unsigned int i : r.constraints)
            ragdollConstraints.push_back(constraints[i]);
        hkaRagdollInstance* p = new hkaRagdollInstance(ragdollBodies, ragdollConstraints, skeletons[r.skeleton]);
        keep(p);
        // The variant carries the skeleton's name, so a skeleton and its ragdoll share a name and
        // only the class name tells them apart.
        pRoot->m_namedVariants.push_back({skeletons[r.skeleton]->m_name, "hkaRagdollInstance", p});
    }
    for (const Mapper& m : d.mappers)
    {
        hkaSkeletonMapperData data;
        data.m_skeletonA = skeletons[m.skeletonA];
        data.m_skeletonB = skeletons[m.skeletonB];
        // Bone numbers are narrowed to 16 bits, which loses nothing because the reader took them
        // from 16-bit fields.
        for (const Mapping& mapping : m.mappings)
            data.m_simpleMappings.push_back({(hkInt16)mapping.boneA, (hkInt16)mapping.boneB, mapping.aFromB});
        hkaSkeletonMapper* p = new hkaSkeletonMapper(data);
        keep(p);
        pRoot->m_namedVariants.push_back({"Mapper", "hkaSkeletonMapper", p});
    }
    // Roots of earlier loads stay valid, since m_roots keeps them all until the destructor.
    m_roots.push_back(pRoot);
    m_root = pRoot;
    return pRoot;
}
