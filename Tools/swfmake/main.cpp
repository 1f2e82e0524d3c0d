// swfmake: writes a Flash movie (an SWF file whose actions are Lua source) from a text description,
// as the "swf" asset record of the engine's database or as the bare SWF file.
#include "Host/GFx/GFxMovieWriter.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// Wraps the movie writer in a command line. main gathers the options and texture records, reads
// the description into memory and has GFxWriteMovie turn it into SWF bytes, which
// GFxWriteAssetRecord then packs together with the name and textures unless -m was given. The
// output is opened last, so an error in the options, inputs or description leaves an existing file
// as it was. Bad usage exits with 2, other failures with 1.
static const char* const kUsage =
    "usage: swfmake [-m] [-n NAME] [-t NAME FILE]... DESCRIPTION OUTPUT\n"
    "\n"
    "  -m            write the bare SWF file (default: the \"swf\" asset record that dbpack packs)\n"
    "  -n NAME       the movie's file name in the record (default: OUTPUT's file name)\n"
    "  -t NAME FILE  embed the texture record FILE (from assetconv texture) as bitmap NAME\n"
    "\n"
    "The description is text, one statement a line ('#' starts a comment; pixels; colours RRGGBB[AA]):\n"
    "  stage W H | rate FPS | background RRGGBB\n"
    "  bitmap ID W H FILE              a bitmap the program supplies under FILE\n"
    "  rect ID X Y W H COLOUR | poly ID COLOUR X Y X Y ... | bitmaprect ID BITMAP X Y W H\n"
    "  text ID X Y W H SIZE COLOUR left|right|center VAR|- TEXT...\n"
    "  sprite ID ... end               a sprite with its own timeline\n"
    "  label NAME | frame | remove DEPTH | move DEPTH X Y\n"
    "  place DEPTH ID [X Y] [name=N] [clip=DEPTH] [alpha=A]\n"
    "  action ... endaction            Lua source run when the frame is reached (ExternalInterface.call,\n"
    "                                  Key.addListener, Mouse.addListener, gotoAndStop, setText, ...)\n"
    "The body is zlib-compressed (\"CWS\").\n";

// Appends to *pOut without clearing it, so callers pass an empty vector.
static bool ReadFile(const char* pPath, std::vector<unsigned char>* pOut)
{
    FILE* pFile = fopen(pPath, "rb");
    if (pFile == nullptr)
        return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pFile)) > 0)
    {
        pOut->insert(pOut->end(), buffer, buffer + n);
        // Tested after each block, so a file of exactly 64 MiB passes and a larger one is given up
        // at most one buffer past the limit.
        if (pOut->size() > 64u * 1024u * 1024u)
        {
            fclose(pFile);
            return false;
        }
    }
    fclose(pFile);
    return true;
}

int main(int argc, char** argv)
{
    bool                         bare = false;
    std::string                  name;
    std::vector<GFxAssetTexture> textures;
    int                          i = 1;
    // Options must come before the two paths: the first argument without a '-' ends the loop and
    // leaves i on the description.
    for (; i < argc && argv[i][0] == '-'; ++i)
    {
        if (strcmp(argv[i], "-m") == 0)
            bare = true;
        else if (strcmp(argv[i], "-n") == 0 && i + 1 < argc)
            name = argv[++i];
        else if (strcmp(argv[i], "-t") == 0 && i + 2 < argc)
        {
            GFxAssetTexture t;
            t.Name = argv[i + 1];
            if (!ReadFile(argv[i + 2], &t.Record))
            {
                fprintf(stderr, "swfmake: cannot read %s\n", argv[i + 2]);
                return 1;
            }
            textures.push_back(t);
            // Steps over NAME and FILE; the loop's own ++i then moves past the last of them.
            i += 2;
        }
        else
        {
            fputs(kUsage, stderr);
            return 2;
        }
    }
    // Exactly two arguments must remain: argv[i] is the description and argv[i + 1] the output.
    if (argc - i != 2)
    {
        fputs(kUsage, stderr);
        return 2;
    }
    std::vector<unsigned char> text;
    if (!ReadFile(argv[i], &text))
    {
        fprintf(stderr, "swfmake: cannot read %s\n", argv[i]);
        return 1;
    }
    std::vector<unsigned char> swf;
    std::string                error;
    if (!GFxWriteMovie(std::string(text.begin(), text.end()), true, &swf, &error))
    {
        fprintf(stderr, "swfmake: %s: %s\n", argv[i], error.c_str());
        return 1;
    }
    if (name.empty())
    {
        // "out/menu.swf" gives "menu.swf"; a path without a slash is used whole.
        const char* pSlash = strrchr(argv[i + 1], '/');
        name = pSlash != nullptr ? pSlash + 1 : argv[i + 1];
    }
    // With -m the SWF bytes go out as they are, and neither the name nor the textures enter the
    // file.
    std::vector<unsigned char> out = bare ? swf : GFxWriteAssetRecord(name, swf, textures);
    FILE* pOut = fopen(argv[i + 1], "wb");
    // fclose is part of the test because buffered bytes may fail to reach the disk only at that
    // point.
    if (pOut == nullptr || fwrite(out.data(), 1, out.size(), pOut) != out.size() || fclose(pOut) != 0)
    {
        fprintf(stderr, "swfmake: cannot write %s\n", argv[i + 1]);
        return 1;
    }
    return 0;
}
