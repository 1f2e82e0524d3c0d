#include "Engine/UI/ScaleformManager.h"

#include "Engine/Data/LocalizeAsset.h"
#include "Engine/Memory/MemoryManager.h"

#include <new>

ScaleformManager* ScaleformManager::s_pInstance = nullptr;

namespace
{
const int MAX_KEY_LENGTH = 256;
}

ScaleformManager* ScaleformManager::Instance()
{
    return s_pInstance;
}

void ScaleformManager::Initialize()
{
    if (s_pInstance != nullptr)
        return;
    VXSetMemoryInfo(__FILE__, __LINE__);
    s_pInstance = new (std::nothrow) ScaleformManager();
}

void ScaleformManager::Release()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}

ScaleformManager::ScaleformManager()
{
    m_LocalizeAssets.Init(8, -1, 2147483647);
}

ScaleformManager::~ScaleformManager()
{
}

void ScaleformManager::AddLocalizeAsset(LocalizeAsset* pAsset)
{
    ScopeLock lock(m_TranslatorLock);
    m_LocalizeAssets.Add(pAsset);
}

void ScaleformManager::RemoveLocalizeAsset(LocalizeAsset* pAsset)
{
    ScopeLock lock(m_TranslatorLock);
    for (int i = 0; i < m_LocalizeAssets.GetSize(); ++i)
    {
        if (m_LocalizeAssets[i] == pAsset)
        {
            m_LocalizeAssets.RemoveSorted(i);
            return;
        }
    }
}

int ScaleformManager::GetNumLocalizeAssets()
{
    ScopeLock lock(m_TranslatorLock);
    return m_LocalizeAssets.GetSize();
}

int ScaleformManager::Translate(const unsigned short* pText, unsigned short* pResult, int resultUnits)
{
    if (pText == nullptr || pText[0] != '$' || pResult == nullptr || resultUnits <= 0)
        return 0;
    char key[MAX_KEY_LENGTH];
    int  length = 0;
    for (const unsigned short* pUnit = pText + 1; *pUnit != 0; ++pUnit)
    {
        if (*pUnit > 255 || length + 1 >= MAX_KEY_LENGTH)
            return 0;
        key[length++] = (char)*pUnit;
    }
    key[length] = '\0';

    ScopeLock lock(m_TranslatorLock);
    for (int i = 0; i < m_LocalizeAssets.GetSize(); ++i)
    {
        const unsigned char* pFound = static_cast<const unsigned char*>(m_LocalizeAssets[i]->GetString(key));
        if (pFound == nullptr)
            continue;
        // Tables hold big-endian units, possibly at odd addresses: read them a byte at a time.
        int n = 0;
        for (; n + 1 < resultUnits; ++n)
        {
            unsigned short unit = (unsigned short)((pFound[2 * n] << 8) | pFound[2 * n + 1]);
            if (unit == 0)
                break;
            pResult[n] = unit;
        }
        pResult[n] = 0;
        return 1;
    }
    return 0;
}
