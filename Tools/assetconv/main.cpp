// assetconv: the content converter for the console's texture, material, model, clip, falloff, bitmap
// font, physics and script asset files.
#include "ClipImport.h"
#include "FontWriter.h"
#include "LocalizeWriter.h"
#include "EffectWriter.h"
#include "MaterialWriter.h"
#include "ModelImport.h"
#include "ModelWriter.h"
#include "PhysicsImport.h"
#include "TextureWriter.h"
#include "../bxml/ToolStreams.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

// Where the text says "below" it means the syntax descriptions that main prints after it when no
// command matches. The converters that print it for a wrong argument count print it alone.
static const char* const kUsage =
    "usage: assetconv texture [-f 2|14] INPUT.png OUTPUT.texture\n"
    "       assetconv material INPUT.txt OUTPUT.material\n"
    "       assetconv model [-s SCALE] INPUT OUTPUT_DIR NAME\n"
    "       assetconv anim [-c CLIP] [-s SCALE] INPUT OUTPUT.anim\n"
    "       assetconv anim -l INPUT\n"
    "       assetconv falloff radial|depth|sprite OUTPUT.texture\n"
    "       assetconv font [-t FONT.ttf] [-p PIXELS] [-k] [-s SHEET.png] OUTPUT.texture OUTPUT.font\n"
    "       assetconv physics INPUT.xml OUTPUT.physics\n"
    "       assetconv script INPUT.lua OUTPUT.lua\n"
    "       assetconv wave INPUT.txt OUTPUT.wav\n"
    "       assetconv designer INPUT.txt OUTPUT.designer\n"
    "       assetconv effect INPUT.txt OUTPUT.effect\n"
    "       assetconv localize INPUT.txt OUTPUT.localize\n"
    "\n"
    "texture   an image as a texture asset: format 2 (the default) holds up to 256 colours in an\n"
    "          RGB5A3 palette with 8-bit indices (more colours are reduced to the most used ones),\n"
    "          format 14 is block-compressed with 1-bit alpha\n"
    "material  a material asset from its text description (below)\n"
    "model     a 3D file (glTF 2.0, OBJ, FBX, Collada, ...) as NAME.model with one lit material\n"
    "          NAME_<i>.material per surface and, for a surface with a diffuse picture, its texture\n"
    "          NAME_<i>.texture (format 14); rigid meshes are flattened into model space, skinned\n"
    "          ones keep their bind pose and rig; -s scales it (the engine works in centimetres)\n"
    "anim      a skeletal clip of a skinned, animated 3D file as an anim asset whose skeleton is the\n"
    "          model's rig; -c names the clip (or gives its index; default the first), -l lists them\n"
    "falloff   the shadow passes' falloff pictures: radial is 64x64, white in the middle fading to\n"
    "          black at the inscribed circle; depth is 2x2, white near the casters, grey beyond\n"
    "          (the particles' sprite too: sprite is 32x32, white, opaque in the middle fading to\n"
    "          clear at the inscribed circle)\n"
    "font      draws the Latin-1 characters of a TrueType font into a sheet (a format 2 texture, white\n"
    "          with the coverage as alpha) and writes the font document that places them\n"
    "  -t FILE   the TrueType font (default: the one the console's ROM font is drawn from)\n"
    "  -p N      glyph pixel height, ascent to descent (default 14)\n"
    "  -k        also write the font's kerning pairs\n"
    "  -s FILE   also write the sheet's coverage as a grey PNG picture\n"
    "physics   a physics packfile (shapes, bodies, phantoms, constraints, systems, ragdolls, skeleton\n"
    "          mappers) from its text description (assetconv physics -h); 3D files it names are\n"
    "          found beside the description\n"
    "script    a Lua script's source as a script asset: its byte count (32-bit big-endian), then the\n"
    "          text; precompiled chunks are refused\n"
    "wave      a wave asset record (16-byte big-endian header: id, version 0, body size, flags; then\n"
    "          a 16-bit mono PCM WAV image) synthesised from a text description, one setting a line:\n"
    "            seconds S      length (default 1)\n"
    "            rate R         sample rate (default 22050)\n"
    "            tone F A       a sine of F Hz at amplitude A (0..1); tones add up\n"
    "            flags N        record flags: 1 stream, 2 3D, 4 prime (default 0)\n"
    "          whole numbers of cycles over the length make a sound that loops without a click\n"
    "designer  a sound event project record (16-byte big-endian header: 'DESI', version 0, image\n"
    "          size, flags 0; then the sound kit's project image) from a text description, one item\n"
    "          a line:\n"
    "            group NAME     opens a group (inside the open one, if any); end closes it\n"
    "            event NAME [2d|3d] [params N]\n"
    "                           an event of the open group (2D by default, N at most 16)\n"
    "            sound PATH     a sound definition of the last event (8 at most): the wave asset\n"
    "                           named by the file name of PATH without its extension\n"
    "          names hold no '/'; groups nest 8 deep; a # starts a comment line\n"
    "effect    a particle effect asset (elements, frame sets from a texture atlas, model sets naming\n"
    "          models of the database) from its text description (below)\n"
    "\n";

