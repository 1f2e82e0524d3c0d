/*
 * Keeps a list of the playing Flash movies and runs one more movie as the pointer cursor, which it
 * creates, owns and deletes. Adding or removing a movie rescans the list: the cursor goes on when
 * a listed movie wants it and off when a removal leaves none that does. Each tick, paused or not,
 * turns the pointer sample of the current engine timestamp into back buffer pixels, keeps it as
 * the last position and passes it to the cursor movie.
 */
#include "Engine/UI/UIManager.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Input/CoreActionMaps.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/VIRingBufferItems.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/UI/UIFlashEntity.h"

DEFINE_ENTITY_TYPE(UIManager, "UIManager", Entity, "UIManagerEntity")

UIManager::UIManager() : m_pCursor(nullptr), m_bCursorActive(0), m_ScreenX(0), m_ScreenY(0)
{
    m_ActiveUIFlashEntities.Init(32, -1, 2147483647);
}

UIManager::~UIManager()
{
    // After UnInitialize this finds a null cursor and does nothing.
    UnInitializeCursor();
}

int UIManager::Initialize()
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    Entity::Initialize(&desc);
    m_pCursor = nullptr;
    m_bCursorActive = 0;
    m_ActiveUIFlashEntities.Clear();
    SetCanTick(1);
    // Paused ticks are wanted too, so that the cursor keeps following the pointer during a pause.
    SetCanPauseTick(1);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(this));
    return 1;
}

// The engine takes the manager out of the scene and its scene asset around this call.
void UIManager::UnInitialize()
{
    Entity::UnInitialize();
    UnInitializeCursor();
}

void UIManager::InitializeCursor(AssetHandle* pAssetHandle)
{
    // A second call replaces the cursor: the old movie leaves the scene and is deleted first.
    if (m_pCursor != nullptr)
        UnInitializeCursor();
    ShortRect rect;
    Core::GetRenderer()->GetBackBufferRect(&rect);
    UIFlashEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    desc.m_Width = rect.m_Right - rect.m_Left;
    desc.m_Height = rect.m_Bottom - rect.m_Top;
    // The movie starts disabled and waits for EnableCursor.
    desc.m_Enabled = 0;
    desc.m_DynamicPlayback = 1;
    desc.m_WantsCursor = 1;
    desc.m_RenderDepth = 2000.0f;
    desc.m_pSWFAsset = pAssetHandle;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pCursor = new UIFlashEntity();
    m_pCursor->Initialize(&desc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(m_pCursor));
    m_pCursor->PostInitialize(&desc);
}

void UIManager::UnInitializeCursor()
{
    if (m_pCursor == nullptr)
        return;
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(m_pCursor->GetEntityID());
    // The scene finds the movie by its handle, so this comes before SceneAsset drops the entity
    // and the object is deleted. A missing handle or scene manager skips just this step.
    if (pHandle != nullptr && SceneManager::Instance() != nullptr)
        SceneManager::Instance()->RemoveEntity(pHandle);
    m_pCursor->UnInitialize();
    SceneAsset::RemoveEntity(m_pCursor);
    delete m_pCursor;
    m_pCursor = nullptr;
}

void UIManager::EnableCursor(int bEnable)
{
    // Without a cursor movie the request is dropped and m_bCursorActive stays as it was.
    if (m_pCursor == nullptr || bEnable == m_bCursorActive)
        return;
    m_bCursorActive = bEnable;
    m_pCursor->Enable(bEnable);
}

void UIManager::AddActiveUIFlashEntity(UIFlashEntity* pEntity)
{
    // A movie is listed once, so one removal is enough to take it out.
    for (int i = 0; i < m_ActiveUIFlashEntities.GetSize(); ++i)
        if (m_ActiveUIFlashEntities[i] == pEntity)
            return;
    m_ActiveUIFlashEntities.Add(pEntity);
    for (int i = 0; i < m_ActiveUIFlashEntities.GetSize(); ++i)
        if (m_ActiveUIFlashEntities[i]->WantsCursor())
        {
            EnableCursor(1);
            return;
        }
}

void UIManager::RemoveActiveUIFlashEntity(UIFlashEntity* pEntity)
{
    int index = -1;
    for (int i = 0; i < m_ActiveUIFlashEntities.GetSize(); ++i)
        if (m_ActiveUIFlashEntities[i] == pEntity)
        {
            index = i;
            break;
        }
    if (index < 0)
        return;
    m_ActiveUIFlashEntities.RemoveSorted(index);
    // With two movies that want the cursor, removing one returns here and leaves it on.
    for (int i = 0; i < m_ActiveUIFlashEntities.GetSize(); ++i)
        if (m_ActiveUIFlashEntities[i]->WantsCursor())
            return;
    EnableCursor(0);
}

int UIManager::CalcScreenSpacePos(int& x, int& y)
{
    ShortRect rect;
    Core::GetRenderer()->GetBackBufferRect(&rect);
    int                   width = rect.m_Right - rect.m_Left, height = rect.m_Bottom - rect.m_Top;
    Vector2RingBufferItem item;
    if (g_KeyMap_FlyCamera_Look.GetPointerScreenPos(&item, 1, 1, VIDevice_Any, 0) < 1)
        return 0;
    Engine* pEngine = Core::GetEngine();
    // A sample with another timestamp is stale; x, y and the last position are then left
    // unchanged.
    if (pEngine == nullptr || item.m_Timestamp != pEngine->GetTimestamp())
        return 0;
    // The sample is a fraction of the screen: 0.25 on a back buffer 640 pixels wide gives x = 160.
    x = (int)(item.m_Value[0] * (float)width);
    y = (int)(item.m_Value[1] * (float)height);
    m_ScreenX = x;
    m_ScreenY = y;
    return 1;
}

void UIManager::Tick(float)
{
    int x = 0, y = 0;
    // While the cursor is off, the tick leaves the last position alone.
    if (!m_bCursorActive || !CalcScreenSpacePos(x, y))
        return;
    GFxMovieView* pView = m_pCursor != nullptr ? m_pCursor->GetGFxMovieView() : nullptr;
    if (pView != nullptr)
        pView->NotifyMouseState((float)x, (float)y, 0);
}

void UIManager::PauseTick(float deltaSeconds)
{
    Tick(deltaSeconds);
}
