// Writes SWF files of the kind the stand-in plays, from a text description (the movie tool's input;
// tests and benchmarks build their movies with it too). The description form is in GFxMovieWriter.cpp.
#pragma once

#include <string>
#include <vector>

// 1 with the file in pOut; 0 with "line N: reason" in pError. compress writes a zlib body ("CWS").
int GFxWriteMovie(const std::string& description, bool compress, std::vector<unsigned char>* pOut, std::string* pError);

// The SWF asset record of the engine's database: big-endian item count, name, SWF bytes, then each
// texture item (name and the texture record's bytes).
struct GFxAssetTexture
{
    std::string                Name;
    std::vector<unsigned char> Record;
};
std::vector<unsigned char> GFxWriteAssetRecord(const std::string& movieName, const std::vector<unsigned char>& swf,
                                               const std::vector<GFxAssetTexture>& textures);
