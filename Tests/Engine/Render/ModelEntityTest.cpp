// Model entities made from level data against a database of test assets.
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Render/MaterialFileWriter.h"
#include "Tools/assetconv/MaterialWriter.h"
#include "Tools/assetconv/ModelWriter.h"
#include "Tools/bxml/TextXML.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Thread.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/IO/ICompression.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/FogEntity.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/ModelEntity.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/RigidBodyComponent.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Engine/Render/ShaderAsset.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Dynamics/World.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const char* const kPlainMaterial =
    "shader Default\n"
    "renderStates alphaBlend=GX_BM_NONE cullMode=GX_CULL_NONE zEnable=1 zWriteEnable=1 zFunction=GX_LEQUAL\n"
    "channel channel=GX_COLOR0 inputReg=GX_SRC_REG,GX_SRC_REG enable=0\n"
    "alphaChannel channel=GX_ALPHA0 inputReg=GX_SRC_REG,GX_SRC_REG enable=0\n"
    "blend texCoord=GX_TEXCOORD_NULL texMap=GX_TEXMAP_NULL channel=GX_COLOR0A0 "
    "color=GX_CC_ZERO,GX_CC_ZERO,GX_CC_ZERO,GX_CC_RASC alpha=GX_CA_ZERO,GX_CA_ZERO,GX_CA_ZERO,GX_CA_RASA\n";

// Spawned entities get ids that end in a decimal number from 100 up, so this hex ending cannot
// collide with one of them. Being fixed text, it can be written into level data as well as into
// the fog's own description.
const char* const kFogId = "0f8fad5b-d9cb-469f-a165-000000000f06";

// Kept at file scope because the console sink is a plain function pointer with no place for a
// fixture. Its contents outlive a test, so SetUp empties it, and so does a test that counts
// warnings more than once.
std::vector<std::string> g_Status;
void KeepStatus(const char* pText)
{
    g_Status.push_back(pText);
}

// Nothing in the fixture empties this list; a test clears it before adding the handler.
std::vector<EntityHandle*> g_Finished;
void OnFinished(EntityHandle* pHandle)
{
    g_Finished.push_back(pHandle);
}

// The fields stand in the order of OnCollision's parameters, because the handler fills the struct
// by position. Reordering one without the other could swap pMe with pOther without a compile
// error.
struct Collision
{
    EntityHandle* pMe;
    EntityHandle* pOther;
    Vector        position;
    Vector        normal;
    // Comes from the fourth component of the contact's separating normal: a normal of (0, 1, 0,
    // -0.25) is reported as a distance of -0.25.
    float         distance;
    float         velocity;
    // Both indices are -1 for entities without a physics component and 0 for a pair of single
    // rigid bodies.
    int           meIdx;
    int           collidedIdx;
};
std::vector<Collision> g_Collisions;
void OnCollision(EntityHandle* pMe, EntityHandle* pOther, Vector position, Vector normal, float distance, float velocity,
                 int meIdx, int collidedIdx)
{
    g_Collisions.push_back({pMe, pOther, position, normal, distance, velocity, meIdx, collidedIdx});
}

std::string Enum(const char* pName, const char* pValue)
{
    // An enum's text sits in a nested Value element, while flags and asset references hold their
    // text directly.
    return std::string("<_Object name=\"") + pName + "\" type=\"System.Enum\"><Value>" + pValue + "</Value></_Object>";
}

std::string Bool(const char* pName, bool value)
{
    return std::string("<_Object:bool name=\"") + pName + "\" type=\"System.Boolean\">" + (value ? "true" : "false") +
           "</_Object:bool>";
}

std::string AssetRef(const char* pName, const char* pReference)
{
    // The reference is an asset name with its type as extension: "crate.model" resolves to the
    // handle that the database holds for "crate" under the model type.
    return std::string("<_Object name=\"") + pName + "\" type=\"VX.Utility.IntermediateAsset\">" + pReference + "</_Object>";
}

std::string MaterialTable(const std::vector<const char*>& references)
{
    // The order of the references is the order of the surfaces they are meant for. An empty list
    // still writes the table with an empty Values element, which is a different document from one
    // with no table at all.
    std::string text = "<_Object name=\"MaterialAssets\" type=\"VX.Utility.ObjectTable\">"
                       "<_Object name=\"Values\" type=\"System.Collections.IEnumerable\">";
    for (const char* pReference : references)
        text += std::string("<_Object name=\"Element\" type=\"VX.Utility.IntermediateAsset\">") + pReference + "</_Object>";
    return text + "</_Object></_Object>";
}

// The keys every model entity in the tests has, unless the test names its own.
std::string StandardKeys()
{
    return Enum("CameraFacing", "None") + Enum("CollisionLayer", "EnvironmentFixed") + Enum("RenderType", "Static") +
           Enum("TraversableType", "Ground");
}

