// Builds an asset database file: the index document with its handles and packages, then the package
// data, each package's assets back to back. Assets join the package added last; the content tools and
// the tests make their databases with it.
#pragma once

#include "Engine/Data/AssetDesc.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/IO/ICompression.h"
#include "Engine/Data/XMLBuilder.h"

class ISeekableOutputStream;

class DatabaseWriter
{
public:
    DatabaseWriter();
    ~DatabaseWriter();

    // Each returns 1, or 0 with the reason in GetError (a name too long, no package yet, no memory...).
    int AddPackage(const char* pName);
    int AddAsset(const char* pType, const char* pName, const void* pData, int size,
                 ICompression::CompressionLevelID level);
    int AddReference(const char* pPackageName);
    // Lists a handle with no data in this database; assets list their own handles.
    int AddHandle(const char* pType, const char* pName);

    int         Write(ISeekableOutputStream* pStream, ICompression::CompressionLevelID indexCompression);
    const char* GetError() const { return m_Error; }
    IXMLBuilder* GetIndex() { return &m_Index; }

private:
    DatabaseWriter(const DatabaseWriter&) = delete;
    DatabaseWriter& operator=(const DatabaseWriter&) = delete;

    int Fail(const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
    int CheckKey(const char* pType, const char* pName);
    int AppendData(const void* pData, int size);

    XMLBuilder            m_Index;
    void*                 m_hHandles;
    void*                 m_hPackages;
    void*                 m_hCurrentPackage;
    unsigned int          m_CurrentPackageStart;
    ContainerList<AssetDesc> m_Handles;
    unsigned char*        m_pData;
    unsigned int          m_DataSize;
    unsigned int          m_DataCapacity;
    char                  m_Error[256];
};
