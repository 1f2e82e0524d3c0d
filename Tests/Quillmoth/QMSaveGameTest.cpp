// The slot file and "QMShared.dat": exact sizes, one typed element per registry value of their
// subtree, and the rules by which a read document reaches the registry.
#include "Quillmoth/QMSaveGame.h"

#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/IO/WiiNandOutputStream.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Quillmoth/SaveTestSupport.h"

#include <map>
#include <string.h>
#include <string>

using savetest::SaveFixture;

namespace
{
// Every element of a saved document: key -> binary XML value type.
std::map<std::string, int> ElementsOf(const std::string& bytes, std::string* pRootName = nullptr)
{
    std::map<std::string, int> elements;
    MemoryInputStream          input;
    input.Initialize((int)bytes.size());
    void* pData = nullptr;
    int   length = 0;
    // The whole document has to fit in one locked block. If it does not, the map stays empty and
    // the callers' count checks fail.
    if (!input.Lock(&pData, &length) || length != (int)bytes.size())
        return elements;
    memcpy(pData, bytes.data(), bytes.size());
    input.Unlock();
    XMLBuilder builder;
    if (!builder.LoadFromBXML(&input))
        return elements;
    void* hRoot = builder.GetRootTag();
    if (pRootName != nullptr && hRoot != nullptr)
    {
        char name[64];
        builder.GetTagName(hRoot, name, sizeof(name));
        *pRootName = name;
    }
    // A document without this tag gives an empty map, because the loop condition tests hHandles
    // before it asks for the child count.
    void* hHandles = builder.FindFirstChild(hRoot, "RegistryHandles");
    for (int i = 0; hHandles != nullptr && i < builder.GetChildNum(hHandles); ++i)
    {
        // The search starts afresh for each index and steps forward i times: for i = 2 the open
        // yields element 0 and two steps reach element 2.
        int   search = -1;
        void* hElement = builder.OpenChildSearch(hHandles, "RegistryHandle", &search);
        for (int n = 0; n < i && hElement != nullptr; ++n)
            hElement = builder.GetNextChild(search);
        // Closing comes before the null test below, so the break cannot leave a search open.
        if (search >= 0)
            builder.CloseChildSearch(search);
        // GetChildNum counts children of every tag but the search matches only "RegistryHandle",
        // so the matches can run out before i reaches the count.
        if (hElement == nullptr)
            break;
        const char* pKey = builder.GetAttribValueString(builder.FindFirstAttrib(hElement, "key"));
        // The first test that answers yes decides the type. An element that matches none is still
        // listed, as XMLVal_NONE, so a missing value can be told from a missing element.
        int         type = builder.IsStringValueType(hElement)        ? XMLVal_STRING
                           : builder.IsIntValueType(hElement)         ? XMLVal_INT
                           : builder.IsUnsignedIntValueType(hElement) ? XMLVal_UINT
                           : builder.IsBOOLValueType(hElement)        ? XMLVal_BOOL
                           : builder.IsFloatValueType(hElement)       ? XMLVal_FLOAT
                           : builder.IsVectorValueType(hElement)      ? XMLVal_VECTOR
                           : builder.IsVector3cValueType(hElement)    ? XMLVal_VECTOR3C
                           : builder.IsMatrixValueType(hElement)      ? XMLVal_MATRIX
                                                                      : XMLVal_NONE;
        // An element without a key is filed under the empty string, and a repeated key keeps only
        // its last type. A count from this map is therefore 0 or 1 and does not reveal duplicates.
        elements[pKey != nullptr ? pKey : ""] = type;
    }
    return elements;
}

// One element of a document made by hand: its key (null: no attribute), its tag name and value.
struct HandElement
{
    const char* pKey;
    // Chooses which of the two value fields is used: pText for XMLVal_STRING, number for INT,
    // UINT, BOOL and FLOAT. With another type the element is written without a value.
    int         type;   // XMLVal_*
    const char* pText;
    // Cast to unsigned int or float where the type asks for it, so a FLOAT row can only hold whole
    // numbers.
    int         number;
    // Null stands for "RegistryHandle", the tag that ElementsOf searches for.
    const char* pTag;
};

// Writes a hand-made document into the object's buffer, as a file's contents would arrive there.
void PutDocument(ISerializeable* pObject, const HandElement* pElements, int count)
{
    XMLBuilder builder;
    void*      hRoot = builder.AddTag(nullptr, "SaveGame");
    void*      hHandles = builder.AddTag(hRoot, "RegistryHandles");
    for (int i = 0; i < count; ++i)
    {
        const HandElement& e = pElements[i];
        void*              hElement = builder.AddTag(hHandles, e.pTag != nullptr ? e.pTag : "RegistryHandle");
        if (e.pKey != nullptr)
            builder.AddAttrib(hElement, "key", e.pKey);
        if (e.type == XMLVal_STRING)
            builder.SetTagValue(hElement, e.pText);
        else if (e.type == XMLVal_INT)
            builder.SetTagValue(hElement, &e.number, 1);
        else if (e.type == XMLVal_UINT)
        {
            // The pointer's type selects the SetTagValue overload, so the number needs a variable
            // of its own type. Passing &e.number would store an INT.
            unsigned int value = (unsigned int)e.number;
            builder.SetTagValue(hElement, &value, 1);
        }
        else if (e.type == XMLVal_BOOL)
            builder.SetTagValueBOOL(hElement, &e.number, 1);
        else if (e.type == XMLVal_FLOAT)
        {
            float value = (float)e.number;
            builder.SetTagValue(hElement, &value, 1);
        }
    }
    // The buffer may still hold an earlier document. Clearing it first leaves zeros behind the new
    // one up to the full file size.
    memset(pObject->GetBuffer(), 0, pObject->GetBufferSize());
    WiiNandOutputStream stream(pObject->GetBuffer(), pObject->GetBufferSize());
    stream.Open(nullptr);
    // A failed ASSERT returns from this helper only, and the calling test runs on to its own check
    // of Load.
    ASSERT_TRUE(builder.WriteBinaryXML(&stream, ICompression::COMPLEVEL_NONE));
}

class QMSaveGameTest : public SaveFixture
{
};
} // namespace