// Returns 1 so that a converter can report and leave in one statement; status 2 goes with the
// usage text.
static int Fail(const std::string& message)
{
    fprintf(stderr, "assetconv: %s\n", message.c_str());
    return 1;
}

// Like the other converters, takes only the arguments after the command word and returns the
// process's exit status.
static int Texture(int argc, char** argv)
{
    TextureWriter::Format format = TextureWriter::Format_Palette8;
    int                   arg = 0;
    if (argc - arg >= 2 && strcmp(argv[arg], "-f") == 0)
    {
        // The number is not checked here: atoi gives 0 for text that is no number, and
        // TextureWriter::Write refuses every value but 2 and 14.
        format = (TextureWriter::Format)atoi(argv[arg + 1]);
        arg += 2;
    }
    if (argc - arg != 2)
        return fputs(kUsage, stderr), 2;
    int            width, height, channels;
    // The last argument asks for four channels whatever the picture holds, which the copy of width
    // * height * 4 bytes below relies on.
    unsigned char* pPixels = stbi_load(argv[arg], &width, &height, &channels, 4);
    if (pPixels == nullptr)
        return Fail(std::string("cannot read the image ") + argv[arg]);
    TextureWriter::Image image;
    image.width = width;
    image.height = height;
    image.rgba.assign(pPixels, pPixels + (size_t)width * height * 4);
    // The pixels now live in the image's own vector, so the decoder's buffer is released before
    // any of the returns that follow.
    stbi_image_free(pPixels);
    std::string file, error;
    if (!TextureWriter::Write(image, format, &file, &error))
        return Fail(std::string(argv[arg]) + ": " + error);
    if (!ToolStreams::WriteWholeFile(argv[arg + 1], file))
        return Fail(std::string("cannot write ") + argv[arg + 1]);
    return 0;
}

