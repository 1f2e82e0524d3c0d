/*
 * Holds the one registry object and the functions that fill its slots or build platform objects.
 * Each manager creator asserts that its slot is null, tags the allocation with file and line and
 * stores a new object in the slot, where the header's getters find it. The last three creators
 * touch no slot: they hand the new object to the caller, the camera and the model under their base
 * types. No lock guards the slots, so threads that create and read managers need an order set from
 * outside.
 */
#include "Engine/Core/Core.h"

#include "Engine/Core/Debug.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/RenderTarget.h"
#include "Engine/Render/Renderer.h"
#include "Engine/IO/SaveManager.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/UI/UIManager.h"
#include "Engine/Cameras/WiiCamera.h"
#include "Engine/DevTools/WiiDebugGraphics.h"
#include "Engine/Render/WiiModel.h"

// Set no slot from another file's static constructor: the order between files is not fixed, and
// this constructor may run later and null the slot again.
Core Core::Instance;

Core::Core()
    : m_pDatabase(nullptr), m_pEngine(nullptr), m_pSoundManager(nullptr), m_pEffectsManager(nullptr),
      m_pUIManager(nullptr), m_pIViewport(nullptr), m_pSceneManager(nullptr), m_pSaveManager(nullptr),
      m_pInputManager(nullptr), m_pRenderer(nullptr), m_pDebugGraphics(nullptr), m_pTimeScaler(nullptr)
{
}

// After Continue the old manager is replaced and left alive, as callers may still hold it. The field
// is reached through a reference of its own name, so the assert names it as a member would.
#define CORE_CREATE(field, Type, message)                                                                   \
    auto& field = Instance.field;                                                                            \
    VX_ASSERT(NULL == field, message);                                                                       \
    VXSetMemoryInfo(__FILE__, __LINE__);                                                                     \
    field = new Type

void Core::CreateInputManager()
{
    CORE_CREATE(m_pInputManager, InputManager, "Core::CreateInputManager - Input Manager has already been created");
}

void Core::CreateRenderer()
{
    CORE_CREATE(m_pRenderer, Renderer, "Core::CreateRenderer - Renderer has already been created");
}

void Core::CreateSaveManager()
{
    CORE_CREATE(m_pSaveManager, SaveManager, "Core::CreateSaveManager - SaveManager already created");
}

void Core::CreateSoundManager()
{
    CORE_CREATE(m_pSoundManager, SoundManager, "Core::CreateSoundManager - Sound Manager has already been created");
}

void Core::CreateEffectsManager()
{
    CORE_CREATE(m_pEffectsManager, Effects::EffectsManager,
                "Core::CreateEffectsManager - Effects Manager has already been created");
}

void Core::CreateUIManager()
{
    CORE_CREATE(m_pUIManager, UIManager, "Core::CreateUIManager - UI Manager has already been created");
}

void Core::CreateDebugGraphics()
{
    CORE_CREATE(m_pDebugGraphics, WiiDebugGraphics, "Core::CreateDebugGraphics - Debug Graphics has already been created");
}

RenderTarget* Core::CreateRenderTarget()
{
    // The tag must come directly before the allocation it describes, as another allocation in
    // between could take it.
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new RenderTarget;
}

Camera* Core::CreateCamera()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new WiiCamera;
}

Model* Core::CreateModel()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new WiiModel;
}
