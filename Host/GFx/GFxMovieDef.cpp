// SWF files: the 8-byte header ("FWS" plain, "CWS" zlib body), the frame rectangle, frame rate and
// count, then tags. Read here: SetBackgroundColor, DefineShape 1-3 (solid and bitmap fills; gradients
// are drawn in their first colour; each closed path of an edge run is one polygon), DefineEditText,
// DefineSprite, PlaceObject2 (matrix, colour transform, name, clip depth), RemoveObject2, ShowFrame,
// FrameLabel, and our own DoLua and DefineExternalBitmap. Every count and length is checked against
// the bytes that hold it; a file that breaks one is refused whole.
#include "Host/GFx/GFxMovieImpl.h"

#include <math.h>
#include <string.h>
#include <zlib.h>

namespace
{
// Reads a tag body by bytes and by bits, highest bit first. A read past the end sets failed, which
// nothing clears, so callers can make a run of reads and test it once afterwards. pos never goes
// beyond size.
struct SwfBits
{
    const unsigned char* p;
    size_t               size;
    size_t               pos = 0;     // byte position
    unsigned             bitBuf = 0;
    int                  bitCount = 0;
    bool                 failed = false;

    SwfBits(const unsigned char* pData, size_t n) : p(pData), size(n) {}

    // Drops the unread bits of the current byte. pos already points past that byte, so nothing
    // else has to move.
    void Align() { bitCount = 0; }
    unsigned U8()
    {
        Align();
        if (pos + 1 > size) { failed = true; return 0; }
        return p[pos++];
    }
    unsigned U16()
    {
        // Two statements fix the order of the reads; in one expression the compiler could call U8
        // for the high byte first.
        unsigned lo = U8();
        unsigned hi = U8();
        return lo | (hi << 8);
    }
    unsigned U32()
    {
        unsigned a = U16();
        unsigned b = U16();
        return a | (b << 16);
    }
    unsigned UB(int n)
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i)
        {
            if (bitCount == 0)
            {
                if (pos + 1 > size) { failed = true; return 0; }
                bitBuf = p[pos++];
                bitCount = 8;
            }
            --bitCount;
            v = (v << 1) | ((bitBuf >> bitCount) & 1);
        }
        return v;
    }
    int SB(int n)
    {
        if (n == 0)
            return 0;
        // Sign extension from n bits: 11110 read with n = 5 is 30, its top bit is set, and filling
        // the bits above gives -2. A 32-bit value needs no fill, and a shift by 32 would be
        // undefined.
        unsigned v = UB(n);
        if (n < 32 && (v & (1u << (n - 1))))
            v |= ~0u << n;
        return (int)v;
    }
    // limit counts characters without the terminator: with a limit of 63, a 63-character name
    // passes and a 64th character fails. A string whose terminator is missing fails too.
    std::string String(size_t limit)
    {
        Align();
        std::string s;
        while (true)
        {
            if (pos >= size) { failed = true; return s; }
            char c = (char)p[pos++];
            if (c == '\0')
                return s;
            if (s.size() >= limit) { failed = true; return s; }
            s.push_back(c);
        }
    }
};

// The field width n comes first, and the order is left, right, top, bottom. With n = 15 the
// rectangle takes 5 + 60 bits, so 9 bytes, and the next byte-wise read starts on the tenth.
GRectF SwfRect(SwfBits& b)
{
    b.Align();
    int n = (int)b.UB(5);
    GRectF r;
    r.Left = (float)b.SB(n);
    r.Right = (float)b.SB(n);
    r.Top = (float)b.SB(n);
    r.Bottom = (float)b.SB(n);
    return r;
}

// Scale and skew are optional, each behind its own flag bit, and are 16.16 fixed point: 32768
// becomes 0.5. The translation is always present and stays in twips. A part not in the file keeps
// what the GMatrix2D constructor set.
GMatrix2D SwfMatrix(SwfBits& b)
{
    b.Align();
    GMatrix2D m;
    if (b.UB(1))
    {
        int n = (int)b.UB(5);
        m.M_[0][0] = (float)b.SB(n) / 65536.0f;
        m.M_[1][1] = (float)b.SB(n) / 65536.0f;
    }
    if (b.UB(1))
    {
        int n = (int)b.UB(5);
        m.M_[1][0] = (float)b.SB(n) / 65536.0f;
        m.M_[0][1] = (float)b.SB(n) / 65536.0f;
    }
    int n = (int)b.UB(5);
    m.M_[0][2] = (float)b.SB(n);
    m.M_[1][2] = (float)b.SB(n);
    return m;
}

