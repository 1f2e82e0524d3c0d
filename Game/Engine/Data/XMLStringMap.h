// Text -> int map of the binary XML documents: keys are the caller's pointers (never copied),
// compared by text; chains per bucket, a power of two of them; enumeration in bucket order.
#pragma once

#include <stddef.h>

class XMLStringMap
{
public:
    XMLStringMap();
    ~XMLStringMap();

    // numBuckets is rounded up to a power of two; grows 0: never grows, otherwise the buckets double
    // when the size would exceed them.
    int  Init(int numBuckets, int grows);
    void UnInit();

    // The stored key for the text, with its value, or null.
    const char* Find(const char* pText, int** ppValue);
    int         Add(const char* pKey, int value);
    // The same, given the text's Hash: a caller that looks a text up and then adds it hashes it once.
    const char* FindHashed(const char* pText, unsigned int hash, int** ppValue);
    int         AddHashed(const char* pKey, unsigned int hash, int value);
    // Removes the text; returns the stored key so the caller can free it.
    const char* Remove(const char* pText);
    int         GetSize() const { return m_Size; }

    void EnumReset();
    int  EnumNext(const char** ppKey, int** ppValue);

    static unsigned int Hash(const char* pText);
    static unsigned int Hash(const char* pText, size_t length);

private:
    struct Node
    {
        const char*  m_pKey;
        int          m_Value;
        unsigned int m_Hash;
        Node*        m_pNext;
    };
    struct NodeBlock
    {
        NodeBlock* m_pNext;
    };

    Node* NewNode();
    int   Grow(int numBuckets);

    Node**     m_pBuckets;
    int        m_NumBuckets;
    int        m_Grows;
    int        m_Size;
    Node*      m_pFreeNodes;
    NodeBlock* m_pBlocks;
    int        m_NextBlockNodes;
    int        m_EnumBucket;
    Node*      m_pEnumNode;
};
