// Lets the physics kit read its packfiles from any engine input stream, which it neither opens
// nor closes.
#pragma once

#include "Engine/IO/IInputStream.h"
#include "Host/Havok/Base/StreamReader.h"

class HavokInputStream : public hkStreamReader
{
public:
    explicit HavokInputStream(IInputStream* pIInputStream) : m_pIInputStream(pIInputStream) {}
    virtual ~HavokInputStream() {}

    virtual hkBool   isOk() const { return m_pIInputStream != nullptr; }
    virtual int      read(void* pBuffer, int nBytes);
    virtual int      skip(int nBytes);
    virtual hkBool   markSupported() const { return false; }
    virtual hkResult setMark(int markLimit) { return HK_FAILURE; }
    virtual hkResult rewindToMark() { return HK_FAILURE; }

    // -1 when nothing was read (a data byte 0xFF reads as -1 too).
    virtual int readChar();
    // Not the kit's tell, which stays as the kit has it: positions are not supported.
    using hkStreamReader::tell;
    virtual int tell();

private:
    IInputStream* m_pIInputStream;
};
