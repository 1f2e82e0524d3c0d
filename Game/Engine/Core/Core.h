// The one way to reach the engine-wide managers. Never owns them: the engine deletes them.
#pragma once

class Database;
class DebugGraphics;
class Engine;
class InputManager;
class IViewport;
class Model;
class RenderTarget;
class Renderer;
class SaveManager;
class SceneManager;
class SoundManager;
class TimeScaler;
class UIManager;
class Camera;
namespace Effects
{
class EffectsManager;
}

// Every accessor is static and goes through Instance, so the class works as one table of pointers.
// A slot is filled either by a setter, with an object made elsewhere, or by a Create call that
// allocates the object itself.
class Core
{
public:
    Core();

    // The getters check nothing and answer null until the slot has been filled. Code that can run
    // without an engine, such as the profiler's frame number, has to test for that.
    static Database*                GetDatabase() { return Instance.m_pDatabase; }
    static Engine*                  GetEngine() { return Instance.m_pEngine; }
    static SoundManager*            GetSoundManager() { return Instance.m_pSoundManager; }
    static Effects::EffectsManager* GetEffectsManager() { return Instance.m_pEffectsManager; }
    static UIManager*               GetUIManager() { return Instance.m_pUIManager; }
    static SceneManager*            GetSceneManager() { return Instance.m_pSceneManager; }
    static SaveManager*             GetSaveManager() { return Instance.m_pSaveManager; }
    static InputManager*            GetInputManager() { return Instance.m_pInputManager; }
    static Renderer*                GetRenderer() { return Instance.m_pRenderer; }
    static DebugGraphics*           GetDebugGraphics() { return Instance.m_pDebugGraphics; }
    static TimeScaler*              GetTimeScaler() { return Instance.m_pTimeScaler; }

    // A setter overwrites its slot without an assert and deletes nothing. Whoever destroys the
    // object passes null here first, or the getter goes on handing out a dangling pointer.
    static void SetDatabase(Database* pDatabase) { Instance.m_pDatabase = pDatabase; }
    static void SetEngine(Engine* pEngine) { Instance.m_pEngine = pEngine; }
    static void SetSceneManager(SceneManager* pSceneManager) { Instance.m_pSceneManager = pSceneManager; }
    static void SetTimeScaler(TimeScaler* pTimeScaler) { Instance.m_pTimeScaler = pTimeScaler; }
    // Test aid: answers queries from another manager (null: none); the caller keeps ownership.
    static void SetInputManager(InputManager* pInputManager) { Instance.m_pInputManager = pInputManager; }
    // Test aid: the manager the sound kit's callbacks reach (null: none); the caller keeps ownership.
    static void SetSoundManager(SoundManager* pSoundManager) { Instance.m_pSoundManager = pSoundManager; }

    // These expect an empty slot and assert otherwise. Managers that read another one through the
    // getters need that one created earlier.
    static void CreateInputManager();
    static void CreateRenderer();
    static void CreateSaveManager();
    static void CreateSoundManager();
    static void CreateEffectsManager();
    static void CreateUIManager();
    static void CreateDebugGraphics();

    // No slot records these objects: the returned pointer is the only one kept by this class's
    // callers, who must arrange the deletion.
    static RenderTarget* CreateRenderTarget();
    static Camera*       CreateCamera();
    static Model*        CreateModel();

    static Core Instance;

private:
    Database*                m_pDatabase;
    Engine*                  m_pEngine;
    SoundManager*            m_pSoundManager;
    Effects::EffectsManager* m_pEffectsManager;
    UIManager*               m_pUIManager;
    IViewport*               m_pIViewport;
    SceneManager*            m_pSceneManager;
    SaveManager*             m_pSaveManager;
    InputManager*            m_pInputManager;
    Renderer*                m_pRenderer;
    DebugGraphics*           m_pDebugGraphics;
    TimeScaler*              m_pTimeScaler;
};
