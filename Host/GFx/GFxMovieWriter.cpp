// Description form: one statement a line, '#' starts a comment, numbers in pixels, colours RRGGBB or
// RRGGBBAA in hex.
//   stage W H                     frame size (default 640 480)
//   rate FPS                      frame rate (default 30)
//   background RRGGBB
//   bitmap ID W H FILE            a bitmap the program supplies under FILE
//   rect ID X Y W H COLOUR        a solid rectangle shape
//   poly ID COLOUR X Y X Y ...    a solid polygon shape (at least three points)
//   bitmaprect ID BITMAP X Y W H  a rectangle filled with the bitmap, one texel a pixel
//   text ID X Y W H SIZE COLOUR ALIGN VAR TEXT...   an edit text; ALIGN left/right/center; VAR "-" for
//                                 none; the rest of the line is the initial text ("$KEY", "~text", ...)
//   sprite ID ... end             a sprite: the lines between are its timeline
//   label NAME                    labels the current frame
//   place DEPTH ID [X Y] [name=N] [clip=DEPTH] [alpha=A]
//   move DEPTH X Y
//   remove DEPTH
//   action ... endaction          Lua source of an action of the current frame
//   frame                         ends the current frame
#include "Host/GFx/GFxMovieWriter.h"
#include "Host/GFx/GFxMovieImpl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sstream>
#include <zlib.h>

namespace
{
// Byte buffer that takes both bit-packed fields and whole little-endian values. Bits collect in
// acc, most significant first, until eight are there; U8, U16, U32 and String flush first, so a
// byte value can't land in the middle of a half-filled byte.
struct GFxBitWriter
{
    std::vector<unsigned char> bytes;
    unsigned                   acc = 0;
    // Number of bits waiting in acc. It stays between 0 and 7 from one UB call to the next, since
    // the eighth bit pushes the byte and resets both fields.
    int                        bits = 0;