TEST_F(QMSaveGameTest, SavedFilesAreTheirBufferSizeWithOneTypedElementPerValue)
{
    // The C++ type of each argument picks the SetValue overload and with it the stored type: -3 is
    // an int, 7u unsigned, 0.5f a float.
    Value("SaveData\\FileTest\\Types", "Text")->SetValue("moth");
    Value("SaveData\\FileTest\\Types", "Count")->SetValue(-3);
    Value("SaveData\\FileTest\\Types", "Found")->SetValue(7u);
    Value("SaveData\\FileTest\\Types", "Flag")->SetValue(true);
    Value("SaveData\\FileTest\\Types", "Scale")->SetValue(0.5f);
    Value("SaveData\\FileTest\\Types", "Where")->SetValue(Vector(1.0f, 2.0f, 3.0f, 1.0f));
    Value("SaveData\\FileTest\\Types", "Pose")->SetValue(Matrix());
    Value("SaveData", "Bare")->SetValue(1);   // the bare word is no subtree of its own
    Value("Shared_Game_Data\\FileTest", "Shared")->SetValue(4);

    // Both objects save from the same registry, so whatever differs between the two files comes
    // from the subtree each one selects.
    QMSaveGame       slot;
    QMSharedGameData shared;
    ASSERT_EQ(1, Core::GetSaveManager()->Save("slot.dat", &slot));
    ASSERT_EQ(1, Core::GetSaveManager()->Save("QMShared.dat", &shared));

    std::string slotBytes = ReadHomeFile("slot.dat");
    std::string sharedBytes = ReadHomeFile("QMShared.dat");
    EXPECT_EQ(131072u, slotBytes.size());
    EXPECT_EQ(16384u, sharedBytes.size());

    std::string                root;
    std::map<std::string, int> elements = ElementsOf(slotBytes, &root);
    EXPECT_EQ("SaveGame", root);
    // The types are written as plain numbers instead of XMLVal names. Renumbering the enum would
    // change what the files contain, and this table would then fail.
    const std::pair<const char*, int> kTypes[] = {
        {"SaveData\\FileTest\\Types\\Text", 1},  {"SaveData\\FileTest\\Types\\Count", 3},
        {"SaveData\\FileTest\\Types\\Found", 4}, {"SaveData\\FileTest\\Types\\Flag", 11},
        {"SaveData\\FileTest\\Types\\Scale", 5}, {"SaveData\\FileTest\\Types\\Where", 10},   // a tag's vector: x, y and z
        {"SaveData\\FileTest\\Types\\Pose", 8},
    };
    for (const auto& expected : kTypes)
    {
        SCOPED_TRACE(expected.first);
        // This must come before the lookup below, as operator[] on a map would insert a missing
        // key with type 0.
        ASSERT_EQ(1u, elements.count(expected.first));
        EXPECT_EQ(expected.second, elements[expected.first]);
    }
    EXPECT_EQ(0u, elements.count("SaveData\\Bare"));
    EXPECT_EQ(0u, elements.count("Shared_Game_Data\\FileTest\\Shared"));
    std::map<std::string, int> sharedElements = ElementsOf(sharedBytes, &root);
    EXPECT_EQ("SaveGame", root);
    EXPECT_EQ(1u, sharedElements.count("Shared_Game_Data\\FileTest\\Shared"));
    EXPECT_EQ(0u, sharedElements.count("SaveData\\FileTest\\Types\\Text"));

    // What was saved comes back over changed values.
    Value("SaveData\\FileTest\\Types", "Count")->SetValue(99);
    // Both values now differ from the saved ones, so only a load that really writes to the
    // registry can bring back -3 and "moth".
    Value("SaveData\\FileTest\\Types", "Text")->SetValue("changed");
    ASSERT_EQ(1, Core::GetSaveManager()->Load("slot.dat", &slot));
    EXPECT_EQ(-3, IntOf("SaveData\\FileTest\\Types", "Count"));
    EXPECT_EQ("moth", StringOf("SaveData\\FileTest\\Types", "Text"));
}

