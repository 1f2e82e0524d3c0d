// A pool of equal-size small blocks cut from one region. It has no per-block header: only a stack
// of free block addresses. Its owner supplies the region through callbacks and serialises calls.
#pragma once

#include <stdint.h>

typedef void* (*BlockAllocatorAllocFunc)(unsigned long size, void* pAllocData);
typedef void (*BlockAllocatorFreeFunc)(void* pMemory, void* pAllocData);

class BlockAllocator
{
public:
    BlockAllocator();

    void Initialize(unsigned long blockSize, unsigned int blockCount, unsigned int blockAlignment);
    void AllocBlockData(BlockAllocatorAllocFunc pAllocFunc, void* pAllocData);
    void FreeBlockData(BlockAllocatorFreeFunc pFreeFunc, void* pFreeData);

    void* AllocBlock()
    {
        if (m_NextFreeBlock >= m_BlockCount)
            return nullptr;
        return m_pBlocks[m_NextFreeBlock++];
    }
    int FreeBlock(void* pBlock)
    {
        if (m_BlockCount == 1 || !IsInRange(pBlock))
            return 0;
        m_pBlocks[--m_NextFreeBlock] = static_cast<unsigned char*>(pBlock);
        return 1;
    }
    // Reads only what changes when the pool gains or loses its region (never the free stack), so
    // the owner of a block may ask without the owner's lock.
    int IsInRange(const void* pBlock) const
    {
        if (m_BlockCount == 1 || m_pBlockData == nullptr || m_pBlocks == nullptr)
            return 0;
        uintptr_t address = (uintptr_t)pBlock;
        uintptr_t first = (uintptr_t)m_pBlockData + m_BlockSize;
        return address >= first && address < (uintptr_t)m_pBlockData + (uintptr_t)m_BlockSize * m_BlockCount;
    }
    int GetBlockIndex(const void* pBlock) const
    {
        if (!IsInRange(pBlock))
            return -1;
        return GetBlockIndexInRange(pBlock);
    }
    // For an address IsInRange accepts.
    int GetBlockIndexInRange(const void* pBlock) const
    {
        uint64_t offset = (uint64_t)((uintptr_t)pBlock - ((uintptr_t)m_pBlockData + m_BlockSize));
        if (m_BlockSizeReciprocal == 0)
            return (int)(offset / m_BlockSize);
        return (int)((offset * m_BlockSizeReciprocal) >> 40);
    }

    unsigned int GetBlockCount() const { return m_BlockCount - 1; }
    unsigned int GetAllocCount() const { return m_NextFreeBlock == 0xFFFFFFFFu ? 0 : m_NextFreeBlock - 1; }
    unsigned int GetBlockSize() const { return m_BlockSize; }
    int          HasBlockData() const { return m_pBlockData != nullptr; }
    void*        GetBlockData() const { return m_pBlockData; }
    uint64_t     GetBlockSizeReciprocal() const { return m_BlockSizeReciprocal; }

private:
    uint32_t        m_BlockSize;
    uint32_t        m_BlockCount;       // usable blocks plus the reserved slot 0
    uint32_t        m_BlockAlignment;
    unsigned char*  m_pBlockData;
    unsigned char** m_pBlocks;          // free stack: slots m_NextFreeBlock.. hold the free blocks
    uint32_t        m_NextFreeBlock;
    uint64_t        m_BlockSizeReciprocal;   // 2^40 / m_BlockSize + 1, or 0 where it would not be exact
};
