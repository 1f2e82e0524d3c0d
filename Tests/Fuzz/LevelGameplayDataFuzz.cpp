// Level gameplay objects from outside: every description of the spots, webs, pickups, paths, mites
// and the projectile manager reads the same bytes as a binary XML object. Whatever they hold, each
// read gives defaults or values and leaves the reader where it found it; no pool is asked for beyond
// its cap, and nothing overruns.
#include "Engine/Data/XMLReader.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Quillmoth/Level/InteractionSpots.h"
#include "Quillmoth/Level/LevelPaths.h"
#include "Quillmoth/Level/LevelPickups.h"
#include "Quillmoth/Level/ProjectileManagerEntity.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    SetConsoleMessageSink([](const char*) {});
    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    XMLReader reader;
    if (!reader.LoadFromBXML(&source))
        return 0;
    void*                       hRoot = reader.GetRootTag();
    DigSpotEntityDesc           dig;
    ChopSpotEntityDesc          chop;
    JumpSpotEntityDesc          jump;
    HideSpotEntityDesc          hide;
    WebSpotEntityDesc           web;
    CollectibleEntityDesc       collectible;
    BreadcrumbEntityDesc        breadcrumb;
    AIPathEntityDesc            path;
    SilkLineEntityDesc          silk;
    MiteTuningEntityDesc        tuning;
    MiteEntityDesc              mite;
    ProjectileManagerEntityDesc projectiles;
    EntityDesc* const pDescs[] = {&dig,  &chop,   &jump,   &hide, &web,  &collectible,
                                  &breadcrumb, &path, &silk, &tuning, &mite, &projectiles};
    for (EntityDesc* pDesc : pDescs)
    {
        reader.SetCurrentTag(hRoot);
        pDesc->Populate(&reader);
        if (reader.GetCurrentTag() != hRoot)
            abort();
    }
    if (projectiles.m_ProjectileTypes.GetSize() > 3)
        abort();
    for (int i = 0; i < projectiles.m_ProjectileTypes.GetSize(); ++i)
    {
        const ProjectileTypeDesc& type = projectiles.m_ProjectileTypes[i];
        if (type.m_NumInstances < 0 || type.m_NumInstances > ProjectileTypeDesc::MAX_INSTANCES)
            abort();
        if (type.m_SimulationType < ProjectileSimulationType_Linear || type.m_SimulationType > ProjectileSimulationType_Parabolic)
            abort();
        if (memchr(type.m_Name, '\0', sizeof(type.m_Name)) == nullptr)
            abort();
    }
    return 0;
}
