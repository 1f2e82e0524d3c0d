/*
 * Hashes and compares name and type keys so that equal keys share a hash: both sides ignore letter
 * case in the name.
 */
#include "Engine/Data/AssetDesc.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

unsigned int AssetDescHash::Hash(const AssetDesc* pKey)
{
    char   buffer[128];
    size_t n = strnlen(pKey->m_Name, sizeof(pKey->m_Name) - 1);
    if (n > 127)
        n = 127;
    memcpy(buffer, pKey->m_Name, n);
    size_t room = 128 - n >= 8 ? 8 : 127 - n;
    bool   ended = false;
    for (size_t i = 0; i < room; ++i)
    {
        // Type bytes follow the name from the top byte down and end at the first zero byte, so
        // types that differ only after it share a hash and are told apart by Compare.
        char c = ended ? '\0' : (char)(((unsigned long long)pKey->m_Type >> (56 - 8 * i)) & 0xFF);
        ended = ended || c == '\0';
        buffer[n + i] = c;
    }
    buffer[128 - n >= 9 ? n + 8 : 127] = '\0';

    unsigned int h = 0;
    for (const char* p = buffer; *p != '\0'; ++p)
    {
        h = (h << 4) + (unsigned int)(int)(signed char)tolower((unsigned char)*p);
        unsigned int g = h & 0xF0000000u;
        if (g != 0)
        {
            h ^= g >> 24;
            h ^= g;
        }
    }
    return h;
}

int AssetDescHash::Compare(const AssetDesc* pKey1, const AssetDesc* pKey2)
{
    return pKey1->m_Type == pKey2->m_Type && strcasecmp(pKey1->m_Name, pKey2->m_Name) == 0 ? 1 : 0;
}
