// An oriented box of a level that names a camera entity: while the focal character is inside, the
// region camera shows that camera entity's view.
#pragma once

#include "Engine/Cameras/CameraType.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/MatrixContainer.h"
#include "Engine/Math/Vector.h"

// Level data stores these as plain integers, so renumbering them changes what existing levels
// mean. Populate accepts 0 up to NegativeHeight; a value added after it is rejected until that
// check is widened.
enum RegionAlignment
{
    RegionAlignment_Width = 0,
    RegionAlignment_Length = 1,
    RegionAlignment_Height = 2,
    RegionAlignment_NegativeWidth = 3,
    RegionAlignment_NegativeLength = 4,
    RegionAlignment_NegativeHeight = 5
};

class CameraRegionEntityDesc : public EntityDesc
{
public:
    CameraRegionEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    // Only the ID is known while loading; the region looks up the handle later.
    EntityID        m_CameraEntityId;
    // Kept as an int so that an out-of-range value can be read first and corrected at the end of
    // Populate.
    int             m_PrimaryAlignment;
    int             m_SecondaryAlignment;
    float           m_Width, m_Height, m_Length;
    float           m_BlendRate;
    int             m_KeepOldCameraMatrix;
    int             m_BlendType;
};

class CameraRegionEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CameraRegionEntity)

public:
    CameraRegionEntity();
    ~CameraRegionEntity() override {}

    static void Register() { Type.Register(); }

    virtual void  DrawBoundingBoxes();
    void          Initialize(const EntityDesc* pEntityDesc) override;
    // Returning 1 asks for the PostInitialize call, without which the camera handle would stay
    // null.
    int           WantsPostInitialize() override { return 1; }
    void          PostInitialize(const EntityDesc* pEntityDesc) override;
    void          Tick(float deltaSeconds) override;
    const Matrix* GetWorldMatrix() override { return &m_MatrixContainer.m_WorldMatrix; }
    const Matrix* GetProposedWorldMatrix() override { return &m_MatrixContainer.m_ProposedMatrix; }
    // Only the proposal is stored. The world matrix, and with it the drawn box and the alignment
    // axes, stays as it was until Update.
    void          SetProposedWorldMatrix(const Matrix* pWorldMatrix) override { m_MatrixContainer.m_ProposedMatrix = *pWorldMatrix; }
    void          Update() override { m_MatrixContainer.m_WorldMatrix = m_MatrixContainer.m_ProposedMatrix; }
    EntityDesc*   GetLoadingDesc() override;

    // The world axis of an alignment; zero for a value that names none.
    Vector GetWorldAlignmentVector(int alignment) const;
    // Ordered x width, y height, z length: a region 10 wide, 4 high and 6 long gives 5, 2, 3.
    Vector GetHalfSize() const { return Vector(m_Width * 0.5f, m_Height * 0.5f, m_Length * 0.5f); }
    int             GetAlignment() const { return m_Alignment; }
    int             GetSecondaryAlignment() const { return m_SecondaryAlignment; }
    float           GetWidth() const { return m_Width; }
    float           GetHeight() const { return m_Height; }
    float           GetLength() const { return m_Length; }
    CameraBlendType GetBlendType() const { return m_BlendType; }
    float           GetBlendRate() const { return m_BlendRate; }
    // Null before PostInitialize, and after it when the region names no camera.
    EntityHandle*   GetAssociatedCamera() const { return m_pAssociatedCamera; }

private:
    int             m_Alignment;
    int             m_SecondaryAlignment;
    float           m_Width, m_Height, m_Length;
    CameraBlendType m_BlendType;
    float           m_BlendRate;
    // Not owned: the region never deletes it.
    EntityHandle*   m_pAssociatedCamera;
    MatrixContainer m_MatrixContainer;
    int             m_KeepOldCameraMatrix;
    // Carries the camera's identity from Initialize to PostInitialize, which resolves it.
    EntityID        m_CameraEntityId;
};
