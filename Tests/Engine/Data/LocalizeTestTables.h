// What the localisation table tests share: tables read from bytes in memory, their texts as UTF-16,
// and a fixture that has the Flash UI's manager, which every loaded table registers with, up for
// each test.
#pragma once

#include "Engine/IO/MemoryInputStream.h"
#include "Engine/UI/ScaleformManager.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace localizetest
{
// Reads stop at the end of the bytes given, as a file's would.
class BytesStream : public MemoryInputStream
{
public:
    explicit BytesStream(const std::string& bytes)
    {
        Initialize(bytes.empty() ? 1 : (int)bytes.size());
        void* pData = nullptr;
        int   length = 0;
        Lock(&pData, &length);
        memcpy(pData, bytes.data(), bytes.size());
        Unlock();
        m_Size = (int)bytes.size();
    }
    int Read(void* pBuffer, int numBytes) override
    {
        int left = m_Size - (int)Tell();
        return MemoryInputStream::Read(pBuffer, numBytes < left ? numBytes : left);
    }

private:
    int m_Size;
};

// A table's text: big-endian units up to the zero unit.
inline std::u16string Text(const void* pText)
{
    const unsigned char* p = static_cast<const unsigned char*>(pText);
    std::u16string       text;
    for (; p[0] != 0 || p[1] != 0; p += 2)
        text += (char16_t)((p[0] << 8) | p[1]);
    return text;
}

class TablesTest : public ::testing::Test
{
protected:
    void SetUp() override { ScaleformManager::Initialize(); }
    void TearDown() override { ScaleformManager::Release(); }
};
} // namespace localizetest