// One "ModelEntityData" element, its own keys in front of its entity part.
XMLTesting::Bytes ModelEntityDocument(const std::string& keys, const char* pId = "0f8fad5b-d9cb-469f-a165-000000000001")
{
    // The sixteen numbers after "1 10" are the world matrix, row by row: no rotation and a
    // translation of (5, 6, 7). Tests that look for a Z of 7 rely on this row.
    std::string text = std::string("<?xml version=\"1.0\"?>\n<Scene><_Object name=\"Element\" "
                                   "type=\"VX.Data.Level.ModelEntityData\">") +
                       keys +
                       "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">"
                       "<_Object:entity name=\"Data\" type=\"System.Byte[]\">" +
                       pId + " 1 10  1 0 0 0  0 1 0 0  0 0 1 0  5 6 7 1  0 Crate</_Object:entity></_Object>"
                             "</_Object></Scene>\n";
    // The reader loads only the binary form here, so the text is parsed into a builder and written
    // out again. The checks are EXPECT and not ASSERT because a gtest ASSERT returns without a
    // value, which this function cannot do.
    XMLBuilder  builder;
    std::string error;
    EXPECT_TRUE(TextXML::Parse(text, "level", &builder, &error)) << error;
    XMLTesting::ByteOutputStream out;
    EXPECT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    return out.m_Bytes;
}

// Three triangles, one per surface.
ModelWriter::Model ThreeSurfaces()
{
    ModelWriter::Model model;
    for (int s = 0; s < 3; ++s)
    {
        ModelWriter::Surface surface;
        for (int k = 0; k < 3; ++k)
        {
            ModelWriter::Vertex v;
            // Each surface is the same triangle moved one unit along X. For surface 2 the corners
            // are (2, 0), (3, 0) and (2, 1).
            v.position[0] = (float)(k == 1) + (float)s;
            v.position[1] = (float)(k == 2);
            surface.vertices.push_back(v);
            surface.indices.push_back((uint32_t)k);
        }
        model.surfaces.push_back(surface);
    }
    return model;
}

// Gives each test a database of its own with one model and three material names in different
// states: "default" and "stone" are loaded, "moss" has a handle but no asset. Tests go from level
// data text through Read to a description, then through Spawn to a live entity. The material files
// of "default" and "stone" have the same content, so tests tell them apart by handle.
class ModelEntityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThreadId(Thread::GetCurrentThreadId());
        // The registrar is global and outlives a test, so the types may already be there from an
        // earlier one.
        if (!g_AssetTypeRegistrar.IsRegistered(ModelAsset::Type.Id))
            ModelAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
            MaterialAsset::Type.Register();
        ModelEntity::Register();
        FogEntity::Register();
        // The current database is remembered before it is replaced; TearDown puts it back.
        m_pPrevious = Core::GetDatabase();
        Core::SetDatabase(&m_Database);

        std::string file, error;
        ASSERT_EQ(1, ModelWriter::Write(ThreeSurfaces(), &file, &error)) << error;
        ASSERT_EQ(1, MaterialFiles::LoadAsset(m_Model, std::vector<uint8_t>(file.begin(), file.end()), "crate"));
        m_pModelHandle = m_Database.GetAssetHandle("crate", ModelAsset::Type.Id, 0);
        // The asset is a member of the fixture and the handle only points at it, which is why
        // TearDown has to clear the handle before the members are destroyed.
        m_pModelHandle->SetAsset(&m_Model);

        ASSERT_EQ(1, MaterialWriter::Write(kPlainMaterial, "plain", &file, &error)) << error;
        std::vector<uint8_t> material(file.begin(), file.end());
        {
            // Asserts raised while the materials load are caught here and not checked. The inner
            // scope ends the capture before a test opens its own, so they do not enter that test's
            // count.
            DebugTesting::AssertCapture capture;
            ASSERT_EQ(1, MaterialFiles::LoadAsset(m_Default, material, "default"));
            ASSERT_EQ(1, MaterialFiles::LoadAsset(m_Stone, material, "stone"));
        }
        m_pDefault = m_Database.GetAssetHandle("default", MaterialAsset::Type.Id, 0);
        m_pDefault->SetAsset(&m_Default);
        m_pStone = m_Database.GetAssetHandle("stone", MaterialAsset::Type.Id, 0);
        m_pStone->SetAsset(&m_Stone);
        m_pMoss = m_Database.GetAssetHandle("moss", MaterialAsset::Type.Id, 0);   // known, never loaded

        // Emptied before the sink is set, so the list holds only messages from this test.
        g_Status.clear();
        SetConsoleMessageSink(KeepStatus);
    }

    void TearDown() override
    {
        // The sink goes first, so messages printed while entities are torn down are not kept.
        SetConsoleMessageSink(nullptr);
        // Entities go before the assets because their models still refer to the handles below.
        // UnInitialize runs while the entity is still in the scene, then it is removed and then
        // freed. A test that deletes a spawned entity itself must also take it out of m_Live, or
        // it would be freed twice here.
        for (Entity* pEntity : m_Live)
        {
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
        // The handles let go of the assets before the materials are unloaded, so no handle points
        // at an unloaded one. "moss" never had an asset and needs no step.
        m_pModelHandle->SetAsset(nullptr);
        m_pDefault->SetAsset(nullptr);
        m_pStone->SetAsset(nullptr);
        m_Default.Unload();
        m_Stone.Unload();
        // Must happen before the fixture is destroyed, since the global pointer still refers to
        // m_Database.
        Core::SetDatabase(m_pPrevious);
    }

    // Reads the description of the document's one element; 0 when it could not be read.
    int Read(const std::string& keys, ModelEntityDesc* pDesc, const char* pId = "0f8fad5b-d9cb-469f-a165-000000000001")
    {
        XMLTesting::ByteInputStream stream(ModelEntityDocument(keys, pId));
        if (!m_Reader.LoadFromBXML(&stream))
            return 0;
        void* hElement = m_Reader.FindFirstChild(m_Reader.GetRootTag(), "_Object");
        // Populate reads from the reader's current tag, so the element is made current first. The
        // check after it holds Populate to leaving the tag where it found it, whether or not it
        // succeeded.
        m_Reader.SetCurrentTag(hElement);
        int result = pDesc->Populate(&m_Reader);
        EXPECT_EQ(hElement, m_Reader.GetCurrentTag()) << "the reader's tag is given back";
        return result;
    }

    // A live entity from the description, with its handle bound.
    ModelEntity* Spawn(const ModelEntityDesc& desc)
    {
        // The order matters: AddEntity binds the handle, and PostInitialize, which looks up other
        // entities such as an override fog, runs only after that. The new entity belongs to
        // m_Live, and TearDown frees it.
        ModelEntity* pEntity = new ModelEntity;
        pEntity->Initialize(&desc);
        SceneAsset::AddEntity(pEntity);
        pEntity->PostInitialize(&desc);
        m_Live.push_back(pEntity);
        return pEntity;
    }

    ModelEntity* SpawnFrom(const std::string& keys)
    {
        char id[40];
        // The id comes from the number of live entities: the first gets an ending of 000000000100,
        // the second 000000000101. Spawning again after taking an entity out of m_Live could
        // therefore repeat an id still in use. The text is 36 characters plus its terminator, so
        // it fits the buffer.
        snprintf(id, sizeof(id), "0f8fad5b-d9cb-469f-a165-%012d", (int)m_Live.size() + 100);
        ModelEntityDesc desc;
        // A failed read is reported, but the entity is still spawned from whatever the description
        // holds.
        EXPECT_EQ(1, Read(keys, &desc, id));
        return Spawn(desc);
    }

    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> lines;
        // The sink receives console text of any kind; only lines with this phrase count as the
        // warning under test.
        for (const std::string& line : g_Status)
            if (line.find("model entity") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

public:
    // Public because the table of material cases takes pointers to these members. Inside a class
    // derived by TEST_F, a protected member could not be named as &ModelEntityTest::m_pStone.
    Database             m_Database;
    Database*            m_pPrevious = nullptr;
    XMLReader            m_Reader;
    ModelAsset           m_Model;
    MaterialAsset        m_Default;
    MaterialAsset        m_Stone;
    AssetHandle*         m_pModelHandle = nullptr;
    AssetHandle*         m_pDefault = nullptr;
    AssetHandle*         m_pStone = nullptr;
    // Stands for a material the database knows but has not loaded, as opposed to a name it has no
    // handle for.
    AssetHandle*         m_pMoss = nullptr;
    std::vector<Entity*> m_Live;
};
} // namespace

