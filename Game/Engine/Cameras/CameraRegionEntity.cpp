/*
 * A camera region is loaded from level data as an oriented box, tied to the camera entity it names
 * and, on request, drawn for debugging. Populate reads the values and forces the enumerations into
 * range, and Initialize copies them along with the placement. PostInitialize then turns the stored
 * entity ID into a handle, so the associated camera is null before that step. Nothing here moves a
 * camera: the region only holds the box, the alignment and the blend settings for its readers.
 */
#include "Engine/Cameras/CameraRegionEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/Volume.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"

DEFINE_ENTITY_TYPE(CameraRegionEntity, "CameraRegionEntity", Entity, "VX.Data.Level.CameraRegionEntityData")

namespace
{
RegistryBool g_Camera_RenderRegionBoxes("Camera", "RenderRegionBoxes", false);
}

// These match the fallbacks Populate passes for missing fields, so a description without its tag
// ends up the same as one with an empty tag.
CameraRegionEntityDesc::CameraRegionEntityDesc()
    : m_PrimaryAlignment(0), m_SecondaryAlignment(1), m_Width(0.0f), m_Height(0.0f), m_Length(0.0f), m_BlendRate(0.3f),
      m_KeepOldCameraMatrix(1), m_BlendType(0)
{
}

int CameraRegionEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    // The reader is moved to this type's tag below, so its position is kept and restored for the
    // caller.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CameraRegionEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetInt(pIXMLReader, "PrimaryAlignment", &m_PrimaryAlignment, 0);
        ObjectUtil::GetInt(pIXMLReader, "SecondaryAlignment", &m_SecondaryAlignment, 1);
        Volume volume;
        ObjectUtil::GetVolume(pIXMLReader, "Volume", &volume);
        VX_ASSERT(ShapeType_Box == volume.GetShape(),
                  "CameraRegionEntity was expecting a box volume (%u), but instead it was: %u", (unsigned)ShapeType_Box,
                  (unsigned)volume.GetShape());
        // A region that is not a box has no size: it contains nothing rather than a box it never was.
        if (volume.GetShape() == ShapeType_Box)
        {
            // X, Y and Z become width, height and length as full extents; GetHalfSize halves them
            // when a half size is wanted.
            m_Width = volume.GetDimensions().GetX();
            m_Height = volume.GetDimensions().GetY();
            m_Length = volume.GetDimensions().GetZ();
        }
        ObjectUtil::GetInt(pIXMLReader, "BlendType", &m_BlendType, 0);
        ObjectUtil::GetFloat(pIXMLReader, "BlendRate", &m_BlendRate, 0.3f);
        ObjectUtil::GetBOOL(pIXMLReader, "KeepOldCameraMatrix", &m_KeepOldCameraMatrix, 1);
        ObjectUtil::GetEntityID(pIXMLReader, "Camera", &m_CameraEntityId);
    }
    // The range checks that follow sit outside the tag test, so they hold for every description
    // that leaves this method.
    pIXMLReader->SetCurrentTag(hRemembered);
    // Level data is not trusted with an enumeration's range.
    if (m_PrimaryAlignment < 0 || m_PrimaryAlignment > RegionAlignment_NegativeHeight)
        m_PrimaryAlignment = RegionAlignment_Width;
    // The fallback is Length where the primary's is Width, so two bad values still name different
    // axes. A 5 passes and a 6 becomes 1.
    if (m_SecondaryAlignment < 0 || m_SecondaryAlignment > RegionAlignment_NegativeHeight)
        m_SecondaryAlignment = RegionAlignment_Length;
    // NumBlendTypes is a count, hence the >= here. Initialize casts this int to the enumeration
    // without a test of its own and relies on this one.
    if (m_BlendType < 0 || m_BlendType >= NumBlendTypes)
        m_BlendType = BlendType_None;
    return result;
}

CameraRegionEntity::CameraRegionEntity()
    : m_Alignment(0), m_SecondaryAlignment(1), m_Width(0.0f), m_Height(0.0f), m_Length(0.0f),
      m_BlendType(BlendType_None), m_BlendRate(0.3f), m_pAssociatedCamera(nullptr), m_KeepOldCameraMatrix(1)
{
    // Until Initialize supplies a placement, the region sits at the origin with world axes.
    m_MatrixContainer.m_WorldMatrix.SetIdentity();
    m_MatrixContainer.m_ProposedMatrix.SetIdentity();
}

