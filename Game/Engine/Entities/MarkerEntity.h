// A named transform placed in a level, read by scripts, cameras and gameplay code and moved by attach
// and controller entities. It draws nothing, does not tick and has no type channel of its own.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/MatrixContainer.h"

class MarkerEntityDesc : public EntityDesc
{
};

class MarkerEntity : public Entity
{
    DECLARE_ENTITY_TYPE(MarkerEntity)

public:
    static void Register() { Type.Register(); }

    // The proposed matrix takes the placed transform; the world matrix waits for the first Update.
    void          Initialize(const EntityDesc* pEntityDesc) override;
    const Matrix* GetWorldMatrix() override { return &m_MatrixContainer.m_WorldMatrix; }
    const Matrix* GetProposedWorldMatrix() override { return &m_MatrixContainer.m_ProposedMatrix; }
    void          SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    void          Update() override { m_MatrixContainer.m_WorldMatrix = m_MatrixContainer.m_ProposedMatrix; }
    EntityDesc*   GetLoadingDesc() override;

private:
    MatrixContainer m_MatrixContainer;
};
