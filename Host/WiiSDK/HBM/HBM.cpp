// The menu's files are text of this library's own, Latin-1, read only within the sizes given:
//   layout archive  "QMHBM LAYOUT 1" then key=value lines: title, btn1 (system menu), btn2 (reset),
//                   close; all four are required
//   message table   "QMHBM MESSAGES 1" then rows key,text for region 0,...,text for region 9; the
//                   region's column (or the first one) gives the footer "hint"
//   configuration   key=value lines: backColor and accentColor as "R G B"
//   sound archives  the line "QMHBM SOUND 1", then big-endian binary: a u32 count of entries (at most
//                   16), then per entry a name of 16 bytes (NUL-padded, NUL-terminated), a u32 sample
//                   rate (4000..48000), a u32 offset of its samples from the archive's start and a u32
//                   count of samples (16-bit signed, big-endian, mono) that lie after the table and
//                   within the archive. Bytes after the last entry's samples are ignored. The menu's
//                   archive holds "open", "close", "focus" and "select", the speaker's "volume"; a
//                   missing entry is a silent event. Both archives' samples, converted, must fit the
//                   sound buffer together.
// The layout is drawn in the menu's own units: x -304..304, y -228..228 upward, as HBMBeginScene sets
// the projection. On a wide screen (the adjust flag) the projection is wider: the backdrop and the
// bars stretch by the adjust to fill it, the entries and texts keep their shape in the middle.
#include "Host/WiiSDK/HBM/HBM.h"

#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/HBM/HBMVoice.h"
#include "Host/WiiSDK/OSFont.h"

#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <set>
#include <utility>

