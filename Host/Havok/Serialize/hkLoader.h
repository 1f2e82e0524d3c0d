// Loads physics packfiles (the layout is described in hkPackfile.h) into kit objects. The loader
// owns everything it loaded; deleting it releases all of it (objects others took references on
// live on until those are released, skeletons do not).
//
// The root container lists, in file order: one "hkpPhysicsData" (when the file has physics data),
// each "hkaSkeleton", each "hkaRagdollInstance" and each "hkaSkeletonMapper".
#pragma once

#include "Host/Havok/Serialize/hkRootLevelContainer.h"

#include <string>
#include <vector>

class hkReferencedObject;
class hkStreamReader;
class hkaSkeleton;
namespace hkPackfile
{
struct Description;
}

class hkLoader
{
public:
    hkLoader() : m_root(nullptr) {}
    ~hkLoader();

    // The root of the file read from the stream, or null (with getLastError) when it is not a valid
    // packfile; nothing is kept then. A second load adds to the first.
    hkRootLevelContainer* load(hkStreamReader* reader);
    // The same from a description already read.
    hkRootLevelContainer* load(const hkPackfile::Description& description);

    const char* getLastError() const { return m_lastError.c_str(); }

private:
    hkLoader(const hkLoader&) = delete;
    hkLoader& operator=(const hkLoader&) = delete;

    std::vector<hkRootLevelContainer*> m_roots;
    std::vector<hkReferencedObject*>   m_objects;   // one reference each
    std::vector<hkaSkeleton*>          m_skeletons;
    hkRootLevelContainer*              m_root;
    std::string                        m_lastError;
};