TEST_F(ModelEntityTest, LevelDataGivesTheModelItsMaterialsAndFlags)
{
    DebugTesting::AssertCapture capture;
    ModelEntityDesc desc;
    // Three names are written, but "ghost" drops out, which leaves stone and moss. "ReceiveShadow"
    // is not written at all and is expected to stay 0.
    ASSERT_EQ(1, Read(Bool("CastShadow", true) + Bool("ReceiveLight", true) + AssetRef("ModelAsset", "crate.model") +
                          "<_Object:float name=\"CharacterDamage\" type=\"System.Single\">-2.5</_Object:float>" +
                          MaterialTable({"stone.material", "moss.material", "ghost.material"}) +
                          Enum("CameraFacing", "RotateOnYOnly") + Enum("CollisionLayer", "EnvironmentFoliage") +
                          Enum("RenderType", "Dynamic") + Enum("TraversableType", "Wall"),
                      &desc));
    EXPECT_EQ(m_pModelHandle, desc.m_pModelHandle);
    EXPECT_EQ(nullptr, desc.m_pPhysicsHandle);
    EXPECT_EQ(1, desc.m_CastShadow);
    EXPECT_EQ(0, desc.m_ReceiveShadow);
    EXPECT_EQ(1, desc.m_ReceiveLight);
    EXPECT_FLOAT_EQ(-2.5f, desc.m_CharacterDamage);
    EXPECT_EQ(Model::CameraFace_RotateOnYOnly, desc.m_CameraFace);
    // The level's name for this layer differs from the enumerator: "EnvironmentFoliage" becomes
    // CollisionLayer_Foliage.
    EXPECT_EQ(CollisionLayer_Foliage, desc.m_CollisionLayer);
    EXPECT_EQ(Renderable::RenderType_Dynamic, desc.m_RenderType);
    EXPECT_EQ(TraversableType_Wall, desc.m_TraversableType);
    // The database has no handle for "ghost": it is left out and the list is one short.
    ASSERT_EQ(2, desc.m_MaterialHandleList.GetSize());

    ModelEntity* pEntity = Spawn(desc);
    Model*       pModel = pEntity->GetModel();
    ASSERT_NE(nullptr, pModel);
    ASSERT_EQ(3u, pModel->GetNumMaterials());
    EXPECT_EQ(m_pStone, pModel->GetMaterialAssetHandle(0));
    EXPECT_EQ(m_pDefault, pModel->GetMaterialAssetHandle(1)) << "a known material that is not loaded";
    EXPECT_EQ(m_pDefault, pModel->GetMaterialAssetHandle(2)) << "a surface the list does not reach";
    // The warning compares the surfaces with the list after the unknown name was dropped, so it
    // says 2 and not the 3 that the level wrote. The unloaded "moss" and the missing third entry
    // do not add warnings of their own.
    ASSERT_EQ(1u, Warnings().size());
    EXPECT_EQ("model entity \"Crate\" (id: 0f8fad5b-d9cb-469f-a165-000000000001) has 3 surfaces but 2 materials\r\n",
              Warnings()[0]);
    EXPECT_EQ(Renderable::RenderType_Dynamic, pModel->GetRenderType());
    EXPECT_EQ(Model::CameraFace_RotateOnYOnly, pModel->GetCameraFace());
    EXPECT_EQ(1, pModel->CastShadow());
    EXPECT_EQ(0, pModel->ReceiveShadow());
    EXPECT_EQ(1, pModel->ReceiveLight());
    EXPECT_EQ(TraversableType_Wall, pEntity->GetTraversableType());
    EXPECT_FLOAT_EQ(-2.5f, pEntity->GetCharacterDamage());
    Vector at;
    pModel->GetWorldMatrix()->GetTranslation(&at);
    // The 7 is the Z of the translation written by ModelEntityDocument.
    EXPECT_FLOAT_EQ(7.0f, at.GetZ());
    EXPECT_EQ(0u, capture.GetCount());
}

