/*
 * Formats, copies and lower-cases C strings in buffers the caller supplies, with VXFormat only
 * packing its arguments for VXVFormat.
 */
#include "Engine/Core/StringUtil.h"

#include "Engine/Core/Debug.h"

#include <stdio.h>
#include <string.h>

int VXVFormat(char* pDst, unsigned long count, const char* pFmt, va_list args)
{
    // With a count of 0, count - 1 would wrap to a huge index and the terminator would land far
    // outside pDst.
    if (count == 0)
        return 0;
    int result = vsnprintf(pDst, count, pFmt, args);
    pDst[count - 1] = '\0';
    return result;
}

int VXFormat(char* pDst, unsigned long count, const char* pFmt, ...)
{
    va_list args;
    va_start(args, pFmt);
    int result = VXVFormat(pDst, count, pFmt, args);
    va_end(args);
    return result;
}

char* VXCopy(char* pDst, const char* pSrc, unsigned long count)
{
    VX_ASSERT(pDst && count, "invalid arguments");
    if (pDst == NULL || count == 0)
        return pDst;
    // With a count of 4, "hello" gives "hel" here and the next line supplies the terminator.
    strncpy(pDst, pSrc, count - 1);
    pDst[count - 1] = '\0';
    return pDst;
}

char* VXCopyUnsafe(char* pDst, const char* pSrc, unsigned long count)
{
    VX_ASSERT(pDst && count, "invalid arguments");
    if (pDst == NULL)
        return pDst;
    return strncpy(pDst, pSrc, count);
}

void VXLower(char* pSrc)
{
    for (unsigned char* p = reinterpret_cast<unsigned char*>(pSrc); *p != '\0'; ++p)
    {
        // 'A' is 65 and 'a' is 97, hence the 32.
        if (*p >= 'A' && *p <= 'Z')
            *p = (unsigned char)(*p + 32);
    }
}