TEST_F(QMSaveGameTest, ReadElementsReachTheRegistryByTheFilesRules)
{
    // The starting values differ from those in the document, so each outcome is visible: Lives
    // goes from 3 to 9 if applied, while Outside would go from 5 to 50 if the subtree rule failed.
    Value("SaveData\\ReadTest", "Lives")->SetValue(3);
    Value("SaveData\\ReadTest", "Lit")->SetValue(false);
    Value("SaveData\\ReadTest", "Speed")->SetValue(2);
    Value("Shared_UI_Data\\ReadTest", "Outside")->SetValue(5);
    Value("Engine\\ReadTest", "Setting")->SetValue(8);

    const HandElement kSlotDocument[] = {
        {"SaveData\\ReadTest\\Lives", XMLVal_INT, nullptr, 9, nullptr},           // known: applied
        {"SaveData\\ReadTest\\Lit", XMLVal_BOOL, nullptr, 2, nullptr},            // any non-zero BOOL is true
        {"SaveData\\ReadTest\\Speed", XMLVal_FLOAT, nullptr, 6, nullptr},         // re-typed as stored
        {"SaveData\\ReadTest\\NewCount", XMLVal_UINT, nullptr, 7, nullptr},       // a counter made at run time
        {"SaveData\\ReadTest\\OldInt", XMLVal_INT, nullptr, 4, nullptr},          // legacy data: dropped
        {"Elsewhere\\ReadTest\\Unknown", XMLVal_UINT, nullptr, 1, nullptr},       // invalid key path: dropped
        {"Shared_UI_Data\\ReadTest\\Outside", XMLVal_INT, nullptr, 50, nullptr},  // outside the file: kept
        {"Engine\\ReadTest\\Setting", XMLVal_INT, nullptr, 0, nullptr},           // outside the file: kept
        {nullptr, XMLVal_INT, nullptr, 1, nullptr},                               // no key: skipped
        {"NoSeparator", XMLVal_UINT, nullptr, 1, nullptr},                        // names no value
        {"SaveData\\ReadTest\\Lives", XMLVal_INT, nullptr, 70, "Other"},          // another tag: ignored
    };
    QMSaveGame slot;
    PutDocument(&slot, kSlotDocument, sizeof(kSlotDocument) / sizeof(kSlotDocument[0]));
    // With a null file name, Load reads what already lies in the object's buffer, which is where
    // PutDocument wrote. Dropped and skipped elements do not make the load fail: the result is
    // still 1.
    ASSERT_EQ(1, Core::GetSaveManager()->Load(nullptr, &slot));

    EXPECT_EQ(9, IntOf("SaveData\\ReadTest", "Lives"));
    EXPECT_EQ(1, BoolOf("SaveData\\ReadTest", "Lit"));
    // With 0 as the last argument a missing value comes back as null instead of being created, so
    // the checks for dropped elements below do not make the very entries they look for.
    RegistryHandle* pSpeed = Registry::Instance()->GetHandle("SaveData\\ReadTest", "Speed", 0);
    ASSERT_NE(nullptr, pSpeed);
    // Speed began as the int 2. The FLOAT element changes its type as well as its value, so code
    // that reads it after a load has to expect a float.
    EXPECT_EQ(RegistryHandle::DataType_Float, pSpeed->GetDataType());
    RegistryHandle* pNew = Registry::Instance()->GetHandle("SaveData\\ReadTest", "NewCount", 0);
    ASSERT_NE(nullptr, pNew);
    unsigned int newCount = 0;
    pNew->GetValue(&newCount);
    EXPECT_EQ(7u, newCount);
    EXPECT_EQ(nullptr, Registry::Instance()->GetHandle("SaveData\\ReadTest", "OldInt", 0));
    EXPECT_EQ(nullptr, Registry::Instance()->GetHandle("Elsewhere\\ReadTest", "Unknown", 0));
    EXPECT_EQ(5, IntOf("Shared_UI_Data\\ReadTest", "Outside"));
    EXPECT_EQ(8, IntOf("Engine\\ReadTest", "Setting"));

    // The shared file creates nothing and also keeps away from everything outside its subtree.
    Value("Shared_Game_Data\\ReadTest", "Known")->SetValue(1);
    // Unknown is an unsigned value, the same kind that the slot file created as NewCount above.
    // Here it must stay absent, which shows that creation is a rule of the slot file alone.
    const HandElement kSharedDocument[] = {
        {"Shared_Game_Data\\ReadTest\\Known", XMLVal_INT, nullptr, 2, nullptr},
        {"Shared_Game_Data\\ReadTest\\Unknown", XMLVal_UINT, nullptr, 3, nullptr},
        {"SaveData\\ReadTest\\Lives", XMLVal_INT, nullptr, 11, nullptr},
    };
    QMSharedGameData shared;
    // The count is given by hand and must follow the array: a row added without raising it would
    // never be written.
    PutDocument(&shared, kSharedDocument, 3);
    ASSERT_EQ(1, Core::GetSaveManager()->Load(nullptr, &shared));
    EXPECT_EQ(2, IntOf("Shared_Game_Data\\ReadTest", "Known"));
    EXPECT_EQ(nullptr, Registry::Instance()->GetHandle("Shared_Game_Data\\ReadTest", "Unknown", 0));
    // Still the 9 from the slot document; 11 would mean that the shared file had reached into
    // SaveData.
    EXPECT_EQ(9, IntOf("SaveData\\ReadTest", "Lives"));
}