TEST_F(ModelEntityTest, MissingRequiredTextsAssertAndKeepTheirZeroValues)
{
    DebugTesting::AssertCapture capture;
    ModelEntityDesc desc;
    // The read still succeeds: a missing text is reported through an assert and does not make
    // Populate return 0.
    ASSERT_EQ(1, Read(AssetRef("ModelAsset", "crate.model"), &desc));
    std::vector<DebugTesting::CapturedAssert> reports = capture.GetReports();
    // The reports come in the order in which the texts are read, and the checks below depend on
    // it. StandardKeys supplies just these four, so other tests do not raise them.
    ASSERT_EQ(4u, reports.size());
    EXPECT_EQ("An entity has no camera face parameter, the level must be reexported", reports[0].message);
    EXPECT_EQ("An entity has no collision layer, the level must be reexported", reports[1].message);
    EXPECT_EQ("An entity has no render type parameter, the level must be reexported", reports[2].message);
    EXPECT_EQ("An entity has no traversable type layer, the level must be reexported", reports[3].message);
    EXPECT_EQ(Model::CameraFace_None, desc.m_CameraFace);
    EXPECT_EQ(CollisionLayer_EnvironmentFixed, desc.m_CollisionLayer);
    EXPECT_EQ(Renderable::RenderType_Static, desc.m_RenderType);
    // None differs from the "Ground" in StandardKeys, so leaving the key out is not the same as
    // using the standard set.
    EXPECT_EQ(TraversableType_None, desc.m_TraversableType);
}

TEST_F(ModelEntityTest, AnEntityWithoutItsModelPartIsRefused)
{
    // The entity part alone: no "ModelEntityData" base anywhere in the element.
    std::string text = "<?xml version=\"1.0\"?>\n<Scene><_Object name=\"Element\" type=\"VX.Data.Level.EntityData\">"
                       "<_Object:entity name=\"Data\" type=\"System.Byte[]\">0f8fad5b-d9cb-469f-a165-000000000001 1 10 "
                       "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 0 Crate</_Object:entity></_Object></Scene>\n";
    // Built by hand because ModelEntityDocument always wraps the entity part in a model part, and
    // here that wrapper must be absent.
    XMLBuilder  builder;
    std::string error;
    ASSERT_TRUE(TextXML::Parse(text, "level", &builder, &error)) << error;
    XMLTesting::ByteOutputStream out;
    ASSERT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    XMLTesting::ByteInputStream stream(out.m_Bytes);
    ASSERT_TRUE(m_Reader.LoadFromBXML(&stream));
    m_Reader.SetCurrentTag(m_Reader.FindFirstChild(m_Reader.GetRootTag(), "_Object"));
    // Keeps an assert raised during the refusal from failing the test; whether there is one is not
    // checked.
    DebugTesting::AssertCapture capture;
    ModelEntityDesc desc;
    EXPECT_EQ(0, desc.Populate(&m_Reader));
    EXPECT_EQ(nullptr, desc.m_pModelHandle);
}

TEST_F(ModelEntityTest, MaterialListsAgainstTheSurfaceCount)
{
    // The expected handles are given as fixture members and looked up with this->* in the loop,
    // one for each of the model's three surfaces.
    struct Case
    {
        std::vector<const char*> materials;
        size_t                   warnings;
        AssetHandle* ModelEntityTest::*expected[3];
    };
    // A warning depends only on the count: three entries give none, while two, zero and four give
    // one each. An unloaded material falls back to the default in its own slot only, so a leading
    // "moss" leaves surfaces 1 and 2 on stone.
    const Case kCases[] = {
        {{"stone.material", "stone.material", "stone.material"}, 0, {&ModelEntityTest::m_pStone, &ModelEntityTest::m_pStone, &ModelEntityTest::m_pStone}},
        {{"stone.material", "moss.material"}, 1, {&ModelEntityTest::m_pStone, &ModelEntityTest::m_pDefault, &ModelEntityTest::m_pDefault}},
        {{}, 1, {&ModelEntityTest::m_pDefault, &ModelEntityTest::m_pDefault, &ModelEntityTest::m_pDefault}},
        // A surplus entry is stored in a slot the model does not draw.
        {{"moss.material", "stone.material", "stone.material", "stone.material"}, 1, {&ModelEntityTest::m_pDefault, &ModelEntityTest::m_pStone, &ModelEntityTest::m_pStone}},
    };
    for (const Case& c : kCases)
    {
        // Earlier entities stay alive through the loop, but their warnings must not count towards
        // this case.
        g_Status.clear();
        ModelEntity* pEntity = SpawnFrom(AssetRef("ModelAsset", "crate.model") + MaterialTable(c.materials) + StandardKeys());
        Model* pModel = pEntity->GetModel();
        EXPECT_EQ(c.warnings, Warnings().size()) << c.materials.size() << " materials";
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(this->*c.expected[s], pModel->GetMaterialAssetHandle(s)) << c.materials.size() << " materials, surface " << s;
    }
}

