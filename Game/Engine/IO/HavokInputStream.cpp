/*
 * Translates the kit's reader calls into IInputStream calls. read and skip return byte counts,
 * with 0 for a failure or a missing source.
 */
#include "Engine/IO/HavokInputStream.h"

#include "Engine/Core/Debug.h"

int HavokInputStream::read(void* pBuffer, int nBytes)
{
    if (m_pIInputStream == nullptr)
        return 0;
    int n = m_pIInputStream->Read(pBuffer, nBytes);
    // A compressed stream hands over its last short piece with a result of 0.
    if (n <= 0)
        n = m_pIInputStream->GetLastNumBytesRead();
    return n > 0 ? n : 0;
}

int HavokInputStream::skip(int nBytes)
{
    if (m_pIInputStream == nullptr)
        return 0;
    return m_pIInputStream->Skip(nBytes) == 1 ? nBytes : 0;
}

int HavokInputStream::readChar()
{
    // Preset to the result for a read that delivers nothing. Being signed, bytes from 0x80 up come
    // back negative.
    signed char c = -1;
    if (m_pIInputStream != nullptr)
        m_pIInputStream->Read(&c, 1);
    return c;
}

int HavokInputStream::tell()
{
    VX_ASSERT(0, "tell not supported on HavokInputStream");
    return -1;
}
