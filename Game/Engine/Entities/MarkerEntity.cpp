/*
 * Keeps a marker's placed transform and later moves in the proposed matrix, which Update copies to
 * the world matrix; a null matrix changes nothing.
 */
#include "Engine/Entities/MarkerEntity.h"

DEFINE_ENTITY_TYPE(MarkerEntity, "MarkerEntity", Entity, "VX.Data.Level.MarkerEntityData")

void MarkerEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    m_MatrixContainer.m_ProposedMatrix = pEntityDesc->m_WorldMatrix;
}

void MarkerEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix != nullptr)
        m_MatrixContainer.m_ProposedMatrix = *pWorldMatrix;
}

EntityDesc* MarkerEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new MarkerEntityDesc;
}