TEST_F(ModelEntityTest, AStaticEntityWithItsOwnFogIsDrawnAsDynamicWithThatFog)
{
    // Created before the model entity, whose post-initialisation has to find it by id. It is not
    // put in m_Live, so this test has to remove and free it itself.
    FogEntity* pFog = new FogEntity;
    EntityDesc fogDesc;
    fogDesc.m_EntityID = kFogId;
    pFog->Initialize(&fogDesc);
    SceneAsset::AddEntity(pFog);

    ModelEntity* pFogged = SpawnFrom(AssetRef("ModelAsset", "crate.model") + MaterialTable({"stone.material"}) +
                                     "<_Object name=\"OverrideFog\" type=\"System.Guid\">" + kFogId + "</_Object>" +
                                     StandardKeys());
    ModelEntity* pPlain = SpawnFrom(AssetRef("ModelAsset", "crate.model") + StandardKeys());
    // Both entities were written as "Static"; only the one that names a fog comes out as dynamic.
    EXPECT_EQ(Renderable::RenderType_Dynamic, pFogged->GetModel()->GetRenderType());
    EXPECT_EQ(Renderable::RenderType_Static, pPlain->GetModel()->GetRenderType());
    EXPECT_NE(nullptr, pFogged->GetModel()->GetOverrideFog()) << "the fog is taken at post-initialisation";
    EXPECT_EQ(nullptr, pPlain->GetModel()->GetOverrideFog());

    // Another fog's change is not this entity's business.
    pPlain->OnOverrideFogChanged(SceneAsset::GetEntityHandle(pFog->GetEntityID()));
    EXPECT_EQ(nullptr, pPlain->GetModel()->GetOverrideFog());

    // The fogged entity leaves the fog's channel when it goes.
    pFogged->UnInitialize();
    SceneAsset::RemoveEntity(pFogged);
    delete pFogged;
    // The fogged entity was spawned first, so it is the front of the list. Without this, TearDown
    // would free it again.
    m_Live.erase(m_Live.begin());
    // Sent when the fogged entity no longer exists. Had it left its handler on the channel, this
    // call would reach freed memory.
    TEntityTypeChannel<FogEntityChannel>::Instance()->GetChannel()->Send("FogChanged",
                                                                         SceneAsset::GetEntityHandle(pFog->GetEntityID()));
    pFog->UnInitialize();
    SceneAsset::RemoveEntity(pFog);
    delete pFog;
}

TEST_F(ModelEntityTest, UpdateMovesTheModelToTheProposedMatrix)
{
    ModelEntity* pEntity = SpawnFrom(AssetRef("ModelAsset", "crate.model") + StandardKeys());
    Matrix moved(Math::IdentityMatrix);
    moved.SetTranslation(Vector(1.0f, 2.0f, 3.0f));
    // The proposed matrix is only stored: Z stays at the 7 from the level data until Update
    // applies it and it becomes 3.
    pEntity->SetProposedWorldMatrix(&moved);
    Vector at;
    pEntity->GetWorldMatrix()->GetTranslation(&at);
    EXPECT_FLOAT_EQ(7.0f, at.GetZ()) << "the model waits for the update";
    pEntity->Update();
    pEntity->GetWorldMatrix()->GetTranslation(&at);
    EXPECT_FLOAT_EQ(3.0f, at.GetZ());

    ContainerList<Renderable*> renderables(4, -1, 64);
    pEntity->GetRenderables(&renderables);
    ASSERT_EQ(1, renderables.GetSize());
    EXPECT_EQ(pEntity->GetModel(), renderables.Get(0));

    // The velocity starts as ones, so reading 0 shows that the call wrote it. An entity with no
    // physics component reports no velocity and no mass.
    Vector velocity(1, 1, 1, 1), center, half;
    pEntity->GetLinearVelocity(&velocity);
    EXPECT_FLOAT_EQ(0.0f, velocity.GetX());
    EXPECT_FLOAT_EQ(0.0f, pEntity->GetMass());
    EXPECT_GT(pEntity->GetBoundingBox(&center, &half), 0.0f);
}

