/*
 * Checks the hash and compare functions for text, integer and pointer keys. Text hashes are
 * compared with fixed values and then, over many generated strings, with ClassicTextHash, a plain
 * reference written out here. Integer and pointer keys are compared with fixed values and with
 * each other, which pins down how signed, unsigned and 64-bit keys differ. Compare returns 1 for
 * equal keys and 0 otherwise, unlike strcmp.
 */
#include "Engine/Containers/HashFunctions.h"

#include <gtest/gtest.h>

#include <stdint.h>

struct StringHashCase
{
    const char*  key;
    unsigned int standard;
    unsigned int noCase;
};

TEST(HashTest, StringHashesOverSignedCharacters)
{
    // "abc" goes 0x61, then 0x610 + 0x62 = 0x672, then 0x6720 + 0x63 = 0x6783. The byte E9 counts
    // as -23, or 0xFFFFFFE9; folding the top nibble in gives 0xFFFFFF19, and clearing it leaves
    // 0x0FFFFF19.
    const StringHashCase cases[] = {
        {"abc", 0x6783, 0x6783},
        {"ABC", 0x4563, 0x6783},
        {"", 0, 0},
        {"\xE9", 0x0FFFFF19, 0x0FFFFF19},
        {"abcdefghijklmnopqrstuvwxyz0123456789", 0x067D7F09, 0x067D7F09},
    };
    for (const StringHashCase& c : cases)
    {
        EXPECT_EQ(c.standard, StandardHash<const char*>::Hash(c.key)) << c.key;
        EXPECT_EQ(c.noCase, NoCaseHash<const char*>::Hash(c.key)) << c.key;
    }
}

namespace
{
// The text hash as it is classically written, with the fold under a test of the top nibble.
unsigned int ClassicTextHash(const char* pKey, bool foldCase)
{
    uint32_t hashValue = 0;
    // Read as signed char whatever the platform's plain char is, so bytes from 0x80 up add a
    // negative number.
    for (const signed char* p = reinterpret_cast<const signed char*>(pKey); *p != 0; ++p)
    {
        // Only A to Z are folded, 'A' (65) to 'a' (97). High bytes are negative here and so never
        // fall in that range.
        int c = (foldCase && *p >= 'A' && *p <= 'Z') ? *p + 32 : *p;
        hashValue = (hashValue << 4) + (uint32_t)c;
        uint32_t topNibble = hashValue & 0xF0000000u;
        if (topNibble != 0)
            hashValue ^= topNibble >> 24;
        // Clearing the top nibble keeps the value within 28 bits, so the next shift by 4 loses
        // nothing.
        hashValue &= ~topNibble;
    }
    return hashValue;
}
} // namespace

TEST(HashTest, TextHashMatchesTheClassicFormOnAnyBytes)
{
    // A fixed seed, so every run tests the same strings and a failing index can be reproduced.
    uint32_t state = 99;
    char text[48];
    for (int i = 0; i < 20000; ++i)
    {
        state = state * 1664525u + 1013904223u;
        // At most 47, which leaves room for the terminator in the 48 bytes.
        unsigned long length = (state >> 8) % sizeof(text);
        for (unsigned long k = 0; k < length; ++k)
        {
            state = state * 1664525u + 1013904223u;
            text[k] = (char)(1 + (state >> 16) % 255);   // every byte but the terminator, high ones too
        }
        text[length] = 0;
        // No string here is that long, so the comparison below fails if Hash doesn't write the
        // length.
        unsigned long hashedLength = 12345;
        ASSERT_EQ(ClassicTextHash(text, false), StandardHash<const char*>::Hash(text, &hashedLength)) << i;
        ASSERT_EQ(length, hashedLength);
        ASSERT_EQ(ClassicTextHash(text, false), StandardHash<const char*>::Hash(text));
        ASSERT_EQ(ClassicTextHash(text, true), NoCaseHash<const char*>::Hash(text)) << i;
    }
}

struct CompareCase
{
    const char* key1;
    const char* key2;
    int         standard;
    int         noCase;
};

