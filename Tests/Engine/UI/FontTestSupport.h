// Font documents made in memory with the engine's builder, and a font asset loaded from one, for the
// font tests and the width benchmark.
#pragma once

#include "Engine/UI/FontAsset.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Data/XMLBuilder.h"
#include "Tools/assetconv/FontDocument.h"

#include <string.h>

#include <string>
#include <vector>

namespace fonttest
{
typedef ::FontDocument::Pair Pair;
typedef ::FontDocument::Cell Glyph;
using namespace ObjectDocument;

inline void FillStream(MemoryInputStream& stream, const std::string& bytes)
{
    if (bytes.empty())
        return;
    stream.Initialize((int)bytes.size());
    void* pData = nullptr;
    int   length = 0;
    stream.Lock(&pData, &length);
    memcpy(pData, bytes.data(), bytes.size());
    stream.Unlock();
}

inline int LoadFont(FontAsset& font, const std::string& bytes)
{
    MemoryInputStream stream;
    FillStream(stream, bytes);
    return font.Load(&stream);
}
} // namespace fonttest
