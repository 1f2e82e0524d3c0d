// Arbitrary bytes as a level's binary XML element of a character or a character tuning entity: the
// element is read or refused, and what a character keeps of it is a usable proxy.
#include "Engine/Data/XMLReader.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/CharacterTuningEntity.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    // Declared first and so destroyed last: the stream, reader and descriptions below all go away
    // while its allocation scope is still open.
    FuzzRun run;
    if (size == 0 || size > 0x100000)
        return 0;
    MemoryInputStream input;
    if (!FuzzFillStream(input, pData, size))
        return 0;
    XMLReader reader;
    if (!reader.LoadFromBXML(&input))
        return 0;
    // Both descriptions read from this element. The first must leave the reader on it, or the
    // second would start somewhere else, hence the check after each Populate.
    reader.SetCurrentTag(reader.GetRootTag());

    CharacterEntityDesc character;
    const int           read = character.Populate(&reader);
    if (reader.GetCurrentTag() != reader.GetRootTag())
        __builtin_trap();
    // The numbers are held to these rules only when Populate accepted the element.
    if (read)
    {
        const Vector& d = character.m_ProxyVolume.GetDimensions();
        const float   values[] = {d.GetX(), d.GetY(), d.GetZ(), character.m_Mass, character.m_ActivationDistance,
                                  character.m_ProxyOffset.GetX(), character.m_ProxyOffset.GetY()};
        for (float value : values)
            if (!isfinite(value))
                __builtin_trap();
        // Finiteness is tested first because a NaN compares false with 0 and would slip through
        // this test.
        if (d.GetX() < 0.0f || d.GetY() < 0.0f || d.GetZ() < 0.0f)
            __builtin_trap();
    }
    // Checked even for a refused element: each name needs a terminator inside its own array.
    if (memchr(character.m_InitialAnimTree, '\0', sizeof(character.m_InitialAnimTree)) == nullptr ||
        memchr(character.m_CharacterPrefix, '\0', sizeof(character.m_CharacterPrefix)) == nullptr)
        __builtin_trap();

    CharacterTuningEntityDesc tuning;
    tuning.Populate(&reader);
    if (reader.GetCurrentTag() != reader.GetRootTag())
        __builtin_trap();
    if (memchr(tuning.m_TAR_WebShot_Animtree, '\0', sizeof(tuning.m_TAR_WebShot_Animtree)) == nullptr)
        __builtin_trap();
    return 0;
}
