/*
 * Runs a table of addresses through HostIsReadOnlyImage, expecting 1 for program parts that cannot
 * be written and 0 for writable memory or null.
 */
#include "Host/HostImage.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Part of the program too, so its row fails a check that asks only whether an address lies inside
// the image.
char       g_Writable[16] = "writable";
const char kConstant[] = "constant";
} // namespace

TEST(HostImageTest, OnlyTheProgramsUnwrittenPartsCountAsReadOnly)
{
    char                    onStack[16] = "stack";
    std::unique_ptr<char[]> onHeap(new char[16]);
    struct Case
    {
        const void* pAddress;
        int         readOnly;
        const char* what;
    };
    const Case kCases[] = {
        {"a literal", 1, "string literal"},
        {kConstant, 1, "constant array"},
        {reinterpret_cast<const void*>(&HostIsReadOnlyImage), 1, "code"},
        {g_Writable, 0, "writable global"},
        {onStack, 0, "stack"},
        {onHeap.get(), 0, "heap"},
        {nullptr, 0, "null"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(c.readOnly, HostIsReadOnlyImage(c.pAddress)) << c.what;
}