Cxform SwfCxformWithAlpha(SwfBits& b)
{
    b.Align();
    Cxform cx;
    // The add flag is stored before the multiply flag, yet the multiply terms come first in the
    // data, so the two blocks below cannot be swapped. Multipliers are 8.8 fixed point, 256 being
    // 1.0; offsets are whole channel steps.
    unsigned hasAdd = b.UB(1);
    unsigned hasMult = b.UB(1);
    int      n = (int)b.UB(4);
    if (hasMult)
        for (int i = 0; i < 4; ++i)
            cx.M_[i][0] = (float)b.SB(n) / 256.0f;
    if (hasAdd)
        for (int i = 0; i < 4; ++i)
            cx.M_[i][1] = (float)b.SB(n);
    return cx;
}

GColor SwfColor(SwfBits& b, bool alpha)
{
    unsigned r = b.U8(), g = b.U8(), bl = b.U8();
    unsigned a = alpha ? b.U8() : 255;
    return GColor(r, g, bl, a);
}

struct SwfStyle
{
    bool      bitmap = false;
    GColor    color;
    unsigned  bitmapId = 0;
    GMatrix2D matrix;
    bool      clamp = false;
};

// Appends to pStyles and leaves existing entries alone, since a shape can bring further lists
// while earlier paths still refer to the old ones. Line styles are read only to get past them.
bool SwfFillStyles(SwfBits& b, int shapeVersion, std::vector<SwfStyle>* pStyles, std::string* pError)
{
    unsigned count = b.U8();
    // From shape version 2 on, 255 announces a 16-bit count; in version 1 it is the count itself.
    if (count == 0xFF && shapeVersion >= 2)
        count = b.U16();
    for (unsigned i = 0; i < count && !b.failed; ++i)
    {
        SwfStyle s;
        unsigned type = b.U8();
        if (type == 0x00)
            s.color = SwfColor(b, shapeVersion >= 3);
        else if (type == 0x10 || type == 0x12 || type == 0x13)
        {
            // The matrix, flags and ratios of a gradient are read and dropped, because a style has
            // no length field to skip by. Only the first stop's colour is kept.
            SwfMatrix(b);
            b.Align();
            b.UB(4);
            unsigned n = b.UB(4);
            for (unsigned g = 0; g < n; ++g)
            {
                b.U8();
                GColor c = SwfColor(b, shapeVersion >= 3);
                if (g == 0)
                    s.color = c;
            }
            if (type == 0x13)
                b.U16();
        }
        else if (type >= 0x40 && type <= 0x43)
        {
            s.bitmap = true;
            s.bitmapId = b.U16();
            s.matrix = SwfMatrix(b);
            // 0x41 and 0x43 clamp at the bitmap's edge, 0x40 and 0x42 repeat it.
            s.clamp = (type & 1) != 0;
        }
        else
        {
            *pError = "unknown fill style type";
            return false;
        }
        pStyles->push_back(s);
    }
    unsigned lines = b.U8();
    if (lines == 0xFF && shapeVersion >= 2)
        lines = b.U16();
    for (unsigned i = 0; i < lines && !b.failed; ++i)
    {
        b.U16();
        SwfColor(b, shapeVersion >= 3);
    }
    return !b.failed;
}

