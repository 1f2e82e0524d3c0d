// Big-endian fields written into byte buffers at fixed offsets, as the console's asset files hold them.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

namespace BigEndian
{
// The Put functions overwrite bytes in place and do not grow the string, so the caller sizes it
// first.
inline void Put8(std::string& bytes, size_t offset, uint32_t value)
{
    bytes[offset] = (char)(value & 0xFF);
}

inline void Put16(std::string& bytes, size_t offset, uint32_t value)
{
    bytes[offset] = (char)((value >> 8) & 0xFF);
    bytes[offset + 1] = (char)(value & 0xFF);
}

// 0x11223344 is stored as 11 22 33 44.
inline void Put32(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = (char)((value >> (24 - 8 * i)) & 0xFF);
}

inline uint32_t Get32(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    // Without the cast a signed char of 0x80 or more would set the higher bits too.
    for (int i = 0; i < 4; ++i)
        value = value << 8 | (uint8_t)bytes[offset + i];
    return value;
}

inline void PutFloat(std::string& bytes, size_t offset, float value)
{
    uint32_t bits;
    // Copies the bit pattern: 1.0f is stored as 3F 80 00 00.
    memcpy(&bits, &value, 4);
    Put32(bytes, offset, bits);
}
} // namespace BigEndian
