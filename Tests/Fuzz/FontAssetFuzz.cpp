// Feeds arbitrary bytes to the bitmap font as its document, then measures and looks up glyphs with
// texts made of the input's first bytes. Every outcome must be a clean result, never an overrun.
#include "Engine/UI/FontAsset.h"
#include "Engine/IO/MemoryInputStream.h"

#include "FuzzSupport.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRun run;
    MemoryInputStream source;
    FuzzFillStream(source, data, size);

    FontAsset font;
    font.SetName("Fuzz");
    font.Load(&source);

    char text[18];
    size_t length = size < 16 ? size : 16;
    memcpy(text, data, length);
    text[length] = '\0';
    font.GetWidth(text);
    font.CalculateWidthOfNewlinedString(text);
    int breakIndex = 0;
    font.CalculateNextLineWidth(text, &breakIndex);
    float width, height, separation, left, right, top, bottom;
    for (size_t i = 0; i + 1 < length; ++i)
        font.GetKerningDataEx(text[i], text[i + 1], &width, &height, &separation, &left, &right, &top, &bottom);
    font.GetCellUCS2(length > 1 ? ((unsigned int)data[0] << 8) | data[1] : 0u);
    if (length > 0)
        font.GetCell(data[0]);
    font.Unload();
    return 0;
}
