// Feeds arbitrary bytes to a scene asset as its data and brings whatever it made live, ticks it and
// unloads it; the same bytes are also read as one entity's base block. Every outcome must be a clean
// result: refused elements, no overrun and no entity left in the scene.
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Physics/CollisionEntity.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzQuietAsserts();
    SetConsoleMessageSink([](const char*) {});
    static bool s_Registered = false;
    if (!s_Registered)
    {
        MarkerEntity::Register();
        CollisionEntity::Register();
        s_Registered = true;
    }

    EntityDesc block;
    block.ReadBaseBlock(data, (unsigned long)size);

    MemoryInputStream source;
    FuzzFillStream(source, data, size);
    SceneManager* pScene = SceneManager::Instance();
    int           before = pScene->GetNumEntities();
    {
        SceneAsset scene;
        scene.SetName("Fuzz");
        scene.Load(&source);
        scene.InitializeEntities();
        scene.AddEntitiesToScene();
        scene.PostInitializeEntities();
        pScene->Tick(1.0f, 0.1f);
        scene.Unload();
    }
    if (pScene->GetNumEntities() != before)
        abort();
    // Channels of the entities taken down are freed at the flush, as at the end of a frame.
    EventSystem::Instance()->Flush();
    return 0;
}