// Walks the edge records and collects points into path; a style change files the path under its
// fill, and at the end each used style becomes at most one mesh. The pen position is kept in the
// integers x and y, so relative steps add up without rounding error.
bool SwfReadShape(SwfBits& b, int shapeVersion, GFxShapeDef* pShape, std::string* pError)
{
    b.U16();   // id, read by the caller
    SwfRect(b);
    std::vector<SwfStyle> styles;
    if (!SwfFillStyles(b, shapeVersion, &styles, pError))
        return false;
    b.Align();
    int fillBits = (int)b.UB(4);
    int lineBits = (int)b.UB(4);
    size_t styleBase = 0;

    // Polygons by style index (into styles).
    std::map<size_t, std::vector<std::vector<GPointF>>> polygons;
    std::vector<GPointF> path;
    size_t pathStyle = 0;   // 0: none; else style index + 1
    int x = 0, y = 0;
    size_t vertexCount = 0;
    // Files the finished path under the style it was drawn with and starts a new one at the pen
    // position. A filled path needs three points, that is the start and two edges; a shorter one
    // is dropped.
    auto flush = [&]() {
        if (pathStyle != 0 && path.size() >= 3)
            polygons[pathStyle - 1].push_back(path);
        path.clear();
        GPointF start = {(float)x, (float)y};
        path.push_back(start);
    };
    unsigned fill0 = 0, fill1 = 0;
    path.push_back(GPointF{0, 0});
    while (!b.failed)
    {
        if (b.UB(1) == 0)
        {
            unsigned flags = b.UB(5);
            if (flags == 0)
                break;
            bool newStyles = (flags & 0x10) != 0;
            // Has to run before the new position and fills are read, as the path so far belongs to
            // the old ones. When the record has no move, the start point that flush leaves is
            // where the next edge begins.
            flush();
            if (flags & 0x01)
            {
                int n = (int)b.UB(5);
                x = b.SB(n);
                y = b.SB(n);
                path.clear();
                path.push_back(GPointF{(float)x, (float)y});
            }
            if (flags & 0x02)
                fill0 = b.UB(fillBits);
            if (flags & 0x04)
                fill1 = b.UB(fillBits);
            if (flags & 0x08)
                b.UB(lineBits);
            if (newStyles)
            {
                if (shapeVersion < 2)
                {
                    *pError = "new styles in a version 1 shape";
                    return false;
                }
                styleBase = styles.size();
                if (!SwfFillStyles(b, shapeVersion, &styles, pError))
                    return false;
                b.Align();
                fillBits = (int)b.UB(4);
                lineBits = (int)b.UB(4);
            }
            // Fill indices start at 1, with 0 for none, and fill1 wins when both sides are filled.
            // With styleBase 3 and two new styles, fill 2 gives pathStyle 5, which flush turns
            // into styles[4].
            unsigned fill = fill1 != 0 ? fill1 : fill0;
            if (fill != 0 && styleBase + fill - 1 >= styles.size())
            {
                *pError = "fill style index out of range";
                return false;
            }
            pathStyle = fill != 0 ? styleBase + fill : 0;
        }
        else if (b.UB(1) == 1)
        {
            int n = (int)b.UB(4) + 2;
            if (b.UB(1))
            {
                x += b.SB(n);
                y += b.SB(n);
            }
            else if (b.UB(1))
                y += b.SB(n);
            else
                x += b.SB(n);
            path.push_back(GPointF{(float)x, (float)y});
            ++vertexCount;
        }
        else
        {
            int n = (int)b.UB(4) + 2;
            float x0 = (float)x, y0 = (float)y;
            float cx = (float)(x + b.SB(n));
            float cy = (float)(y + b.SB(n));
            x = (int)cx + b.SB(n);
            y = (int)cy + b.SB(n);
            // A quadratic curve becomes four chords, ending at t = 0.25, 0.5, 0.75 and 1. At t = 1
            // the weights leave just the end point, so the last point equals x, y and the next
            // edge joins without a gap.
            for (int i = 1; i <= 4; ++i)
            {
                float t = (float)i / 4.0f, u = 1.0f - t;
                path.push_back(GPointF{u * u * x0 + 2 * u * t * cx + t * t * (float)x, u * u * y0 + 2 * u * t * cy + t * t * (float)y});
            }
            vertexCount += 4;
        }
        if (vertexCount > GFxLimit_ShapeVertices)
        {
            *pError = "shape has too many edges";
            return false;
        }
        if (x < -32768 || x > 32767 || y < -32768 || y > 32767)
        {
            *pError = "shape point out of range";
            return false;
        }
    }
    if (b.failed)
    {
        *pError = "shape records run past the tag";
        return false;
    }
    flush();

    // The map runs in ascending style index, so fills are stored in the order their styles were
    // listed, with the paths of one style gathered in one mesh.
    for (auto& entry : polygons)
    {
        const SwfStyle& s = styles[entry.first];
        GFxFillMesh mesh;
        mesh.Bitmap = s.bitmap;
        mesh.Color = s.color;
        mesh.BitmapId = s.bitmapId;
        mesh.BitmapMatrix = s.matrix;
        mesh.Clamp = s.clamp;
        for (std::vector<GPointF>& poly : entry.second)
        {
            // A closing point equal to the first is dropped, since GFxTriangulate joins the last
            // point to the first itself. A path that goes out and straight back shrinks from three
            // points to two and is skipped.
            if (poly.size() > 1 && poly.front().x == poly.back().x && poly.front().y == poly.back().y)
                poly.pop_back();
            if (poly.size() < 3)
                continue;
            unsigned base = (unsigned)(mesh.Vertices.size() / 2);
            for (const GPointF& pt : poly)
            {
                mesh.Vertices.push_back((int16_t)pt.x);
                mesh.Vertices.push_back((int16_t)pt.y);
            }
            GFxTriangulate(poly, base, &mesh.Indices);
        }
        if (!mesh.Indices.empty())
            pShape->Fills.push_back(mesh);
    }
    return true;
}

