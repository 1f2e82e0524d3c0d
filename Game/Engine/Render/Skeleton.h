// One matrix per rig bone. Animation writes a model's skeleton; the render thread reads a copy.
#pragma once

#include "Engine/Math/Matrix.h"

#include <stdint.h>

class Skeleton
{
public:
    // The bones are left uninitialised.
    explicit Skeleton(uint16_t numBones);
    ~Skeleton();

    void          Copy(const Skeleton* pCopyFrom);
    Matrix*       WriteBones() { return m_pBones; }
    const Matrix* GetBones() const { return m_pBones; }
    uint16_t      GetNumBones() const { return m_NumBones; }

private:
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    Matrix*  m_pBones;
    uint16_t m_NumBones;
};
