/*
 * Converts between XML text and the engine's XML documents, in both directions. Parse reads the
 * text once from front to back with a recursive-descent parser and hands each tag, attribute and
 * value to an XMLBuilder as soon as it is complete. Dump walks the tags of an XMLReader
 * recursively and appends the same notation to a string. Both directions share one table of type
 * names, one rule for name characters and one depth limit, so a change to any of these affects
 * reading and writing alike. Functions that can fail return 0 and leave a message in the caller's
 * error string, and their callers just pass the 0 upwards.
 */
#include "TextXML.h"
#include "VScriptText.h"

#include "Engine/Data/BinaryXMLFormat.h"
#include "Engine/Data/XMLAttrib.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Data/XMLTag.h"
#include "Engine/Data/XMLValueAccess.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace
{
// ParseElement and DumpTag each recurse once per nesting level, so this bounds their use of the
// stack. The root has depth 0, so depths 0 to 1023 are accepted.
const int kMaxDepth = 1024;
// Not a value type of the format: an entity's base block, written as its fields, stored as binary.
const int kValueEntity = 0x1000;
// Nor is a visual script, written in its text form and stored as its binary "Data" blob.
const int kValueVScript = 0x1001;

struct TypeName
{
    const char* m_pName;
    int         m_Type;
};
// Searched by name when parsing and by number when dumping. A type without an entry here can be
// neither read nor written.
const TypeName kTypeNames[] = {
    {"string", XMLVal_STRING}, {"binary", XMLVal_BINARY},   {"int", XMLVal_INT},           {"uint", XMLVal_UINT},
    {"float", XMLVal_FLOAT},   {"double", XMLVal_DOUBLE},   {"vector", XMLVal_VECTOR},     {"matrix", XMLVal_MATRIX},
    {"vector3c", XMLVal_VECTOR3C}, {"bool", XMLVal_BOOL}, {"quaternion", XMLVal_QUATERNION}, {"none", XMLVal_NONE},
    {"entity", kValueEntity}, {"vscript", kValueVScript},
};

int TypeFromName(const std::string& name)
{
    for (const TypeName& t : kTypeNames)
        if (name == t.m_pName)
            return t.m_Type;
    // Negative also stands for "no type written" in the parser, so ParseName has to reject an
    // unknown name itself before the value is passed on.
    return -1;
}

const char* NameOfType(int type)
{
    for (const TypeName& t : kTypeNames)
        if (t.m_Type == type)
            return t.m_pName;
    // DumpTag relies on the null to refuse a document that holds a type the text cannot express.
    return nullptr;
}

int FloatsPerElement(int type)
{
    // How many numbers of the text make up one element. Types outside the cases, such as int or
    // double, take one number per element.
    switch (type)
    {
    case XMLVal_VECTOR:
    case XMLVal_QUATERNION: return 4;
    case XMLVal_VECTOR3C: return 3;
    case XMLVal_MATRIX: return 16;
    default: return 1;
    }
}

bool IsSpace(char c)
{
    // A fixed set rather than isspace, so the locale plays no part. The 0 that Peek gives at the
    // end of the text is not a space, which ends the skipping loops.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool IsNameChar(char c)
{
    // The colon is excluded because it separates a name from its type. Bytes of UTF-8 characters
    // beyond ASCII are accepted, and so are digits in first place.
    return c != 0 && !IsSpace(c) && strchr("<>/=\"':&", c) == nullptr;
}

// Decoded text: each character remembers whether it came from a reference, which trimming keeps.
struct Text
{
    std::string m_Chars;
    // Runs parallel to m_Chars with one flag per byte; whoever appends to one must append equally
    // to the other.
    std::vector<bool> m_Escaped;

    std::string Trimmed() const
    {
        // For a plain space, a space written as &#32;, an "a" and a plain space, begin stops at 1
        // and end at 3, which leaves " a".
        size_t begin = 0, end = m_Chars.size();
        while (begin < end && IsSpace(m_Chars[begin]) && !m_Escaped[begin])
            ++begin;
        while (end > begin && IsSpace(m_Chars[end - 1]) && !m_Escaped[end - 1])
            --end;
        return m_Chars.substr(begin, end - begin);
    }
};

// A cursor over the whole text plus the builder it fills. Tags are added while parsing goes on, so
// after a failure the builder still holds whatever was added before the error.
class Parser
{
public:
    Parser(const std::string& text, const char* pFileName, XMLBuilder* pBuilder, std::string* pError)
        : m_Text(text), m_Pos(0), m_Line(1), m_pFileName(pFileName), m_pBuilder(pBuilder), m_pError(pError) {}

    int ParseDocument()
    {
        // The declaration is skipped without reading its encoding, and only when it is the very
        // first thing in the text.
        if (m_Text.compare(0, 5, "<?xml") == 0 && !SkipPast("?>"))
            return Fail("unterminated <?xml ...?>");
        if (!SkipMisc())
            return 0;
        if (Peek() != '<')
            return Fail("expected the root element");
        // The null parent makes this tag the root.
        if (!ParseElement(nullptr, 0))
            return 0;
        if (!SkipMisc())
            return 0;
        // SkipMisc stops at the first thing that is neither space nor comment, so a second root
        // element or stray text is caught here.
        if (m_Pos != m_Text.size())
            return Fail("text after the root element");
        return 1;
    }

private:
    // Returns 0 at the end of the text, so callers need no bounds check. A zero byte within the
    // text looks the same as the end.
    char Peek() const { return m_Pos < m_Text.size() ? m_Text[m_Pos] : 0; }
    // Near the end, compare uses just the characters that remain, so a marker that is cut short
    // does not match.
    int  At(const char* p) const { return m_Text.compare(m_Pos, strlen(p), p) == 0; }
    // The one place that moves m_Pos. Going around it would make the line numbers in error
    // messages wrong, and stopping at the end keeps m_Pos valid for compare and find.
    void Advance(size_t n)
    {
        for (size_t i = 0; i < n && m_Pos < m_Text.size(); ++i)
            if (m_Text[m_Pos++] == '\n')
                ++m_Line;
    }
    int SkipPast(const char* pEnd)
    {
        size_t found = m_Text.find(pEnd, m_Pos);
        // The cursor stays put when the end marker is missing, so the error names the line where
        // the construct begins.
        if (found == std::string::npos)
            return 0;
        Advance(found + strlen(pEnd) - m_Pos);
        return 1;
    }
    void SkipSpace()
    {
        while (IsSpace(Peek()))
            Advance(1);
    }
    int SkipMisc()
    {
        // Loops because comments and white space may alternate any number of times.
        for (;;)
        {
            SkipSpace();
            if (At("<!--"))
            {
                if (!SkipPast("-->"))
                    return Fail("unterminated comment");
            }
            else
                return 1;
        }
    }

    // Returns 0 so that a caller can report and leave in one statement. The message reads like
    // "level.xml:12: expected a name", with the line the cursor has reached, which for a tag's
    // value is the line of its closing tag.
    int Fail(const std::string& message)
    {
        char line[32];
        snprintf(line, sizeof(line), ":%d: ", m_Line);
        *m_pError = std::string(m_pFileName) + line + message;
        return 0;
    }

    // A name with an optional ":type".
    int ParseName(std::string* pName, int* pType)
    {
        // Reads "pos:vector3c" as the name "pos" and the type vector3c. Without a colon the type
        // stays -1.
        size_t start = m_Pos;
        while (IsNameChar(Peek()))
            Advance(1);
        *pName = m_Text.substr(start, m_Pos - start);
        if (pName->empty())
            return Fail("expected a name");
        if (pName->size() > XMLBuilder::MAX_NAME_LENGTH)
            return Fail("name longer than 255 characters: " + *pName);
        *pType = -1;
        if (Peek() == ':')
        {
            // A colon with nothing after it gives an empty type name, which is not in the table
            // and so fails as unknown.
            Advance(1);
            start = m_Pos;
            while (IsNameChar(Peek()))
                Advance(1);
            std::string typeName = m_Text.substr(start, m_Pos - start);
            *pType = TypeFromName(typeName);
            if (*pType < 0)
                return Fail("unknown value type '" + typeName + "'");
        }
        return 1;
    }

    int ParseReference(Text* pText)
    {
        // Expects the cursor on the '&' and leaves it behind the ';'.
        size_t end = m_Text.find(';', m_Pos);
        // The distance covers the '&' and the name, so names of up to 11 characters pass. The
        // longest valid code point, &#x10FFFF;, needs 9. The limit keeps a lone '&' from pairing
        // with a ';' far away.
        if (end == std::string::npos || end - m_Pos > 12)
            return Fail("bad entity reference");
        std::string name = m_Text.substr(m_Pos + 1, end - m_Pos - 1);
        unsigned long code = 0;
        if (name == "lt") code = '<';
        else if (name == "gt") code = '>';
        else if (name == "amp") code = '&';
        else if (name == "quot") code = '"';
        else if (name == "apos") code = '\'';
        else if (name.size() > 1 && name[0] == '#')
        {
            char* pEnd = nullptr;
            // "#x41" is read as hexadecimal 41 and "#65" as decimal 65, and both give 'A'.
            code = name[1] == 'x' ? strtoul(name.c_str() + 2, &pEnd, 16) : strtoul(name.c_str() + 1, &pEnd, 10);
            // Zero covers both a reference without digits, such as "#x", and a real zero
            // character, which would cut short the zero-terminated strings given to the builder.
            if (*pEnd != 0 || code == 0 || code > 0x10FFFF)
                return Fail("bad character reference &" + name + ";");
        }
        else
            return Fail("unknown entity &" + name + ";");
        // UTF-8 for characters beyond ASCII.
        char utf8[4];
        int length;
        // 0xE9 takes the second branch: its upper bits give 0xC0 | 3 = 0xC3 and its low six bits
        // 0x80 | 0x29 = 0xA9.
        if (code < 0x80) { utf8[0] = (char)code; length = 1; }
        else if (code < 0x800) { utf8[0] = (char)(0xC0 | (code >> 6)); utf8[1] = (char)(0x80 | (code & 0x3F)); length = 2; }
        else if (code < 0x10000) { utf8[0] = (char)(0xE0 | (code >> 12)); utf8[1] = (char)(0x80 | ((code >> 6) & 0x3F)); utf8[2] = (char)(0x80 | (code & 0x3F)); length = 3; }
        else { utf8[0] = (char)(0xF0 | (code >> 18)); utf8[1] = (char)(0x80 | ((code >> 12) & 0x3F)); utf8[2] = (char)(0x80 | ((code >> 6) & 0x3F)); utf8[3] = (char)(0x80 | (code & 0x3F)); length = 4; }
        pText->m_Chars.append(utf8, (size_t)length);
        // One flag for each byte of the encoded character, not one per character, to stay in step
        // with m_Chars.
        pText->m_Escaped.insert(pText->m_Escaped.end(), (size_t)length, true);
        Advance(end + 1 - m_Pos);
        return 1;
    }

    // Character data up to the next '<' (or the closing quote of an attribute).
    int ParseText(char quote, Text* pText)
    {
        // Appends to pText without clearing it, so a value can be collected over several calls.
        // The cursor stops on the closing quote or '<', which the caller has to consume.
        for (;;)
        {
            char c = Peek();
            if (c == 0)
                return quote != 0 ? Fail("unterminated attribute value") : Fail("unexpected end of text");
            if ((quote != 0 && c == quote) || (quote == 0 && c == '<'))
                return 1;
            // Reached only inside an attribute, since in character data the '<' has already ended
            // the text above.
            if (c == '<')
                return Fail("'<' in an attribute value");
            if (c == '&')
            {
                if (!ParseReference(pText))
                    return 0;
                // ParseReference has already moved past the reference, so the common step at the
                // end of the loop must not run.
                continue;
            }
            pText->m_Chars.push_back(c);
            pText->m_Escaped.push_back(false);
            Advance(1);
        }
    }

    // Parses the values of a typed text into host-order elements; the count of elements.
    int ParseValues(int type, const std::string& text, std::vector<unsigned char>* pBytes, int* pCount)
    {
        pBytes->clear();
        *pCount = 0;
        if (type == XMLVal_BINARY)
        {
            std::string digits;
            // White space is dropped wherever it stands, so "0a ff" and "0aff" give the same two
            // bytes.
            for (char c : text)
                if (!IsSpace(c))
                    digits.push_back(c);
            if (digits.size() % 2 != 0)
                return Fail("binary value with an odd number of hexadecimal digits");
            for (size_t i = 0; i < digits.size(); i += 2)
            {
                char pair[3] = {digits[i], digits[i + 1], 0};
                char* pEnd = nullptr;
                unsigned long byte = strtoul(pair, &pEnd, 16);
                // strtoul takes a leading sign, so "+1" would pass the end check alone; testing
                // the first character rejects it. "0x" fails the other way, because parsing stops
                // at the 'x'.
                if (*pEnd != 0 || !isxdigit((unsigned char)pair[0]))
                    return Fail("bad hexadecimal byte '" + std::string(pair) + "'");
                pBytes->push_back((unsigned char)byte);
            }
            *pCount = (int)pBytes->size();
            return 1;
        }
        // Splitting leaves no empty token, so a token that holds no number always leaves pEnd on a
        // character other than the terminator.
        std::vector<std::string> tokens;
        size_t i = 0;
        while (i < text.size())
        {
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            size_t start = i;
            while (i < text.size() && !IsSpace(text[i]))
                ++i;
            if (i > start)
                tokens.push_back(text.substr(start, i - start));
        }
        int perElement = FloatsPerElement(type);
        // Seven numbers for a vector3c leave a remainder of 1 and fail, while six give a count of
        // 2. An empty text passes with a count of 0.
        if (tokens.size() % (size_t)perElement != 0)
            return Fail(std::string("a ") + NameOfType(type) + " value needs a multiple of " + std::to_string(perElement) + " numbers");
        for (const std::string& token : tokens)
        {
            char* pEnd = nullptr;
            // The conversion functions set errno on overflow but never clear it, so an old value
            // would make a good number look bad.
            errno = 0;
            unsigned char word[8];
            int wordSize = 4;
            if (type == XMLVal_INT || type == XMLVal_BOOL)
            {
                long long v;
                // The words bypass strtoll, so pEnd is set to the terminator by hand to satisfy
                // the check that both paths share. A bool may also be any int and keeps its value.
                if (type == XMLVal_BOOL && (token == "true" || token == "false"))
                    v = token == "true", pEnd = const_cast<char*>(token.c_str() + token.size());
                else
                    v = strtoll(token.c_str(), &pEnd, 0);
                if (*pEnd != 0 || errno != 0 || v < -2147483648LL || v > 2147483647LL)
                    return Fail("bad integer '" + token + "'");
                int i32 = (int)v;
                memcpy(word, &i32, 4);
            }
            else if (type == XMLVal_UINT)
            {
                unsigned long long v = strtoull(token.c_str(), &pEnd, 0);
                // strtoull accepts "-1" and wraps it round to a huge number, so the sign has to be
                // looked for separately.
                if (*pEnd != 0 || errno != 0 || token[0] == '-' || v > 0xFFFFFFFFull)
                    return Fail("bad unsigned integer '" + token + "'");
                unsigned int u32 = (unsigned int)v;
                memcpy(word, &u32, 4);
            }
            else if (type == XMLVal_DOUBLE)
            {
                double d = strtod(token.c_str(), &pEnd);
                // Only the syntax is checked. "inf" and "nan" are accepted too, which lets such
                // values from a dump be read back.
                if (*pEnd != 0)
                    return Fail("bad number '" + token + "'");
                memcpy(word, &d, 8);
                wordSize = 8;
            }
            else
            {
                float f = strtof(token.c_str(), &pEnd);
                if (*pEnd != 0)
                    return Fail("bad number '" + token + "'");
                memcpy(word, &f, 4);
            }
            // Elements are packed without gaps, 8 bytes for a double and 4 for the other types.
            pBytes->insert(pBytes->end(), word, word + wordSize);
        }
        *pCount = (int)tokens.size() / perElement;
        return 1;
    }

    // Host floats as written into values of the engine's types.
    template <typename T> static std::vector<T> ToValues(const std::vector<unsigned char>& bytes, int count, int floatsPerElement)
    {
        // The spare element keeps data() from being null when count is 0. Callers pass the count
        // separately, so it is not stored.
        std::vector<T> values((size_t)count + 1);
        // Valid only for the float types, for which ParseValues has filled the bytes with packed
        // 4-byte floats.
        const float* pFloats = reinterpret_cast<const float*>(bytes.data());
        for (int i = 0; i < count; ++i)
            XMLValueAccess::FromFloats(&values[(size_t)i], pFloats + i * floatsPerElement, floatsPerElement);
        return values;
    }

    // The base block of level data, little-endian: identifier (37 bytes), enabled flag, tick order,
    // the matrix's 16 floats, the name and its terminator, the export flag.
    int ParseEntityBlock(const std::string& text, std::vector<unsigned char>* pBytes)
    {
        size_t i = 0;
        std::vector<std::string> fields;
        // Field 0 is the identifier, 1 the enabled flag, 2 the tick order, 3 to 18 the matrix and
        // 19 the export flag. In the text the export flag comes before the name, although it is
        // last in the block, so that the name can be the rest of the text and contain spaces.
        while (fields.size() < 20)
        {
            while (i < text.size() && IsSpace(text[i]))
                ++i;
            size_t start = i;
            while (i < text.size() && !IsSpace(text[i]))
                ++i;
            if (i == start)
                return Fail("an entity value needs an identifier, the enabled flag, the tick order, 16 matrix numbers "
                            "and the export flag before the name");
            fields.push_back(text.substr(start, i - start));
        }
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        std::string name = text.substr(i);
        // 36 characters leave at least one zero byte in the 37-byte field, so the identifier stays
        // terminated.
        if (fields[0].size() > 36)
            return Fail("entity identifier longer than 36 characters: " + fields[0]);
        if (name.find('\0') != std::string::npos)
            return Fail("entity name with a zero character");
        // Zero-filled first, so a shorter identifier is padded. With 4 bytes for each number the
        // block takes 37 + 4 + 4 + 64 + 4 bytes plus the name and its terminator: 118 for the name
        // "Door".
        pBytes->assign(37, 0);
        memcpy(pBytes->data(), fields[0].data(), fields[0].size());
        std::vector<unsigned char> word;
        int count;
        // Appends one number to the block. ParseValues clears word each time, so the buffer can be
        // reused.
        auto append = [&](int type, const std::string& token) {
            if (!ParseValues(type, token, &word, &count) || count != 1)
                return 0;
            pBytes->insert(pBytes->end(), word.begin(), word.end());
            return 1;
        };
        if (!append(XMLVal_INT, fields[1]) || !append(XMLVal_FLOAT, fields[2]))
            return 0;
        for (int m = 0; m < 16; ++m)
            if (!append(XMLVal_FLOAT, fields[3 + m]))
                return 0;
        pBytes->insert(pBytes->end(), name.begin(), name.end());
        pBytes->push_back(0);
        // The export flag goes last, behind the name's terminator, so its offset depends on the
        // length of the name.
        return append(XMLVal_INT, fields[19]);
    }

    // Runs once per tag, when the tag ends, so any children have already been added to the builder
    // by then.
    int SetTagValue(void* hTag, int type, const Text& text)
    {
        std::string value = text.Trimmed();
        if (type == kValueEntity)
        {
            std::vector<unsigned char> block;
            if (!ParseEntityBlock(value, &block))
                return 0;
            return m_pBuilder->SetTagValue(hTag, static_cast<const void*>(block.data()), (int)block.size())
                       ? 1
                       : Fail("cannot set the value");
        }
        if (type == kValueVScript)
        {
            std::vector<unsigned char> blob;
            std::string                error;
            // The script gets the text untrimmed, with its leading and trailing white space,
            // unlike the other types.
            if (!vscripttext::Compile(text.m_Chars, &blob, &error))
                return Fail("visual script " + error);
            return m_pBuilder->SetTagValue(hTag, static_cast<const void*>(blob.data()), (int)blob.size())
                       ? 1
                       : Fail("cannot set the value");
        }
        if (type == XMLVal_NONE)
            return value.empty() ? 1 : Fail("a value of type none must be empty");
        // A tag marked as string gets a value even if it is empty; an untyped tag with empty text
        // falls through to the next test and stays without a value.
        if (type == XMLVal_STRING || (type < 0 && !value.empty()))
            return m_pBuilder->SetTagValue(hTag, value.c_str()) ? 1 : Fail("cannot set the value");
        if (type < 0)
            return 1;
        std::vector<unsigned char> bytes;
        int count;
        if (!ParseValues(type, value, &bytes, &count))
            return 0;
        const void* p = bytes.data();
        int ok = 0;
        // The pointer type selects the builder's overload. Bools are held as ints, so they need a
        // method of their own name to be told apart.
        switch (type)
        {
        case XMLVal_BINARY: ok = m_pBuilder->SetTagValue(hTag, p, count); break;
        case XMLVal_INT: ok = m_pBuilder->SetTagValue(hTag, static_cast<const int*>(p), count); break;
        case XMLVal_UINT: ok = m_pBuilder->SetTagValue(hTag, static_cast<const unsigned int*>(p), count); break;
        case XMLVal_BOOL: ok = m_pBuilder->SetTagValueBOOL(hTag, static_cast<const int*>(p), count); break;
        case XMLVal_FLOAT: ok = m_pBuilder->SetTagValue(hTag, static_cast<const float*>(p), count); break;
        case XMLVal_DOUBLE: ok = m_pBuilder->SetTagValue(hTag, static_cast<const double*>(p), count); break;
        // The temporary vector lives until the end of the whole statement, so its data stays valid
        // during the call. The same goes for the other converted types.
        case XMLVal_VECTOR: ok = m_pBuilder->SetTagValue(hTag, ToValues<Vector>(bytes, count, 4).data(), count); break;
        case XMLVal_VECTOR3C: ok = m_pBuilder->SetTagValue(hTag, ToValues<Vector3c>(bytes, count, 3).data(), count); break;
        case XMLVal_QUATERNION: ok = m_pBuilder->SetTagValue(hTag, ToValues<Quaternion>(bytes, count, 4).data(), count); break;
        case XMLVal_MATRIX: ok = m_pBuilder->SetTagValue(hTag, ToValues<Matrix>(bytes, count, 16).data(), count); break;
        }
        return ok ? 1 : Fail("cannot set the value");
    }

    int AddAttrib(void* hTag, const std::string& name, int type, const Text& text)
    {
        if (type == kValueEntity || type == kValueVScript)
            return Fail("an entity block or a visual script is the value of a tag, not of an attribute");
        // Attribute text is taken whole, with the spaces at its ends, and without a type it
        // becomes a string even when empty.
        if (type < 0 || type == XMLVal_STRING)
            return m_pBuilder->AddAttrib(hTag, name.c_str(), text.m_Chars.c_str()) != 0 ? 1 : Fail("cannot add an attribute");
        // The engine's documents keep no attribute without value: its loader drops them too.
        if (type == XMLVal_NONE)
            return text.m_Chars.empty() ? 1 : Fail("a value of type none must be empty");
        std::vector<unsigned char> bytes;
        int count;
        if (!ParseValues(type, text.m_Chars, &bytes, &count))
            return 0;
        // The builder refuses a null value, which an empty vector may give.
        bytes.resize(bytes.size() + 64);
        // The count was fixed before the padding was added, so the extra bytes are not passed on
        // as elements.
        const void* p = bytes.data();
        const char* pName = name.c_str();
        unsigned long h = 0;
        switch (type)
        {
        case XMLVal_BINARY: h = m_pBuilder->AddAttrib(hTag, pName, p, count); break;
        case XMLVal_INT: h = m_pBuilder->AddAttrib(hTag, pName, static_cast<const int*>(p), count); break;
        case XMLVal_UINT: h = m_pBuilder->AddAttrib(hTag, pName, static_cast<const unsigned int*>(p), count); break;
        case XMLVal_BOOL: h = m_pBuilder->AddAttribBOOL(hTag, pName, static_cast<const int*>(p), count); break;
        case XMLVal_FLOAT: h = m_pBuilder->AddAttrib(hTag, pName, static_cast<const float*>(p), count); break;
        case XMLVal_DOUBLE: h = m_pBuilder->AddAttrib(hTag, pName, static_cast<const double*>(p), count); break;
        case XMLVal_VECTOR: h = m_pBuilder->AddAttrib(hTag, pName, ToValues<Vector>(bytes, count, 4).data(), count); break;
        case XMLVal_VECTOR3C: h = m_pBuilder->AddAttrib(hTag, pName, ToValues<Vector3c>(bytes, count, 3).data(), count); break;
        case XMLVal_QUATERNION: h = m_pBuilder->AddAttrib(hTag, pName, ToValues<Quaternion>(bytes, count, 4).data(), count); break;
        case XMLVal_MATRIX: h = m_pBuilder->AddAttrib(hTag, pName, ToValues<Matrix>(bytes, count, 16).data(), count); break;
        }
        return h != 0 ? 1 : Fail("cannot add an attribute");
    }

    // Expects the cursor on the '<' and returns with it just behind the element's last '>', which
    // lets the parent go on with its own text.
    int ParseElement(void* hParent, int depth)
    {
        if (depth >= kMaxDepth)
            return Fail("elements nested too deeply");
        Advance(1);   // '<'
        // The range from here to openEnd keeps the tag as written, with its type, for the message
        // about a wrong closing tag.
        size_t openStart = m_Pos;
        std::string name;
        int type;
        if (!ParseName(&name, &type))
            return 0;
        size_t openEnd = m_Pos;
        if (type == XMLVal_NONE)
            return Fail("a tag without value needs no type");
        // The tag must exist before its attributes and children are read, since they are attached
        // through its handle.
        void* hTag = m_pBuilder->AddTag(hParent, name.c_str());
        if (hTag == nullptr)
            return Fail("cannot add the tag " + name);
        for (;;)
        {
            SkipSpace();
            if (At("/>"))
            {
                Advance(2);
                // Handled like an element with empty text, so <a:string/> gets an empty string,
                // and a type that needs content, such as entity, fails.
                return SetTagValue(hTag, type, Text());
            }
            if (Peek() == '>')
            {
                Advance(1);
                break;
            }
            std::string attribName;
            int attribType;
            if (!ParseName(&attribName, &attribType))
                return 0;
            SkipSpace();
            if (Peek() != '=')
                return Fail("expected '=' after " + attribName);
            Advance(1);
            SkipSpace();
            // The opening quote is remembered because only the same kind ends the value; the other
            // kind may appear inside it.
            char quote = Peek();
            if (quote != '"' && quote != '\'')
                return Fail("expected a quoted value for " + attribName);
            Advance(1);
            Text value;
            if (!ParseText(quote, &value))
                return 0;
            Advance(1);
            if (!AddAttrib(hTag, attribName, attribType, value))
                return 0;
        }

        Text value;
        int hasChildren = 0;
        for (;;)
        {
            // Text before the first child is the value, in pieces around any comments.
            Text text;
            // For <a>1<!--x-->2<b/></a> both pieces go into value, giving "12". Once a child has
            // been seen, text goes into a scratch variable that exists only to be checked.
            if (!ParseText(0, hasChildren ? &text : &value))
                return 0;
            // Indentation between children is trimmed away, but a space written as a reference is
            // kept by Trimmed and counts as text.
            if (hasChildren && !text.Trimmed().empty())
                return Fail("text after the child elements of " + name);
            if (At("<!--"))
            {
                if (!SkipPast("-->"))
                    return Fail("unterminated comment");
                continue;
            }
            if (At("</"))
            {
                Advance(2);
                size_t closeStart = m_Pos;
                std::string closing;
                int closingType;
                if (!ParseName(&closing, &closingType))
                    return 0;
                // The closing tag has to repeat the type as well: <pos:vector> ends with
                // </pos:vector>, not </pos>.
                if (closing != name || closingType != type)
                    return Fail("</" + m_Text.substr(closeStart, m_Pos - closeStart) + "> closes <" + m_Text.substr(openStart, openEnd - openStart) + ">");
                SkipSpace();
                if (Peek() != '>')
                    return Fail("expected '>'");
                Advance(1);
                return SetTagValue(hTag, type, value);
            }
            // '!' and '?' are accepted in names, so without this test a CDATA section or
            // processing instruction would be read as an element. Comments start with "<!" too and
            // must be tested first.
            if (At("<!") || At("<?"))
                return Fail("only elements, text and comments are allowed here");
            hasChildren = 1;
            if (!ParseElement(hTag, depth + 1))
                return 0;
        }
    }

    // A reference, not a copy: the caller's string must outlive the parser. The file name, builder
    // and error string are borrowed as well.
    const std::string& m_Text;
    size_t             m_Pos;
    int                m_Line;
    const char*        m_pFileName;
    XMLBuilder*        m_pBuilder;
    std::string*       m_pError;
};

// --- Dump -----------------------------------------------------------------------------------------

void AppendEscaped(std::string* pOut, const char* pText, bool inAttribute)
{
    size_t length = strlen(pText);
    // Spaces at the ends of a tag's text are written as references, which the parser keeps.
    size_t first = 0, last = length;
    // Marks the part between the outer spaces. The text " a\nb " gives first = 1 and last = 4, so
    // the line break stays as it is and both outer spaces become &#32;. Text made only of spaces
    // gives first = last = length and is written entirely as references.
    if (!inAttribute)
    {
        while (first < length && IsSpace(pText[first]))
            ++first;
        while (last > first && IsSpace(pText[last - 1]))
            --last;
    }
    for (size_t i = 0; i < length; ++i)
    {
        // Unsigned, because bytes of UTF-8 characters could be negative as char and would then
        // pass as control characters.
        unsigned char c = (unsigned char)pText[i];
        char reference[16];
        if (c == '&') *pOut += "&amp;";
        else if (c == '<') *pOut += "&lt;";
        else if (c == '>') *pOut += "&gt;";
        else if (c == '"' && inAttribute) *pOut += "&quot;";
        else if (c < 0x20 && (inAttribute || c != '\n' || i < first || i >= last))
        {
            // In attributes every control character ends up here, line breaks included; in a tag's
            // text an inner line break is kept for readability.
            snprintf(reference, sizeof(reference), "&#%u;", c);
            *pOut += reference;
        }
        else if (c == ' ' && !inAttribute && (i < first || i >= last))
            *pOut += "&#32;";
        else
            pOut->push_back((char)c);
    }
}

// The stored elements (file byte order) as text.
std::string FormatValues(int type, const void* pStored, int count)
{
    std::string out;
    const unsigned char* p = static_cast<const unsigned char*>(pStored);
    char text[40];
    if (type == XMLVal_BINARY)
    {
        // For binary the count is a number of bytes. The spaces between them are ignored when read
        // back.
        for (int i = 0; i < count; ++i)
        {
            snprintf(text, sizeof(text), i == 0 ? "%02x" : " %02x", p[i]);
            out += text;
        }
        return out;
    }
    // Elements are flattened into their single numbers and the text does not mark where one ends.
    // ParseValues regroups them by FloatsPerElement.
    int numWords = BinaryXML::GetElementSize(type) * count / BinaryXML::GetWordSize(type);
    for (int i = 0; i < numWords; ++i)
    {
        if (type == XMLVal_DOUBLE)
        {
            // The first stored word is the upper half of the double.
            unsigned long long bits = ((unsigned long long)BinaryXML::ReadU32(p + i * 8) << 32) | BinaryXML::ReadU32(p + i * 8 + 4);
            double d;
            memcpy(&d, &bits, 8);
            // 17 significant digits are enough to restore any double exactly, as 9 are for a float
            // below.
            snprintf(text, sizeof(text), "%.17g", d);
        }
        else
        {
            unsigned int bits = BinaryXML::ReadU32(p + i * 4);
            // Bools are written as numbers rather than true or false, so a stored value other than
            // 0 or 1 survives the round trip.
            if (type == XMLVal_INT || type == XMLVal_BOOL)
                snprintf(text, sizeof(text), "%d", (int)bits);
            else if (type == XMLVal_UINT)
                snprintf(text, sizeof(text), "%u", bits);
            else
            {
                float f;
                memcpy(&f, &bits, 4);
                snprintf(text, sizeof(text), "%.9g", f);
            }
        }
        if (i > 0)
            out += ' ';
        out += text;
    }
    return out;
}

int CheckName(const char* pName, std::string* pError)
{
    // Names are written without escaping, so a character that would end a name when read back has
    // to be refused.
    for (const char* p = pName; *p; ++p)
    {
        if (!IsNameChar(*p))
        {
            *pError = std::string("the name '") + pName + "' cannot be written in the text form";
            return 0;
        }
    }
    // An empty name passes the loop above untested and needs its own check.
    if (pName[0] == 0)
    {
        *pError = "an empty name cannot be written in the text form";
        return 0;
    }
    return 1;
}

// Appends to pOut as it goes, so a failure deep in the tree leaves the text written up to that
// point.
int DumpTag(XMLReader* pReader, XMLTag* pTag, int depth, std::string* pOut, std::string* pError)
{
    // The text form reads back no deeper, and a binary document is outside data: its nesting must
    // not run the dump's stack dry.
    if (depth >= kMaxDepth)
    {
        *pError = "elements nested deeper than " + std::to_string(kMaxDepth) + " levels cannot be written in the text form";
        return 0;
    }
    const char* pTagName = pReader->GetString(pTag->GetNameStringID());
    if (!CheckName(pTagName, pError))
        return 0;
    std::string indent((size_t)depth * 2, ' ');
    *pOut += indent + "<" + pTagName;
    int type = pTag->GetValueType();
    std::string value;
    std::string typeSuffix;
    if (type == XMLVal_STRING)
    {
        const char* pText = pReader->GetTagValueString(pTag);
        // Empty text alone would read back as a tag without a value, so an empty string is marked
        // by its type. Other strings need no mark, since untyped text is read as a string.
        if (pText == nullptr || pText[0] == 0)
            typeSuffix = ":string";
        else
            AppendEscaped(&value, pText, false);
    }
    else if (type != XMLVal_NONE)
    {
        const char* pTypeName = NameOfType(type);
        const void* pStored = pReader->GetStoredValue(pTag);
        // A missing pointer is fine for a value of size 0, because FormatValues then reads
        // nothing.
        if (pTypeName == nullptr || (pStored == nullptr && pTag->GetValueSize() > 0))
        {
            *pError = std::string("the value of tag ") + pTagName + " cannot be written in the text form";
            return 0;
        }
        typeSuffix = std::string(":") + pTypeName;
        // Entity blocks and visual scripts are stored as binary, so they come out as hexadecimal
        // and not in their own text forms.
        value = FormatValues(type, pStored, pTag->GetValueSize());
    }
    *pOut += typeSuffix;

    int attribSearch = -1;
    for (unsigned long hAttrib = pReader->OpenAttribSearch(pTag, nullptr, &attribSearch); hAttrib != 0;
         hAttrib = pReader->GetNextAttrib(attribSearch))
    {
        const XMLAttrib* pAttrib = reinterpret_cast<const XMLAttrib*>(hAttrib);
        const char* pName = pReader->GetString(pAttrib->GetNameStringID());
        int attribType = pAttrib->GetValueType();
        if (!CheckName(pName, pError) || NameOfType(attribType) == nullptr)
        {
            // The search has to be closed on this early exit as well as after the loop.
            pReader->CloseAttribSearch(attribSearch);
            // CheckName has already written its own message if it failed. This relies on the error
            // string being empty when the dump starts.
            if (pError->empty())
                *pError = std::string("the attribute ") + pName + " cannot be written in the text form";
            return 0;
        }
        *pOut += std::string(" ") + pName;
        // Strings are written without a type because AddAttrib takes an untyped attribute as a
        // string. An attribute of type none is written with empty quotes, which the parser accepts
        // and drops.
        if (attribType == XMLVal_STRING)
        {
            *pOut += "=\"";
            AppendEscaped(pOut, pReader->GetAttribValueString(hAttrib), true);
            *pOut += "\"";
        }
        else
            *pOut += std::string(":") + NameOfType(attribType) + "=\"" +
                     (attribType == XMLVal_NONE ? "" : FormatValues(attribType, pReader->GetStoredValue(hAttrib), pAttrib->GetValueLen())) + "\"";
    }
    pReader->CloseAttribSearch(attribSearch);

    // The children are collected and the search closed before going down, so no search stays open
    // for each level of the recursion.
    std::vector<XMLTag*> children;
    int childSearch = -1;
    for (void* hChild = pReader->OpenChildSearch(pTag, nullptr, &childSearch); hChild != nullptr;
         hChild = pReader->GetNextChild(childSearch))
        children.push_back(static_cast<XMLTag*>(hChild));
    pReader->CloseChildSearch(childSearch);

    // The short form is used only without a type. An empty typed value is written as
    // <a:int></a:int>, with the type repeated in the closing tag as the parser demands.
    if (children.empty() && value.empty())
    {
        *pOut += typeSuffix.empty() ? "/>\n" : "></" + std::string(pTagName) + typeSuffix + ">\n";
        return 1;
    }
    *pOut += ">" + value;
    // The line break and indentation after the value are plain white space, which the parser
    // trims; spaces that belong to the value's ends were written as references and survive.
    if (!children.empty())
    {
        *pOut += "\n";
        for (XMLTag* pChild : children)
            if (!DumpTag(pReader, pChild, depth + 1, pOut, pError))
                return 0;
        *pOut += indent;
    }
    *pOut += std::string("</") + pTagName + typeSuffix + ">\n";
    return 1;
}
} // namespace

namespace TextXML
{
int Parse(const std::string& text, const char* pFileName, XMLBuilder* pBuilder, std::string* pError)
{
    // The parser lives only for this call, so it may hold references to the arguments. On failure
    // the builder may be partly filled and should not be used as a complete document.
    Parser parser(text, pFileName, pBuilder, pError);
    return parser.ParseDocument();
}

int Dump(XMLReader* pReader, std::string* pText, std::string* pError)
{
    *pText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The text is replaced, not appended to, and already holds the declaration if this or a later
    // step fails, so the result counts only when 1 is returned.
    void* hRoot = pReader->GetRootTag();
    if (hRoot == nullptr)
    {
        *pError = "the document has no root tag";
        return 0;
    }
    return DumpTag(pReader, static_cast<XMLTag*>(hRoot), 0, pText, pError);
}
} // namespace TextXML