TEST(HashTest, StringCompareIsEquality)
{
    // The pairs C9/E9 and [/{ also differ by exactly 32, like a capital and its small letter, but
    // aren't ASCII letters. A fold that just set that bit would wrongly call them equal.
    const CompareCase cases[] = {
        {"abc", "ABC", 0, 1}, {"abc", "abc", 1, 1},   {"abc", "abd", 0, 0},          {"abc", "ab", 0, 0},
        {"", "", 1, 1},       {"\xC9", "\xE9", 0, 0}, {"Some\\Path", "some\\PATH", 0, 1}, {"a[", "A{", 0, 0},
    };
    for (const CompareCase& c : cases)
    {
        EXPECT_EQ(c.standard, StandardHash<const char*>::Compare(c.key1, c.key2)) << c.key1 << " " << c.key2;
        EXPECT_EQ(c.noCase, NoCaseHash<const char*>::Compare(c.key1, c.key2)) << c.key1 << " " << c.key2;
    }
    const char* pSame = "Door";
    EXPECT_EQ(1, StandardHash<const char*>::Compare(pSame, pSame));
}

struct IntHashCase
{
    uint32_t     key;
    unsigned int signedHash;
    unsigned int unsignedHash;
};

TEST(HashTest, IntegerMixWithArithmeticAndLogicalShifts)
{
    // The same 32 bits hash differently as int and as unsigned int, even for 0 and 1, so a table
    // must hash with one key type throughout.
    const IntHashCase cases[] = {
        {0, 0, 0x4636B9C9},
        {1, 0x23744B91, 0x62BAF5A0},
        {0xFFFFFFFF, 0x2374039A, 0xDC8B039A},
    };
    for (const IntHashCase& c : cases)
    {
        EXPECT_EQ(c.signedHash, StandardHash<int>::Hash((int)c.key)) << c.key;
        EXPECT_EQ(c.unsignedHash, StandardHash<unsigned int>::Hash(c.key)) << c.key;
        // For values that fit in 32 bits, unsigned long must agree with unsigned int.
        EXPECT_EQ(c.unsignedHash, StandardHash<unsigned long>::Hash(c.key)) << c.key;
    }
}

TEST(HashTest, SixtyFourBitKeys)
{
    // Both halves of the key are set, so each can affect the result.
    EXPECT_EQ(0x6A5DA2BCu, StandardHash<long long>::Hash(0x0000000100000002LL));
    EXPECT_EQ(0u, StandardHash<long long>::Hash(0));
    EXPECT_EQ(1, StandardHash<long long>::Compare(0x0000000100000002LL, 0x0000000100000002LL));
    EXPECT_EQ(0, StandardHash<long long>::Compare(0x0000000100000002LL, 0x0000000200000002LL));

    // Wide unsigned longs keep their high half in the hash rather than dropping it.
    EXPECT_NE(StandardHash<unsigned long>::Hash(0x100000002ul), StandardHash<unsigned long>::Hash(0x2ul));
    // The two keys share their low half, 2, and differ only above it. This needs a 64-bit unsigned
    // long; in 32 bits both would be 2.
    EXPECT_EQ(0, StandardHash<unsigned long>::Compare(0x100000002ul, 0x2ul));
}

TEST(HashTest, PointersHashWhole)
{
    // An address that fits in 32 bits hashes like the int of the same value: this is the result
    // for key 1 in the integer test.
    EXPECT_EQ(0x23744B91u, PointerHash<void*>::Hash(reinterpret_cast<void*>(1)));
    EXPECT_EQ(StandardHash<int>::Hash(0x12345678), PointerHash<void*>::Hash(reinterpret_cast<void*>(0x12345678)));

    // An address above 4 GiB differs from its low half in the hash as in the comparison.
    void* pHigh = reinterpret_cast<void*>(0x0000000100000002ull);
    void* pLow = reinterpret_cast<void*>(0x2ull);
    // The same value as the long long key 0x0000000100000002 gives, so a high address is mixed
    // like a signed 64-bit integer.
    EXPECT_EQ(0x6A5DA2BCu, PointerHash<void*>::Hash(pHigh));
    EXPECT_NE(PointerHash<void*>::Hash(pLow), PointerHash<void*>::Hash(pHigh));
    EXPECT_EQ(0, PointerHash<void*>::Compare(pHigh, pLow));
    EXPECT_EQ(1, PointerHash<void*>::Compare(pHigh, pHigh));
}
