// Anim tree documents written as the bxml tool's typed text, loaded into an asset, and a small
// running tree (a copy of the asset's block, rebased and initialised) for the node tests.
#pragma once

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/AnimTreeAsset.h"
#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/IO/ICompression.h"

#include "Tests/Engine/Animation/AnimTestSupport.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tools/bxml/TextXML.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <list>
#include <string>

namespace treetest
{
inline std::string Int(const char* pName, int v)
{
    return std::string("<_Object:int name=\"") + pName + "\" type=\"System.Int32\">" + std::to_string(v) + "</_Object:int>";
}
inline std::string UInt(const char* pName, unsigned v)
{
    return std::string("<_Object:uint name=\"") + pName + "\" type=\"System.UInt32\">" + std::to_string(v) + "</_Object:uint>";
}
// Nine significant digits are enough for a float to come back from its text with the same bits.
inline std::string Float(const char* pName, float v)
{
    char text[64];
    snprintf(text, sizeof(text), "%.9g", v);
    return std::string("<_Object:float name=\"") + pName + "\" type=\"System.Single\">" + text + "</_Object:float>";
}
inline std::string Bool(const char* pName, bool v)
{
    return std::string("<_Object:bool name=\"") + pName + "\" type=\"System.Boolean\">" + (v ? "true" : "false") +
           "</_Object:bool>";
}
// Escapes one character at a time, so the ampersand of a replacement is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Only the value is treated this way; the name goes in as it is.
inline std::string Str(const char* pName, const std::string& v)
{
    std::string escaped;
    for (char c : v)
        escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return std::string("<_Object name=\"") + pName + "\" type=\"System.String\">" + escaped + "</_Object>";
}
// The document names a file, so ".anim" is added here. Callers pass the bare name they gave to
// AddClip.
inline std::string Clip(const char* pName, const std::string& clip)
{
    return std::string("<_Object name=\"") + pName + "\" type=\"VX.Utility.IntermediateAsset\">" + clip + ".anim</_Object>";
}
// The values are one text separated by spaces, such as "2 0 7 -1".
inline std::string Ints(const char* pName, const std::string& values)
{
    return std::string("<_Object:int name=\"") + pName + "\" type=\"System.Int32[]\">" + values + "</_Object:int>";
}
inline std::string Floats(const char* pName, const std::string& values)
{
    return std::string("<_Object:float name=\"") + pName + "\" type=\"System.Single[]\">" + values + "</_Object:float>";
}
// The body is markup made by the helpers above and goes in unescaped. Plain text has to pass
// through Str first.
inline std::string Record(const char* pKind, const std::string& body)
{
    return std::string("<_Object name=\"Element\" type=\"VX.Data.AnimTreeData+") + pKind + "\">" + body + "</_Object>";
}
// The input is the position of a record in the document, counted from 0. With the output as record
// 0, Output(1) takes the record right after it.
inline std::string Output(int input, int extractMotion = 0)
{
    return Record("OutputNodeData", Int("InputFrom", input) + Int("ExtractMotion", extractMotion));
}

// Goes through the real text parser and the binary writer, so the asset under test reads true
// binary data. A failure is recorded as a test failure, but the bytes written so far are still
// returned.
inline XMLTesting::Bytes Document(const std::string& records)
{
    std::string text = "<?xml version=\"1.0\"?>\n<AnimTree><_Object name=\"NodeDatas\" "
                       "type=\"System.Collections.IEnumerable\">" +
                       records + "</_Object></AnimTree>\n";
    XMLBuilder  builder;
    std::string error;
    EXPECT_TRUE(TextXML::Parse(text, "tree", &builder, &error)) << error;
    XMLTesting::ByteOutputStream out;
    EXPECT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    return out.m_Bytes;
}

// A database whose "anim" handles hold clips built by the test, current in the core while it lives.
class TreeFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // Registration outlasts a single test while SetUp runs for each of them, hence the check
        // before registering.
        if (!g_AssetTypeRegistrar.IsRegistered(AnimAsset::Type.Id))
            AnimAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(AnimTreeAsset::Type.Id))
            AnimTreeAsset::Type.Register();
        m_pPrevious = Core::GetDatabase();
        m_pDatabase = new Database;
        Core::SetDatabase(m_pDatabase);
    }
    void TearDown() override
    {
        // The handles let go of the clips while both still exist. The former database is current
        // again before this one is deleted, so the core does not point to a deleted one, and the
        // clips go last.
        for (AssetHandle* pHandle : m_Handles)
            pHandle->SetAsset(nullptr);
        Core::SetDatabase(m_pPrevious);
        delete m_pDatabase;
        m_Clips.clear();
    }

    AssetHandle* AddClip(const char* pName, const animtest::Bytes& bytes)
    {
        m_Clips.emplace_back(bytes, pName);
        EXPECT_TRUE(m_Clips.back().loaded) << pName;
        AssetHandle* pHandle = m_pDatabase->GetAssetHandle(pName, AnimAsset::Type.Id, 0);
        pHandle->SetAsset(&m_Clips.back().asset);
        m_Handles.push_back(pHandle);
        return pHandle;
    }
    // A handle the database knows with no clip loaded in it.
    AssetHandle* AddMissingClip(const char* pName) { return m_pDatabase->GetAssetHandle(pName, AnimAsset::Type.Id, 0); }

    int LoadTree(AnimTreeAsset& asset, const std::string& records)
    {
        XMLTesting::ByteInputStream stream(Document(records));
        asset.SetName("Tree");
        return asset.Load(&stream);
    }

    Database*                       m_pDatabase = nullptr;
    Database*                       m_pPrevious = nullptr;
    // A list and not a vector, because the handles keep the addresses of the assets inside it and
    // a list does not move its elements as it grows.
    std::list<animtest::LoadedAnim> m_Clips;
    std::vector<AssetHandle*>       m_Handles;
};