// Loads the description in chunks and leaves parsing to MaterialWriter, which also gets the path
// for its messages. The output is not opened until the conversion has succeeded.
static int Material(int argc, char** argv)
{
    if (argc != 2)
        return fputs(kUsage, stderr), 2;
    FILE* pFile = fopen(argv[0], "rb");
    if (pFile == nullptr)
        return Fail(std::string("cannot read ") + argv[0]);
    std::string text;
    char        buffer[4096];
    size_t      n;
    while ((n = fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        text.append(buffer, n);
    fclose(pFile);
    std::string file, error;
    if (!MaterialWriter::Write(text, argv[0], &file, &error))
        return Fail(error);
    if (!ToolStreams::WriteWholeFile(argv[1], file))
        return Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

// Reads the 3D file, scales it in memory, and writes the model first and then a texture and a
// material for each surface look. A failure part way leaves the files already written in place.
static int Model(int argc, char** argv)
{
    float scale = 1.0f;
    if (argc >= 2 && strcmp(argv[0], "-s") == 0)
    {
        // The end pointer must have moved and stand at the end of the text, so "2x" and an empty
        // argument are refused. The negated comparison also refuses NaN, which a plain test for <=
        // 0 would let through.
        char* pEnd = nullptr;
        scale = strtof(argv[1], &pEnd);
        if (pEnd == argv[1] || *pEnd != '\0' || !(scale > 0.0f))
            return Fail(std::string("the scale must be a positive number: ") + argv[1]);
        argc -= 2;
        argv += 2;
    }
    if (argc != 3)
        return fputs(kUsage, stderr), 2;
    ModelWriter::Model                   model;
    std::vector<ModelImport::SurfaceLook> looks;
    std::string                          file, error;
    if (!ModelImport::Read(argv[0], &model, &looks, &error))
        return Fail(error);
    // Positions and the bind pose's translations grow alike, so the rig still fits the skin.
    for (ModelWriter::Surface& surface : model.surfaces)
        for (ModelWriter::Vertex& vertex : surface.vertices)
            for (float& p : vertex.position)
                p *= scale;
    // Column 3 of the three rows holds the translation; the other columns carry rotation and must
    // not change, or the scale would be applied to the skin a second time.
    for (ModelWriter::Bone& bone : model.bones)
        for (int r = 0; r < 3; ++r)
            bone.matrix[r][3] *= scale;
    if (!ModelWriter::Write(model, &file, &error))
        return Fail(std::string(argv[0]) + ": " + error);
    // File paths include the output directory, while the names handed to the material writer below
    // do not.
    const std::string base = std::string(argv[1]) + "/" + argv[2];
    if (!ToolStreams::WriteWholeFile((base + ".model").c_str(), file))
        return Fail("cannot write " + base + ".model");
    // The index in the file names is the position in looks, so surface 0 of NAME becomes
    // NAME_0.material and, with a picture, NAME_0.texture.
    for (size_t i = 0; i < looks.size(); ++i)
    {
        const std::string name = std::string(argv[2]) + "_" + std::to_string(i);
        std::string textureName;
        if (looks[i].hasTexture)
        {
            // The texture is encoded and written before the material, and textureName is set only
            // after that, so a material names a texture only once its file exists.
            std::string texture;
            if (!TextureWriter::Write(looks[i].texture, TextureWriter::Format_Compressed, &texture, &error))
                return Fail(std::string(argv[0]) + ": picture of surface " + std::to_string(i) + ": " + error);
            if (!ToolStreams::WriteWholeFile((base + "_" + std::to_string(i) + ".texture").c_str(), texture))
                return Fail("cannot write " + base + ".texture");
            textureName = name;
        }
        std::string material;
        if (!MaterialWriter::Write(ModelImport::MaterialText(looks[i], textureName), name.c_str(), &material, &error))
            return Fail(error);
        if (!ToolStreams::WriteWholeFile((base + "_" + std::to_string(i) + ".material").c_str(), material))
            return Fail("cannot write " + base + "_" + std::to_string(i) + ".material");
    }
    return 0;
}

// Either lists the clips of a file or converts one. The options are tested in a fixed order, -c
// before -s; given the other way round, too many arguments remain and the usage is printed.
static int Anim(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[0], "-l") == 0)
    {
        std::vector<std::string> names;
        std::string              error;
        if (!ClipImport::ListClips(argv[1], &names, &error))
            return Fail(error);
        for (const std::string& name : names)
            printf("%s\n", name.c_str());
        return 0;
    }
    // Stays null without -c, which leaves the choice of clip to ClipImport::Read.
    const char* pClip = nullptr;
    int         arg = 0;
    if (argc - arg >= 2 && strcmp(argv[arg], "-c") == 0)
    {
        pClip = argv[arg + 1];
        arg += 2;
    }
    // The same strict number check as for models, but here the scale is passed to the reader
    // instead of being applied afterwards.
    float scale = 1.0f;
    if (argc - arg >= 2 && strcmp(argv[arg], "-s") == 0)
    {
        char* pEnd = nullptr;
        scale = strtof(argv[arg + 1], &pEnd);
        if (pEnd == argv[arg + 1] || *pEnd != '\0' || !(scale > 0.0f))
            return Fail(std::string("the scale must be a positive number: ") + argv[arg + 1]);
        arg += 2;
    }
    if (argc - arg != 2)
        return fputs(kUsage, stderr), 2;
    // Read fills both the skeleton and the clip, and WriteFile needs the pair, so they come from
    // the same call.
    hkaSkeleton       skeleton;
    ClipImport::Clip  clip;
    std::string       file, error;
    if (!ClipImport::Read(argv[arg], pClip, &skeleton, &clip, &error, scale))
        return Fail(error);
    ClipImport::WriteFile(skeleton, clip, &file);
    if (!ToolStreams::WriteWholeFile(argv[arg + 1], file))
        return Fail(std::string("cannot write ") + argv[arg + 1]);
    return 0;
}

// Computes one of three fixed pictures, so there is no input file. The unknown names are refused
// up front, which lets the last branch stand for "depth".
static int Falloff(int argc, char** argv)
{
    if (argc != 2 || (strcmp(argv[0], "radial") != 0 && strcmp(argv[0], "depth") != 0 && strcmp(argv[0], "sprite") != 0))
        return fputs(kUsage, stderr), 2;
    TextureWriter::Image image;
    if (strcmp(argv[0], "radial") == 0)
    {
        image.width = image.height = 64;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
            {
                // Sampling at texel centres makes the picture symmetric: x runs from -0.984 to
                // 0.984. A texel next to the middle has r = 0.022 and v = 249, a corner has r =
                // 1.39 and is black.
                float dx = (x + 0.5f) / 32.0f - 1.0f, dy = (y + 0.5f) / 32.0f - 1.0f;
                float r = sqrtf(dx * dx + dy * dy);
                int   v = r >= 1.0f ? 0 : (int)((1.0f - r) * 255.0f + 0.5f);
                for (int c = 0; c < 3; ++c)
                    image.rgba.push_back((uint8_t)v);
                image.rgba.push_back(255);
            }
    }
    else if (strcmp(argv[0], "sprite") == 0)
    {
        image.width = image.height = 32;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
            {
                // The same slope over 32 texels, but it goes into alpha while the colour stays
                // white, so blending at the rim brings in no dark fringe. Beside the middle r is
                // 0.044 and alpha 244, which the palette format stores as opaque.
                float dx = (x + 0.5f) / 16.0f - 1.0f, dy = (y + 0.5f) / 16.0f - 1.0f;
                float r = sqrtf(dx * dx + dy * dy);
                int   a = r >= 1.0f ? 0 : (int)((1.0f - r) * 255.0f + 0.5f);
                image.rgba.insert(image.rgba.end(), {255, 255, 255, (uint8_t)a});
            }
    }
    else
    {
        image.width = image.height = 2;
        // Top row first: the upper two texels are white, the lower two grey.
        const uint8_t kTexels[4] = {255, 255, 128, 128};
        for (uint8_t v : kTexels)
            image.rgba.insert(image.rgba.end(), {v, v, v, 255});
    }
    // The pictures fit the palette without loss of entries: opaque greys have 5 bits, so at most
    // 32 values, and white with 3 bits of alpha has at most 8.
    std::string file, error;
    if (!TextureWriter::Write(image, TextureWriter::Format_Palette8, &file, &error))
        return Fail(error);
    if (!ToolStreams::WriteWholeFile(argv[1], file))
        return Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

// Draws the glyph sheet once and derives the texture, the font document and the optional picture
// from it, so that the glyph positions agree in all of them.
static int Font(int argc, char** argv)
{
    FontWriter::Options options;
    const char*         pSheetPicture = nullptr;
    int                 arg = 0;
    // Options may come in any order and end at the first argument without a dash. One that needs a
    // value but stands last falls through to the usage text.
    for (; arg < argc && argv[arg][0] == '-'; ++arg)
    {
        if (strcmp(argv[arg], "-k") == 0)
            options.kerning = 1;
        else if (strcmp(argv[arg], "-t") == 0 && arg + 1 < argc)
            options.fontPath = argv[++arg];
        else if (strcmp(argv[arg], "-p") == 0 && arg + 1 < argc)
            options.pixelHeight = atoi(argv[++arg]);
        else if (strcmp(argv[arg], "-s") == 0 && arg + 1 < argc)
            pSheetPicture = argv[++arg];
        else
            return fputs(kUsage, stderr), 2;
    }
    if (argc - arg != 2)
        return fputs(kUsage, stderr), 2;
    TextureWriter::Image           sheet;
    std::vector<FontWriter::Glyph> glyphs;
    std::string                    texture, document, error;
    // The order matters: Rasterise fills the sheet and the glyphs that the other two read, and a
    // failure skips the rest. All three must succeed before a file is written.
    if (!FontWriter::Rasterise(options, &sheet, &glyphs, &error) ||
        !TextureWriter::Write(sheet, TextureWriter::Format_Palette8, &texture, &error) ||
        !FontWriter::WriteDocument(glyphs, sheet.width, sheet.height, &document, &error))
        return Fail(error);
    if (!ToolStreams::WriteWholeFile(argv[arg], texture))
        return Fail(std::string("cannot write ") + argv[arg]);
    if (!ToolStreams::WriteWholeFile(argv[arg + 1], document))
        return Fail(std::string("cannot write ") + argv[arg + 1]);
    if (pSheetPicture != nullptr)
    {
        std::vector<unsigned char> coverage;
        // Every fourth byte from 3 on is a texel's alpha, which holds the coverage. One byte a
        // texel is left, so the row stride passed below equals the width.
        for (size_t i = 3; i < sheet.rgba.size(); i += 4)
            coverage.push_back(sheet.rgba[i]);
        if (!stbi_write_png(pSheetPicture, sheet.width, sheet.height, 1, coverage.data(), sheet.width))
            return Fail(std::string("cannot write ") + pSheetPicture);
    }
    return 0;
}

// Passes the description through two stages: PhysicsImport turns text into a description,
// hkPackfile turns that into bytes. The syntax help asked for with -h is a normal result, so it
// goes to stdout with status 0.
static int Physics(int argc, char** argv)
{
    if (argc == 1 && strcmp(argv[0], "-h") == 0)
        return fputs(PhysicsImport::kSyntax, stdout), 0;
    if (argc != 2)
        return fputs(kUsage, stderr), 2;
    std::string text;
    if (!ToolStreams::ReadWholeFile(argv[0], &text))
        return Fail(std::string("cannot read ") + argv[0]);
    std::string input = argv[0];
    // The part before the last slash: "a/b/c.xml" gives "a/b", and a bare "c.xml" gives the
    // current directory.
    std::string baseDir = input.find('/') != std::string::npos ? input.substr(0, input.rfind('/')) : ".";
    hkPackfile::Description description;
    std::string             error;
    if (!PhysicsImport::Read(text, argv[0], baseDir, &description, &error))
        return Fail(error);
    std::vector<unsigned char> file;
    if (!hkPackfile::Write(description, &file, &error))
        return Fail(std::string(argv[0]) + ": " + error);
    if (!ToolStreams::WriteWholeFile(argv[1], std::string(file.begin(), file.end())))
        return Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

// Stores the source as it is, without compiling or checking its syntax.
static int Script(int argc, char** argv)
{
    if (argc != 2)
        return fputs(kUsage, stderr), 2;
    std::string text;
    if (!ToolStreams::ReadWholeFile(argv[0], &text))
        return Fail(std::string("cannot read ") + argv[0]);
    // A precompiled Lua chunk starts with the escape character, which no script source does. The
    // test for emptiness comes first because an empty script is accepted.
    if (!text.empty() && text[0] == '\033')
        return Fail(std::string(argv[0]) + ": a precompiled chunk; give the script's source");
    // Keeps the top bit of the count clear, so it stays positive when read as a signed 32-bit
    // number.
    if (text.size() > 0x7fffffffu)
        return Fail(std::string(argv[0]) + ": too large");
    const unsigned int size = (unsigned int)text.size();
    std::string        file;
    // Highest byte first, whatever the host's byte order: 300 bytes of text give 00 00 01 2C. The
    // count leaves out these four bytes.
    file.push_back((char)(size >> 24));
    file.push_back((char)(size >> 16));
    file.push_back((char)(size >> 8));
    file.push_back((char)size);
    file += text;
    if (!ToolStreams::WriteWholeFile(argv[1], file))
        return Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

// Reads the text, lets LocalizeWriter build the whole table and writes it only when that
// succeeded; the path is added to messages here because the writer is not given it.
static int Localize(int argc, char** argv)
{
    if (argc != 2)
        return fputs(kUsage, stderr), 2;
    std::string text, table, error;
    if (!ToolStreams::ReadWholeFile(argv[0], &text))
        return Fail(std::string("cannot read ") + argv[0]);
    if (!LocalizeWriter::Write(text, &table, &error))
        return Fail(std::string(argv[0]) + ": " + error);
    if (!ToolStreams::WriteWholeFile(argv[1], table))
        return Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

// Appends the lowest count bytes, low byte first, as WAV wants them: 22050 (0x5622) in four bytes
// is 22 56 00 00. Higher bytes are dropped, so the value must fit.
static void PutLE(std::string& bytes, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back((char)((value >> (8 * i)) & 0xFF));
}

// Four bytes, high byte first, for the record headers and the project image.
static void PutBE(std::string& bytes, uint32_t value)
{
    for (int i = 3; i >= 0; --i)
        bytes.push_back((char)((value >> (8 * i)) & 0xFF));
}

// Reads the settings, synthesises the samples into a WAV image and puts the record header in
// front. Later seconds, rate and flags lines replace earlier ones, while tones add up; without a
// tone the result is silence.
static int Wave(int argc, char** argv)
{
    if (argc != 2)
        return Fail("wave needs INPUT.txt OUTPUT.wav");
    FILE* pFile = fopen(argv[0], "r");
    if (pFile == nullptr)
        return Fail(std::string("cannot read ") + argv[0]);
    double seconds = 1.0, rate = 22050.0;
    unsigned flags = 0;
    std::vector<std::pair<double, double>> tones;
    char line[256];
    int  number = 0;
    while (fgets(line, sizeof(line), pFile) != nullptr)
    {
        ++number;
        char   word[32] = "";
        double a = 0.0, b = 0.0;
        // The count includes the word itself, so a setting with one number gives 2 and a tone
        // gives 3. Blank lines give a value below 1 and are skipped.
        int    n = sscanf(line, "%31s %lf %lf", word, &a, &b);
        if (n <= 0 || word[0] == '#')
            continue;
        // The limits also bound the output: 600 seconds at 96000 are 57.6 million frames, about
        // 115 MB, which fits the 32-bit sizes below.
        if (strcmp(word, "seconds") == 0 && n == 2 && a > 0.0 && a <= 600.0)
            seconds = a;
        else if (strcmp(word, "rate") == 0 && n == 2 && a >= 8000.0 && a <= 96000.0)
            rate = a;
        else if (strcmp(word, "tone") == 0 && n == 3 && a > 0.0 && b >= 0.0 && b <= 1.0)
            tones.push_back({a, b});
        else if (strcmp(word, "flags") == 0 && n == 2 && a >= 0.0 && a <= 7.0)
            flags = (unsigned)a;
        else
        {
            fclose(pFile);
            return Fail(std::string(argv[0]) + ":" + std::to_string(number) + ": not a wave setting");
        }
    }
    fclose(pFile);
    // A fraction of a frame is cut off: 0.5 seconds at 22050 make 11025 frames.
    uint32_t frames = (uint32_t)(seconds * rate);
    std::string wav = "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data chunk's head make 36. One second at the default rate gives 36 + 44100 = 44136.
    PutLE(wav, 36 + frames * 2, 4);
    wav += "WAVEfmt ";
    // The format chunk in the order the WAV layout fixes: its length 16, PCM, one channel, sample
    // rate, bytes a second, bytes a frame and bits a sample.
    PutLE(wav, 16, 4);
    PutLE(wav, 1, 2);
    PutLE(wav, 1, 2);
    PutLE(wav, (uint32_t)rate, 4);
    PutLE(wav, (uint32_t)rate * 2, 4);
    PutLE(wav, 2, 2);
    PutLE(wav, 16, 2);
    wav += "data";
    PutLE(wav, frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
    {
        double v = 0.0;
        // The phase comes from the frame number and is not summed up, so rounding errors do not
        // grow over a long sound.
        for (const std::pair<double, double>& tone : tones)
            v += tone.second * sin(2.0 * 3.14159265358979 * tone.first * (double)i / rate);
        // Tones can add up beyond full scale: two at 0.8 may reach 1.6, or 52427 after scaling,
        // which a 16-bit sample cannot hold.
        v = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
        // Going through int16_t and uint16_t keeps the two's complement bits, so -1 is written as
        // FF FF.
        PutLE(wav, (uint32_t)(uint16_t)(int16_t)lround(v * 32767.0), 2);
    }
    // The header is big-endian while the WAV image behind it stays little-endian. The size is that
    // of the whole image with its 44 header bytes: 44144 for one second at the default rate.
    std::string record;
    PutBE(record, 0x57415620);
    PutBE(record, 0);
    PutBE(record, (uint32_t)wav.size());
    PutBE(record, flags);
    record += wav;
    if (!ToolStreams::WriteWholeFile(argv[1], record))
        return Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

namespace
{
// One event as parsed. PutGroup writes the mode as 32 bits and the number of parameters and sounds
// as single bytes, which the limits of 16 and 8 in Designer allow.
struct DesignerEvent
{
    std::string              name;
    unsigned                 mode = 8; // 2D
    unsigned                 params = 0;
    std::vector<std::string> sounds;
};

// A node of the project tree, which owns its events and subgroups by value. Adding to either
// vector may move its elements, so pointers into them need the care described in Designer.
struct DesignerGroup
{
    std::string                name;
    std::vector<DesignerEvent> events;
    std::vector<DesignerGroup> groups;
};

// Keeps the low 16 bits; the counts written with it stay below that through the limits of 1024
// groups and 4096 events.
void PutBE16(std::string& bytes, uint32_t value)
{
    bytes.push_back((char)((value >> 8) & 0xFF));
    bytes.push_back((char)(value & 0xFF));
}

// A length byte and the characters, with no terminator. The name must not exceed 255 bytes, which
// IsName has made sure of for the names that come from the input.
void PutName(std::string& bytes, const std::string& name)
{
    bytes.push_back((char)name.size());
    bytes += name;
}

// Writes a group, its events and then its subgroups, each list behind its count, so a reader can
// walk the tree without offsets. An empty group "ab" takes 7 bytes: 02 61 62 and two zero counts.
// The recursion is at most 8 levels deep, the limit on open groups.
void PutGroup(std::string& bytes, const DesignerGroup& group)
{
    PutName(bytes, group.name);
    PutBE16(bytes, (uint32_t)group.events.size());
    for (const DesignerEvent& event : group.events)
    {
        PutName(bytes, event.name);
        PutBE(bytes, event.mode);
        bytes.push_back((char)event.params);
        bytes.push_back((char)event.sounds.size());
        for (const std::string& sound : event.sounds)
            PutName(bytes, sound);
    }
    PutBE16(bytes, (uint32_t)group.groups.size());
    for (const DesignerGroup& sub : group.groups)
        PutGroup(bytes, sub);
}

// The slash is refused except in sound paths. The length limit protects the single length byte of
// PutName.
bool IsName(const std::string& name, size_t maxLength, bool path)
{
    return !name.empty() && name.size() <= maxLength && (path || name.find('/') == std::string::npos);
}
}

// Reads the whole text and leaves the parsing to EffectWriter, whose result comes back as a
// string; an empty one means failure, with the reason in error.
static int Effect(int argc, char** argv)
{
    if (argc != 2)
        return Fail("effect needs INPUT.txt OUTPUT.effect");
    FILE* pIn = fopen(argv[0], "rb");
    if (pIn == nullptr)
        return Fail(std::string("cannot read ") + argv[0]);
    std::string text;
    char        buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pIn)) > 0;)
        text.append(buffer, n);
    fclose(pIn);
    std::string error;
    std::string bytes = EffectWriter::Write(text, &error);
    if (bytes.empty())
        return Fail(std::string(argv[0]) + ": " + error);
    FILE* pOut = fopen(argv[1], "wb");
    // A short write counts as failure too, and the file is closed on that way out as well.
    if (pOut == nullptr || fwrite(bytes.data(), 1, bytes.size(), pOut) != bytes.size())
    {
        if (pOut != nullptr)
            fclose(pOut);
        return Fail(std::string("cannot write ") + argv[1]);
    }
    fclose(pOut);
    return 0;
}

// Parses the project line by line into a tree under an unnamed root, checks that the groups are
// closed, then flattens the tree into the image and adds the record header. Nothing is written
// after an error.
static int Designer(int argc, char** argv)
{
    if (argc != 2)
        return Fail("designer needs INPUT.txt OUTPUT.designer");
    FILE* pFile = fopen(argv[0], "r");
    if (pFile == nullptr)
        return Fail(std::string("cannot read ") + argv[0]);
    DesignerGroup               root;
    // These pointers stay valid because a new group goes only into the list of the innermost open
    // group, or of the root when none is open. The groups that a growing vector moves are
    // therefore closed ones, no longer pointed to.
    std::vector<DesignerGroup*> open; // the open groups, innermost last
    DesignerEvent*              pEvent = nullptr;
    size_t                      groups = 0, events = 0;
    char                        line[512];
    int                         number = 0;
    std::string                 error;
    // Stops at the first error, so the message names the line where the trouble began.
    while (error.empty() && fgets(line, sizeof(line), pFile) != nullptr)
    {
        ++number;
        // The name buffer is longer than the 63 or 255 characters allowed, so a name that is too
        // long is seen and refused instead of being cut short.
        char word[16] = "", name[300] = "", a[16] = "", b[16] = "", c[16] = "";
        int  n = sscanf(line, "%15s %299s %15s %15s %15s", word, name, a, b, c);
        if (n <= 0 || word[0] == '#')
            continue;
        std::string where = std::string(argv[0]) + ":" + std::to_string(number) + ": ";
        if (strcmp(word, "group") == 0 && n == 2 && IsName(name, 63, false))
        {
            std::vector<DesignerGroup>& list = open.empty() ? root.groups : open.back()->groups;
            // Depth is tested first, so a group nested too deep is not counted.
            if (open.size() >= 8 || ++groups > 1024)
                error = where + "groups nest 8 deep at most, 1024 in all";
            else
            {
                list.push_back(DesignerGroup());
                list.back().name = name;
                open.push_back(&list.back());
                // Clearing the event ties a sound line to an event of the group now open, and
                // drops a pointer that should not outlive a change of group.
                pEvent = nullptr;
            }
        }
        else if (strcmp(word, "end") == 0 && n == 1 && !open.empty())
        {
            open.pop_back();
            // After a subgroup ends, its parent needs a new event line before the next sound.
            pEvent = nullptr;
        }
        else if (strcmp(word, "event") == 0 && n >= 2 && !open.empty() && IsName(name, 63, false))
        {
            DesignerEvent event;
            event.name = name;
            const char* options[3] = {a, b, c};
            // The count n includes the word and the name, so option i exists when i + 2 < n and
            // its value when i + 3 < n. For "event hit 3d params 2" n is 5: i = 0 sets the 3D
            // mode, i = 1 takes the value at index 2 and steps past it.
            for (int i = 0; i + 2 < n && error.empty(); ++i)
            {
                if (strcmp(options[i], "3d") == 0)
                    event.mode = 0x10;
                else if (strcmp(options[i], "2d") == 0)
                    event.mode = 8;
                else if (strcmp(options[i], "params") == 0 && i + 3 < n && atoi(options[i + 1]) >= 0 &&
                         atoi(options[i + 1]) <= 16)
                    event.params = (unsigned)atoi(options[++i]);
                else
                    error = where + "not an event option: " + options[i];
            }
            // Counted over the whole project, and only for events whose options were valid.
            if (error.empty() && ++events > 4096)
                error = where + "4096 events at most";
            if (error.empty())
            {
                open.back()->events.push_back(event);
                // Must point at the stored copy, not the local one, and be taken again after each
                // push because the vector may have moved.
                pEvent = &open.back()->events.back();
            }
        }
        else if (strcmp(word, "sound") == 0 && n == 2 && pEvent != nullptr && IsName(name, 255, true))
        {
            if (pEvent->sounds.size() >= 8)
                error = where + "8 sound definitions an event at most";
            else
                pEvent->sounds.push_back(name);
        }
        else
            error = where + "not a project item";
    }
    fclose(pFile);
    // Names the innermost open group; an earlier error is kept, as it may be the cause of the
    // missing end.
    if (error.empty() && !open.empty())
        error = std::string(argv[0]) + ": group " + open.back()->name + " is not closed";
    if (!error.empty())
        return Fail(error);
    std::string image;
    PutBE(image, 0x51455650); // 'QEVP'
    PutBE(image, 1);
    // Of the root only the group count and the groups are written, as it has neither a name nor
    // events.
    PutBE16(image, (uint32_t)root.groups.size());
    for (const DesignerGroup& group : root.groups)
        PutGroup(image, group);
    // The image is built first because the header carries its size, which leaves out the 16 header
    // bytes.
    std::string record;
    PutBE(record, 0x44455349); // 'DESI'
    PutBE(record, 0);
    PutBE(record, (uint32_t)image.size());
    PutBE(record, 0);
    record += image;
    if (!ToolStreams::WriteWholeFile(argv[1], record))
        return Fail(std::string("cannot write ") + argv[1]);
    return 0;
}

// Picks the converter by the first argument and returns its status. The host heap scope is opened
// before that, so it covers the converter's whole run.
int main(int argc, char** argv)
{
    // A tool is not bound by the console's heaps: the importer and the image codecs take what the
    // input needs from the C library, as allocations of threads the engine did not make do.
    AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
    if (argc >= 2 && strcmp(argv[1], "script") == 0)
        return Script(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "texture") == 0)
        return Texture(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "material") == 0)
        return Material(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "model") == 0)
        return Model(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "anim") == 0)
        return Anim(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "falloff") == 0)
        return Falloff(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "font") == 0)
        return Font(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "physics") == 0)
        return Physics(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "wave") == 0)
        return Wave(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "designer") == 0)
        return Designer(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "effect") == 0)
        return Effect(argc - 2, argv + 2);
    if (argc >= 2 && strcmp(argv[1], "localize") == 0)
        return Localize(argc - 2, argv + 2);
    // Reached without a command or with an unknown one. The syntax texts follow the usage because
    // it refers to them.
    fputs(kUsage, stderr);
    fputs(MaterialWriter::kSyntax, stderr);
    fputs(EffectWriter::kSyntax, stderr);
    fputs(LocalizeWriter::kSyntax, stderr);
    return 2;
}
