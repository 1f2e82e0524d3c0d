// Camera objects of level data from outside: every camera description reads the same bytes as a
// binary XML object. Whatever they hold, each read gives defaults or values and leaves the reader
// where it found it; nothing overruns.
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Cameras/CameraRegionEntity.h"
#include "Engine/Cameras/CameraSplineEntity.h"
#include "Engine/Cameras/CameraTriggerEntity.h"
#include "Engine/Cameras/FlyCamera.h"
#include "Engine/Cameras/FollowCamera3DTuningEntity.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/IO/MemoryInputStream.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    SetConsoleMessageSink([](const char*) {});
    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    XMLReader reader;
    if (!reader.LoadFromBXML(&source))
        return 0;
    void* hRoot = reader.GetRootTag();
    CameraEntityDesc               camera;
    CameraRegionEntityDesc         region;
    CameraTriggerEntityDesc        trigger;
    CameraSplineEntityDesc         spline;
    FollowCamera3DTuningEntityDesc follow;
    FlyCameraTuningEntityDesc      fly;
    EntityDesc* const pDescs[] = {&camera, &region, &trigger, &spline, &follow, &fly};
    for (EntityDesc* pDesc : pDescs)
    {
        reader.SetCurrentTag(hRoot);
        pDesc->Populate(&reader);
        if (reader.GetCurrentTag() != hRoot)
            abort();
    }
    if (trigger.m_TransitionToBehavior != -1 && trigger.m_TransitionToBehavior != CameraType_Follow3D &&
        trigger.m_TransitionToBehavior != CameraType_Region)
        abort();
    if (region.m_PrimaryAlignment < 0 || region.m_PrimaryAlignment > RegionAlignment_NegativeHeight)
        abort();
    return 0;
}