    void Flush()
    {
        if (bits > 0)
        {
            // The waiting bits move to the top of the byte and zeros pad the rest: UB(5, 3)
            // followed by Flush gives 101 and then five zeros, 0xA0. With nothing waiting no byte
            // is added, so a repeated Flush is harmless.
            bytes.push_back((unsigned char)(acc << (8 - bits)));
            acc = 0;
            bits = 0;
        }
    }
    void UB(unsigned v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
        {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++bits == 8)
            {
                bytes.push_back((unsigned char)acc);
                acc = 0;
                bits = 0;
            }
        }
    }
    // Masks the two's complement value to its low n bits, so SB(-3, 4) writes 1101. The n >= 32
    // case is split off because shifting a 32-bit value by 32 is undefined.
    void SB(int v, int n) { UB((unsigned)v & (n >= 32 ? 0xFFFFFFFFu : ((1u << n) - 1)), n); }
    void U8(unsigned v) { Flush(); bytes.push_back((unsigned char)v); }
    void U16(unsigned v) { U8(v & 0xFF); U8((v >> 8) & 0xFF); }
    void U32(unsigned v) { U16(v & 0xFFFF); U16(v >> 16); }
    void String(const std::string& s)
    {
        Flush();
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
};

// Smallest width that holds v as a signed field, sign bit included: 0 and -1 need 1 bit, 1 needs
// 2, and 20 needs 6 because five signed bits end at 15. It stops at 31, the largest width the
// 5-bit length fields can state.
int GFxBitsFor(int v)
{
    int n = 1;
    while (n < 31 && (v >= (1 << (n - 1)) || v < -(1 << (n - 1))))
        ++n;
    return n;
}

// Writes a 5-bit width and then four signed fields of that width, in the order x min, x max, y
// min, y max. The widest value sets the width for all four: a 640 by 480 stage has 12800 twips as
// its largest value, so 15 bits each, 65 bits in total, padded to 9 bytes.
void GFxRect(GFxBitWriter& w, int x0, int x1, int y0, int y1)
{
    int n = 1;
    for (int v : {x0, x1, y0, y1})
        if (GFxBitsFor(v) > n)
            n = GFxBitsFor(v);
    w.Flush();
    w.UB((unsigned)n, 5);
    w.SB(x0, n);
    w.SB(x1, n);
    w.SB(y0, n);
    w.SB(y1, n);
    w.Flush();
}

// Writes a matrix record: an optional scale, a zero bit for no rotation, then the translation in
// twips. The scale is left out when both factors are exactly 1, so a plain move to 0,0 takes 9
// bits and is padded to 2 bytes.
void GFxMatrix(GFxBitWriter& w, int tx, int ty, float sx = 1.0f, float sy = 1.0f)
{
    w.Flush();
    bool scale = sx != 1.0f || sy != 1.0f;
    w.UB(scale ? 1 : 0, 1);
    if (scale)
    {
        // Scale factors are 16.16 fixed point. The bitmap fill's 20.0 becomes 1310720, which needs
        // 22 signed bits.
        int a = (int)(sx * 65536.0f), d = (int)(sy * 65536.0f);
        int n = GFxBitsFor(a) > GFxBitsFor(d) ? GFxBitsFor(a) : GFxBitsFor(d);
        w.UB((unsigned)n, 5);
        w.SB(a, n);
        w.SB(d, n);
    }
    w.UB(0, 1);
    int n = GFxBitsFor(tx) > GFxBitsFor(ty) ? GFxBitsFor(tx) : GFxBitsFor(ty);
    w.UB((unsigned)n, 5);
    w.SB(tx, n);
    w.SB(ty, n);
    w.Flush();
}

// Appends one tag: a little-endian 16-bit header with the code in the upper ten bits and the
// length in the lower six, then the body. Code 9 with a 3-byte body gives 0x243, stored as 43 02.
void GFxTag(std::vector<unsigned char>* pOut, unsigned code, const std::vector<unsigned char>& body)
{
    if (body.size() < 0x3F)
    {
        unsigned h = (code << 6) | (unsigned)body.size();
        pOut->push_back((unsigned char)(h & 0xFF));
        pOut->push_back((unsigned char)(h >> 8));
    }
    else
    {
        // A length field of 0x3F says that the real length follows as 32 bits, so a body of
        // exactly 63 bytes must take this long form too; 62 is the longest for the short one.
        unsigned h = (code << 6) | 0x3F;
        pOut->push_back((unsigned char)(h & 0xFF));
        pOut->push_back((unsigned char)(h >> 8));
        unsigned n = (unsigned)body.size();
        for (int i = 0; i < 4; ++i)
            pOut->push_back((unsigned char)(n >> (8 * i)));
    }
    pOut->insert(pOut->end(), body.begin(), body.end());
}

// Parses RRGGBB or RRGGBBAA into a value with red in the top byte and alpha in the lowest. Six
// digits get full alpha, so FF8000 becomes 0xFF8000FF. On failure *pRGBA is left as it was.
bool GFxColour(const std::string& text, unsigned* pRGBA)
{
    if (text.size() != 6 && text.size() != 8)
        return false;
    char* pEnd = nullptr;
    unsigned long v = strtoul(text.c_str(), &pEnd, 16);
    if (*pEnd != '\0')
        return false;
    *pRGBA = text.size() == 6 ? (unsigned)((v << 8) | 0xFF) : (unsigned)v;
    return true;
}

// A closed polygon of pixel points as a DefineShape3 with one solid or bitmap fill.
std::vector<unsigned char> GFxShapeBody(unsigned id, const std::vector<int>& pts, bool bitmap, unsigned rgba, unsigned bitmapId,
                                        int bx, int by)
{
    GFxBitWriter w;
    w.U16(id);
    // pts is a flat list of x, y pairs, so it must have an even count and can't be empty. The
    // caller's poly check asks for at least six values, and its rectangles supply eight.
    int minx = pts[0], maxx = pts[0], miny = pts[1], maxy = pts[1];
    for (size_t i = 0; i < pts.size(); i += 2)
    {
        minx = pts[i] < minx ? pts[i] : minx;
        maxx = pts[i] > maxx ? pts[i] : maxx;
        miny = pts[i + 1] < miny ? pts[i + 1] : miny;
        maxy = pts[i + 1] > maxy ? pts[i + 1] : maxy;
    }
    GFxRect(w, minx * 20, maxx * 20, miny * 20, maxy * 20);
    // One fill style follows, and after it a count of zero line styles. The fill's type byte
    // decides which fields come next: a bitmap id and matrix, or four colour bytes.
    w.U8(1);
    if (bitmap)
    {
        w.U8(0x41);
        w.U16(bitmapId);
        // Bitmap texels are 20 twips a pixel.
        GFxMatrix(w, bx * 20, by * 20, 20.0f, 20.0f);
    }
    else
    {
        w.U8(0x00);
        w.U8(rgba >> 24);
        w.U8((rgba >> 16) & 0xFF);
        w.U8((rgba >> 8) & 0xFF);
        w.U8(rgba & 0xFF);
    }
    w.U8(0);
    w.Flush();
    // Fill indices are 1 bit wide and line indices 0 bits. The style change below therefore spends
    // a single bit on its fill index and writes none for a line.
    w.UB(1, 4);
    w.UB(0, 4);
    // Move to the first point with fill style 1 on the right.
    int x0 = pts[0] * 20, y0 = pts[1] * 20;
    w.UB(0, 1);
    // The five flags select a move and a new fill style 1, so the fields after them must be
    // exactly the move's width and coordinates followed by the fill index.
    w.UB(0x05, 5);
    int n = GFxBitsFor(x0) > GFxBitsFor(y0) ? GFxBitsFor(x0) : GFxBitsFor(y0);
    w.UB((unsigned)n, 5);
    w.SB(x0, n);
    w.SB(y0, n);
    w.UB(1, 1);
    int cx = x0, cy = y0;
    // The loop runs one step past the last pair, and that step returns to the first point to close
    // the outline. A triangle has six values, so i takes 2, 4 and 6 and three edges come out.
    for (size_t i = 2; i <= pts.size(); i += 2)
    {
        int x = (i == pts.size() ? pts[0] : pts[i]) * 20, y = (i == pts.size() ? pts[1] : pts[i + 1]) * 20;
        // Edges are stored as differences from the previous point, which is why cx and cy must be
        // advanced after each one.
        int dx = x - cx, dy = y - cy;
        int bits = GFxBitsFor(dx) > GFxBitsFor(dy) ? GFxBitsFor(dx) : GFxBitsFor(dy);
        // The 4-bit field holds the width minus 2, so a width of 1, as for a zero-length edge, has
        // to be raised to 2 first.
        if (bits < 2)
            bits = 2;
        w.UB(1, 1);
        w.UB(1, 1);
        w.UB((unsigned)(bits - 2), 4);
        w.UB(1, 1);
        w.SB(dx, bits);
        w.SB(dy, bits);
        cx = x;
        cy = y;
    }
    // A zero type bit with five zero flags ends the shape's records.
    w.UB(0, 1);
    w.UB(0, 5);
    w.Flush();
    return w.bytes;
}

// Movie-wide results of parsing. Definition tags gather in defs, apart from the main timeline, so
// that they can all be written ahead of the tags that place them.
struct GFxDescWriter
{
    std::vector<unsigned char>  defs;                 // definition tags
    std::vector<std::vector<unsigned char>*> timelines;  // control-tag output, innermost last
    std::vector<unsigned>       spriteIds;
    std::vector<unsigned>       spriteFrames;
    std::vector<std::vector<unsigned char>> spriteBodies;
    int                         width = 640, height = 480;
    float                       rate = 30.0f;
    // Counts the frame statements of the main timeline only; a sprite's frames are counted on its
    // own stack entry.
    unsigned                    frames = 0;
};
} // namespace