TEST_F(QMSaveGameTest, DocumentsThatDoNotReadChangeNothing)
{
    Value("SaveData\\BadTest", "Kept")->SetValue(12);
    QMSaveGame slot;
    struct BadCase
    {
        const char* pWhat;
        std::string bytes;
    };
    std::string noHandles;
    {
        XMLBuilder builder;
        // The inner call makes the root and returns it as parent for "Other", so the document is
        // well formed but lacks the RegistryHandles tag.
        builder.AddTag(builder.AddTag(nullptr, "SaveGame"), "Other");
        // The slot's own buffer serves as scratch space here. The result is copied out at full
        // buffer size before the loop overwrites it.
        WiiNandOutputStream stream(slot.GetBuffer(), slot.GetBufferSize());
        stream.Open(nullptr);
        builder.WriteBinaryXML(&stream, ICompression::COMPLEVEL_NONE);
        noHandles.assign((const char*)slot.GetBuffer(), slot.GetBufferSize());
    }
    // The first 40 bytes are kept and zeros fill the rest up to 131072, so this case is refused
    // for its contents and not for its size.
    std::string truncated = noHandles.substr(0, 40) + std::string(slot.GetBufferSize() - 40, '\0');
    const BadCase kCases[] = {
        {"zeros", std::string(slot.GetBufferSize(), '\0')},
        {"no RegistryHandles", noHandles},
        {"cut after the header", truncated},
        {"noise", std::string(slot.GetBufferSize(), '\x5A')},
    };
    // Has to exist before the first load, so that asserts raised while reading bad documents are
    // captured.
    DebugTesting::AssertCapture asserts;
    for (const BadCase& c : kCases)
    {
        SCOPED_TRACE(c.pWhat);
        // Copies a full buffer from every case, so the bytes of a new case must be exactly
        // GetBufferSize() long.
        memcpy(slot.GetBuffer(), c.bytes.data(), slot.GetBufferSize());
        EXPECT_EQ(0, Core::GetSaveManager()->Load(nullptr, &slot));
        EXPECT_EQ(12, IntOf("SaveData\\BadTest", "Kept"));
    }
    // A file of another size is not read at all.
    WriteHomeFile("short.dat", std::string(1000, '\0'));
    // The slot expects 131072 bytes and this file has 1000.
    EXPECT_EQ(0, Core::GetSaveManager()->Load("short.dat", &slot));
    QMSharedGameData shared;
    WriteHomeFile("QMShared.dat", std::string(131072, '\0'));
    // 131072 bytes would suit a slot file, but the shared file must have 16384: each object
    // accepts only its own size.
    EXPECT_EQ(0, Core::GetSaveManager()->Load("QMShared.dat", &shared));
}

