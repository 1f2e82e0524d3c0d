// An entity's current world matrix and the one proposed for it this frame.
#pragma once

#include "Engine/Math/VXMath.h"

class MatrixContainer
{
public:
    MatrixContainer() : m_WorldMatrix(Math::IdentityMatrix), m_ProposedMatrix(Math::IdentityMatrix) {}

    Matrix m_WorldMatrix;
    Matrix m_ProposedMatrix;
};