// The skeletal clip: one root bone moving 1 unit a second, plus named bones.
inline animtest::Bytes SkeletalClip(float duration, int numBones = 2, const char* pLastName = nullptr)
{
    hkaSkeleton skeleton;
    animtest::ChainSkeleton(skeleton, numBones);
    // A longer name is cut to the size of the bone's name field.
    if (pLastName != nullptr)
        snprintf(skeleton.m_bones[numBones - 1].m_name, sizeof(skeleton.m_bones[0].m_name), "%s", pLastName);
    hkaAnimation animation;
    animation.m_duration = duration;
    animation.m_numFrames = 2;
    hkQsTransform still;
    still.setIdentity();
    animation.addTrack(hkaAnimation::DYNAMIC_TRANSLATION, still);
    // Each of the two frames stores x, y and z, so index 3 is the x of the second frame. With x
    // equal to the duration at the end, the root covers one unit a second: 3 units in a clip of 3
    // s.
    animation.m_floats[3] = duration;
    hkaAnimationBinding binding;
    // The only track drives bone 0. The other bones have no track and follow the root through the
    // skeleton.
    binding.m_transformTrackToBoneIndices = {0};
    return animtest::SkeletalFile(skeleton, animation, binding);
}

// A copy of the asset's block, rebased and initialised, as a running tree makes one.
class RunningTree
{
public:
    explicit RunningTree(AnimTreeAsset& asset, AnimTreeNodes::EventCallback pCallback = nullptr, unsigned long param = 0,
                         EntityHandle* pOwner = nullptr)
    {
        // The 16 spare bytes leave room to round the start up to a multiple of 16. An address of
        // 1000 becomes 1015 and then 1008, which costs 8 bytes.
        m_pRaw = malloc(asset.GetNodeBlockSize() + 16);
        m_pBlock = reinterpret_cast<unsigned char*>(((uintptr_t)m_pRaw + 15) & ~(uintptr_t)15);
        // A plain byte copy, so pointers between the nodes still lead into the asset's block. The
        // description below carries the old and the new base address, from which Initialize moves
        // them over; until then the nodes must not be used.
        memcpy(static_cast<void*>(m_pBlock), asset.GetNodeBlock(), asset.GetNodeBlockSize());
        m_pRoot = reinterpret_cast<AnimTreeNodes::OutputNode*>(m_pBlock + asset.GetParentNodeOffset());
        AnimTreeNodes::InitializeDesc desc = {nullptr, pOwner, (unsigned long)asset.GetNodeBlock(), (unsigned long)m_pBlock,
                                              "Tree", pCallback, param, nullptr};
        m_pRoot->Initialize(&desc);
    }
    ~RunningTree()
    {
        // The nodes live inside the block, so they are shut down before it is freed. The address
        // to free is the one from malloc, not the rounded one.
        m_pRoot->Uninitialize();
        free(m_pRaw);
    }
    int Tick(float step, float* pApplied = nullptr, AnimTreeNodes::IBlendedAnim** ppOutput = nullptr)
    {
        AnimTreeNodes::IBlendedAnim* pOutput = nullptr;
        // The step goes in by address because the nodes may change it. The caller gets the value
        // they left through pApplied, and a null output if no node set one.
        int                          r = m_pRoot->Tick(&step, &pOutput);
        if (pApplied != nullptr)
            *pApplied = step;
        if (ppOutput != nullptr)
            *ppOutput = pOutput;
        return r;
    }
    // The node built from record i of a document whose records have the given rounded sizes.
    template <class T>
    T* NodeAt(unsigned int offset)
    {
        // The offset counts bytes from the start of the block and is not checked, so it must be
        // the exact start of a node of type T.
        return reinterpret_cast<T*>(m_pBlock + offset);
    }

    AnimTreeNodes::OutputNode* m_pRoot;
    unsigned char*             m_pBlock;

private:
    void* m_pRaw;
};
} // namespace treetest
