// A visual script written as lines of text, turned into the little-endian "Data" blob that the engine
// reads. Header-only so that the tool, the tests and the fuzz seeds share one writer.
#pragma once

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <string>
#include <vector>

namespace vscripttext
{
// Describes the statements that Compile accepts. Nothing ties it to the code, so a change to the
// verbs, the name tables or the payload of a type has to be repeated here.
static const char* const kVScriptTextUsage =
    "A visual script is one statement a line; '#' starts a comment; a word with spaces is \"quoted\".\n"
    "Elements, in file order, each followed by its variables:\n"
    "  global ID ACTION                       a global action\n"
    "  entityaction ID ENTITY ACTION          an event sent to an entity (ENTITY: GUID text or -)\n"
    "  event ID ENTITY CHANNEL EVENT          an entity event (CHANNEL - for the entity's own channel)\n"
    "  if ID OPERATOR                         a conditional: Invalid Always Never Equal NotEqual Less\n"
    "                                         LessEqual Greater GreaterEqual, or a number\n"
    "  formula ID FORMULA                     Invalid Copy Equiv NotEquiv Plus Minus Mult Div, or a number\n"
    "  var ID TYPE local VALUE...             TYPE: invalid asset bool entity float int matrix string\n"
    "                                         vector, or a number; VALUE: asset \"name.type\", bool and\n"
    "                                         int an integer, entity a GUID, float one, vector 4, matrix\n"
    "                                         16 floats (rows right, up, look, translation; x y z w)\n"
    "  var ID TYPE ref ELEMENT VARIABLE       reads another element's variable\n"
    "  var ID TYPE registry PATH              reads a registry setting\n"
    "  var ID TYPE storage N                  a raw storage code, no payload (for broken data)\n"
    "Then the links:\n"
    "  link FROM OUTPUT TO INPUT              OUTPUT: True, False, Done or any name\n"
    "The counts of the blob are the records written.\n";

namespace detail
{
// Shifts out the lowest byte first, so the result does not depend on the host's byte order:
// 0x01020304 is appended as 04 03 02 01.
inline void PutU32(std::vector<unsigned char>* pOut, unsigned int value)
{
    for (int i = 0; i < 4; ++i)
        pOut->push_back((unsigned char)(value >> (8 * i)));
}

// Copies the float's bits into a word instead of converting the value, so 1.0f, whose bits are
// 0x3F800000, is appended as 00 00 80 3F.
inline void PutF32(std::vector<unsigned char>* pOut, float value)
{
    unsigned int word;
    memcpy(&word, &value, 4);
    PutU32(pOut, word);
}

// Appends the words of one line to *pWords. Blank and comment lines succeed with no words, while a
// quoted \"\" gives an empty word that still counts.
inline bool SplitWords(const std::string& line, std::vector<std::string>* pWords, std::string* pError)
{
    size_t i = 0;
    while (i < line.size())
    {
        while (i < line.size() && isspace((unsigned char)line[i]))
            ++i;
        // A '#' starts a comment only where a word would begin; inside a word or inside quotes it
        // is an ordinary character, so a#b is one word.
        if (i >= line.size() || line[i] == '#')
            break;
        std::string word;
        if (line[i] == '"')
        {
            // There is no escape for a quote inside quotes. The next word may follow the closing
            // quote directly: "a"b gives the two words a and b.
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
            {
                *pError = "an unterminated quote";
                return false;
            }
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        }
        else
        {
            while (i < line.size() && !isspace((unsigned char)line[i]))
                word += line[i++];
        }
        pWords->push_back(word);
    }
    return true;
}

// Base 0 lets strtoll choose the base from the prefix: 16 and 0x10 both give 16, and 010 gives 8.
// The whole word must be used up, so 12x is refused.
inline bool ParseInt(const std::string& text, long long* pValue)
{
    if (text.empty())
        return false;
    char* pEnd = nullptr;
    *pValue = strtoll(text.c_str(), &pEnd, 0);
    return *pEnd == '\0';
}

inline bool ParseFloat(const std::string& text, float* pValue)
{
    if (text.empty())
        return false;
    char* pEnd = nullptr;
    *pValue = strtof(text.c_str(), &pEnd);
    return *pEnd == '\0';
}

// Yields the index of a name, compared without regard to case, or else the number itself. Numbers
// are not held to the table's range, so a script can carry codes that have no name.
inline bool NameOrNumber(const std::string& text, const char* const* pNames, int numNames, int* pValue)
{
    for (int i = 0; i < numNames; ++i)
        if (strcasecmp(text.c_str(), pNames[i]) == 0)
        {
            *pValue = i;
            return true;
        }
    long long value = 0;
    if (!ParseInt(text, &value))
        return false;
    *pValue = (int)value;
    return true;
}

// One element while its variables are still being read. The head and the variables are kept in
// separate buffers because a counted element has its variable count written between them, and that
// is known only when all lines are read.
struct Element
{
    int                        kind = 0;
    std::vector<unsigned char> head;   // id and the fields before the variables
    std::vector<unsigned char> vars;
    int                        numVars = 0;
    int                        fixedVars = -1;   // conditionals 2, formulas 3; -1: counted
};
} // namespace detail

// Returns false with a message naming the line on a statement it cannot read.
inline bool Compile(const std::string& text, std::vector<unsigned char>* pBlob, std::string* pError)
{
    using namespace detail;
    // The position in each table is the code written to the blob, and the type codes also select
    // the payload in the switch below. Reordering or inserting a name changes the output: "float"
    // is 4 and "vector" is 8.
    static const char* const kTypes[] = {"invalid", "asset", "bool", "entity", "float",
                                         "int",     "matrix", "string", "vector"};
    static const char* const kOperators[] = {"Invalid", "Always", "Never", "Equal", "NotEqual",
                                             "Less", "LessEqual", "Greater", "GreaterEqual"};
    static const char* const kFormulas[] = {"Invalid", "Copy", "Equiv", "NotEquiv", "Plus", "Minus", "Mult", "Div"};

    std::vector<std::string>      strings;
    std::map<std::string, unsigned> ids;
    // Gives each distinct string one number, counted from 1 in order of first use. Global Open,
    // global Close and global Open again yield 1, 2 and 1, with two strings stored. The numbers
    // follow the order of the strings at the front of the blob.
    auto intern = [&](const std::string& s) -> unsigned {
        auto found = ids.find(s);
        if (found != ids.end())
            return found->second;
        strings.push_back(s);
        return ids[s] = (unsigned)strings.size();
    };
    // Appends an entity id as a fixed field, with "-" standing for the GUID of zeros. Only the
    // length is checked, not the form of the GUID.
    auto putEntity = [](std::vector<unsigned char>* pOut, const std::string& guid) -> bool {
        std::string g = guid == "-" ? "00000000-0000-0000-0000-000000000000" : guid;
        if (g.size() > 36)
            return false;
        // 37 bytes are 36 characters and a terminating zero; a shorter id is padded with zeros so
        // that the fields after it keep their offsets.
        for (int i = 0; i < 37; ++i)
            pOut->push_back(i < (int)g.size() ? (unsigned char)g[i] : 0);
        return true;
    };

    std::vector<Element>       elements;
    std::vector<unsigned char> links;
    int                        numLinks = 0;

    size_t lineStart = 0;
    int    lineNumber = 0;
    // The <= lets an empty text or the end after a last newline pass as one empty line. When no
    // newline is left, lineStart becomes size + 1 and the loop ends.
    while (lineStart <= text.size())
    {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;

        std::vector<std::string> w;
        std::string              why;
        if (!SplitWords(line, &w, &why))
        {
            *pError = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        }
        if (w.empty())
            continue;
        // Returns false so that a caller can report and leave in one statement, with the line
        // number and the whole line in the message.
        auto fail = [&](const char* pWhy) {
            *pError = "line " + std::to_string(lineNumber) + ": " + pWhy + ": " + line;
            return false;
        };
        long long id = 0;
        const std::string& verb = w[0];
        if (verb == "global" || verb == "entityaction" || verb == "event" || verb == "if" || verb == "formula")
        {
            if (w.size() < 2 || !ParseInt(w[1], &id))
                return fail("an element needs a numeric id");
            Element e;
            PutU32(&e.head, (unsigned)id);
            // Each branch tests the verb together with its word count, so a known verb with too
            // few or too many words falls through to the last else.
            if (verb == "global" && w.size() == 3)
            {
                e.kind = 0;
                PutU32(&e.head, intern(w[2]));
            }
            else if (verb == "entityaction" && w.size() == 4)
            {
                e.kind = 1;
                if (!putEntity(&e.head, w[2]))
                    return fail("an entity id longer than 36 characters");
                PutU32(&e.head, intern(w[3]));
            }
            else if (verb == "event" && w.size() == 5)
            {
                e.kind = 2;
                if (!putEntity(&e.head, w[2]))
                    return fail("an entity id longer than 36 characters");
                // A channel of "-" becomes the empty string, which is interned like other strings
                // and so has a number of its own, not 0.
                PutU32(&e.head, intern(w[3] == "-" ? "" : w[3]));
                PutU32(&e.head, intern(w[4]));
            }
            else if ((verb == "if" || verb == "formula") && w.size() == 3)
            {
                int code = 0;
                bool known = verb == "if" ? NameOrNumber(w[2], kOperators, 9, &code)
                                          : NameOrNumber(w[2], kFormulas, 8, &code);
                if (!known)
                    return fail("an unknown operator or formula");
                e.kind = verb == "if" ? 3 : 4;
                // These kinds have a fixed number of variables, so the blob carries no count for
                // them; the number is checked after all lines are read.
                e.fixedVars = verb == "if" ? 2 : 3;
                PutU32(&e.head, (unsigned)code);
            }
            else
                return fail("the wrong number of words");
            elements.push_back(e);
        }
        else if (verb == "var")
        {
            if (elements.empty())
                return fail("a variable before any element");
            int type = 0;
            // The size test comes first: it guards the word accesses here and keeps w.size() - 4
            // below from wrapping around.
            if (w.size() < 4 || !ParseInt(w[1], &id) || !NameOrNumber(w[2], kTypes, 9, &type))
                return fail("var ID TYPE STORAGE ...");
            // Variables belong to the most recent element line, so the order of lines alone
            // decides the owner.
            Element&                    e = elements.back();
            std::vector<unsigned char>& out = e.vars;
            PutU32(&out, (unsigned)id);
            PutU32(&out, (unsigned)type);
            const std::string& storage = w[3];
            size_t             n = w.size() - 4;
            if (storage == "ref")
            {
                long long elem = 0, var = 0;
                if (n != 2 || !ParseInt(w[4], &elem) || !ParseInt(w[5], &var))
                    return fail("ref ELEMENT VARIABLE");
                // A variable record is id, type, storage code and payload. The code is 0 for ref,
                // 1 for registry and 2 for local.
                PutU32(&out, 0);
                PutU32(&out, (unsigned)elem);
                PutU32(&out, (unsigned)var);
            }
            else if (storage == "registry")
            {
                if (n != 1)
                    return fail("registry PATH");
                PutU32(&out, 1);
                PutU32(&out, intern(w[4]));
            }
            else if (storage == "storage")
            {
                long long code = 0;
                if (n != 1 || !ParseInt(w[4], &code))
                    return fail("storage N");
                PutU32(&out, (unsigned)code);
            }
            else if (storage == "local")
            {
                PutU32(&out, 2);
                long long ivalue = 0;
                float     fvalue = 0.0f;
                switch (type)
                {
                // Assets and strings both store a string number instead of the text itself.
                case 1:
                case 7:
                    if (n != 1)
                        return fail("one text");
                    PutU32(&out, intern(w[4]));
                    break;
                // A bool is written as an integer as well; the words true and false are refused.
                case 2:
                case 5:
                    if (n != 1 || !ParseInt(w[4], &ivalue))
                        return fail("one integer");
                    PutU32(&out, (unsigned)ivalue);
                    break;
                case 3:
                    if (n != 1 || !putEntity(&out, w[4]))
                        return fail("one entity id");
                    break;
                case 4:
                case 6:
                case 8:
                {
                    // 1 float, 16 for a matrix or 4 for a vector. var 7 vector local 0 0 0 1 thus
                    // takes 12 bytes of header and 16 of payload.
                    size_t want = type == 4 ? 1 : type == 6 ? 16 : 4;
                    if (n != want)
                        return fail("the wrong number of floats");
                    for (size_t k = 0; k < want; ++k)
                    {
                        if (!ParseFloat(w[4 + k], &fvalue))
                            return fail("not a float");
                        PutF32(&out, fvalue);
                    }
                    break;
                }
                // The invalid type and numbers outside the table end after the storage code, since
                // no payload layout is known for them.
                default:
                    if (n != 0)
                        return fail("this type has no payload");
                    break;
                }
            }
            else
                return fail("storage is local, ref, registry or storage N");
            ++e.numVars;
        }
        else if (verb == "link")
        {
            // Links gather in their own buffer, so a link line may stand between elements and
            // still be written after them.
            long long from = 0, to = 0;
            if (w.size() != 5 || !ParseInt(w[1], &from) || !ParseInt(w[3], &to))
                return fail("link FROM OUTPUT TO INPUT");
            PutU32(&links, (unsigned)from);
            PutU32(&links, intern(w[2]));
            PutU32(&links, (unsigned)to);
            PutU32(&links, intern(w[4]));
            ++numLinks;
        }
        else
            return fail("an unknown statement");
    }

    // Checked only here because a later var line can still add to the last element. Without the
    // check a reader that expects 2 or 3 records would lose its place.
    for (const Element& e : elements)
        if (e.fixedVars >= 0 && e.numVars != e.fixedVars)
        {
            *pError = e.kind == 3 ? "a conditional takes exactly 2 variables" : "a formula takes exactly 3 variables";
            return false;
        }

    // The blob is touched only once the whole script has been accepted, so a failed call leaves
    // the caller's bytes alone. Strings come first, then elements, then links, each section led by
    // its count.
    pBlob->clear();
    PutU32(pBlob, (unsigned)strings.size());
    // The + 1 copies the terminating zero, which is what separates one string from the next.
    for (const std::string& s : strings)
        pBlob->insert(pBlob->end(), s.c_str(), s.c_str() + s.size() + 1);
    int perKind[5] = {0, 0, 0, 0, 0};
    for (const Element& e : elements)
        ++perKind[e.kind];
    // The total is followed by five counts in order of kind: global, entityaction, event, if,
    // formula. Two globals and one if give 3, then 2 0 0 1 0.
    PutU32(pBlob, (unsigned)elements.size());
    for (int k = 0; k < 5; ++k)
        PutU32(pBlob, (unsigned)perKind[k]);
    for (const Element& e : elements)
    {
        PutU32(pBlob, (unsigned)e.kind);
        pBlob->insert(pBlob->end(), e.head.begin(), e.head.end());
        // Written only for counted kinds, between the head and the variables.
        if (e.fixedVars < 0)
            PutU32(pBlob, (unsigned)e.numVars);
        pBlob->insert(pBlob->end(), e.vars.begin(), e.vars.end());
    }
    PutU32(pBlob, (unsigned)numLinks);
    pBlob->insert(pBlob->end(), links.begin(), links.end());
    return true;
}
} // namespace vscripttext
