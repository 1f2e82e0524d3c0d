/*
 * Builds a binary localisation table from lines of a key and its UTF-8 text. Write cuts and checks
 * one line at a time, appends the key's bytes and then the text, which DecodeUTF8 reads code by
 * code and PutUnit stores as UTF-16. The byte count goes in front last, when the entries are
 * complete, so an error on any line leaves *pTable untouched.
 */
#include "LocalizeWriter.h"

#include <stdint.h>

#include <set>

namespace
{
// The engine's translator turns a movie text into an 8-bit key of at most this many characters.
const size_t kMaxLocalizeKey = 511;

// Decodes one UTF-8 sequence at *pAt; 0 for a sequence that is not well formed.
int DecodeUTF8(const std::string& text, size_t* pAt, uint32_t* pCode)
{
    const unsigned char lead = (unsigned char)text[*pAt];
    // The lead byte's high bits give the number of bytes that follow; a stray continuation byte
    // gives -1.
    int                 extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || *pAt + extra >= text.size())
        return 0;
    // The mask keeps the lead's payload bits. For E2 82 AC that is 2, and shifting in 0x02 and
    // 0x2C gives 0x20AC.
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i)
    {
        const unsigned char next = (unsigned char)text[*pAt + i];
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // The least code for each length refuses overlong forms such as C0 80. Zero is refused because
    // a zero unit ends the text in the table.
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code < kLeast[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0)
        return 0;
    *pAt += extra + 1;
    *pCode = code;
    return 1;
}

void PutUnit(std::string* pOut, uint32_t unit)
{
    pOut->push_back((char)((unit >> 8) & 0xFF));
    pOut->push_back((char)(unit & 0xFF));
}
} // namespace

const char* const LocalizeWriter::kSyntax =
    "\nlocalize  a localisation table from text, one entry a line: KEY TEXT, the key being the first\n"
    "          word (up to 511 characters of 8 bits, each key once) and the text the rest of the line\n"
    "          in UTF-8 (may be empty); blank lines and lines starting with '#' are skipped\n";

int LocalizeWriter::Write(const std::string& text, std::string* pTable, std::string* pError)
{
    std::string           entries;
    std::set<std::string> keys;
    size_t                at = 0;
    int                   lineNumber = 0;
    while (at < text.size())
    {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        // Only a '#' that comes first after any blanks makes a comment; a later one belongs to the
        // text.
        if (first == std::string::npos || line[first] == '#')
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        size_t keyEnd = line.find_first_of(" \t", first);
        if (keyEnd == std::string::npos)
            keyEnd = line.size();
        const std::string key = line.substr(first, keyEnd - first);
        if (key.size() > kMaxLocalizeKey)
            return *pError = where + "the key is longer than 511 characters", 0;
        for (unsigned char c : key)
            if (c < 0x21 || c > 0x7E)
                return *pError = where + "the key must be printable ASCII", 0;
        if (!keys.insert(key).second)
            return *pError = where + "the key " + key + " is given twice", 0;
        // With nothing after the key the value is empty, and the entry holds just the final zero
        // unit.
        size_t textStart = line.find_first_not_of(" \t", keyEnd);
        std::string value = textStart == std::string::npos ? std::string() : line.substr(textStart);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        entries += key;
        entries.push_back('\0');
        size_t cursor = 0;
        while (cursor < value.size())
        {
            uint32_t code = 0;
            if (!DecodeUTF8(value, &cursor, &code))
                return *pError = where + "the text is not UTF-8", 0;
            if (code >= 0x10000)
            {
                // A code beyond 16 bits becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
                // giving D83D and DE00.
                code -= 0x10000;
                PutUnit(&entries, 0xD800 + (code >> 10));
                PutUnit(&entries, 0xDC00 + (code & 0x3FF));
            }
            else
                PutUnit(&entries, code);
        }
        PutUnit(&entries, 0);
    }
    // The count leaves out its own four bytes: the line "A hi" makes 2 + 4 + 2 = 8.
    const uint32_t size = (uint32_t)entries.size();
    pTable->clear();
    pTable->push_back((char)(size >> 24));
    pTable->push_back((char)(size >> 16));
    pTable->push_back((char)(size >> 8));
    pTable->push_back((char)size);
    *pTable += entries;
    return 1;
}
