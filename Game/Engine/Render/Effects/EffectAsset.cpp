/*
 * Reads an effect document into an EffectAsset and makes deep copies of one. Load parses the
 * stream with a local XMLReader and hands it to Read, which counts each list, allocates an array
 * of that size and walks the list again to fill it; frame sets and model sets fill themselves from
 * the same reader. The reader's current tag is state shared by all these steps, so code that moves
 * it has to put it back. Arrays and element records belong to the object holding them and go with
 * Unload or UnInitialize, while asset handles are plain pointers that are not deleted here.
 */
#include "Engine/Render/Effects/EffectAsset.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Memory/AllocationScope.h"

#include <new>

namespace Effects
{
const AssetTypeDefinition<EffectAsset> EffectAsset::Type(AssetTypeFromName("effect"));
// Used by the constructor, and by Read when the document's LODDistance is missing or 0.
const float                            EffectAsset::MaxLODDistance = 10000.0f;

namespace
{
// The items of a list member, at most EffectAsset::MAX_LIST.
unsigned int CountEffectListItems(IXMLReader* pReader, const char* pList)
{
    unsigned int count = 0;
    // Returning false at the 256th item ends the walk, so a list of 300 counts as 256 and a list
    // of 255 is counted in full.
    ObjectUtil::ForEachElement(pReader, pList, [&](void*) { return ++count < (unsigned int)EffectAsset::MAX_LIST; });
    return count;
}

// Own members of a set object sit in its base part; the object itself when it is that part.
void* EnterEffectPart(IXMLReader* pReader, const char* pPart)
{
    // The tag current on entry goes back to the caller, which must set it again when done;
    // otherwise later reads would start from inside the base part.
    void* hRemembered = pReader->GetCurrentTag();
    void* hPart = ObjectUtil::GetBaseTag(pReader, pPart);
    pReader->SetCurrentTag(hPart != nullptr ? hPart : hRemembered);
    return hRemembered;
}
} // namespace

FrameSetData::FrameSetData() : m_pFrames(nullptr), m_FrameCount(0), m_pMaterialAsset(nullptr), m_FrameDuration(100000.0f)
{
}

int FrameSetData::Initialize(IXMLReader* pXMLReader)
{
    // Frees the frames of an earlier call first, so the same object can be initialized again
    // without leaking them.
    UnInitialize();
    void*        hRemembered = EnterEffectPart(pXMLReader, "VX.Data.Asset.Effect.FrameSetData");
    unsigned int count = CountEffectListItems(pXMLReader, "Frames");
    if (count > MAX_FRAMES)
    {
        StatusPrintf(SU_Engine, SI_Warning, "Effect:FrameSetData: more than %d frames: the rest are dropped\n",
                     (int)MAX_FRAMES);
        count = MAX_FRAMES;
    }
    // With no frames, or when the allocation fails, the pointer stays null and the count 0; the
    // material, id and rate are still read and the result is still 1.
    if (count > 0)
        m_pFrames = new (std::nothrow) FrameData[count];
    if (m_pFrames != nullptr)
    {
        ObjectUtil::ForEachElement(pXMLReader, "Frames", [&](void*) {
            // The array holds only as many frames as were counted. With 300 in the document the
            // count is 256, and this check ends the walk at the 257th before it writes past the
            // end.
            if (m_FrameCount >= (int)count)
                return false;
            FrameData& frame = m_pFrames[m_FrameCount++];
            // Coordinates missing from the document default to the rectangle from 0,0 to 1,1, the
            // whole texture.
            ObjectUtil::GetFloat(pXMLReader, "U0", &frame.m_U0, 0.0f);
            ObjectUtil::GetFloat(pXMLReader, "V0", &frame.m_V0, 0.0f);
            ObjectUtil::GetFloat(pXMLReader, "U1", &frame.m_U1, 1.0f);
            ObjectUtil::GetFloat(pXMLReader, "V1", &frame.m_V1, 1.0f);
            return true;
        });
    }
    m_pMaterialAsset = ObjectUtil::GetAssetHandle(pXMLReader, "MaterialAsset", 1);
    ObjectUtil::GetEntityID(pXMLReader, "Guid", &m_FrameSetID);
    float rate = ObjectUtil::GetFloat(pXMLReader, "FrameRate", 0.0f);
    // A missing, zero or negative rate must not reach the division, so anything below 0.01 gets a
    // very long duration instead. A rate of 25 gives 0.04, and a rate of 0.01 gives 100.
    m_FrameDuration = rate < 0.01f ? 100000.0f : 1.0f / rate;
    pXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

// Deletes the frames but only forgets the material handle, which Copy may have shared with other
// sets. Id and duration keep their values.
void FrameSetData::UnInitialize()
{
    delete[] m_pFrames;
    m_pFrames = nullptr;
    m_FrameCount = 0;
    m_pMaterialAsset = nullptr;
}

// Gives this set its own frame array and shares the material handle. The source must be another
// object, since this one is emptied before the source is read. If the allocation fails the set has
// no frames but still takes the id, material and duration.
void FrameSetData::Copy(FrameSetData* pFrameSetData)
{
    UnInitialize();
    if (pFrameSetData->m_FrameCount > 0)
        m_pFrames = new (std::nothrow) FrameData[pFrameSetData->m_FrameCount];
    if (m_pFrames != nullptr)
    {
        m_FrameCount = pFrameSetData->m_FrameCount;
        for (int i = 0; i < m_FrameCount; ++i)
            m_pFrames[i] = pFrameSetData->m_pFrames[i];
    }
    m_pMaterialAsset = pFrameSetData->m_pMaterialAsset;
    m_FrameSetID = pFrameSetData->m_FrameSetID;
    m_FrameDuration = pFrameSetData->m_FrameDuration;
}

void ParticleModelData::Copy(const ParticleModelData& other)
{
    m_ModelAsset = other.m_ModelAsset;
    // The list is duplicated through its own Copy, while the model and physics handles are just
    // pointers taken over.
    m_MaterialAssets.Copy(other.m_MaterialAssets);
    m_PhysicsAsset = other.m_PhysicsAsset;
    m_MaterialCount = other.m_MaterialCount;
}

int ModelSetData::Initialize(IXMLReader* pXMLReader)
{
    UnInitialize();
    void*        hRemembered = EnterEffectPart(pXMLReader, "VX.Data.Asset.Effect.ModelSetData");
    unsigned int count = CountEffectListItems(pXMLReader, "Models");
    if (count > 0)
        m_pModels = new (std::nothrow) ParticleModelData[count];
    if (m_pModels != nullptr)
    {
        ObjectUtil::ForEachElement(pXMLReader, "Models", [&](void*) {
            // Same bound as for frames: the counting pass may have stopped before the end of the
            // list, and the array is no larger than that count.
            if (m_ModelCount >= (int)count)
                return false;
            ParticleModelData& model = m_pModels[m_ModelCount++];
            model.m_ModelAsset = ObjectUtil::GetAssetHandle(pXMLReader, "Model", 1);
            ObjectUtil::GetAssetHandleListFromObjectTable(pXMLReader, "Materials", &model.m_MaterialAssets);
            model.m_PhysicsAsset = ObjectUtil::GetAssetHandle(pXMLReader, "Physics", 1);
            return true;
        });
    }
    ObjectUtil::GetEntityID(pXMLReader, "Guid", &m_ModelSetID);
    pXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

void ModelSetData::UnInitialize()
{
    delete[] m_pModels;
    m_pModels = nullptr;
    m_ModelCount = 0;
}

void ModelSetData::Copy(ModelSetData* pModelSetData)
{
    UnInitialize();
    if (pModelSetData->m_ModelCount > 0)
        m_pModels = new (std::nothrow) ParticleModelData[pModelSetData->m_ModelCount];
    if (m_pModels != nullptr)
    {
        m_ModelCount = pModelSetData->m_ModelCount;
        // Each model goes through ParticleModelData::Copy, so that its material list is handled
        // too.
        for (int i = 0; i < m_ModelCount; ++i)
            m_pModels[i].Copy(pModelSetData->m_pModels[i]);
    }
    m_ModelSetID = pModelSetData->m_ModelSetID;
}

EffectAsset::EffectAsset()
    : m_pElementDatas(nullptr), m_ElementCount(0), m_pElementEnabled(nullptr), m_pFrameSetDatas(nullptr),
      m_FrameSetCount(0), m_pModelSetDatas(nullptr), m_ModelSetCount(0), m_LODDistance(MaxLODDistance),
      m_LODDistanceSquared(MaxLODDistance * MaxLODDistance), m_MinDistance(0.0f), m_MinDistanceSquared(0.0f)
{
}

EffectAsset::~EffectAsset()
{
    // During destruction the call resolves to this class's own Unload, even for a derived asset.
    Unload();
}

int EffectAsset::Load(IInputStream* pInputStream)
{
    Unload();
    // Declared before the reader, so it is still open while Read allocates and is closed only
    // after the reader has been destroyed.
    AllocationScope scope("Overflow");
    XMLReader       reader;
    if (!reader.LoadFromBXML(pInputStream))
    {
        StatusPrintf(SU_Engine, SI_Warning, "EffectAsset::Load - %s is not an effect document\n",
                     GetName() != nullptr ? GetName() : "");
        return 0;
    }
    return Read(&reader);
}

int EffectAsset::Read(IXMLReader* pReader)
{
    // Read is public and can be called without Load, so it empties the asset itself; after Load
    // this second call finds nothing to free.
    Unload();
    void* hRoot = pReader->GetRootTag();
    if (hRoot == nullptr)
        return 0;
    pReader->SetCurrentTag(hRoot);

    unsigned int elements = CountEffectListItems(pReader, "Elements");
    unsigned int frameSets = CountEffectListItems(pReader, "FrameSets");
    unsigned int modelSets = CountEffectListItems(pReader, "ModelSets");
    if (elements > 0)
    {
        m_pElementDatas = new (std::nothrow) ElementData*[elements];
        m_pElementEnabled = new (std::nothrow) int[elements];
        if (m_pElementDatas == nullptr || m_pElementEnabled == nullptr)
        {
            Unload();
            return 0;
        }
        ObjectUtil::ForEachElement(pReader, "Elements", [&](void*) {
            if (m_ElementCount >= (int)elements)
                return false;
            // Elements start disabled, because the ElementEnabled list may be shorter than
            // Elements. The flag is written before the count grows, so each counted slot has both
            // a record pointer and a flag.
            m_pElementEnabled[m_ElementCount] = 0;
            m_pElementDatas[m_ElementCount++] = ElementData::Create(pReader);
            return true;
        });
        int index = 0;
        ObjectUtil::ForEachElement(pReader, "ElementEnabled", [&](void* hItem) {
            if (index >= m_ElementCount)
                return false;
            int value = 0;
            // Flags match elements by position: the third flag belongs to the third element. An
            // unreadable value counts as 0, yet still uses up its index, so later flags stay
            // aligned.
            m_pElementEnabled[index++] = pReader->GetTagValueBOOL(hItem, &value, 1) && value ? 1 : 0;
            return true;
        });
    }
    if (frameSets > 0)
    {
        m_pFrameSetDatas = new (std::nothrow) FrameSetData[frameSets];
        if (m_pFrameSetDatas == nullptr)
        {
            Unload();
            return 0;
        }
        ObjectUtil::ForEachElement(pReader, "FrameSets", [&](void*) {
            if (m_FrameSetCount >= (int)frameSets)
                return false;
            // Initialize restores the reader's current tag before returning, so one set does not
            // shift where the next read starts.
            m_pFrameSetDatas[m_FrameSetCount++].Initialize(pReader);
            return true;
        });
    }
    if (modelSets > 0)
    {
        m_pModelSetDatas = new (std::nothrow) ModelSetData[modelSets];
        if (m_pModelSetDatas == nullptr)
        {
            Unload();
            return 0;
        }
        ObjectUtil::ForEachElement(pReader, "ModelSets", [&](void*) {
            if (m_ModelSetCount >= (int)modelSets)
                return false;
            m_pModelSetDatas[m_ModelSetCount++].Initialize(pReader);
            return true;
        });
    }
    m_LODDistance = ObjectUtil::GetFloat(pReader, "LODDistance", 0.0f);
    if (m_LODDistance == 0.0f)
        m_LODDistance = MaxLODDistance;
    m_LODDistanceSquared = m_LODDistance * m_LODDistance;
    m_MinDistance = ObjectUtil::GetFloat(pReader, "MinDistance", 0.0f);
    m_MinDistanceSquared = m_MinDistance * m_MinDistance;
    return 1;
}

void EffectAsset::Unload()
{
    // The records were created one by one and must be deleted before the array that points to
    // them. Null entries are harmless to delete, and clearing pointers and counts below allows
    // repeated calls.
    for (int i = 0; i < m_ElementCount && m_pElementDatas != nullptr; ++i)
        delete m_pElementDatas[i];
    delete[] m_pElementDatas;
    delete[] m_pElementEnabled;
    delete[] m_pFrameSetDatas;
    delete[] m_pModelSetDatas;
    m_pElementDatas = nullptr;
    m_pElementEnabled = nullptr;
    m_pFrameSetDatas = nullptr;
    m_pModelSetDatas = nullptr;
    m_ElementCount = m_FrameSetCount = m_ModelSetCount = 0;
}

// The target must be another asset, since it is unloaded before anything is read from this one.
// There is no result to test: if an element array cannot be allocated the target ends up empty,
// and if a set array cannot, only that kind of set is absent.
void EffectAsset::CopyTo(EffectAsset* pEffectAsset)
{
    pEffectAsset->Unload();
    if (m_ElementCount > 0)
    {
        pEffectAsset->m_pElementDatas = new (std::nothrow) ElementData*[m_ElementCount];
        pEffectAsset->m_pElementEnabled = new (std::nothrow) int[m_ElementCount];
        if (pEffectAsset->m_pElementDatas == nullptr || pEffectAsset->m_pElementEnabled == nullptr)
        {
            pEffectAsset->Unload();
            return;
        }
        for (int i = 0; i < m_ElementCount; ++i)
        {
            // An empty slot is copied as null rather than skipped, so element indices and their
            // flags are the same in both assets.
            pEffectAsset->m_pElementDatas[i] = m_pElementDatas[i] != nullptr ? m_pElementDatas[i]->CreateCopy() : nullptr;
            pEffectAsset->m_pElementEnabled[i] = m_pElementEnabled[i];
        }
        // Set only once all slots are filled, because Unload deletes as many records as this count
        // says.
        pEffectAsset->m_ElementCount = m_ElementCount;
    }
    if (m_FrameSetCount > 0)
    {
        pEffectAsset->m_pFrameSetDatas = new (std::nothrow) FrameSetData[m_FrameSetCount];
        if (pEffectAsset->m_pFrameSetDatas != nullptr)
        {
            for (int i = 0; i < m_FrameSetCount; ++i)
                pEffectAsset->m_pFrameSetDatas[i].Copy(&m_pFrameSetDatas[i]);
            pEffectAsset->m_FrameSetCount = m_FrameSetCount;
        }
    }
    if (m_ModelSetCount > 0)
    {
        pEffectAsset->m_pModelSetDatas = new (std::nothrow) ModelSetData[m_ModelSetCount];
        if (pEffectAsset->m_pModelSetDatas != nullptr)
        {
            for (int i = 0; i < m_ModelSetCount; ++i)
                pEffectAsset->m_pModelSetDatas[i].Copy(&m_pModelSetDatas[i]);
            pEffectAsset->m_ModelSetCount = m_ModelSetCount;
        }
    }
}
} // namespace Effects