namespace
{
// Size of each layout text buffer, terminator included, so CopyText keeps at most 95 bytes of a
// value. The footer hint gets twice this, 191 bytes and a terminator.
const int kTextSize = 96;

// A refusal is printed the first time each caller meets it: a program that creates the menu again
// and again (a fuzzer does so for every input) would otherwise repeat the same lines without end.
void Refuse(const char* pCaller, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
// The key is the pair of pointers, not the printed text: both arguments must outlive the program's
// calls, as string literals do. The variadic values play no part, so a second sound with another
// bad rate stays unprinted when the same caller reports it.
void Refuse(const char* pCaller, const char* pFormat, ...)
{
    static std::mutex                                       s_Lock;
    static std::set<std::pair<const char*, const char*>> s_Printed;
    {
        // The lock covers only the set. It is released before the printing, so a slow stderr does
        // not hold up another caller's lookup.
        std::lock_guard<std::mutex> lock(s_Lock);
        if (!s_Printed.insert({pCaller, pFormat}).second)
            return;
    }
    va_list args;
    va_start(args, pFormat);
    fprintf(stderr, "%s: ", pCaller);
    vfprintf(stderr, pFormat, args);
    va_end(args);
    fputc('\n', stderr);
}

// One selectable entry: its box in menu units with y upward (x0 < x1, y0 < y1), its key in the
// layout archive, and the answer HBMCalc returns when it is chosen. The index in kButtons is also
// the focus value, so the order of the table matters to HBMCalc, HBMDraw and HBMHostGetFocus.
struct Button
{
    float           x0, y0, x1, y1;
    const char*     key;
    HBMSelectBtnNum select;
};

// Focus order: close, system menu, reset.
const Button kButtons[3] = {{176.0f, 178.0f, 292.0f, 216.0f, "close", HBM_SELECT_HOMEBTN},
                            {-260.0f, -50.0f, -20.0f, 50.0f, "btn1", HBM_SELECT_BTN1},
                            {20.0f, -50.0f, 260.0f, 50.0f, "btn2", HBM_SELECT_BTN2}};

// Everything that belongs to one created menu. HBMCreate and HBMDelete reset it by assigning a
// fresh Library, so the initial values here are also the state after a refusal before anything was
// read. The sounds live in SoundState and are not touched by that assignment.
struct Library
{
    // Set only after the layout, messages, configuration and font have all been accepted. HBMCalc,
    // HBMDraw and HBMHostGetText test it first, which also keeps the drawing code from meeting a
    // null pFont.
    int           created = 0;
    int           adjustFlag = 0;
    HBMVec2       adjust = {1.0f, 1.0f};
    OSFontHeader* pFont = nullptr;
    char          title[kTextSize] = "";
    char          btn1[kTextSize] = "";
    char          btn2[kTextSize] = "";
    char          close[kTextSize] = "";
    char          hint[kTextSize * 2] = "";
    GXColor       back = {24, 28, 44, 255};
    GXColor       accent = {70, 110, 190, 255};
    // Index into kButtons, or -1 for none. HBMCalc must check for -1 before indexing with it.
    int           focus = -1;
    int           cursorShown = 0;
    HBMVec2       cursor = {0.0f, 0.0f};
};
Library s_Lib;

// ---- sounds

const int      kMaxSoundEntries = 16;
// The menu's sounds take output slots 0 to 15 and the speaker's start at 16. As neither archive
// may exceed 16 entries, the two ranges cannot collide.
const int      kSpeakerSlotBase = kMaxSoundEntries;
const int      kSpeakerVolumeMax = 5;
const int      kQueueSize = 32;
const char     kSoundHeader[] = "QMHBM SOUND 1\n";
// The terminating NUL of the literal is not part of the archive, hence the minus one: 14 bytes,
// line end included.
const uint32_t kSoundHeaderSize = sizeof(kSoundHeader) - 1;
// 16 bytes of name plus three u32 fields of 4 bytes each.
const uint32_t kSoundEntrySize = 28;

// A table entry in host byte order. After ReadSoundArchive accepts it, name is non-empty and
// NUL-terminated, so strcmp may be used on it; offset counts bytes from the archive's start and
// count counts samples, not bytes.
struct SoundEntry
{
    char     name[16];
    uint32_t rate;
    uint32_t offset;
    uint32_t count;
};

struct SoundArchive
{
    SoundEntry entries[kMaxSoundEntries];
    // Stays 0 until the whole table has passed its checks, so entries filled in before a refusal
    // are not reached by the loops over it.
    int        count = 0;
};

// Kept apart from the library's files: the output and the speaker's volume outlive a new HBMCreate.
struct SoundState
{
    // Set once the samples have been handed to the output. The archive's count alone is not
    // enough: it can be above 0 for an archive that was well formed but did not fit its buffer.
    int              menuReady = 0;
    int              speakerReady = 0;
    SoundArchive     menu;
    SoundArchive     speaker;
    int              speakerVolume = 3;
    HBMHostSoundPlay queue[kQueueSize] = {};
    // The queue is a ring: queueStart is the oldest play and the next free place is queueStart +
    // queueCount modulo kQueueSize.
    int              queueStart = 0;
    int              queueCount = 0;
};
SoundState s_Sound;

// Builds the value byte by byte, so it gives the same result on any host byte order and needs no
// alignment; the entries begin at byte 18 of the archive and are not aligned to 4.
uint32_t ReadU32(const uint8_t* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// Checks the whole archive before anything of it is used; 0, with a line naming the fault, when
// the archive is refused.
int ReadSoundArchive(const uint8_t* pData, uint32_t size, SoundArchive* pArchive, const char* pCaller)
{
    pArchive->count = 0;
    if (pData == nullptr || size == 0)
    {
        Refuse(pCaller, "the sound archive is missing");
        return 0;
    }
    if (size < kSoundHeaderSize + 4 || memcmp(pData, kSoundHeader, kSoundHeaderSize) != 0)
    {
        Refuse(pCaller, "the sound archive is cut short or of another kind");
        return 0;
    }
    uint32_t count = ReadU32(pData + kSoundHeaderSize);
    // This limit must come before the table size is computed: it keeps the multiplication below
    // from wrapping and the loop within entries[].
    if (count > (uint32_t)kMaxSoundEntries)
    {
        Refuse(pCaller, "the sound archive has %u entries, more than %d", count, kMaxSoundEntries);
        return 0;
    }
    // For two entries this is 14 + 4 + 2 * 28 = 74, the lowest offset at which samples may begin.
    uint32_t tableEnd = kSoundHeaderSize + 4 + count * kSoundEntrySize;
    if (tableEnd > size)
    {
        Refuse(pCaller, "the sound archive's table is cut short");
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* pEntry = pData + kSoundHeaderSize + 4 + i * kSoundEntrySize;
        SoundEntry& entry = pArchive->entries[i];
        memcpy(entry.name, pEntry, sizeof(entry.name));
        entry.rate = ReadU32(pEntry + 16);
        entry.offset = ReadU32(pEntry + 20);
        entry.count = ReadU32(pEntry + 24);
        // The name must hold a NUL within its 16 bytes, since the messages below print it with %s
        // and PlaySound compares it as a string.
        if (entry.name[0] == '\0' || memchr(entry.name, '\0', sizeof(entry.name)) == nullptr)
        {
            Refuse(pCaller, "the sound archive's entry %u has no name", i);
            return 0;
        }
        if (entry.rate < 4000 || entry.rate > 48000)
        {
            Refuse(pCaller, "the sound \"%s\" has a sample rate of %u", entry.name, entry.rate);
            return 0;
        }
        // The order of the tests matters: offset > size is ruled out before size - offset is
        // taken, which would wrap otherwise. Dividing the room by 2 instead of doubling count
        // avoids an overflow. With size 100 and offset 74, 26 bytes remain and at most 13 samples
        // are accepted.
        if (entry.count == 0 || entry.offset < tableEnd || entry.offset > size ||
            entry.count > (size - entry.offset) / 2)
        {
            Refuse(pCaller, "the samples of the sound \"%s\" lie outside the archive", entry.name);
            return 0;
        }
    }
    pArchive->count = (int)count;
    return 1;
}

// Totals samples, not bytes, so callers compare it with half the size of the destination buffer.
uint32_t CountSamples(const SoundArchive& archive)
{
    uint32_t total = 0;
    for (int i = 0; i < archive.count; ++i)
        total += archive.entries[i].count;
    return total;
}

// Converts the archive's samples into pDest and hands each sound to the output.
void LoadSounds(const uint8_t* pData, const SoundArchive& archive, uint8_t* pDest, int slotBase)
{
    // The sounds are packed one after another in pDest, with no gap. The caller must have checked
    // that CountSamples of the archive fits there, for nothing is checked here. A sound's slot is
    // slotBase plus its index, which PlaySound relies on.
    for (int i = 0; i < archive.count; ++i)
    {
        const SoundEntry& entry = archive.entries[i];
        const uint8_t* pIn = pData + entry.offset;
        for (uint32_t n = 0; n < entry.count; ++n)
        {
            // Joins two big-endian bytes into a host-order sample: FF FE becomes 0xFFFE, which is
            // -2. Reading bytes also allows an odd sample offset.
            int16_t sample = (int16_t)(uint16_t)(pIn[2 * n] << 8 | pIn[2 * n + 1]);
            memcpy(pDest + 2 * n, &sample, sizeof(sample));
        }
        HBMVoice::Instance()->Load(slotBase + i, reinterpret_cast<const int16_t*>(pDest), entry.count, entry.rate);
        pDest += 2 * (size_t)entry.count;
    }
}

// Starts the first entry with the given name and records it in the queue for HBMHostPopSound. A
// play is recorded even when the output did not start it; when the archive is not ready or has no
// such name, nothing is played or recorded.
void PlaySound(const SoundArchive& archive, int ready, int slotBase, const char* pName, float gain)
{
    if (!ready)
        return;
    for (int i = 0; i < archive.count; ++i)
    {
        const SoundEntry& entry = archive.entries[i];
        if (strcmp(entry.name, pName) != 0)
            continue;
        int reached = HBMVoice::Instance()->Play(slotBase + i, gain);
        // Computed before the start moves. When the ring is full, the position equals queueStart,
        // so the new play overwrites the oldest and the start steps on to the next oldest.
        int at = (s_Sound.queueStart + s_Sound.queueCount) % kQueueSize;
        if (s_Sound.queueCount == kQueueSize)
            s_Sound.queueStart = (s_Sound.queueStart + 1) % kQueueSize;
        else
            ++s_Sound.queueCount;
        HBMHostSoundPlay& play = s_Sound.queue[at];
        memcpy(play.name, entry.name, sizeof(play.name));
        play.gain = gain;
        play.reachedOutput = reached;
        return;
    }
}

void PlayMenuSound(const char* pName)
{
    PlaySound(s_Sound.menu, s_Sound.menuReady, 0, pName, 1.0f);
}

// Sounds only on a real change to an entry, so it can be called every frame with the entry under
// the pointer. The comparison must come before the store.
void SetFocus(int focus)
{
    if (focus >= 0 && focus != s_Lib.focus)
        PlayMenuSound("focus");
    s_Lib.focus = focus;
}

void ChangeSpeakerVolume(int step)
{
    // Steps past either end are clamped to 0..5. Pressing plus at 5 leaves the volume alone but
    // still plays the sound. The gain is the share of the maximum, so volume 3 plays at 3 / 5 =
    // 0.6.
    int volume = s_Sound.speakerVolume + step;
    volume = volume < 0 ? 0 : volume > kSpeakerVolumeMax ? kSpeakerVolumeMax : volume;
    s_Sound.speakerVolume = volume;
    // The remote's speaker says how loud it now is; silent at 0.
    if (volume > 0)
        PlaySound(s_Sound.speaker, s_Sound.speakerReady, kSpeakerSlotBase, "volume",
                  (float)volume / (float)kSpeakerVolumeMax);
}

// The next line of [*pAt, end) without its line end; 0 at the end of the data or at a NUL byte.
int NextLine(const char** pAt, const char* pEnd, const char** ppLine, size_t* pLength)
{
    // Walks the buffer without ever needing a terminator. An empty line is still a line, returned
    // with length 0. A NUL is not stepped over, so the next call stops at it and whatever follows
    // is ignored.
    const char* p = *pAt;
    if (p >= pEnd || *p == '\0')
        return 0;
    const char* pStart = p;
    while (p < pEnd && *p != '\n' && *p != '\0')
        ++p;
    size_t length = (size_t)(p - pStart);
    // Drops one carriage return, so files with either line ending read alike: "a=1\r\n" gives
    // length 3.
    if (length > 0 && pStart[length - 1] == '\r')
        --length;
    *ppLine = pStart;
    *pLength = length;
    *pAt = (p < pEnd && *p == '\n') ? p + 1 : p;
    return 1;
}

// Cuts text that does not fit and always terminates it. destSize must be at least 1.
void CopyText(char* pDest, size_t destSize, const char* pText, size_t length)
{
    if (length >= destSize)
        length = destSize - 1;
    memcpy(pDest, pText, length);
    pDest[length] = '\0';
}

// The first line must equal the header exactly; trailing spaces refuse the file. On success *pAt
// is left at the second line, where the caller goes on reading.
int StartsWithHeader(const char* pData, uint32_t size, const char* pHeader, const char** pAt)
{
    const char* pEnd = pData + size;
    const char* pLine;
    size_t length;
    *pAt = pData;
    if (pData == nullptr || size == 0 || !NextLine(pAt, pEnd, &pLine, &length))
        return 0;
    return length == strlen(pHeader) && memcmp(pLine, pHeader, length) == 0;
}

// Writes straight into s_Lib as it reads, so a refused layout can leave some texts filled in; they
// stay hidden because created remains 0. Unknown keys and lines without '=' are skipped, and a
// repeated key takes its last value.
int ReadLayout(const char* pData, uint32_t size)
{
    const char* pAt;
    if (!StartsWithHeader(pData, size, "QMHBM LAYOUT 1", &pAt))
        return 0;
    const char* pEnd = pData + size;
    const char* pLine;
    size_t length;
    int found = 0;
    while (NextLine(&pAt, pEnd, &pLine, &length))
    {
        // Only the first '=' separates key from value, so a text may itself contain one.
        const char* pEqual = static_cast<const char*>(memchr(pLine, '=', length));
        if (pEqual == nullptr)
            continue;
        size_t keyLength = (size_t)(pEqual - pLine);
        const char* pValue = pEqual + 1;
        size_t valueLength = length - keyLength - 1;
        char* pDest = nullptr;
        int bit = 0;
        if (keyLength == 5 && memcmp(pLine, "title", 5) == 0)
            pDest = s_Lib.title, bit = 1;
        else if (keyLength == 4 && memcmp(pLine, "btn1", 4) == 0)
            pDest = s_Lib.btn1, bit = 2;
        else if (keyLength == 4 && memcmp(pLine, "btn2", 4) == 0)
            pDest = s_Lib.btn2, bit = 4;
        else if (keyLength == 5 && memcmp(pLine, "close", 5) == 0)
            pDest = s_Lib.close, bit = 8;
        if (pDest == nullptr)
            continue;
        CopyText(pDest, kTextSize, pValue, valueLength);
        // One bit per required key. All four together make 1 + 2 + 4 + 8 = 15; an empty value
        // still counts as present.
        found |= bit;
    }
    return found == 15;
}

// Only the first "hint" row is used. The table is accepted without one, and the hint then stays
// empty.
int ReadMessages(const char* pData, uint32_t size, int region)
{
    const char* pAt;
    if (!StartsWithHeader(pData, size, "QMHBM MESSAGES 1", &pAt))
        return 0;
    const char* pEnd = pData + size;
    const char* pLine;
    size_t length;
    while (NextLine(&pAt, pEnd, &pLine, &length))
    {
        // The comma is part of the comparison, so a longer key that merely begins with "hint" does
        // not match.
        if (length < 5 || memcmp(pLine, "hint,", 5) != 0)
            continue;
        // Columns after the key, one per region.
        const char* pFirst = nullptr;
        size_t firstLength = 0;
        const char* pColumn = pLine + 5;
        const char* pLineEnd = pLine + length;
        // For "hint,One,,Three", region 0 gives "One" and region 2 gives "Three". Region 1 is an
        // empty column and region 7 is past the end, so both fall back to the first column, "One".
        // There is no quoting: a comma in a text ends its column.
        for (int column = 0; pColumn <= pLineEnd; ++column)
        {
            const char* pComma = static_cast<const char*>(memchr(pColumn, ',', (size_t)(pLineEnd - pColumn)));
            const char* pStop = pComma != nullptr ? pComma : pLineEnd;
            if (column == 0)
                pFirst = pColumn, firstLength = (size_t)(pStop - pColumn);
            if (column == region && pStop > pColumn)
            {
                CopyText(s_Lib.hint, sizeof(s_Lib.hint), pColumn, (size_t)(pStop - pColumn));
                return 1;
            }
            if (pComma == nullptr)
                break;
            pColumn = pComma + 1;
        }
        CopyText(s_Lib.hint, sizeof(s_Lib.hint), pFirst, firstLength);
        return 1;
    }
    return 1;
}

// Copies the value first because strtol needs a terminated string and a line in the file has none.
// *pColor is written only when all three channels are valid, with alpha fixed at 255: "70 110 190"
// gives {70, 110, 190, 255}. Text after the third number is ignored.
int ParseColor(const char* pValue, size_t length, GXColor* pColor)
{
    char text[32];
    CopyText(text, sizeof(text), pValue, length);
    // Three channels of 0 to 255; a number too long for an int is refused, not read as another.
    long        channels[3];
    const char* pAt = text;
    for (long& channel : channels)
    {
        char* pEnd = nullptr;
        // strtol sets errno on overflow but does not clear it, so an earlier error would otherwise
        // be taken for this number's.
        errno = 0;
        channel = strtol(pAt, &pEnd, 10);
        // pEnd == pAt means that no digits were found, which is how a value with fewer than three
        // channels is refused.
        if (pEnd == pAt || errno != 0 || channel < 0 || channel > 255)
            return 0;
        pAt = pEnd;
    }
    *pColor = GXColor{(uint8_t)channels[0], (uint8_t)channels[1], (uint8_t)channels[2], 255};
    return 1;
}

// This file has no header line. A colour that is not given keeps its default from Library, but one
// that is given and malformed refuses the whole configuration. At least one byte is required.
int ReadConfig(const char* pData, uint32_t size)
{
    if (pData == nullptr || size == 0)
        return 0;
    const char* pAt = pData;
    const char* pEnd = pData + size;
    const char* pLine;
    size_t length;
    while (NextLine(&pAt, pEnd, &pLine, &length))
    {
        const char* pEqual = static_cast<const char*>(memchr(pLine, '=', length));
        if (pEqual == nullptr)
            continue;
        size_t keyLength = (size_t)(pEqual - pLine);
        size_t valueLength = length - keyLength - 1;
        if (keyLength == 9 && memcmp(pLine, "backColor", 9) == 0 && !ParseColor(pEqual + 1, valueLength, &s_Lib.back))
            return 0;
        if (keyLength == 11 && memcmp(pLine, "accentColor", 11) == 0 &&
            !ParseColor(pEqual + 1, valueLength, &s_Lib.accent))
            return 0;
    }
    return 1;
}

// Applied to the full-width bands and to the pointer, but not to the entry boxes. With an adjust
// of 1.25 the edge at 304 moves to 380, while a box keeps its coordinates.
float ScaleX(float x)
{
    return s_Lib.adjustFlag ? x * s_Lib.adjust.x : x;
}

// Takes menu units and returns an index into kButtons, or -1. Edges count as inside. The boxes do
// not overlap, so the order of the search does not affect the answer.
int ButtonAt(float x, float y)
{
    for (int i = 0; i < 3; ++i)
        if (x >= kButtons[i].x0 && x <= kButtons[i].x1 && y >= kButtons[i].y0 && y <= kButtons[i].y1)
            return i;
    return -1;
}

// ---- drawing

void BeginShapes()
{
    // Sets up untextured drawing in which the vertex colour passes straight through. Rect and the
    // triangles in HBMDraw rely on this state and on GX_VTXFMT0; each vertex must send its
    // position and then its colour, as described here.
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
}

// Sends the corners top left, top right, bottom right, bottom left. The four vertices must match
// the count given to GXBegin.
void Rect(float x0, float y0, float x1, float y1, GXColor c)
{
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition2f32(x0, y1);
    GXColor4u8(c.r, c.g, c.b, c.a);
    GXPosition2f32(x1, y1);
    GXColor4u8(c.r, c.g, c.b, c.a);
    GXPosition2f32(x1, y0);
    GXColor4u8(c.r, c.g, c.b, c.a);
    GXPosition2f32(x0, y0);
    GXColor4u8(c.r, c.g, c.b, c.a);
    GXEnd();
}

// Across the whole screen, whatever its shape.
void Band(float y0, float y1, GXColor c)
{
    Rect(ScaleX(-304.0f), y0, ScaleX(304.0f), y1, c);
}

// Four strips laid inside the box, so a thicker border does not make the entry larger. They
// overlap at the corners.
void Frame(float x0, float y0, float x1, float y1, float width, GXColor c)
{
    Rect(x0, y1 - width, x1, y1, c);
    Rect(x0, y0, x1, y0 + width, c);
    Rect(x0, y0, x0 + width, y1, c);
    Rect(x1 - width, y0, x1, y1, c);
}

// The width of the widest line in menu units, found by adding up the font's advances. Needs a
// loaded font.
int TextWidth(const char* pText)
{
    int width = 0, widest = 0;
    for (const char* p = pText; *p != '\0';)
    {
        if (*p == '\n')
        {
            width = 0;
            ++p;
            continue;
        }
        void* pImage;
        int x, y, w = 0;
        // The call returns where the next character starts, so the loop must not advance p itself.
        p = OSHostGetFontTextureOf(s_Lib.pFont, p, &pImage, &x, &y, &w);
        width += w;
        if (width > widest)
            widest = width;
    }
    return widest;
}

// Text with its first line's top-left at (x, y).
void Text(const char* pText, float x, float y, GXColor c)
{
    OSFontHeader* pFont = s_Lib.pFont;
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    // Multiplies the glyph's texel by the vertex colour, which is how white glyphs and other
    // colours share one font sheet.
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);

    float penX = x;
    float w = pFont->cellWidth, h = pFont->cellHeight;
    float sw = pFont->sheetWidth, sh = pFont->sheetHeight;
    void* pLoaded = nullptr;
    for (const char* p = pText; *p != '\0';)
    {
        if (*p == '\n')
        {
            // y points upward, so the next line lies one cell height lower.
            y -= h;
            penX = x;
            ++p;
            continue;
        }
        void* pImage = nullptr;
        int cx = 0, cy = 0, advance = 0;
        p = OSHostGetFontTextureOf(s_Lib.pFont, p, &pImage, &cx, &cy, &advance);
        if (pImage == nullptr)
            continue;
        // Neighbouring characters usually share a sheet, so the texture is loaded again only when
        // the sheet changes.
        if (pImage != pLoaded)
        {
            GXTexObj texture;
            GXInitTexObj(&texture, pImage, pFont->sheetWidth, pFont->sheetHeight, pFont->sheetFormat, GX_CLAMP, GX_CLAMP,
                         GX_FALSE);
            GXInitTexObjLOD(&texture, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
            GXLoadTexObj(&texture, GX_TEXMAP0);
            pLoaded = pImage;
        }
        // Turns the cell's texel position into 0..1 texture coordinates. On a sheet 512 wide, a
        // cell 24 wide at x 48 spans 48 / 512 = 0.09375 to 72 / 512 = 0.140625.
        float s0 = cx / sw, s1 = (cx + w) / sw, t0 = cy / sh, t1 = (cy + h) / sh;
        GXBegin(GX_QUADS, GX_VTXFMT1, 4);
        GXPosition2f32(penX, y);
        GXColor4u8(c.r, c.g, c.b, c.a);
        GXTexCoord2f32(s0, t0);
        GXPosition2f32(penX + w, y);
        GXColor4u8(c.r, c.g, c.b, c.a);
        GXTexCoord2f32(s1, t0);
        GXPosition2f32(penX + w, y - h);
        GXColor4u8(c.r, c.g, c.b, c.a);
        GXTexCoord2f32(s1, t1);
        GXPosition2f32(penX, y - h);
        GXColor4u8(c.r, c.g, c.b, c.a);
        GXTexCoord2f32(s0, t1);
        GXEnd();
        // The quad is a whole cell wide, but the pen moves by the character's own advance, which
        // keeps the spacing proportional.
        penX += advance;
    }
    // Restores the shape state, since HBMDraw goes on to call Rect and Frame right after a text.
    BeginShapes();
}

// Centres vertically by the height of one line. In a text with several lines the first is centred
// and the rest hang below it.
void CentredText(const char* pText, float cx, float cy, GXColor c)
{
    float h = s_Lib.pFont->cellHeight;
    Text(pText, cx - 0.5f * TextWidth(pText), cy + 0.5f * h, c);
}

GXColor Lighter(GXColor c, int amount)
{
    // The sum is made as an int, so it can be capped at 255 before the cast: 190 + 20 gives 210,
    // and 250 + 20 gives 255 rather than wrapping to 14.
    auto up = [amount](uint8_t v) { return (uint8_t)(v + amount > 255 ? 255 : v + amount); };
    return GXColor{up(c.r), up(c.g), up(c.b), c.a};
}
} // namespace

void HBMCreate(const HBMDataInfo* pHBInfo)
{
    // Resets the adjust flag, the focus and the cursor too, so HBMSetAdjustFlag has to be called
    // after this function to take effect. Each early return below leaves created at 0.
    s_Lib = Library();
    s_Sound.speakerReady = 0;
    if (pHBInfo == nullptr)
        return;
    s_Lib.adjust = pHBInfo->adjust;
    if (pHBInfo->mem == nullptr || pHBInfo->memSize < OS_FONT_SIZE_ANSI)
    {
        Refuse("HBMCreate", "the work block is missing or smaller than %d bytes", OS_FONT_SIZE_ANSI);
        return;
    }
    if (!ReadLayout(static_cast<const char*>(pHBInfo->layoutBuf), pHBInfo->layoutBufSize))
    {
        Refuse("HBMCreate", "the layout archive is missing or malformed");
        return;
    }
    if (!ReadMessages(static_cast<const char*>(pHBInfo->msgBuf), pHBInfo->msgBufSize, pHBInfo->region))
    {
        Refuse("HBMCreate", "the message table is missing or malformed");
        return;
    }
    if (!ReadConfig(static_cast<const char*>(pHBInfo->configBuf), pHBInfo->configBufSize))
    {
        Refuse("HBMCreate", "the configuration is missing or malformed");
        return;
    }
    // The font lives in the work block for the library's life.
    OSFontHeader* pFont = static_cast<OSFontHeader*>(pHBInfo->mem);
    if (!OSInitFont(pFont))
    {
        Refuse("HBMCreate", "the font cannot be loaded");
        return;
    }
    s_Lib.pFont = pFont;
    s_Lib.created = 1;

    // The speaker's sounds are converted into the work block after the font; a refused archive
    // leaves the speaker silent and the menu whole.
    const uint8_t* pSpeaker = static_cast<const uint8_t*>(pHBInfo->spkSeBuf);
    if (ReadSoundArchive(pSpeaker, pHBInfo->spkSeBufSize, &s_Sound.speaker, "HBMCreate"))
    {
        // Rounds the font's end up to a multiple of 32, as 100 would become 128. The block may be
        // large enough for the font yet end before this point, so the room is tested before
        // subtracting; the unsigned difference would wrap.
        uint32_t fontEnd = (OS_FONT_SIZE_ANSI + 31u) & ~31u;
        uint32_t room = pHBInfo->memSize > fontEnd ? (pHBInfo->memSize - fontEnd) / 2 : 0;
        if (CountSamples(s_Sound.speaker) > room)
        {
            Refuse("HBMCreate", "the speaker's sounds do not fit the work block");
            // The menu has already been marked as created, so only the speaker's sounds are lost.
            return;
        }
        LoadSounds(pSpeaker, s_Sound.speaker, static_cast<uint8_t*>(pHBInfo->mem) + fontEnd, kSpeakerSlotBase);
        s_Sound.speakerReady = 1;
    }
}

void HBMDelete(void)
{
    s_Lib = Library();
}

void HBMCreateSound(void* pSoundData, void* pMemBuf, uint32_t memSize, uint32_t soundDataSize)
{
    // Cleared first, so any refusal below leaves the menu silent instead of playing from the
    // previous archive's entries.
    s_Sound.menuReady = 0;
    const uint8_t* pData = static_cast<const uint8_t*>(pSoundData);
    if (!ReadSoundArchive(pData, soundDataSize, &s_Sound.menu, "HBMCreateSound"))
        return;
    if (pMemBuf == nullptr || CountSamples(s_Sound.menu) > memSize / 2)
    {
        Refuse("HBMCreateSound", "the menu's sounds do not fit the sound buffer");
        return;
    }
    LoadSounds(pData, s_Sound.menu, static_cast<uint8_t*>(pMemBuf), 0);
    s_Sound.menuReady = 1;
}

void HBMDeleteSound(void)
{
    // UnloadAll drops the speaker's slots together with the menu's, so both flags must fall. The
    // speaker sounds again only after another HBMCreate. The volume and the recorded plays are
    // kept.
    s_Sound.menuReady = 0;
    s_Sound.speakerReady = 0;
    HBMVoice::Instance()->UnloadAll();
}

void HBMUpdateSound(void)
{
    HBMVoice::Instance()->Update();
}

void HBMInit(void)
{
    // Call after HBMCreate, and after HBMCreateSound if the opening is to be heard: the "open"
    // sound needs both the created library and a ready menu archive.
    s_Lib.focus = -1;
    s_Lib.cursorShown = 0;
    s_Lib.cursor = HBMVec2{0.0f, 0.0f};
    if (s_Lib.created)
        PlayMenuSound("open");
}

void HBMSetAdjustFlag(int flag)
{
    s_Lib.adjustFlag = flag ? 1 : 0;
}

HBMSelectBtnNum HBMCalc(const HBMControllerData* pController)
{
    // A library that could not load its files lets the game go on.
    if (!s_Lib.created || pController == nullptr)
        return HBM_SELECT_HOMEBTN;
    // Cleared on each call, so the arrow disappears as soon as no remote has a valid pointer.
    s_Lib.cursorShown = 0;
    for (int channel = 0; channel < 4; ++channel)
    {
        const HBMKPadData& pad = pController->wiiCon[channel];
        if (pad.kpad == nullptr)
            continue;
        const KPADStatus& sample = *pad.kpad;
        // The lowest channel with a valid pointer owns the cursor for this frame; pointers of
        // later channels are ignored, though their buttons still count.
        if (sample.dpd_valid_fg > 0 && !s_Lib.cursorShown)
        {
            s_Lib.cursorShown = 1;
            // Scales -1..1 to menu units and flips y. Without the adjust, a position of (0.75,
            // -0.85) becomes (228, 193.8), which lies in the close box. Scaling x keeps the
            // pointer in step with the wider projection.
            s_Lib.cursor = HBMVec2{pad.pos.x * ScaleX(304.0f), -pad.pos.y * 228.0f};
            // Runs before the buttons are read, so pressing A chooses the entry the pointer
            // reached in this same frame. Off every entry, the focus stays where it was.
            int under = ButtonAt(s_Lib.cursor.x, s_Lib.cursor.y);
            if (under >= 0)
                SetFocus(under);
        }
        uint32_t trig = sample.trig;
        // Closing wins over every other button of the same sample, and returning here skips the
        // remaining channels.
        if (trig & (KPAD_BUTTON_HOME | KPAD_BUTTON_B))
        {
            PlayMenuSound("close");
            return HBM_SELECT_HOMEBTN;
        }
        if (trig & KPAD_BUTTON_LEFT)
            SetFocus(1);
        else if (trig & KPAD_BUTTON_RIGHT)
            SetFocus(2);
        else if (trig & KPAD_BUTTON_UP)
            SetFocus(0);
        else if (trig & KPAD_BUTTON_DOWN)
            SetFocus(s_Lib.focus <= 0 ? 1 : s_Lib.focus);
        if (trig & KPAD_BUTTON_PLUS)
            ChangeSpeakerVolume(1);
        else if (trig & KPAD_BUTTON_MINUS)
            ChangeSpeakerVolume(-1);
        // Without a focus, A does nothing. The close entry returns the same answer as the HOME
        // button, so it also plays "close" rather than "select".
        if ((trig & KPAD_BUTTON_A) && s_Lib.focus >= 0)
        {
            HBMSelectBtnNum select = kButtons[s_Lib.focus].select;
            PlayMenuSound(select == HBM_SELECT_HOMEBTN ? "close" : "select");
            return select;
        }
    }
    return HBM_SELECT_NULL;
}

void HBMDraw(void)
{
    if (!s_Lib.created)
        return;
    // Vertices are given directly in menu units, so the position matrix is the identity and the
    // projection does all the mapping.
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    // With the depth test off, later shapes cover earlier ones. The order below therefore counts:
    // backdrop, bars, entries, texts, and the cursor last.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetColorUpdate(GX_TRUE);
    // The game's last frame may leave its stage reading colours through another swap table or an
    // indirect lookup: the menu sets what it draws with.
    GXSetNumIndStages(0);
    GXSetTevDirect(GX_TEVSTAGE0);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
    BeginShapes();

    const GXColor white = {255, 255, 255, 255};
    const GXColor bar = s_Lib.accent;
    Band(-228.0f, 228.0f, s_Lib.back);
    Band(168.0f, 228.0f, bar);
    Band(-228.0f, -176.0f, bar);
    Text(s_Lib.title, -280.0f, 210.0f, white);

    for (int i = 0; i < 3; ++i)
    {
        const Button& button = kButtons[i];
        int focused = s_Lib.focus == i;
        // Focus shows in three ways: a fill made from the accent colour, a border of 4 instead of
        // 2 units, and white for that border.
        GXColor fill = focused ? Lighter(s_Lib.accent, 20) : Lighter(s_Lib.back, 40);
        Rect(button.x0, button.y0, button.x1, button.y1, fill);
        Frame(button.x0, button.y0, button.x1, button.y1, focused ? 4.0f : 2.0f, focused ? white : Lighter(s_Lib.back, 90));
        const char* pText = i == 0 ? s_Lib.close : i == 1 ? s_Lib.btn1 : s_Lib.btn2;
        CentredText(pText, 0.5f * (button.x0 + button.x1), 0.5f * (button.y0 + button.y1), white);
    }
    Text(s_Lib.hint, -280.0f, -190.0f, white);

    // The remote's speaker: a speaker shape and a bar per step of its volume, lit up to it.
    GXColor dim = Lighter(s_Lib.accent, 40);
    Rect(196.0f, -208.0f, 204.0f, -198.0f, white);
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    GXPosition2f32(202.0f, -203.0f);
    GXColor4u8(255, 255, 255, 255);
    GXPosition2f32(214.0f, -193.0f);
    GXColor4u8(255, 255, 255, 255);
    GXPosition2f32(214.0f, -213.0f);
    GXColor4u8(255, 255, 255, 255);
    GXEnd();
    for (int step = 0; step < kSpeakerVolumeMax; ++step)
    {
        // Bars are 8 wide with gaps of 4, each 4 higher than the one before: step 0 spans x 226 to
        // 234 and step 4 spans 274 to 282. At volume 3, steps 0 to 2 are white and 3 and 4 are
        // dim.
        float x0 = 226.0f + 12.0f * step;
        Rect(x0, -212.0f, x0 + 8.0f, -204.0f + 4.0f * step, step < s_Sound.speakerVolume ? white : dim);
    }

    if (s_Lib.cursorShown)
    {
        // An arrow with its tip at the cursor.
        float x = s_Lib.cursor.x;
        float y = s_Lib.cursor.y;
        GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
        GXPosition2f32(x, y);
        GXColor4u8(255, 255, 255, 255);
        GXPosition2f32(x + 6.0f, y - 22.0f);
        GXColor4u8(255, 255, 255, 255);
        GXPosition2f32(x + 18.0f, y - 14.0f);
        GXColor4u8(255, 255, 255, 255);
        GXEnd();
    }
}

// Removes the oldest recorded play and returns 1, or returns 0 and leaves *pPlay alone when none
// is left. A null pPlay discards the entry.
int HBMHostPopSound(HBMHostSoundPlay* pPlay)
{
    if (s_Sound.queueCount == 0)
        return 0;
    if (pPlay != nullptr)
        *pPlay = s_Sound.queue[s_Sound.queueStart];
    s_Sound.queueStart = (s_Sound.queueStart + 1) % kQueueSize;
    --s_Sound.queueCount;
    return 1;
}

void HBMHostClearSounds(void)
{
    s_Sound.queueStart = 0;
    s_Sound.queueCount = 0;
}

int HBMHostGetSpeakerVolume(void)
{
    return s_Sound.speakerVolume;
}

void HBMHostSetSpeakerVolume(int volume)
{
    // Clamps like the remote's buttons do, but plays no sound.
    s_Sound.speakerVolume = volume < 0 ? 0 : volume > kSpeakerVolumeMax ? kSpeakerVolumeMax : volume;
}

void HBMHostSetSoundOutput(int enabled)
{
    HBMVoice::Instance()->SetEnabled(enabled);
}

int HBMHostGetFocus(void)
{
    return s_Lib.focus;
}

int HBMHostIsCreated(void)
{
    return s_Lib.created;
}

// Returns a pointer into the library's own buffers, whose contents change with the next HBMCreate
// or HBMDelete. An unknown key and a library that is not created both give an empty string, never
// null.
const char* HBMHostGetText(const char* pKey)
{
    if (pKey == nullptr || !s_Lib.created)
        return "";
    if (strcmp(pKey, "title") == 0)
        return s_Lib.title;
    if (strcmp(pKey, "btn1") == 0)
        return s_Lib.btn1;
    if (strcmp(pKey, "btn2") == 0)
        return s_Lib.btn2;
    if (strcmp(pKey, "close") == 0)
        return s_Lib.close;
    if (strcmp(pKey, "hint") == 0)
        return s_Lib.hint;
    return "";
}
