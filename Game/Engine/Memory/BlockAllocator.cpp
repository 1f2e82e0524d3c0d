#include "Engine/Memory/BlockAllocator.h"

#include "Engine/Core/Debug.h"

#include <stddef.h>

BlockAllocator::BlockAllocator()
    : m_BlockSize(0), m_BlockCount(1), m_BlockAlignment(0), m_pBlockData(nullptr), m_pBlocks(nullptr),
      m_NextFreeBlock(0xFFFFFFFFu), m_BlockSizeReciprocal(0)
{
}

void BlockAllocator::Initialize(unsigned long blockSize, unsigned int blockCount, unsigned int blockAlignment)
{
    VX_ASSERT(m_pBlockData == NULL, "Attempting to Initialize() BlockAllocator that is in use.");
    m_BlockSize = (uint32_t)blockSize;
    m_BlockCount = blockCount + 1;
    // A division costs tens of cycles on every pool free; the multiply by 2^40 / size + 1 errs by
    // less than offset / 2^40, below 1 / size while size * size * blocks stays under 2^40.
    uint64_t span = (uint64_t)m_BlockSize * m_BlockSize * m_BlockCount;
    int exact = m_BlockSize != 0 && m_BlockSize <= 0x100000u && span / m_BlockSize / m_BlockSize == m_BlockCount &&
                span < ((uint64_t)1 << 40);
    m_BlockSizeReciprocal = exact ? ((uint64_t)1 << 40) / m_BlockSize + 1 : 0;
    m_BlockAlignment = blockAlignment;
}

void BlockAllocator::AllocBlockData(BlockAllocatorAllocFunc pAllocFunc, void* pAllocData)
{
    if (m_BlockCount <= 1)
        return;
    unsigned char*  pData = static_cast<unsigned char*>(pAllocFunc((unsigned long)m_BlockSize * m_BlockCount, pAllocData));
    unsigned char** pBlocks = static_cast<unsigned char**>(pAllocFunc(sizeof(unsigned char*) * m_BlockCount, pAllocData));
    m_pBlockData = pData;
    m_pBlocks = pBlocks;
    // A pool missing either part stays inactive; FreeBlockData still gives back the part it got.
    if (pData == nullptr || pBlocks == nullptr)
    {
        VX_ASSERT(pData != nullptr && pBlocks != nullptr, "BlockAllocator could not obtain %u blocks of %u bytes.",
                  m_BlockCount - 1, m_BlockSize);
        return;
    }
    m_pBlocks[0] = nullptr;
    for (uint32_t i = 1; i < m_BlockCount; ++i)
        m_pBlocks[i] = m_pBlockData + (uintptr_t)i * m_BlockSize;
    m_NextFreeBlock = 1;
}

void BlockAllocator::FreeBlockData(BlockAllocatorFreeFunc pFreeFunc, void* pFreeData)
{
    pFreeFunc(m_pBlockData, pFreeData);
    pFreeFunc(m_pBlocks, pFreeData);
    m_pBlockData = nullptr;
    m_pBlocks = nullptr;
    m_NextFreeBlock = 0xFFFFFFFFu;
}