// Fills pDef from the tags. Fail keeps the first message in the shared pError, and a false result
// is passed up through the callers to GFxParseMovie, which then deletes the definition.
struct SwfReader
{
    GFxMovieDefImpl*  pDef;
    GFxImageCreator*  pImageCreator;
    GFxRenderConfig*  pRenderConfig;
    std::string*      pError;

    bool Fail(const char* pText)
    {
        if (pError->empty())
            *pError = pText;
        return false;
    }

    bool ReadPlace(SwfBits& b, GFxPlaceTag* pTag)
    {
        unsigned flags = b.U8();
        if (flags & 0x80)
            return Fail("clip actions are not supported");
        pTag->Move = (flags & 0x01) != 0;
        pTag->HasCharacter = (flags & 0x02) != 0;
        pTag->HasMatrix = (flags & 0x04) != 0;
        pTag->HasCxform = (flags & 0x08) != 0;
        pTag->HasName = (flags & 0x20) != 0;
        pTag->HasClipDepth = (flags & 0x40) != 0;
        pTag->Depth = b.U16();
        if (pTag->HasCharacter)
            pTag->CharacterId = b.U16();
        if (pTag->HasMatrix)
            pTag->Matrix = SwfMatrix(b);
        if (pTag->HasCxform)
            pTag->Cx = SwfCxformWithAlpha(b);
        // Not kept, but the name and clip depth behind it would be misread if it were left unread.
        if (flags & 0x10)
            b.U16();
        if (pTag->HasName)
            pTag->Name = b.String(63);
        if (pTag->HasClipDepth)
            pTag->ClipDepth = b.U16();
        if (b.failed)
            return Fail("PlaceObject2 runs past its tag");
        if (pTag->Depth > GFxLimit_Depth || pTag->ClipDepth > GFxLimit_Depth)
            return Fail("depth out of range");
        if (pTag->HasCharacter && pDef->Characters.find(pTag->CharacterId) == pDef->Characters.end())
            return Fail("PlaceObject2 names an undefined character");
        return true;
    }

    // Reads control tags into a timeline until End or the data's end.
    bool ReadTimeline(const unsigned char* p, size_t size, GFxTimeline* pTimeline, int nesting, bool root)
    {
        size_t   pos = 0;
        // Tags and scripts gather here until ShowFrame stores them and starts an empty frame.
        GFxFrame frame;
        while (pos < size)
        {
            if (pos + 2 > size)
                return Fail("tag header runs past the file");
            // The low 6 bits are the length, the rest the code: 0x0243 is code 9 with 3 bytes. A
            // length of 63 means that the real one follows in 32 bits.
            unsigned header = p[pos] | (p[pos + 1] << 8);
            pos += 2;
            unsigned code = header >> 6;
            size_t   length = header & 0x3F;
            if (length == 0x3F)
            {
                if (pos + 4 > size)
                    return Fail("tag header runs past the file");
                length = (size_t)p[pos] | ((size_t)p[pos + 1] << 8) | ((size_t)p[pos + 2] << 16) | ((size_t)p[pos + 3] << 24);
                pos += 4;
            }
            if (length > size - pos)
                return Fail("tag length runs past the file");
            SwfBits b(p + pos, length);
            // Steps over the whole body first, so an unknown tag, or one read only in part, does
            // not upset the next header.
            pos += length;
            switch (code)
            {
            case GFxTag_End:
                // Tags after the last ShowFrame still make a frame; without them no empty one is
                // added. End also stops the timeline when bytes remain.
                if (!frame.Tags.empty() || !frame.Actions.empty())
                    pTimeline->Frames.push_back(frame);
                return true;
            case GFxTag_ShowFrame:
                if (pTimeline->Frames.size() >= GFxLimit_Frames)
                    return Fail("too many frames");
                pTimeline->Frames.push_back(frame);
                frame = GFxFrame();
                break;
            case GFxTag_PlaceObject2:
            {
                GFxPlaceTag tag;
                if (!ReadPlace(b, &tag))
                    return false;
                frame.Tags.push_back(tag);
                break;
            }
            case GFxTag_RemoveObject2:
            {
                GFxPlaceTag tag;
                tag.Remove = true;
                tag.Depth = b.U16();
                if (b.failed)
                    return Fail("RemoveObject2 runs past its tag");
                frame.Tags.push_back(tag);
                break;
            }
            case GFxTag_FrameLabel:
            {
                std::string label = b.String(255);
                if (b.failed)
                    return Fail("frame label runs past its tag");
                // Frames.size() is the index of the frame still being collected, so a label
                // between the second and third ShowFrame maps to 2. A repeated label moves to the
                // later frame.
                pTimeline->Labels[label] = (unsigned)pTimeline->Frames.size();
                break;
            }
            case GFxTag_DoLua:
                frame.Actions.push_back(std::string(reinterpret_cast<const char*>(b.p), length));
                break;
            default:
                if (!root)
                    break;   // definition tags only at the root
                if (!ReadDefinition(code, b, nesting))
                    return false;
                break;
            }
        }
        if (!frame.Tags.empty() || !frame.Actions.empty())
            pTimeline->Frames.push_back(frame);
        return true;
    }