EntityDesc* CameraRegionEntity::GetLoadingDesc()
{
    // The file and line are handed to the memory manager just ahead of the allocation they
    // describe, so the two statements belong together.
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CameraRegionEntityDesc;
}

void CameraRegionEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    SetCanTick(1);
    // A handle from an earlier initialisation is dropped, since the new description may name
    // another camera.
    m_pAssociatedCamera = nullptr;
    m_MatrixContainer.m_WorldMatrix = m_MatrixContainer.m_ProposedMatrix = pEntityDesc->m_WorldMatrix;
    const CameraRegionEntityDesc* pDesc = dynamic_cast<const CameraRegionEntityDesc*>(pEntityDesc);
    // A description of another type still sets the placement, but size, alignment and blend keep
    // their present values. On a fresh region that means zero size.
    if (pDesc == nullptr)
        return;
    m_Alignment = pDesc->m_PrimaryAlignment;
    m_SecondaryAlignment = pDesc->m_SecondaryAlignment;
    m_Width = pDesc->m_Width;
    m_Height = pDesc->m_Height;
    m_Length = pDesc->m_Length;
    m_BlendType = (CameraBlendType)pDesc->m_BlendType;
    m_BlendRate = pDesc->m_BlendRate;
    m_KeepOldCameraMatrix = pDesc->m_KeepOldCameraMatrix;
    m_CameraEntityId = pDesc->m_CameraEntityId;
}

void CameraRegionEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    // An empty ID is not looked up and gives null, which the assertion below reports. What is
    // stored is the entity's handle, not the entity itself.
    m_pAssociatedCamera = m_CameraEntityId.IsEmpty() ? nullptr : SceneManager::Instance()->GetEntity(m_CameraEntityId);
    VX_ASSERT(m_pAssociatedCamera != NULL,
              "CameraRegionEntity::PostInitialize() - CameraRegionEntity MUST have an associated CameraEntity, '%s' does not.",
              GetName());
}

Vector CameraRegionEntity::GetWorldAlignmentVector(int alignment) const
{
    Vector axis(0.0f, 0.0f, 0.0f);
    const Matrix& m = m_MatrixContainer.m_WorldMatrix;
    // The negative alignments take the same matrix axis and flip it. A value outside the
    // enumeration leaves the zero vector, so a caller should not normalise the result unchecked.
    switch (alignment)
    {
    case RegionAlignment_Width: m.GetRight(&axis); break;
    case RegionAlignment_Length: m.GetLook(&axis); break;
    case RegionAlignment_Height: m.GetUp(&axis); break;
    case RegionAlignment_NegativeWidth: m.GetRight(&axis); axis = -axis; break;
    case RegionAlignment_NegativeLength: m.GetLook(&axis); axis = -axis; break;
    case RegionAlignment_NegativeHeight: m.GetUp(&axis); axis = -axis; break;
    default: break;
    }
    return axis;
}

void CameraRegionEntity::DrawBoundingBoxes()
{
    DebugGraphics* pDebug = Core::GetDebugGraphics();
    if (pDebug == nullptr)
        return;
    // The centre is the origin of the region's own space and the world matrix places it, so the
    // box extends equally to both sides of the entity.
    Vector center(0.0f, 0.0f, 0.0f, 1.0f), half = GetHalfSize();
    pDebug->SetColor(0xFFFCA200);
    pDebug->RenderBox(&center, &half, &m_MatrixContainer.m_WorldMatrix);
}

void CameraRegionEntity::Tick(float)
{
    if (!g_Camera_RenderRegionBoxes)
        return;
    DrawBoundingBoxes();
    // Checked again because DrawBoundingBoxes returns without a sign when there is no debug
    // graphics object.
    DebugGraphics* pDebug = Core::GetDebugGraphics();
    if (pDebug == nullptr)
        return;
    Vector start, dir = GetWorldAlignmentVector(m_Alignment), up;
    m_MatrixContainer.m_WorldMatrix.GetTranslation(&start);
    m_MatrixContainer.m_WorldMatrix.GetUp(&up);
    // The arrow starts at the box's centre and points along the primary alignment. Its size is
    // half the region's length whichever axis is chosen: 3 for a length of 6.
    pDebug->RenderArrow(&start, &dir, &up, m_Length * 0.5f, nullptr);
}
