// Binary XML documents from outside: the reader and the builder's loader must refuse or load them
// cleanly, and whatever loads must survive a full walk and a write.
#include "Engine/Core/Debug.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Tests/Fuzz/FuzzSupport.h"

#include <stdint.h>
#include <string.h>

namespace
{
// Answers each captured assert with Continue without looking at the report, so malformed input
// that trips an assert is still followed through the code after it.
AssertAction Quiet(const AssertReport&)
{
    return AssertAction_Continue;
}

class FuzzInput : public IInputStream
{
public:
    FuzzInput(const uint8_t* pData, size_t size) : m_pData(pData), m_Size(size), m_Position(0) {}
    void Close() override {}
    int  Read(void* pBuffer, int numBytes) override
    {
        // A negative count becomes zero here; cast straight to size_t it would turn into a huge
        // request.
        size_t n = numBytes > 0 ? (size_t)numBytes : 0;
        // The position never passes the size, so the subtraction cannot wrap. With 10 bytes and
        // the position at 8, a request for 5 gives 2.
        if (n > m_Size - m_Position)
            n = m_Size - m_Position;
        // An empty input may come with a null data pointer, which memcpy must not be given even
        // for zero bytes.
        if (n > 0)
            memcpy(pBuffer, m_pData + m_Position, n);
        m_Position += n;
        return (int)n;
    }
    int GetLastNumBytesRead() override { return 0; }
    // Unlike Read, a skip is all or nothing: one that would pass the end returns 0 and leaves the
    // position alone, while one that lands exactly on the end succeeds.
    int Skip(int numBytes) override
    {
        if (numBytes < 0 || (size_t)numBytes > m_Size - m_Position)
            return 0;
        m_Position += (size_t)numBytes;
        return 1;
    }
    int GetLength() override { return (int)m_Size; }

private:
    const uint8_t* m_pData;
    size_t         m_Size;
    size_t         m_Position;
};

// Drops the bytes and keeps only a position, which is enough for a writer that asks where it is.
class NullOutput : public ISeekableOutputStream
{
public:
    void         Close() override {}
    int          Write(const void*, int numBytes) override { m_Position += (unsigned int)numBytes; return 1; }
    int          GetLastNumBytesWritten() override { return 0; }
    int          Seek(SeekOrigin, int numBytes) override { m_Position = (unsigned int)numBytes; return 1; }
    unsigned int Tell() override { return m_Position; }
    unsigned int m_Position = 0;
};

// Reads one tag in each way the interface offers, then its attributes, then its children depth
// first. The results are ignored, since only surviving the calls counts.
void Walk(IXMLReader* pReader, void* hTag, int depth)
{
    char name[64];
    pReader->GetTagName(hTag, name, sizeof(name));
    pReader->GetTagValueSize(hTag);
    if (pReader->IsStringValueType(hTag))
        pReader->GetTagValue(hTag, name, sizeof(name));
    unsigned char bytes[64];
    if (pReader->IsBinaryValueType(hTag))
        pReader->GetTagValue(hTag, static_cast<void*>(bytes), sizeof(bytes));
    int ints[4];
    // The number getters are called whatever type the tag holds, so values of another type go
    // through them too.
    pReader->GetTagValue(hTag, ints, 1);
    double doubles[2];
    pReader->GetTagValue(hTag, doubles, 1);
    int attribSearch = -1;
    for (unsigned long hAttrib = pReader->OpenAttribSearch(hTag, nullptr, &attribSearch); hAttrib != 0;
         hAttrib = pReader->GetNextAttrib(attribSearch))
    {
        pReader->GetAttribName(hAttrib, name, sizeof(name));
        pReader->GetAttribValueSize(hAttrib);
        if (pReader->IsStringValueType(hAttrib))
            pReader->GetAttribValue(hAttrib, name, sizeof(name));
        pReader->GetAttribValue(hAttrib, ints, 1);
    }
    pReader->CloseAttribSearch(attribSearch);
    // The root is depth 0, so tags at depth 64 are still read but their children are not. This
    // bounds the recursion on deeply nested input.
    if (depth >= 64)
        return;
    // The children are gathered first so that the search is closed before recursing, and Walk
    // holds one child search open at a time. Children beyond 256 are not visited.
    void* children[256];
    int numChildren = 0;
    int childSearch = -1;
    for (void* hChild = pReader->OpenChildSearch(hTag, nullptr, &childSearch); hChild != nullptr && numChildren < 256;
         hChild = pReader->GetNextChild(childSearch))
        children[numChildren++] = hChild;
    pReader->CloseChildSearch(childSearch);
    for (int i = 0; i < numChildren; ++i)
        Walk(pReader, children[i], depth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FuzzRun run;
    SetAssertCaptureHook(&Quiet);
    XMLReader reader;
    FuzzInput input(pData, size);
    if (reader.LoadFromBXML(&input) && reader.GetRootTag() != nullptr)
        Walk(&reader, reader.GetRootTag(), 0);

    XMLBuilder builder;
    // The reader has moved the first stream's position, so the builder gets a new stream that
    // starts at byte 0.
    FuzzInput input2(pData, size);
    if (builder.LoadFromBXML(&input2) && builder.GetRootTag() != nullptr)
    {
        Walk(&builder, builder.GetRootTag(), 0);
        NullOutput output;
        builder.WriteBinaryXML(&output, ICompression::COMPLEVEL_NONE);
    }
    return 0;
}