    bool AddCharacter(unsigned id, const GFxCharacter& c)
    {
        if (pDef->Characters.size() >= GFxLimit_Characters)
            return Fail("too many characters");
        if (pDef->Characters.find(id) != pDef->Characters.end())
            return Fail("character defined twice");
        pDef->Characters[id] = c;
        return true;
    }

    bool ReadDefinition(unsigned code, SwfBits& b, int nesting)
    {
        switch (code)
        {
        case GFxTag_SetBackgroundColor:
            pDef->Background = SwfColor(b, false);
            return b.failed ? Fail("background colour runs past its tag") : true;
        case GFxTag_DefineShape:
        case GFxTag_DefineShape2:
        case GFxTag_DefineShape3:
        {
            if (b.size < 2)
                return Fail("shape runs past its tag");
            // Peeks at the id without moving b, because SwfReadShape starts at the id itself.
            unsigned id = b.p[0] | (b.p[1] << 8);
            GFxCharacter c;
            c.CharKind = GFxCharacter::Kind_Shape;
            int version = code == GFxTag_DefineShape ? 1 : code == GFxTag_DefineShape2 ? 2 : 3;
            std::string error;
            if (!SwfReadShape(b, version, &c.Shape, &error))
                return Fail(error.c_str());
            for (const GFxFillMesh& mesh : c.Shape.Fills)
                if (mesh.Bitmap && pDef->Characters.find(mesh.BitmapId) == pDef->Characters.end())
                    return Fail("bitmap fill names an undefined bitmap");
            return AddCharacter(id, c);
        }
        case GFxTag_DefineEditText:
        {
            GFxCharacter c;
            c.CharKind = GFxCharacter::Kind_EditText;
            unsigned id = b.U16();
            c.Text.Bounds = SwfRect(b);
            unsigned f1 = b.U8();
            unsigned f2 = b.U8();
            // Optional fields come in a fixed order that is not the order of their flag bits. The
            // font id, font class, maximum length and the four layout words are read only to reach
            // the fields behind them.
            if (f1 & 0x01)
                b.U16();
            if (f2 & 0x80)
                b.String(255);
            if (f1 & 0x01)
                c.Text.FontHeight = (int)b.U16();
            if (f1 & 0x04)
                c.Text.Color = SwfColor(b, true);
            if (f1 & 0x02)
                b.U16();
            if (f2 & 0x20)
            {
                c.Text.Align = (int)b.U8();
                b.U16();
                b.U16();
                b.U16();
                b.U16();
            }
            c.Text.VariableName = b.String(255);
            if (f1 & 0x80)
                c.Text.InitialText = b.String(GFxLimit_TextLength);
            if (b.failed)
                return Fail("edit text runs past its tag or is too long");
            return AddCharacter(id, c);
        }
        case GFxTag_DefineSprite:
        {
            unsigned id = b.U16();
            b.U16();
            if (b.failed)
                return Fail("sprite runs past its tag");
            if (nesting >= GFxLimit_SpriteNesting)
                return Fail("sprites nest too deep");
            GFxCharacter c;
            c.CharKind = GFxCharacter::Kind_Sprite;
            c.Sprite = std::make_shared<GFxTimeline>();
            // Skips the id and the frame count, 4 bytes that the failed test above proved present,
            // so size - 4 cannot wrap. The count is ignored, as the ShowFrame tags decide the
            // frames.
            if (!ReadTimeline(b.p + 4, b.size - 4, c.Sprite.get(), nesting + 1, false))
                return false;
            // Added only after its timeline is read: a sprite that places itself, or two that
            // place each other, fail on an undefined character, so placements cannot form a cycle.
            return AddCharacter(id, c);
        }
        case GFxTag_DefineExternalBitmap:
        {
            GFxCharacter c;
            c.CharKind = GFxCharacter::Kind_Bitmap;
            unsigned id = b.U16();
            c.Bitmap.Width = (int)b.U16();
            c.Bitmap.Height = (int)b.U16();
            c.Bitmap.FileName = b.String(255);
            if (b.failed)
                return Fail("external bitmap runs past its tag");
            if (pImageCreator != nullptr)
            {
                GFxImageFileInfo file;
                file.FileName = c.Bitmap.FileName;
                file.TargetWidth = c.Bitmap.Width;
                file.TargetHeight = c.Bitmap.Height;
                GFxImageCreateInfo info;
                info.Type = GFxImageCreateInfo::Input_File;
                // file and info live on this stack frame, so a creator that needs them after the
                // call has to copy them.
                info.pFileInfo = &file;
                info.pRenderConfig = pRenderConfig;
                c.Bitmap.pImage = pImageCreator->CreateImage(info);
            }
            return AddCharacter(id, c);
        }
        default:
            return true;
        }
    }
};
} // namespace

