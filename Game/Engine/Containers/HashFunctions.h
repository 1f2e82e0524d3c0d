// Hash functors of the hash table: a static Hash giving an unsigned 32-bit value and a static Compare
// answering 1 when two keys are equal. Stored files and enumeration orders depend on the exact values.
#pragma once

#include <stdint.h>
#include <string.h>

template <typename T>
class StandardHash;

template <typename T>
class NoCaseHash;

namespace HashFunctionsDetail
{
// Only 'A' to 'Z' fold, as the C library does in the default locale; bytes from 0x80 stay negative.
inline int FoldCase(int c)
{
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// The ELF hash over signed characters: a byte from 0x80 adds its value minus 256. The top nibble that
// each step folds back is left standing until the next shift drops it, which gives the same values
// without a branch per character. The length comes out of the same pass.
template <bool FOLD_CASE>
inline unsigned int StringHash(const char* pKey, unsigned long* pLength)
{
    uint32_t           hashValue = 0;
    const signed char* p = reinterpret_cast<const signed char*>(pKey);
    for (; *p != 0; ++p)
    {
        int c = FOLD_CASE ? FoldCase(*p) : *p;
        hashValue = (hashValue << 4) + (uint32_t)c;
        hashValue ^= (hashValue >> 24) & 0xF0u;
    }
    if (pLength != nullptr)
        *pLength = (unsigned long)(reinterpret_cast<const char*>(p) - pKey);
    return hashValue & 0x0FFFFFFFu;
}

// The 32-bit integer mix; TYPE decides whether the right shifts are arithmetic (int) or logical.
template <typename TYPE>
inline unsigned int IntegerMix(TYPE key)
{
    TYPE temp = key;
    temp = (TYPE)((uint32_t)temp + ~((uint32_t)temp << 15));
    temp = temp ^ (temp >> 10);
    temp = (TYPE)((uint32_t)temp + ((uint32_t)temp << 3));
    temp = temp ^ (temp >> 6);
    temp = (TYPE)((uint32_t)temp + ~((uint32_t)temp << 11));
    temp = temp ^ (temp >> 16);
    return (uint32_t)temp;
}
} // namespace HashFunctionsDetail

template <>
class StandardHash<const char*>
{
public:
    static unsigned int Hash(const char* pKey) { return HashFunctionsDetail::StringHash<false>(pKey, nullptr); }
    static unsigned int Hash(const char* pKey, unsigned long* pLength)
    {
        return HashFunctionsDetail::StringHash<false>(pKey, pLength);
    }
    // A table looking up its own key pointer (a pool checking a record it handed out) skips the bytes.
    static int Compare(const char* pKey1, const char* pKey2)
    {
        return (pKey1 == pKey2 || strcmp(pKey1, pKey2) == 0) ? 1 : 0;
    }
};

template <>
class NoCaseHash<const char*>
{
public:
    static unsigned int Hash(const char* pKey) { return HashFunctionsDetail::StringHash<true>(pKey, nullptr); }

    static int Compare(const char* pKey1, const char* pKey2)
    {
        const signed char* p1 = reinterpret_cast<const signed char*>(pKey1);
        const signed char* p2 = reinterpret_cast<const signed char*>(pKey2);
        for (;; ++p1, ++p2)
        {
            int c1 = HashFunctionsDetail::FoldCase(*p1);
            if (c1 != HashFunctionsDetail::FoldCase(*p2))
                return 0;
            if (c1 == 0)
                return 1;
        }
    }
};

template <>
class StandardHash<int>
{
public:
    static unsigned int Hash(int key) { return HashFunctionsDetail::IntegerMix<int32_t>(key); }
    static int          Compare(int key1, int key2) { return key1 == key2 ? 1 : 0; }
};

template <>
class StandardHash<unsigned int>
{
public:
    static unsigned int Hash(unsigned int key) { return HashFunctionsDetail::IntegerMix<uint32_t>(key); }
    static int          Compare(unsigned int key1, unsigned int key2) { return key1 == key2 ? 1 : 0; }
};

// unsigned long is 64 bits wide here: a value that fits 32 bits hashes as the unsigned int it was on
// the console; wider values add the hash of their high half.
template <>
class StandardHash<unsigned long>
{
public:
    static unsigned int Hash(unsigned long key)
    {
        unsigned int hash = HashFunctionsDetail::IntegerMix<uint32_t>((uint32_t)key);
        uint32_t     high = (uint32_t)((uint64_t)key >> 32);
        return high != 0 ? hash + HashFunctionsDetail::IntegerMix<uint32_t>(high) : hash;
    }
    static int Compare(unsigned long key1, unsigned long key2) { return key1 == key2 ? 1 : 0; }
};

template <>
class StandardHash<long long>
{
public:
    static unsigned int Hash(long long key)
    {
        uint64_t bits = (uint64_t)key;
        return StandardHash<int>::Hash((int)(uint32_t)(bits >> 32)) + StandardHash<int>::Hash((int)(uint32_t)bits);
    }
    static int Compare(long long key1, long long key2) { return key1 == key2 ? 1 : 0; }
};

// Addresses hash whole: both halves go through the int hash and add up, and since the int hash of 0
// is 0 an address below 4 GiB keeps the value of its 32-bit form.
template <typename T>
class PointerHash
{
public:
    static unsigned int Hash(T key) { return StandardHash<long long>::Hash((long long)(uintptr_t)key); }
    static int          Compare(T key1, T key2) { return key1 == key2 ? 1 : 0; }
};