TEST_F(ModelEntityTest, AFadeStartsFromTheColourReachedAndLastsAtLeastAMillisecond)
{
    ModelEntity* pEntity = SpawnFrom(AssetRef("ModelAsset", "crate.model") + StandardKeys());
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(pEntity->GetEntityID());

    // A duration of 0 is raised to 0.001 seconds, so the fade never has a zero length to divide
    // by.
    pEntity->ModulateColor(0.0f, 255, 0, 0, 255);
    Model::ModulatedColor fade = pEntity->GetModel()->GetModulatedColor();
    EXPECT_FLOAT_EQ(0.001f, fade.interpolateTime);
    EXPECT_FLOAT_EQ(1.0f, fade.start.GetY()) << "an untinted model starts from white";
    EXPECT_EQ(pHandle, fade.pParentHandle);
    EXPECT_EQ(1, fade.enable);

    // Half way through a long fade from white to black, a new fade starts from grey.
    Model::ModulatedColor halfway = {Vector(1, 1, 1, 1), Vector(0, 0, 0, 0), pHandle, 1000.0f,
                                     Model::GetTimeStamp() - 500.0f, 1};
    // The fade lasts 1000 seconds and began 500 seconds ago, so it has reached 1 + (0 - 1) * 0.5 =
    // 0.5 in each component. The tolerance of 0.01 leaves 10 seconds for the clock to move on
    // before the new fade reads it.
    pEntity->GetModel()->SetModulatedColor(halfway);
    pEntity->ModulateColor(2.0f, 0, 0, 255, 255);
    fade = pEntity->GetModel()->GetModulatedColor();
    EXPECT_NEAR(0.5f, fade.start.GetX(), 0.01f);
    EXPECT_NEAR(0.5f, fade.start.GetW(), 0.01f);
    EXPECT_FLOAT_EQ(1.0f, fade.end.GetZ());
    EXPECT_FLOAT_EQ(0.0f, fade.end.GetX());

    // Clearing drops the parent handle as well as the flag, so the abandoned fade has nobody left
    // to notify.
    pEntity->ClearModulatedColor();
    fade = pEntity->GetModel()->GetModulatedColor();
    EXPECT_EQ(0, fade.enable);
    EXPECT_EQ(nullptr, fade.pParentHandle);
}

TEST_F(ModelEntityTest, TheEndOfAFadeIsQueuedOnTheEntitysChannelOnce)
{
    ModelEntity* pEntity = SpawnFrom(AssetRef("ModelAsset", "crate.model") + StandardKeys());
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(pEntity->GetEntityID());
    g_Finished.clear();
    pEntity->GetChannel()->AddHandler("ModulateColorFinished", &OnFinished);
    pEntity->ModulateColor(0.5f, 10, 20, 30, 40);
    Vector colour;
    // The fade lasts 0.5 seconds, so one second after its start is already past the end. The first
    // evaluation finishes it, and the second shows that the end is not reported again.
    float  later = pEntity->GetModel()->GetModulatedColor().startTime + 1.0f;
    pEntity->GetModel()->EvaluateModulatedColor(later, &colour);
    pEntity->GetModel()->EvaluateModulatedColor(later + 1.0f, &colour);
    EXPECT_TRUE(g_Finished.empty()) << "queued, not sent from the drawing thread";
    EventSystem::Instance()->Flush();
    ASSERT_EQ(1u, g_Finished.size());
    EXPECT_EQ(pHandle, g_Finished[0]);
    // The colour stays at the end of the fade after it is over: green 20 becomes 20 / 255, about
    // 0.078.
    EXPECT_NEAR(20.0f / 255.0f, colour.GetY(), 1e-6f);
}

TEST_F(ModelEntityTest, TypeChannelEventsReachTheTargetEntity)
{
    ModelEntity* pEntity = SpawnFrom(AssetRef("ModelAsset", "crate.model") + MaterialTable({"stone.material"}) + StandardKeys());
    ModelEntity* pOther = SpawnFrom(AssetRef("ModelAsset", "crate.model") + MaterialTable({"stone.material"}) + StandardKeys());
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(pEntity->GetEntityID());
    // This channel is shared by all model entities. The first argument names the target, and an
    // entity must ignore events that carry another handle, which is why a second entity is checked
    // beside the first.
    EventSystem::Channel* pChannel = TEntityTypeChannel<ModelEntityChannel>::Instance()->GetChannel();

    pChannel->Send("SwapMaterial", pHandle, 0, m_pDefault);
    EXPECT_EQ(m_pDefault, pEntity->GetModel()->GetMaterialAssetHandle(0));
    EXPECT_EQ(m_pStone, pOther->GetModel()->GetMaterialAssetHandle(0));

    pChannel->Send("ModulateColor", pHandle, 1.0f, 0, 255, 0, 255);
    EXPECT_EQ(1, pEntity->GetModel()->GetModulatedColor().enable);
    EXPECT_EQ(0, pOther->GetModel()->GetModulatedColor().enable);
    pChannel->Send("ClearModulatedColor", pHandle);
    EXPECT_EQ(0, pEntity->GetModel()->GetModulatedColor().enable);
}

TEST_F(ModelEntityTest, SwappingInAnUnknownMaterialByNameAsserts)
{
    ModelEntity* pEntity = SpawnFrom(AssetRef("ModelAsset", "crate.model") + MaterialTable({"default.material"}) + StandardKeys());
    DebugTesting::AssertCapture capture;
    pEntity->SwapMaterial(0, "stone");
    EXPECT_EQ(m_pStone, pEntity->GetModel()->GetMaterialAssetHandle(0));
    EXPECT_EQ(0u, capture.GetCount());
    // "marble" has no handle in the database at all, unlike "moss". At least one assert is
    // required, and the first must name the material.
    pEntity->SwapMaterial(1, "marble");
    ASSERT_LE(1u, capture.GetCount());
    EXPECT_EQ("Material marble not found in the database", capture.GetReports()[0].message);
}