// Ear clipping: cuts off one convex corner that holds no other point, again and again, until three
// are left. Appends at most n - 2 triangles, with indices shifted by base so that several polygons
// can share one mesh.
void GFxTriangulate(const std::vector<GPointF>& polygon, unsigned base, std::vector<uint16_t>* pIndices)
{
    size_t n = polygon.size();
    if (n < 3)
        return;
    double area = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const GPointF& a = polygon[i];
        const GPointF& b = polygon[(i + 1) % n];
        // The sum is twice the signed area, and its sign gives the winding. For the square (0,0),
        // (10,0), (10,10), (0,10) it is 200, and -200 in reverse; orient cancels this, so a convex
        // corner has a positive cross either way round.
        area += (double)a.x * b.y - (double)b.x * a.y;
    }
    double orient = area >= 0.0 ? 1.0 : -1.0;
    std::vector<size_t> ring(n);
    for (size_t i = 0; i < n; ++i)
        ring[i] = i;
    auto cross = [&](size_t a, size_t b, size_t c) {
        const GPointF& pa = polygon[a];
        const GPointF& pb = polygon[b];
        const GPointF& pc = polygon[c];
        return ((double)(pb.x - pa.x) * (pc.y - pa.y) - (double)(pb.y - pa.y) * (pc.x - pa.x)) * orient;
    };
    size_t guard = 0;
    while (ring.size() > 3 && guard < n * n)
    {
        ++guard;
        bool clipped = false;
        for (size_t i = 0; i < ring.size(); ++i)
        {
            size_t a = ring[(i + ring.size() - 1) % ring.size()], b = ring[i], c = ring[(i + 1) % ring.size()];
            if (cross(a, b, c) <= 0.0)
                continue;
            bool inside = false;
            for (size_t j : ring)
            {
                if (j == a || j == b || j == c)
                    continue;
                // j lies in the triangle when it is on the inner side of all three edges. 0 counts
                // as inside, so a point that touches an edge also blocks the ear.
                if (cross(a, b, j) >= 0.0 && cross(b, c, j) >= 0.0 && cross(c, a, j) >= 0.0)
                {
                    inside = true;
                    break;
                }
            }
            if (inside)
                continue;
            // In the square above, corner 0 is cut first as 3, 0, 1, and the remaining 1, 2, 3 is
            // added after the loop.
            pIndices->push_back((uint16_t)(base + a));
            pIndices->push_back((uint16_t)(base + b));
            pIndices->push_back((uint16_t)(base + c));
            ring.erase(ring.begin() + (long)i);
            clipped = true;
            break;
        }
        if (!clipped)
            break;   // degenerate or self-crossing: what is left is dropped
    }
    if (ring.size() == 3)
    {
        pIndices->push_back((uint16_t)(base + ring[0]));
        pIndices->push_back((uint16_t)(base + ring[1]));
        pIndices->push_back((uint16_t)(base + ring[2]));
    }
}

