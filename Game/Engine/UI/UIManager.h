// The engine-wide manager of the playing Flash movies and of the pointer cursor, itself a Flash movie
// shown while a playing movie wants it.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/Entity.h"

class AssetHandle;
class UIFlashEntity;

// Owns the cursor movie, but just points to the listed ones, which have to be removed from the
// list before they are deleted.
class UIManager : public Entity
{
    DECLARE_ENTITY_TYPE(UIManager)

public:
    static void Register() { Type.Register(); }
    UIManager();
    ~UIManager() override;

    virtual int  Initialize();
    void         UnInitialize() override;
    void         Tick(float deltaSeconds) override;
    void         PauseTick(float deltaSeconds) override;
    virtual void InitializeCursor(AssetHandle* pAssetHandle);
    virtual void UnInitializeCursor();

    void EnableCursor(int bEnable);
    int  IsCursorActive() const { return m_bCursorActive; }
    // Gives the position of the last successful CalcScreenSpacePos, or 0, 0 before the first one;
    // it does not sample the pointer.
    void GetLastCursorPos(int& x, int& y) const
    {
        x = m_ScreenX;
        y = m_ScreenY;
    }
    // Returns 0 and leaves x and y untouched when there is no current pointer sample.
    int  CalcScreenSpacePos(int& x, int& y);
    void AddActiveUIFlashEntity(UIFlashEntity* pEntity);
    void RemoveActiveUIFlashEntity(UIFlashEntity* pEntity);
    int  GetNumActiveUIFlashEntities() const { return m_ActiveUIFlashEntities.GetSize(); }
    UIFlashEntity* GetCursor() const { return m_pCursor; }

private:
    UIFlashEntity*                m_pCursor;
    int                           m_bCursorActive;
    // In back buffer pixels, not fractions.
    int                           m_ScreenX, m_ScreenY;
    // Holds no movie twice; AddActiveUIFlashEntity checks before it adds.
    ContainerList<UIFlashEntity*> m_ActiveUIFlashEntities;
};
