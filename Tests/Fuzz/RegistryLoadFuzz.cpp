// Settings documents from outside (registry assets in packages): a merge must refuse or take them
// cleanly, whatever their structure, and the registry must stay usable afterwards.
#include "Engine/Registry.h"
#include "Engine/XMLReader.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stdint.h>
#include <string.h>

namespace
{
class FuzzInput : public IInputStream
{
public:
    FuzzInput(const uint8_t* pData, size_t size) : m_pData(pData), m_Size(size), m_Position(0) {}
    void Close() override {}
    int  Read(void* pBuffer, int numBytes) override
    {
        size_t n = numBytes > 0 ? (size_t)numBytes : 0;
        if (n > m_Size - m_Position)
            n = m_Size - m_Position;
        if (n > 0)
            memcpy(pBuffer, m_pData + m_Position, n);
        m_Position += n;
        return (int)n;
    }
    int GetLastNumBytesRead() override { return 0; }
    int Skip(int numBytes) override
    {
        if (numBytes < 0 || (size_t)numBytes > m_Size - m_Position)
            return 0;
        m_Position += (size_t)numBytes;
        return 1;
    }
    int GetLength() override { return (int)m_Size; }

private:
    const uint8_t* m_pData;
    size_t         m_Size;
    size_t         m_Position;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzQuietAsserts();
    FuzzInput input(pData, size);
    Registry::Instance()->Load(&input);

    // Every handle the merge made answers its type and path.
    Registry* pRegistry = Registry::Instance();
    char      path[300];
    pRegistry->Lock();
    pRegistry->EnumReset();
    while (RegistryHandle* pHandle = pRegistry->EnumNext())
    {
        pHandle->GetPath(path, sizeof(path));
        if (pHandle->GetDataType() == RegistryHandle::DataType_String)
        {
            const char* pText = nullptr;
            pHandle->GetValue(&pText);
            if (pText != nullptr)
                (void)strlen(pText);
        }
    }
    pRegistry->Unlock();
    return 0;
}
