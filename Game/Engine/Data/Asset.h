// Base of everything the asset database loads from a package. The database creates an asset through
// the type registry, names it, loads it on the thread that reads the package, binds it on the main
// thread and finally unloads and deletes it; nobody else creates or owns assets.
#pragma once

class AssetHandle;
class IInputStream;

enum
{
    MAX_ASSET_TYPE_NAME_LENGTH = 8
};

// A type id holds up to eight characters of the type's name, the first in the most significant byte,
// zero bytes after the last. Letters are taken in lower case, so "WAV" and "wav" give one id.
constexpr long long AssetTypeFromName(const char* pName)
{
    unsigned long long id = 0;
    for (int i = 0; i < MAX_ASSET_TYPE_NAME_LENGTH && pName[i] != '\0'; ++i)
    {
        char c = pName[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        id |= (unsigned long long)(unsigned char)c << (56 - 8 * i);
    }
    return (long long)id;
}

// The id's characters up to its first zero byte, terminated.
struct AssetTypeName
{
    explicit AssetTypeName(long long type);
    const char* Get() const { return m_Text; }

    char m_Text[MAX_ASSET_TYPE_NAME_LENGTH + 1];
};

enum : unsigned int
{
    RUNTIME_PACKAGE_ID = 0xFFFFFFFFu // assets made at run time belong to no package
};

class Asset
{
public:
    Asset();
    virtual ~Asset();

    virtual int       HasAllDependencies();
    virtual long long GetType() = 0;
    // 1 when the asset read its data; the database drops an asset that could not.
    virtual int       Load(IInputStream* pInputStream) = 0;
    virtual void      Unload() = 0;
    virtual void      Bind();

    unsigned int GetPackageID() const { return m_PackageID; }
    void         SetPackageID(unsigned int id) { m_PackageID = id; }
    const char*  GetName() const { return m_pName; }
    void         SetName(const char* pName) { m_pName = pName; }
    // The handle the database loads the asset for, given with it before Load: the loader thread
    // never looks handles up in the database's tables, which only the main thread changes.
    AssetHandle* GetHandle() const { return m_pHandle; }
    void         SetHandle(AssetHandle* pHandle) { m_pHandle = pHandle; }
    Asset*       GetNextAsset() const { return m_pNextAsset; }
    void         SetNextAsset(Asset* pAsset) { m_pNextAsset = pAsset; }
    void         SetAssetID(unsigned int assetID) { m_AssetID = assetID; }
    // The heap that was current when the asset was made, the one that holds it.
    char         GetHeapID() const { return m_HeapID; }

private:
    Asset(const Asset&) = delete;
    Asset& operator=(const Asset&) = delete;

    unsigned int m_AssetID;    // given by the database when the asset joins its handle
    Asset*       m_pNextAsset; // the next loaded version of the same name and type
    unsigned int m_PackageID;
    const char*  m_pName;      // the handle's name buffer; never copied or freed here
    AssetHandle* m_pHandle;    // null for an asset made outside a database
    char         m_HeapID;
};
