// Typed reads, one value after another, out of a little-endian blob the caller holds (level data
// and visual-script records). Every read stays inside the blob.
#pragma once

class EntityID;
class Vector;
class Matrix;

class PlatformStream
{
public:
    PlatformStream(const void* pData, unsigned long size);
    ~PlatformStream();

    // A read that would pass the end delivers zeros and leaves the position at the end.
    void Get(void* pData, unsigned long size);
    void Get(int* pValues, unsigned int numValues);
    void Get(unsigned int* pValues, unsigned int numValues);
    void Get(float* pValues, unsigned int numValues);
    void Get(Vector* pValues, unsigned int numValues);
    void Get(Matrix* pValues, unsigned int numValues);
    // Identifiers come out terminated whatever the blob holds.
    void Get(EntityID* pValues, unsigned int numValues);

    // The string inside the blob (not a copy); "" when no terminator is left in the data.
    const char* GetString();
    void        GetString(char* pString, unsigned long size);

    unsigned int GetPosition() const { return m_CurrentPos; }

private:
    PlatformStream(const PlatformStream&) = delete;
    PlatformStream& operator=(const PlatformStream&) = delete;

    int  Take(void* pDest, unsigned long size);
    void GetWords(unsigned int* pValues, unsigned int numValues);

    char*        m_pData;
    unsigned int m_Capacity;
    unsigned int m_CurrentPos;
    int          m_LittleEndian;
    int          m_SelfAllocated;
};