GFxMovieDef* GFxParseMovie(const unsigned char* pData, size_t size, const char* pUrl, GFxImageCreator* pImageCreator,
                           GFxRenderConfig* pRenderConfig, std::string* pError)
{
    std::string localError;
    if (pError == nullptr)
        pError = &localError;
    // Fail keeps the first message, so text left in the string by the caller would hide the real
    // one.
    pError->clear();
    if (pData == nullptr || size < 8)
    {
        *pError = "file too short for an SWF header";
        return nullptr;
    }
    bool compressed = pData[0] == 'C';
    if ((pData[0] != 'F' && pData[0] != 'C') || pData[1] != 'W' || pData[2] != 'S')
    {
        *pError = "not an SWF file";
        return nullptr;
    }
    unsigned version = pData[3];
    // The header's length counts its own 8 bytes and, for a compressed file, the body after
    // inflation. Its range is tested before body is sized from it.
    size_t   fileLength = (size_t)pData[4] | ((size_t)pData[5] << 8) | ((size_t)pData[6] << 16) | ((size_t)pData[7] << 24);
    if (fileLength < 8 || fileLength > GFxLimit_FileBytes)
    {
        *pError = "SWF file length out of range";
        return nullptr;
    }
    std::vector<unsigned char> body;
    if (compressed)
    {
        body.resize(fileLength - 8);
        z_stream z;
        memset(&z, 0, sizeof(z));
        if (inflateInit(&z) != Z_OK)
        {
            *pError = "inflate failed";
            return nullptr;
        }
        z.next_in = const_cast<unsigned char*>(pData + 8);
        z.avail_in = (uInt)(size - 8);
        z.next_out = body.data();
        z.avail_out = (uInt)body.size();
        int result = inflate(&z, Z_FINISH);
        size_t produced = body.size() - z.avail_out;
        inflateEnd(&z);
        // Z_OK and Z_BUF_ERROR can mean that the output filled up before the stream's end; that is
        // accepted as long as every byte the header promised was produced.
        if ((result != Z_STREAM_END && result != Z_OK && result != Z_BUF_ERROR) || produced != body.size())
        {
            *pError = "compressed body is broken or shorter than the header says";
            return nullptr;
        }
    }
    else
    {
        if (fileLength != size)
        {
            *pError = "SWF file length does not match the file";
            return nullptr;
        }
        body.assign(pData + 8, pData + size);
    }

    // From here on pImpl is owned by hand: each failure below deletes it, and on success the
    // GFxMovieDef takes it and deletes it in its destructor.
    GFxMovieDefImpl* pImpl = new GFxMovieDefImpl;
    pImpl->Url = pUrl != nullptr ? pUrl : "";
    pImpl->Version = version;
    pImpl->Background = GColor(255, 255, 255, 255);
    pImpl->pRenderConfig = pRenderConfig;
    if (pRenderConfig != nullptr)
        pRenderConfig->AddRef();
    SwfBits b(body.data(), body.size());
    pImpl->Frame = SwfRect(b);
    unsigned rate = b.U16();
    // 8.8 fixed point: 7680 / 256 is 30 frames per second.
    pImpl->FrameRate = (float)rate / 256.0f;
    pImpl->FrameCount = b.U16();
    if (b.failed || pImpl->Frame.Right <= pImpl->Frame.Left || pImpl->Frame.Bottom <= pImpl->Frame.Top)
    {
        *pError = "SWF frame header is broken";
        delete pImpl;
        return nullptr;
    }
    if (!(pImpl->FrameRate > 0.0f))
        pImpl->FrameRate = 12.0f;
    SwfReader reader = {pImpl, pImageCreator, pRenderConfig, pError};
    if (!reader.ReadTimeline(body.data() + b.pos, body.size() - b.pos, &pImpl->Root, 0, true))
    {
        delete pImpl;
        return nullptr;
    }
    // A file without frames gets an empty one, so the root timeline has at least one.
    if (pImpl->Root.Frames.empty())
        pImpl->Root.Frames.push_back(GFxFrame());
    return new GFxMovieDef(pImpl);
}
