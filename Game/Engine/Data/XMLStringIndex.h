// Text -> string id of a loaded binary XML document. Built in the same pass that finds where each
// string of the block ends, so a load reads its strings once.
#pragma once

#include <stddef.h>

class XMLStringIndex
{
public:
    XMLStringIndex();
    ~XMLStringIndex();

    // Finds the first numStrings strings of the block (each ended by a zero byte), stores their starts
    // in ppTable and indexes them. Returns how many were found: fewer than numStrings when the block
    // ends first, or -1 when the index cannot be allocated. A text stored twice keeps its first id.
    int  Build(const char* pBlock, int blockSize, int numStrings, char** ppTable);
    // The id of a caller's text, or -1 when the document does not hold it.
    int  Find(const char* pText, char* const* ppTable) const;
    void Clear();
    int  IsBuilt() const { return m_pSlots != nullptr; }

    static unsigned int Hash(const char* pText, size_t length);

private:
    XMLStringIndex(const XMLStringIndex&) = delete;
    XMLStringIndex& operator=(const XMLStringIndex&) = delete;

    struct Slot
    {
        unsigned int m_Hash;
        int          m_ID;   // -1 for a free slot
    };
    void Insert(unsigned int hash, int id, char* const* ppTable);

    Slot*        m_pSlots;
    unsigned int m_Mask;
};
