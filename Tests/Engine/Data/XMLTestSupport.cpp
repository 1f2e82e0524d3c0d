/*
 * Gives the binary XML tests a file in memory, a record of asserts, a text form of a document and
 * ways to rebuild a file's bytes. A test writes into ByteOutputStream, hands the bytes to
 * ByteInputStream for loading, and compares the DumpTree text of both sides. Each stream keeps one
 * position that never passes the end of its vector, and its size arithmetic relies on that.
 * Reencode and Inflate work on fixed offsets: a 32-byte header, an extension word, then strings,
 * binary values, 16-byte attribute records and 32-byte tag records.
 */
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <stdio.h>
#include <string.h>
#include <zlib.h>

namespace XMLTesting
{
// Hands out the smallest of the request, the bytes left and the per-call cap, and 0 at the end or
// for a negative request. With 10 bytes and a cap of 4, three reads of 10 give 4, 4 and 2.
int ByteInputStream::Read(void* pBuffer, int numBytes)
{
    size_t left = m_Bytes.size() - m_Position;
    size_t n = numBytes < 0 ? 0 : (size_t)numBytes;
    if (n > left)
        n = left;
    if (n > (size_t)m_MaxPerRead)
        n = (size_t)m_MaxPerRead;
    if (n > 0)
        memcpy(pBuffer, m_Bytes.data() + m_Position, n);
    m_Position += n;
    m_LastRead = (int)n;
    return m_LastRead;
}

int ByteInputStream::Skip(int numBytes)
{
    // All or nothing: a skip past the end leaves the position alone. Comparing with the bytes
    // left, rather than adding to the position, cannot overflow.
    if (numBytes < 0 || (size_t)numBytes > m_Bytes.size() - m_Position)
        return 0;
    m_Position += (size_t)numBytes;
    return 1;
}

// Takes a write whole or refuses it whole. With a limit of 10 a first write of 8 passes and a next
// one of 3 is refused, since it would end at 11; a negative limit means none.
int ByteOutputStream::Write(const void* pBuffer, int numBytes)
{
    m_LastWritten = 0;
    if (numBytes < 0 || (m_FailAfter >= 0 && (long long)m_Position + numBytes > m_FailAfter))
        return 0;
    // Grows only when the write ends past the old end. After a seek back the bytes are replaced in
    // place and the rest stays, as filling in a length needs.
    if (m_Position + (size_t)numBytes > m_Bytes.size())
        m_Bytes.resize(m_Position + (size_t)numBytes);
    if (numBytes > 0)
        memcpy(m_Bytes.data() + m_Position, pBuffer, (size_t)numBytes);
    m_Position += (size_t)numBytes;
    m_LastWritten = numBytes;
    return 1;
}

int ByteOutputStream::Seek(SeekOrigin seekOrigin, int numBytes)
{
    if (m_FailSeeks)
        return 0;
    long long base = seekOrigin == SeekOrigin_Start ? 0 : seekOrigin == SeekOrigin_Current ? (long long)m_Position
                                                                                             : (long long)m_Bytes.size();
    long long target = base + numBytes;
    // An origin numbered past SeekOrigin_End took the end as its base above and is turned down
    // here. Landing exactly on the size is allowed but not beyond it, so a write can never leave a
    // gap.
    if (target < 0 || target > (long long)m_Bytes.size() || seekOrigin > SeekOrigin_End)
        return 0;
    m_Position = (size_t)target;
    return 1;
}

AssertLog* AssertLog::s_pCurrent = nullptr;

// The hook has no argument that names a log, so the static pointer tells it where to record. Only
// one log may live at a time: the first to end stops the capture for both.
AssertLog::AssertLog()
{
    s_pCurrent = this;
    SetAssertCaptureHook(&AssertLog::Hook);
}

AssertLog::~AssertLog()
{
    EndAssertCapture();
    s_pCurrent = nullptr;
}

int AssertLog::Has(const std::string& message) const
{
    for (const std::string& m : m_Messages)
        if (m == message)
            return 1;
    return 0;
}

AssertAction AssertLog::Hook(const AssertReport& report)
{
    if (s_pCurrent != nullptr)
    {
        // Null texts become empty ones, since a std::string cannot be made from null. Both lists
        // grow together, so one index belongs to one report.
        s_pCurrent->m_Messages.push_back(report.pMessage != nullptr ? report.pMessage : "");
        s_pCurrent->m_Conditions.push_back(report.pCondition != nullptr ? report.pCondition : "");
    }
    // Continue lets the code under test run on to its own error return, which the tests then
    // check.
    return AssertAction_Continue;
}

namespace
{
std::string FormatValue(IXMLReader* pReader, void* hTag, unsigned long hAttrib)
{
    int type = -1;
    static const int kTypes[] = {XMLVal_STRING, XMLVal_BINARY, XMLVal_INT, XMLVal_UINT, XMLVal_FLOAT, XMLVal_DOUBLE,
                                 XMLVal_BOOL, XMLVal_VECTOR, XMLVal_VECTOR3C, XMLVal_QUATERNION, XMLVal_MATRIX};
    // Finds the type by asking the reader about each in turn and stopping at the first yes. A
    // value of no listed type leaves -1 and gives an empty text.
    for (int t : kTypes)
    {
        int is = 0;
        if (hTag != nullptr)
        {
            switch (t)
            {
            case XMLVal_STRING: is = pReader->IsStringValueType(hTag); break;
            case XMLVal_BINARY: is = pReader->IsBinaryValueType(hTag); break;
            case XMLVal_INT: is = pReader->IsIntValueType(hTag); break;
            case XMLVal_UINT: is = pReader->IsUnsignedIntValueType(hTag); break;
            case XMLVal_FLOAT: is = pReader->IsFloatValueType(hTag); break;
            case XMLVal_DOUBLE: is = pReader->IsDoubleValueType(hTag); break;
            case XMLVal_BOOL: is = pReader->IsBOOLValueType(hTag); break;
            case XMLVal_VECTOR: is = pReader->IsVectorValueType(hTag); break;
            case XMLVal_VECTOR3C: is = pReader->IsVector3cValueType(hTag); break;
            case XMLVal_QUATERNION: is = pReader->IsQuaternionValueType(hTag); break;
            case XMLVal_MATRIX: is = pReader->IsMatrixValueType(hTag); break;
            }
        }
        else
        {
            switch (t)
            {
            case XMLVal_STRING: is = pReader->IsStringValueType(hAttrib); break;
            case XMLVal_BINARY: is = pReader->IsBinaryValueType(hAttrib); break;
            case XMLVal_INT: is = pReader->IsIntValueType(hAttrib); break;
            case XMLVal_UINT: is = pReader->IsUnsignedIntValueType(hAttrib); break;
            case XMLVal_FLOAT: is = pReader->IsFloatValueType(hAttrib); break;
            case XMLVal_DOUBLE: is = pReader->IsDoubleValueType(hAttrib); break;
            case XMLVal_BOOL: is = pReader->IsBOOLValueType(hAttrib); break;
            case XMLVal_VECTOR: is = pReader->IsVector4ValueType(hAttrib); break;
            case XMLVal_VECTOR3C: is = pReader->IsVector3cValueType(hAttrib); break;
            case XMLVal_QUATERNION: is = pReader->IsQuaternionValueType(hAttrib); break;
            case XMLVal_MATRIX: is = pReader->IsMatrix44ValueType(hAttrib); break;
            }
        }
        if (is)
        {
            type = t;
            break;
        }
    }
    if (type == -1)
        return "";
    int size = hTag != nullptr ? pReader->GetTagValueSize(hTag) : pReader->GetAttribValueSize(hAttrib);
    char text[64];
    std::string out;
    if (type == XMLVal_STRING)
        return std::string(" string \"") + (hTag != nullptr ? pReader->GetTagValueString(hTag) : pReader->GetAttribValueString(hAttrib)) + "\"";
    if (type == XMLVal_BINARY)
    {
        // The bytes are not shown, so two documents that differ only in an attribute's binary
        // content dump alike.
        if (hTag == nullptr)
            return " binary (attribute)";
        std::vector<unsigned char> bytes((size_t)size + 1);
        pReader->GetTagValue(hTag, static_cast<void*>(bytes.data()), size);
        out = " binary";
        for (int i = 0; i < size; ++i)
        {
            snprintf(text, sizeof(text), " %02x", bytes[(size_t)i]);
            out += text;
        }
        return out;
    }
    if (type == XMLVal_DOUBLE)
    {
        std::vector<double> values((size_t)size / 8 + 1);
        if (hTag != nullptr)
            pReader->GetTagValue(hTag, values.data(), size / 8);
        else
            pReader->GetAttribValue(hAttrib, values.data(), size / 8);
        out = " double";
        for (int i = 0; i < size / 8; ++i)
        {
            // 17 significant digits tell any two different finite doubles apart.
            snprintf(text, sizeof(text), " %.17g", values[(size_t)i]);
            out += text;
        }
        return out;
    }
    // Indexed by the XMLVal number, so the order must follow those values. String, binary and
    // double have returned by now and need no name.
    static const char* kNames[] = {"", "", "", "int", "uint", "float", "", "vector", "matrix", "", "vector3c", "bool", "quaternion"};
    int numWords = size / 4;
    std::vector<unsigned int> words((size_t)numWords + 1);
    // Sizes are counted in 4-byte words: an int value of 12 bytes has 3 words at 1 word per
    // element, so the count is 3. An element size below one word gives a count of 0 instead of a
    // division by zero.
    int elementWords = BinaryXML::GetElementSize(type) / 4;
    int count = elementWords > 0 ? numWords / elementWords : 0;
    int ok = 0;
    if (type == XMLVal_INT || type == XMLVal_BOOL || type == XMLVal_UINT || type == XMLVal_FLOAT)
    {
        if (hTag != nullptr)
            ok = type == XMLVal_BOOL ? pReader->GetTagValueBOOL(hTag, reinterpret_cast<int*>(words.data()), count)
               : type == XMLVal_FLOAT ? pReader->GetTagValue(hTag, reinterpret_cast<float*>(words.data()), count)
                                      : type == XMLVal_INT ? pReader->GetTagValue(hTag, reinterpret_cast<int*>(words.data()), count)
                                                           : pReader->GetTagValue(hTag, words.data(), count);
        else
            ok = type == XMLVal_BOOL ? pReader->GetAttribValueBOOL(hAttrib, reinterpret_cast<int*>(words.data()), count)
               : type == XMLVal_FLOAT ? pReader->GetAttribValue(hAttrib, reinterpret_cast<float*>(words.data()), count)
                                      : type == XMLVal_INT ? pReader->GetAttribValue(hAttrib, reinterpret_cast<int*>(words.data()), count)
                                                           : pReader->GetAttribValue(hAttrib, words.data(), count);
    }
    else
        ok = 2;   // vectors and matrices: shown as stored element counts only
    out = std::string(" ") + kNames[type];
    snprintf(text, sizeof(text), "[%d]", count);
    out += text;
    if (ok == 1)
    {
        for (int i = 0; i < count; ++i)
        {
            float f;
            // Copies the bits, as reading an unsigned int through a float pointer would break the
            // aliasing rule.
            memcpy(&f, &words[(size_t)i], 4);
            if (type == XMLVal_FLOAT)
                snprintf(text, sizeof(text), " %.9g", f);
            else
                snprintf(text, sizeof(text), type == XMLVal_UINT ? " %u" : " %d", words[(size_t)i]);
            out += text;
        }
    }
    return out;
}

void DumpTag(IXMLReader* pReader, void* hTag, int depth, std::string* pOut)
{
    char name[512];
    pReader->GetTagName(hTag, name, sizeof(name));
    *pOut += std::string((size_t)depth * 2, ' ') + "<" + name + ">" + FormatValue(pReader, hTag, 0) + "\n";
    int attribSearch = -1;
    for (unsigned long hAttrib = pReader->OpenAttribSearch(hTag, nullptr, &attribSearch); hAttrib != 0;
         hAttrib = pReader->GetNextAttrib(attribSearch))
    {
        pReader->GetAttribName(hAttrib, name, sizeof(name));
        *pOut += std::string((size_t)depth * 2 + 2, ' ') + "." + name + FormatValue(pReader, nullptr, hAttrib) + "\n";
    }
    pReader->CloseAttribSearch(attribSearch);
    int childSearch = -1;
    // The children are gathered and the search closed before going deeper, so one level's search
    // is never open while the next level runs its own.
    std::vector<void*> children;
    for (void* hChild = pReader->OpenChildSearch(hTag, nullptr, &childSearch); hChild != nullptr;
         hChild = pReader->GetNextChild(childSearch))
        children.push_back(hChild);
    pReader->CloseChildSearch(childSearch);
    for (void* hChild : children)
        DumpTag(pReader, hChild, depth + 1, pOut);
}
} // namespace

std::string DumpTree(IXMLReader* pReader)
{
    std::string out;
    void* hRoot = pReader->GetRootTag();
    if (hRoot != nullptr)
        DumpTag(pReader, hRoot, 0, &out);
    return out;
}

// Needs a source with a plain body and an extension word of 0, since it takes the body to start at
// byte 36. Anything after the tag records, such as streamed values, is left behind.
Bytes Reencode(const Bytes& file, int version, int compress, unsigned int extensionCount, unsigned int extensionLength)
{
    BXMLFileHeader header;
    BinaryXML::ReadFileHeader(file.data(), &header);
    size_t bodyStart = 36;
    size_t attribStart = bodyStart + (size_t)header.m_StringSize + (size_t)header.m_BinarySize;
    size_t tagStart = attribStart + (size_t)header.m_NumAttribs * 16;

    Bytes body(file.begin() + (long)bodyStart, file.begin() + (long)attribStart);
    for (int i = 0; i < header.m_NumAttribs; ++i)
    {
        const unsigned char* p = file.data() + attribStart + (size_t)i * 16;
        int size = BinaryXML::GetAttribItemSize(version);
        unsigned char record[16] = {};
        memcpy(record, p, 8);
        // The first 8 bytes are copied for every version. For 1002 and 1003 the 32-bit field at 8
        // shrinks to 16 bits and the type at 12 moves down to 10; below 1002 neither is copied.
        if (version >= 1002 && version < 1004)
        {
            BinaryXML::WriteU16(record + 8, BinaryXML::ReadU32(p + 8));
            memcpy(record + 10, p + 12, 2);
        }
        else if (version >= 1004)
            memcpy(record + 8, p + 8, 8);
        body.insert(body.end(), record, record + size);
    }
    body.insert(body.end(), file.begin() + (long)tagStart, file.begin() + (long)(tagStart + (size_t)header.m_NumTags * 32));

    Bytes out(file.begin(), file.begin() + 32);
    BinaryXML::WriteU16(out.data() + 4, (unsigned int)version);
    BinaryXML::WriteU16(out.data() + 6, compress ? BXMLFLAG_COMPRESSED : 0);
    // Before 1003 the body follows the 32-byte header directly. From 1003 on a count word comes
    // first and, when it is not 0, a length and filler: length 3 adds A0 A1 A2.
    if (version >= 1003)
    {
        unsigned char word[4];
        BinaryXML::WriteU32(word, extensionCount);
        out.insert(out.end(), word, word + 4);
        if (extensionCount > 0)
        {
            BinaryXML::WriteU32(word, extensionLength);
            out.insert(out.end(), word, word + 4);
            for (unsigned int i = 0; i < extensionLength; ++i)
                out.push_back((unsigned char)(0xA0 + i));
        }
    }
    if (compress)
    {
        uLongf compressedSize = compressBound((uLong)body.size());
        Bytes compressed(compressedSize + 4);
        // compressedSize goes in as the room available and comes back as the bytes used, so the
        // length word and the trim must follow this call.
        compress2(compressed.data() + 4, &compressedSize, body.data(), (uLong)body.size(), 6);
        BinaryXML::WriteU32(compressed.data(), (unsigned int)compressedSize);
        compressed.resize(compressedSize + 4);
        out.insert(out.end(), compressed.begin(), compressed.end());
    }
    else
        out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Inflate(const Bytes& file)
{
    // Expects no extension bytes: the length word is read at 36 and the zlib data at 40. Clearing
    // the flags makes the result comparable with the same document written plain.
    Bytes out(file.begin(), file.begin() + 36);
    BinaryXML::WriteU16(out.data() + 6, 0);
    unsigned int length = BinaryXML::ReadU32(file.data() + 36);
    if (file.size() < 40 + (size_t)length)
        return Bytes();
    z_stream stream = {};
    inflateInit(&stream);
    stream.next_in = const_cast<unsigned char*>(file.data() + 40);
    stream.avail_in = length;
    unsigned char buffer[4096];
    int ret;
    do
    {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        // Z_OK means there is more to do. A damaged or cut stream ends the loop with another code,
        // and the caller gets an empty vector instead of partial bytes.
        ret = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&stream);
    return ret == Z_STREAM_END ? out : Bytes();
}

Bytes ReadFile(const std::string& path)
{
    Bytes bytes;
    FILE* pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        return bytes;
    unsigned char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    fclose(pFile);
    return bytes;
}
} // namespace XMLTesting