// Turns the description into a complete movie in one pass, returning 1 on success, or 0 with a
// line-numbered reason in *pError. Each statement appends its tag to defs or to the timeline being
// built; header, background, definitions and main timeline are joined at the end. pOut is cleared
// only once the whole description has parsed, so a statement error leaves the caller's buffer
// untouched.
int GFxWriteMovie(const std::string& description, bool compress, std::vector<unsigned char>* pOut, std::string* pError)
{
    GFxDescWriter d;
    std::vector<unsigned char> root;
    std::vector<std::vector<unsigned char>> spriteStack;
    std::vector<unsigned> spriteIdStack, spriteFrameStack;
    // Picks the timeline that control tags go to: the innermost open sprite, or the main one. The
    // reference is used at once and not kept, because opening another sprite may move the stack's
    // elements.
    auto current = [&]() -> std::vector<unsigned char>& { return spriteStack.empty() ? root : spriteStack.back(); };
    std::istringstream in(description);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const char* pReason) {
        *pError = "line " + std::to_string(lineNumber) + ": " + pReason;
        return 0;
    };
    bool bg = false;
    unsigned bgColour = 0xFFFFFFFFu;
    while (std::getline(in, line))
    {
        ++lineNumber;
        size_t hash = line.find('#');
        // Everything from the first '#' is dropped before parsing, so a text statement can't
        // contain that character. Blank and comment-only lines are skipped but still counted for
        // error messages.
        std::string code = hash == std::string::npos ? line : line.substr(0, hash);
        std::istringstream words(code);
        std::string word;
        if (!(words >> word))
            continue;
        if (word == "stage")
        {
            // The limit of 1600 pixels is 32000 twips, which fits a signed 16-bit field.
            if (!(words >> d.width >> d.height) || d.width <= 0 || d.height <= 0 || d.width > 1600 || d.height > 1600)
                return fail("stage needs a width and height of 1 to 1600");
        }
        else if (word == "rate")
        {
            // The rate is stored later as 8.8 fixed point in 16 bits, so the upper bound keeps it
            // in range.
            if (!(words >> d.rate) || !(d.rate > 0.0f && d.rate < 255.0f))
                return fail("rate needs a frame rate below 255");
        }
        else if (word == "background")
        {
            std::string c;
            if (!(words >> c) || !GFxColour(c, &bgColour))
                return fail("background needs a colour");
            bg = true;
        }
        else if (word == "bitmap")
        {
            unsigned id;
            int w, h;
            std::string file;
            if (!(words >> id >> w >> h >> file) || id == 0 || id > 65535 || w <= 0 || h <= 0 || w > 1024 || h > 1024)
                return fail("bitmap needs an id, a size of 1 to 1024 and a file name");
            // Only the id, the size and the name are written, no pixels. The name is read as a
            // single word and so can't contain spaces.
            GFxBitWriter b;
            b.U16(id);
            b.U16((unsigned)w);
            b.U16((unsigned)h);
            b.String(file);
            GFxTag(&d.defs, GFxTag_DefineExternalBitmap, b.bytes);
        }
        else if (word == "rect" || word == "poly" || word == "bitmaprect")
        {
            unsigned id, rgba = 0, bitmapId = 0;
            std::vector<int> pts;
            if (!(words >> id) || id == 0 || id > 65535)
                return fail("a shape needs an id of 1 to 65535");
            int x = 0, y = 0;
            if (word == "rect" || word == "bitmaprect")
            {
                int w, h;
                std::string c;
                if (word == "bitmaprect" && !(words >> bitmapId))
                    return fail("bitmaprect needs a bitmap id");
                if (!(words >> x >> y >> w >> h) || w <= 0 || h <= 0)
                    return fail("a rectangle needs X Y W H");
                if (word == "rect" && (!(words >> c) || !GFxColour(c, &rgba)))
                    return fail("rect needs a colour");
                // The corners run clockwise on screen, y pointing down, which keeps the interior
                // on the right of each edge, the side fill style 1 paints.
                pts = {x, y, x + w, y, x + w, y + h, x, y + h};
            }
            else
            {
                std::string c;
                if (!(words >> c) || !GFxColour(c, &rgba))
                    return fail("poly needs a colour");
                int v;
                while (words >> v)
                    pts.push_back(v);
                if (pts.size() < 6 || pts.size() % 2 != 0)
                    return fail("poly needs at least three points");
            }
            // This bound keeps the edge widths encodable. Between -1600 and 1600 an edge can span
            // 3200 pixels, or 64000 twips, which needs 17 signed bits; stored as 15, that is the
            // largest value the 4-bit field holds. Checking the finished points also covers x + w
            // and y + h of rectangles.
            for (int v : pts)
                if (v < -1600 || v > 1600)
                    return fail("a point lies outside -1600..1600");
            GFxTag(&d.defs, GFxTag_DefineShape3, GFxShapeBody(id, pts, word == "bitmaprect", rgba, bitmapId, x, y));
        }
        else if (word == "text")
        {
            unsigned id, rgba;
            int x, y, w, h, size;
            std::string c, align, var;
            if (!(words >> id >> x >> y >> w >> h >> size >> c >> align >> var) || !GFxColour(c, &rgba) || size <= 0 || size > 400)
                return fail("text needs ID X Y W H SIZE COLOUR ALIGN VAR");
            std::string text;
            std::getline(words, text);
            // Drops the spaces between VAR and the text; spaces inside the text or at its end are
            // kept. If nothing but spaces remains, the text is empty.
            size_t start = text.find_first_not_of(' ');
            text = start == std::string::npos ? "" : text.substr(start);
            GFxBitWriter b;
            b.U16(id);
            GFxRect(b, x * 20, (x + w) * 20, y * 20, (y + h) * 20);
            // The top bit announces an initial text and has to agree with the conditional String
            // at the end of this body. The other two bits announce the font with its height and
            // the colour, which are always written.
            b.U8((text.empty() ? 0 : 0x80) | 0x04 | 0x01);
            b.U8(0x20);
            b.U16(1);
            b.U16((unsigned)(size * 20));
            b.U8(rgba >> 24);
            b.U8((rgba >> 16) & 0xFF);
            b.U8((rgba >> 8) & 0xFF);
            b.U8(rgba & 0xFF);
            // An ALIGN word other than right or center is not an error and gives left alignment.
            b.U8(align == "right" ? 1 : align == "center" ? 2 : 0);
            b.U16(0);
            b.U16(0);
            b.U16(0);
            b.U16(0);
            b.String(var == "-" ? "" : var);
            if (!text.empty())
                b.String(text);
            GFxTag(&d.defs, GFxTag_DefineEditText, b.bytes);
        }
        else if (word == "sprite")
        {
            unsigned id;
            if (!(words >> id) || id == 0 || id > 65535)
                return fail("sprite needs an id");
            if (spriteStack.size() >= 4)
                return fail("sprites nest too deep");
            spriteStack.emplace_back();
            spriteIdStack.push_back(id);
            spriteFrameStack.push_back(0);
        }
        else if (word == "end")
        {
            if (spriteStack.empty())
                return fail("end without a sprite");
            // The body is taken off the stack as a copy, and its id and frame count are read
            // before the pops discard them. The sprite's tag joins defs only here, so shapes
            // defined between sprite and end come before it in the output.
            std::vector<unsigned char> tags = spriteStack.back();
            GFxTag(&tags, GFxTag_End, {});
            GFxBitWriter b;
            b.U16(spriteIdStack.back());
            b.U16(spriteFrameStack.back());
            b.bytes.insert(b.bytes.end(), tags.begin(), tags.end());
            spriteStack.pop_back();
            spriteIdStack.pop_back();
            spriteFrameStack.pop_back();
            // The finished sprite has already been popped, so an entry still on the stack means
            // this one was opened inside another.
            if (!spriteStack.empty())
                return fail("sprites are defined at the top level only");
            GFxTag(&d.defs, GFxTag_DefineSprite, b.bytes);
        }
        else if (word == "label")
        {
            std::string name;
            if (!(words >> name))
                return fail("label needs a name");
            GFxBitWriter b;
            b.String(name);
            GFxTag(&current(), GFxTag_FrameLabel, b.bytes);
        }
        else if (word == "place" || word == "move")
        {
            unsigned depth, id = 0;
            if (!(words >> depth) || depth == 0 || depth > 16000)
                return fail("place needs a depth of 1 to 16000");
            if (word == "place" && !(words >> id))
                return fail("place needs a character id");
            int x = 0, y = 0;
            bool hasXY = false;
            std::string name;
            unsigned clip = 0;
            // A negative value stands for no alpha option, so that alpha=0 can still be written as
            // fully transparent.
            float alpha = -1.0f;
            std::string w2;
            std::vector<std::string> rest;
            while (words >> w2)
                rest.push_back(w2);
            size_t i = 0;
            // Coordinates are optional: two or more remaining words, the first without '=', are
            // read as X and Y. Otherwise every word must be one of the options below.
            if (rest.size() >= 2 && rest[0].find('=') == std::string::npos)
            {
                x = atoi(rest[0].c_str());
                y = atoi(rest[1].c_str());
                hasXY = true;
                i = 2;
            }
            for (; i < rest.size(); ++i)
            {
                if (rest[i].compare(0, 5, "name=") == 0)
                    name = rest[i].substr(5);
                else if (rest[i].compare(0, 5, "clip=") == 0)
                    clip = (unsigned)atoi(rest[i].c_str() + 5);
                else if (rest[i].compare(0, 6, "alpha=") == 0)
                    alpha = (float)atof(rest[i].c_str() + 6);
                else
                    return fail("unknown place option");
            }
            GFxBitWriter b;
            // The flags state which fields follow, and the writes below must match them in this
            // order: depth, id, matrix, colour, name, clip. A place always carries a matrix, at
            // 0,0 if no position is given; a move without coordinates writes none, as in "move 3
            // alpha=0.5".
            unsigned flags = (word == "move" ? 0x01 : 0x02) | (hasXY || word == "place" ? 0x04 : 0) | (alpha >= 0.0f ? 0x08 : 0) |
                             (name.empty() ? 0 : 0x20) | (clip != 0 ? 0x40 : 0);
            b.U8(flags);
            b.U16(depth);
            if (word == "place")
                b.U16(id);
            if (flags & 0x04)
                GFxMatrix(b, x * 20, y * 20);
            if (flags & 0x08)
            {
                b.Flush();
                // Colour transform with no add terms, and multiply terms of 10 bits each. Here 256
                // means unchanged, so red, green and blue stay as they are and an alpha of 0.5 is
                // written as 128.
                b.UB(0, 1);
                b.UB(1, 1);
                b.UB(10, 4);
                for (int k = 0; k < 3; ++k)
                    b.SB(256, 10);
                b.SB((int)(alpha * 256.0f), 10);
                b.Flush();
            }
            if (!name.empty())
                b.String(name);
            if (clip != 0)
                b.U16(clip);
            GFxTag(&current(), GFxTag_PlaceObject2, b.bytes);
        }
        else if (word == "remove")
        {
            unsigned depth;
            if (!(words >> depth))
                return fail("remove needs a depth");
            GFxBitWriter b;
            b.U16(depth);
            GFxTag(&current(), GFxTag_RemoveObject2, b.bytes);
        }
        else if (word == "action")
        {
            std::string source, actionLine;
            bool closed = false;
            // Lua lines are read straight from the input and not through the '#' stripping above,
            // so the length operator survives. The line counter has to advance here as well to
            // keep later error messages right.
            while (std::getline(in, actionLine))
            {
                ++lineNumber;
                // Leading blanks are ignored and only the first nine characters are compared, so a
                // source line that begins with endaction closes the block whatever follows it.
                if (actionLine.find_first_not_of(" \t") != std::string::npos &&
                    actionLine.substr(actionLine.find_first_not_of(" \t")).compare(0, 9, "endaction") == 0)
                {
                    closed = true;
                    break;
                }
                source += actionLine + "\n";
            }
            if (!closed)
                return fail("action without endaction");
            std::vector<unsigned char> body(source.begin(), source.end());
            GFxTag(&current(), GFxTag_DoLua, body);
        }
        else if (word == "frame")
        {
            GFxTag(&current(), GFxTag_ShowFrame, {});
            if (spriteStack.empty())
                ++d.frames;
            else
                ++spriteFrameStack.back();
        }
        else
            return fail("unknown statement");
    }
    if (!spriteStack.empty())
        return fail("sprite without end");

    GFxBitWriter header;
    GFxRect(header, 0, d.width * 20, 0, d.height * 20);
    // The rate as 8.8 fixed point: 30 becomes 7680, or 0x1E00, stored as 00 1E.
    header.U16((unsigned)(d.rate * 256.0f));
    header.U16(d.frames);
    std::vector<unsigned char> body = header.bytes;
    if (bg)
    {
        // Only red, green and blue are stored; the alpha byte that GFxColour supplies is left out.
        // Without a background statement the tag is not written at all.
        std::vector<unsigned char> c = {(unsigned char)(bgColour >> 24), (unsigned char)((bgColour >> 16) & 0xFF),
                                        (unsigned char)((bgColour >> 8) & 0xFF)};
        GFxTag(&body, GFxTag_SetBackgroundColor, c);
    }
    body.insert(body.end(), d.defs.begin(), d.defs.end());
    body.insert(body.end(), root.begin(), root.end());
    GFxTag(&body, GFxTag_End, {});

    // The length counts the 8 header bytes plus the uncompressed body, and it stays that way when
    // the body is packed, so it isn't the size of pOut in that case.
    unsigned total = (unsigned)(body.size() + 8);
    pOut->clear();
    pOut->push_back(compress ? 'C' : 'F');
    pOut->push_back('W');
    pOut->push_back('S');
    pOut->push_back(8);
    for (int i = 0; i < 4; ++i)
        pOut->push_back((unsigned char)(total >> (8 * i)));
    if (compress)
    {
        // size goes in as the buffer's capacity and comes back as the packed length, so only that
        // many bytes are appended. The 8 header bytes stay uncompressed.
        uLongf size = compressBound((uLong)body.size());
        std::vector<unsigned char> packed(size);
        if (compress2(packed.data(), &size, body.data(), (uLong)body.size(), 9) != Z_OK)
            return fail("compression failed");
        pOut->insert(pOut->end(), packed.begin(), packed.begin() + (long)size);
    }
    else
        pOut->insert(pOut->end(), body.begin(), body.end());
    return 1;
}

