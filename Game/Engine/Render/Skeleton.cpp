/*
 * Owns a matrix array whose length is fixed at construction and copies bones between skeletons.
 */
#include "Engine/Render/Skeleton.h"

#include "Engine/Core/Debug.h"

#include <string.h>

Skeleton::Skeleton(uint16_t numBones) : m_pBones(new Matrix[numBones]), m_NumBones(numBones) {}

Skeleton::~Skeleton()
{
    delete[] m_pBones;
}

void Skeleton::Copy(const Skeleton* pCopyFrom)
{
    VX_ASSERT(pCopyFrom->m_NumBones == m_NumBones,
              "Cannot copy a skeleton if the destination has  a different bone count than the source");
    // Never more than either side holds.
    uint16_t count = pCopyFrom->m_NumBones < m_NumBones ? pCopyFrom->m_NumBones : m_NumBones;
    // 40 bones copied into 30 stop at 30; 30 into 40 leave the last ten unchanged.
    memcpy((void*)m_pBones, pCopyFrom->m_pBones, count * sizeof(Matrix));
}
