// The Flash UI manager, as far as the localisation tables need it: its text translator turns a Flash
// text "$KEY" into the first text that a registered table holds for KEY.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Core/Lock.h"

class LocalizeAsset;

class ScaleformManager
{
public:
    // Null before Initialize and after Release.
    static ScaleformManager* Instance();
    static void              Initialize();
    static void              Release();

    void AddLocalizeAsset(LocalizeAsset* pAsset);
    void RemoveLocalizeAsset(LocalizeAsset* pAsset);
    int  GetNumLocalizeAssets();

    // Texts are 16-bit units in host order, ending with a zero unit. 1 with the translation copied into
    // pResult (cut to resultUnits, always terminated); 0 when the text is not a key that a table holds.
    int Translate(const unsigned short* pText, unsigned short* pResult, int resultUnits);

private:
    ScaleformManager();
    ~ScaleformManager();
    ScaleformManager(const ScaleformManager&) = delete;
    ScaleformManager& operator=(const ScaleformManager&) = delete;

    // Tables register from the loader thread while the translator reads them on the main thread.
    Lock                         m_TranslatorLock;
    ContainerList<LocalizeAsset*> m_LocalizeAssets; // asked in the order of registration

    static ScaleformManager* s_pInstance;
};