// A document longer than its file is refused, and the file already on flash memory stays.
TEST_F(QMSaveGameTest, ADocumentLargerThanItsFileKeepsTheGoodSave)
{
    // Marker tells the two states apart: 1 goes into the good file, 2 exists only in the registry
    // when the second save is refused.
    Value("Shared_Game_Data\\BigTest", "Marker")->SetValue(1);
    QMSharedGameData shared;
    ASSERT_EQ(1, Core::GetSaveManager()->Save("QMShared.dat", &shared));
    std::string good = ReadHomeFile("QMShared.dat");

    Value("Shared_Game_Data\\BigTest", "Marker")->SetValue(2);
    // 20000 characters exceed the 16384 bytes of the file on their own, whatever else the shared
    // subtree holds at the time.
    Value("Shared_Game_Data\\BigTest", "Huge")->SetValue(std::string(20000, 'x').c_str());
    DebugTesting::AssertCapture asserts;
    EXPECT_EQ(0, Core::GetSaveManager()->Save("QMShared.dat", &shared));
    EXPECT_TRUE(good == ReadHomeFile("QMShared.dat"));
    // Emptied again so that the long text does not stay in the registry and make later saves of
    // the shared data too large.
    Value("Shared_Game_Data\\BigTest", "Huge")->SetValue("");

    // The registry holds 2 at this point, so reading 1 afterwards proves that the kept file is
    // still a complete document that loads.
    ASSERT_EQ(1, Core::GetSaveManager()->Load("QMShared.dat", &shared));
    EXPECT_EQ(1, IntOf("Shared_Game_Data\\BigTest", "Marker"));
}
