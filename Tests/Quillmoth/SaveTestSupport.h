// What the save tests share: a flash-memory folder of their own, the save manager, and a game root
// that shows system messages through the save flow's popup, as the game's root does.
#pragma once

#include "Engine/Core/Core.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/IO/SaveManager.h"
#include "Host/WiiSDK/DVDHost.h"
#include "Host/WiiSDK/NAND.h"
#include "Quillmoth/QMSaveFlow.h"
#include "Tests/Engine/Entities/TestGameEntity.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <string>

namespace savetest
{
// Gives save tests an isolated environment and restores the global one afterwards. SetUp points
// the disc and flash hosts at test folders, makes sure a save manager exists, then installs a
// FlowRoot as the current game entity; TearDown puts that entity back, moves flash elsewhere and
// deletes the folder. The file helpers build on the root and home path that SetUp fills in, while
// the registry helpers are static and use no fixture state.
class FlowRoot : public TestGameEntity
{
public:
    int           ShowTRCMessage(const char* pID) override { return QMSaveFlow::Instance()->ShowTRCMessage(pID); }
    int           HideTRCMessage(const char* pID) override { return QMSaveFlow::Instance()->HideTRCMessage(pID); }
    EntityHandle* GetTRCPopupMovie() override { return QMSaveFlow::Instance()->GetTRCPopupMovie(); }
    int           IsSaveDataAllowed() override { return QMSaveFlow::Instance()->IsSaveDataAllowed(); }
    // Writes the inherited language directly, so a test can switch it on the installed root.
    void          SetLanguage(Language language) { m_Language = language; }
};

class SaveFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // The templates and the banner's palettes come from the demo disc.
        DVDHostSetRoot(QM_DISC_DIR);
        m_Root = TestScratch::MakeDir("saves-");
        // Set before the save manager is initialised, so any flash access made there lands in this
        // test's folder.
        NANDHostSetRoot(m_Root.c_str());
        NANDHostSetQuota(0xFFFFFFFFu, 0xFFFFFFFFu);
        NANDGetHomeDir(m_Home);
        // Recorded before the manager is created: afterwards the pointer no longer shows who made
        // it, and TearDown deletes only one made here.
        m_CreatedSave = Core::GetSaveManager() == nullptr;
        if (m_CreatedSave)
            Core::CreateSaveManager();
        Core::GetSaveManager()->Initialize();
        m_pPrevious = GameEntity::Instance();
        GameEntity::SetInstance(&m_GameRoot);
    }
    void TearDown() override
    {
        // The installed root is a member of this fixture, so the global pointer must let go of it
        // before the fixture is destroyed.
        GameEntity::SetInstance(m_pPrevious);
        DVDHostSetRoot(nullptr);
        NANDHostSetStepHook(nullptr);
        TestScratch::UseProcessNand();
        TestScratch::RemoveTree(m_Root);
        if (m_CreatedSave)
        {
            SaveManager* pSave = Core::GetSaveManager();
            pSave->Uninitialize();
            // Core drops its pointer before the delete, so it never holds a freed manager.
            Core::SetSaveManager(nullptr);
            delete pSave;
        }
    }

    std::string HomeFile(const char* pName) const { return std::string(m_Home) + "/" + pName; }
    // The same file as the host sees it.
    std::string HostFile(const char* pName) const { return m_Root + HomeFile(pName); }

    // The whole file, or "" when it is missing.
    std::string ReadHomeFile(const char* pName) const
    {
        NANDFileInfo info;
        if (NANDOpen(HomeFile(pName).c_str(), &info, NAND_ACCESS_READ) != NAND_RESULT_OK)
            return "";
        // Stays zero if the length query fails, which yields "". An empty file therefore reads the
        // same as a missing one.
        uint32_t length = 0;
        NANDGetLength(&info, &length);
        std::string bytes(length, '\0');
        if (length > 0)
            NANDRead(&info, &bytes[0], length);
        NANDClose(&info);
        return bytes;
    }

    void WriteHomeFile(const char* pName, const std::string& bytes)
    {
        std::string path = HomeFile(pName);
        // Clears the way for the create below, which must succeed; the result is ignored because
        // there may be no old file. A failed ASSERT here leaves only this helper, not the calling
        // test.
        NANDDelete(path.c_str());
        ASSERT_EQ(NAND_RESULT_OK, NANDCreate(path.c_str(), 0x3D, 0));
        NANDFileInfo info;
        ASSERT_EQ(NAND_RESULT_OK, NANDOpen(path.c_str(), &info, NAND_ACCESS_WRITE));
        NANDWrite(&info, bytes.data(), (uint32_t)bytes.size());
        NANDClose(&info);
    }

    static RegistryHandle* Value(const char* pKey, const char* pName)
    {
        RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pName, 0);
        return pHandle != nullptr ? pHandle : Registry::Instance()->AllocHandle(pKey, pName);
    }
    static int IntOf(const char* pKey, const char* pName)
    {
        RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pName, 0);
        // Returned when the value is missing or not an int.
        int             value = -12345;
        if (pHandle != nullptr && pHandle->GetDataType() == RegistryHandle::DataType_Int)
            pHandle->GetValue(&value);
        return value;
    }
    static int BoolOf(const char* pKey, const char* pName)
    {
        RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pName, 0);
        bool            value = false;
        // Missing or wrongly typed gives -1, so a check for 0 passes only on a stored false.
        if (pHandle == nullptr || pHandle->GetDataType() != RegistryHandle::DataType_Bool)
            return -1;
        pHandle->GetValue(&value);
        return value ? 1 : 0;
    }
    static std::string StringOf(const char* pKey, const char* pName)
    {
        RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pName, 0);
        const char*     pText = nullptr;
        if (pHandle == nullptr || pHandle->GetDataType() != RegistryHandle::DataType_String)
            return "<none>";
        pHandle->GetValue(&pText);
        return pText != nullptr ? pText : "";
    }

    std::string  m_Root;
    char         m_Home[NAND_MAX_PATH];
    bool         m_CreatedSave = false;
    FlowRoot     m_GameRoot;
    GameEntity*  m_pPrevious = nullptr;
};
} // namespace savetest