TEST_F(ModelEntityTest, ManifoldContactsQueueACollisionEventUnlessSwitchedOff)
{
    ModelEntity* pEntity = SpawnFrom(AssetRef("ModelAsset", "crate.model") + StandardKeys());
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(pEntity->GetEntityID());
    // Neither has a physics component: both indices are -1.
    EntityHandle* pOther = SceneAsset::GetEntityHandle(SpawnFrom(AssetRef("ModelAsset", "crate.model") + StandardKeys())->GetEntityID());
    g_Collisions.clear();
    pEntity->GetChannel()->AddHandler("OnCollisionDetected", &OnCollision);

    // The fourth component of the normal carries the separation, so one vector supplies both the
    // normal and the distance of the event.
    hkContactPoint point;
    point.setPosition(hkVector4(1.0f, 2.0f, 3.0f, 0.0f));
    point.setSeparatingNormal(hkVector4(0.0f, 1.0f, 0.0f, -0.25f));
    hkpContactPointConfirmedEvent manifold(hkpContactPointConfirmedEvent::TYPE_MANIFOLD, nullptr, nullptr, &point, 4.0f);
    hkpContactPointConfirmedEvent toi(hkpContactPointConfirmedEvent::TYPE_TOI, nullptr, nullptr, &point, 4.0f);

    // Two contacts that must be dropped: a TOI one because of its type, and a manifold one because
    // events are switched off.
    pEntity->FireCollisionDetectedEvent(pOther, &toi);
    pEntity->SetSpawnCollisionEvents(0);
    pEntity->FireCollisionDetectedEvent(pOther, &manifold);
    // Collision events are queued, so the list would be empty before a flush in any case; only
    // after it does the check prove anything.
    EventSystem::Instance()->Flush();
    EXPECT_TRUE(g_Collisions.empty());

    pEntity->SetSpawnCollisionEvents(1);
    pEntity->FireCollisionDetectedEvent(pOther, &manifold);
    EventSystem::Instance()->Flush();
    ASSERT_EQ(1u, g_Collisions.size());
    const Collision& c = g_Collisions[0];
    EXPECT_EQ(pHandle, c.pMe);
    EXPECT_EQ(pOther, c.pOther);
    EXPECT_FLOAT_EQ(3.0f, c.position.GetZ());
    EXPECT_FLOAT_EQ(1.0f, c.normal.GetY());
    EXPECT_FLOAT_EQ(-0.25f, c.distance);
    EXPECT_FLOAT_EQ(4.0f, c.velocity);
    EXPECT_EQ(-1, c.meIdx);
    EXPECT_EQ(-1, c.collidedIdx);
}

namespace
{
// Model entities with physics assets, in a world of their own.
class ModelEntityPhysicsTest : public ModelEntityTest
{
protected:
    void SetUp() override
    {
        // The size is set before InitWorld creates the world, and the world is there before any
        // entity is spawned.
        physicstest::SetPhysicsWorldSize(10000.0f);
        HavokManager::Instance()->InitWorld();
        ModelEntityTest::SetUp();
    }
    void TearDown() override
    {
        // The base removes the entities first, while the world that holds their bodies still
        // exists.
        ModelEntityTest::TearDown();
        HavokManager::Instance()->UnInitWorld();
    }

    ModelEntity* SpawnWithPhysics(AssetHandle* pPhysics, CollisionLayer layer, const Matrix& at)
    {
        // Fills the description directly instead of going through level data, since the physics
        // handles belong to the test and have no name in the database.
        ModelEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "Prop%d", (int)m_Live.size());
        desc.m_pModelHandle = m_pModelHandle;
        desc.m_pPhysicsHandle = pPhysics;
        desc.m_CollisionLayer = layer;
        desc.m_WorldMatrix = at;
        // One entry for each surface of the crate model, so these entities do not raise the count
        // warning.
        for (int i = 0; i < 3; ++i)
            desc.m_MaterialHandleList.Add("stone", MaterialAsset::Type.Id, 1);
        return Spawn(desc);
    }
    static hkpWorld* World() { return HavokManager::Instance()->GetWorld(); }
};

const float kPhysicsStep = 1.0f / 30.0f;
} // namespace

