// Feeds arbitrary bytes to the Flash movie asset as its record, through the bounded window the
// database hands it; a movie that loads is played a few frames and drawn. Every outcome must be a
// clean result, never an overrun.
#include "Engine/IO/BoundedInputStream.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/UI/SWFAsset.h"
#include "Engine/UI/ScaleformManager.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    ScaleformManager::Initialize();
    MemoryInputStream source;
    if (FuzzFillStream(source, data, size))
    {
        BoundedInputStream window;
        window.Initialize(&source, 0, (int)size);
        SWFAsset asset;
        asset.SetName("Fuzz");
        if (asset.Load(&window) && asset.GetMovieDef() != nullptr)
        {
            GPtr<GFxMovieView> pView = asset.GetMovieDef()->CreateInstance(true);
            pView->HandleEvent(GFxKeyEvent(GFxEvent::KeyDown, GFxKey::V, 'v'));
            pView->Advance(0.5f, 4);
            pView->Invoke("Show", nullptr, nullptr, 0);
        }
        asset.Unload();
    }
    ScaleformManager::Release();
    return 0;
}