// Packs a movie and its textures into one buffer: an entry count, then the movie's name and data,
// then each texture's name and record. Unlike the movie's own fields, the numbers here are
// big-endian.
std::vector<unsigned char> GFxWriteAssetRecord(const std::string& movieName, const std::vector<unsigned char>& swf,
                                               const std::vector<GFxAssetTexture>& textures)
{
    std::vector<unsigned char> out;
    auto u32 = [&](unsigned v) {
        for (int i = 3; i >= 0; --i)
            out.push_back((unsigned char)(v >> (8 * i)));
    };
    // The movie counts as an entry, so two textures give a count of 3, and an empty texture list
    // still gives 1.
    u32((unsigned)(textures.size() + 1));
    u32((unsigned)movieName.size());
    out.insert(out.end(), movieName.begin(), movieName.end());
    u32((unsigned)swf.size());
    out.insert(out.end(), swf.begin(), swf.end());
    for (const GFxAssetTexture& t : textures)
    {
        u32((unsigned)t.Name.size());
        out.insert(out.end(), t.Name.begin(), t.Name.end());
        // Record goes in as it stands with no length in front, unlike the movie data, so a reader
        // has to find where it ends from the record's own contents.
        out.insert(out.end(), t.Record.begin(), t.Record.end());
    }
    return out;
}