TEST_F(ModelEntityPhysicsTest, APlainPhysicsAssetGivesARigidBodyThatTheModelFollows)
{
    // The crate reaches 20 from its centre and the ground 500. With the ground centred at Y = -500
    // its top lies at 0, so a crate at rest has its centre at Y = 20.
    physicstest::LoadedPhysics crate(physicstest::Write(physicstest::OneBox("Crate", 20.0f, hkpMotion::MOTION_DYNAMIC, 10.0f)),
                                     "Crate");
    physicstest::LoadedPhysics ground(physicstest::Write(physicstest::OneBox("Ground", 500.0f, hkpMotion::MOTION_FIXED, 0.0f)),
                                      "Ground");
    ModelEntity* pGround = SpawnWithPhysics(&ground.handle, CollisionLayer_EnvironmentFixed, physicstest::Translation(0.0f, -500.0f, 0.0f));
    ModelEntity* pCrate = SpawnWithPhysics(&crate.handle, CollisionLayer_EnvironmentMovable, physicstest::Translation(10.0f, 300.0f, 20.0f));

    PhysicsComponent* pComponent = pCrate->GetPhysicsComponent();
    ASSERT_NE(nullptr, dynamic_cast<RigidBodyComponent*>(pComponent));
    ASSERT_NE(nullptr, pComponent->GetRootWorldObject());
    EXPECT_EQ(World(), pComponent->GetRootWorldObject()->getWorld());
    // The body carries its entity's handle as a property, which is the way back from a Havok
    // contact to the entity.
    EXPECT_EQ(SceneAsset::GetEntityHandle(pCrate->GetEntityID()),
              pComponent->GetRootWorldObject()->getProperty(EntityHandleProperty).getPtr());
    EXPECT_FLOAT_EQ(10.0f, pCrate->GetMass());
    EXPECT_FLOAT_EQ(0.0f, pGround->GetMass()) << "a fixed body has no mass of its own";

    g_Collisions.clear();
    pCrate->GetChannel()->AddHandler("OnCollisionDetected", &OnCollision);
    pGround->GetChannel()->AddHandler("OnCollisionDetected", &OnCollision);
    Vector velocity;
    // Ten steps are a third of a second. The model follows the body only through Update, so it is
    // called after each step.
    for (int i = 0; i < 10; ++i)
    {
        World()->stepDeltaTime(kPhysicsStep);
        pCrate->Update();
    }
    pCrate->GetLinearVelocity(&velocity);
    EXPECT_LT(velocity.GetY(), -100.0f) << "falling";
    Vector at;
    pCrate->GetModel()->GetWorldMatrix()->GetTranslation(&at);
    EXPECT_LT(at.GetY(), 300.0f);

    for (int i = 0; i < 80; ++i)
    {
        World()->stepDeltaTime(kPhysicsStep);
        pGround->Update();
        pCrate->Update();
    }
    pCrate->GetModel()->GetWorldMatrix()->GetTranslation(&at);
    EXPECT_NEAR(20.0f, at.GetY(), 1.5f) << "resting on the ground";
    EXPECT_NEAR(10.0f, at.GetX(), 3.0f);
    EXPECT_NEAR(20.0f, at.GetZ(), 3.0f);
    pGround->GetModel()->GetWorldMatrix()->GetTranslation(&at);
    EXPECT_FLOAT_EQ(-500.0f, at.GetY());

    // Each side of the contact hears it on its own channel, itself first.
    EventSystem::Instance()->Flush();
    int crateHeard = 0, groundHeard = 0;
    EntityHandle* pCrateHandle = SceneAsset::GetEntityHandle(pCrate->GetEntityID());
    EntityHandle* pGroundHandle = SceneAsset::GetEntityHandle(pGround->GetEntityID());
    for (const Collision& c : g_Collisions)
    {
        // Each comparison adds 0 or 1. A contact is counted only when both handles match, and each
        // side must have heard it equally often.
        crateHeard += c.pMe == pCrateHandle && c.pOther == pGroundHandle;
        groundHeard += c.pMe == pGroundHandle && c.pOther == pCrateHandle;
        EXPECT_EQ(0, c.meIdx);
        EXPECT_EQ(0, c.collidedIdx);
    }
    EXPECT_GT(crateHeard, 0);
    EXPECT_EQ(crateHeard, groundHeard);

    // UnInitialize must take exactly one body out of the world, even though the entity object
    // itself still exists.
    int before = World()->getNumEntities();
    pCrate->UnInitialize();
    EXPECT_EQ(nullptr, pCrate->GetPhysicsComponent());
    EXPECT_EQ(before - 1, World()->getNumEntities());
    SceneAsset::RemoveEntity(pCrate);
    delete pCrate;
    // The crate was spawned last, so it is the back of the list; TearDown is left with the ground
    // only.
    m_Live.pop_back();
}

TEST_F(ModelEntityPhysicsTest, ARagdollAssetGivesAPrimingHierarchyWithNoMassOrVelocity)
{
    physicstest::LoadedPhysics ragdoll(physicstest::Write(physicstest::Ragdoll(3)), "Crab");
    ModelEntity* pEntity = SpawnWithPhysics(&ragdoll.handle, CollisionLayer_CharacterRagdoll,
                                            physicstest::Translation(50.0f, 0.0f, 0.0f));
    RigidBodyHierarchyComponent* pComponent = dynamic_cast<RigidBodyHierarchyComponent*>(pEntity->GetPhysicsComponent());
    ASSERT_NE(nullptr, pComponent);
    // The hierarchy has not been primed by an update yet, although its three bodies are already in
    // the world.
    EXPECT_EQ(0, pComponent->IsPrimed()) << "snapped: its first update only primes";
    EXPECT_EQ(3u, pComponent->GetSystem()->getRigidBodies().size());
    EXPECT_EQ(World(), pComponent->GetRootWorldObject()->getWorld());
    EXPECT_FLOAT_EQ(0.0f, pEntity->GetMass());
    // Starts as ones so that zeros prove a write. The hierarchy reports neither mass nor velocity,
    // even though it is made of several bodies.
    Vector velocity(1.0f, 1.0f, 1.0f, 1.0f);
    pEntity->GetLinearVelocity(&velocity);
    EXPECT_FLOAT_EQ(0.0f, velocity.GetX());
    EXPECT_FLOAT_EQ(0.0f, velocity.GetY());

    pEntity->Update();
    Vector at;
    pEntity->GetModel()->GetWorldMatrix()->GetTranslation(&at);
    EXPECT_NEAR(50.0f, at.GetX(), 1e-3f) << "the model stands on the ragdoll's root";
}
