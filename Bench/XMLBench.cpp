// Loading and walking a level-sized document: the engine's binary XML reader beside pugixml parsing
// the same document as text. The engine side allocates from the host heap: a 10 MB document does not
// fit the console-sized heaps, and both sides then use the C library's allocator.
#include "Engine/Math/Matrix.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/Vector3c.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"

#include "ThroughputRatio.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Builds one synthetic level in two forms, binary XML and typed text, and times loading and
// walking each. GetDocuments makes both on first use and keeps them for the whole run; the loaders
// hand the bytes to their parser, and the two walkers visit every element and add up what they
// read. Each timed function reports documents a second, from which main prints the speed-ups.
// In-memory streams take the place of files, and the input stream only refers to its string, which
// must therefore outlive it.
class BufferInput : public IInputStream
{
public:
    BufferInput(const std::string& bytes) : m_Bytes(bytes), m_Position(0) {}
    void Close() override {}
    int  Read(void* pBuffer, int numBytes) override
    {
        // The request is cut to what is left: with 10 bytes and the position at 8, asking for 4
        // copies 2 and returns 2, and at the end the result is 0.
        size_t n = (size_t)numBytes;
        if (n > m_Bytes.size() - m_Position)
            n = m_Bytes.size() - m_Position;
        memcpy(pBuffer, m_Bytes.data() + m_Position, n);
        m_Position += n;
        return (int)n;
    }
    int GetLastNumBytesRead() override { return 0; }
    int Skip(int numBytes) override { m_Position += (size_t)numBytes; return 1; }
    int GetLength() override { return (int)m_Bytes.size(); }

private:
    const std::string& m_Bytes;
    size_t             m_Position;
};

class BufferOutput : public ISeekableOutputStream
{
public:
    void Close() override {}
    int  Write(const void* pBuffer, int numBytes) override
    {
        // The string grows only when a write passes its end, so a writer may seek back and
        // overwrite earlier bytes. With 100 bytes held, a seek to 4 and a write of 4 leaves the
        // size at 100.
        if (m_Position + (size_t)numBytes > m_Bytes.size())
            m_Bytes.resize(m_Position + (size_t)numBytes);
        memcpy(&m_Bytes[m_Position], pBuffer, (size_t)numBytes);
        m_Position += (size_t)numBytes;
        return 1;
    }
    int          GetLastNumBytesWritten() override { return 0; }
    int          Seek(SeekOrigin, int numBytes) override { m_Position = (size_t)numBytes; return 1; }
    unsigned int Tell() override { return (unsigned int)m_Position; }
    std::string  m_Bytes;
    size_t       m_Position = 0;
};

struct Documents
{
    std::string m_Binary;
    std::string m_Text;
    // Both counts leave out the root tag and its attribute, which Label adds back.
    int         m_NumTags = 0;
    int         m_NumAttribs = 0;
};

// Editor objects as level data holds them: typed members, base classes, lists of elements. The text
// form is the typed one of the bxml tool, with values as an exporter writes them.
const Documents& GetDocuments()
{
    // A non-empty binary form is the mark that the documents are built, which is why it is
    // assigned last. The benchmarks call this before their timed loops, so the cost of building is
    // not measured.
    static Documents s_Documents;
    if (!s_Documents.m_Binary.empty())
        return s_Documents;
    AllocationScope scope(MemoryManager::Instance()->GetHostHeap());
    static const char* kTypes[] = {"VX.Data.Level.CharacterEntityData", "VX.Data.Level.MarkerEntityData",
                                   "VX.Data.Level.TriggerEntityData", "VX.Data.Level.SpotLightEntityData"};
    XMLBuilder builder;
    std::string& text = s_Documents.m_Text;
    text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Level name=\"Demo\">\n";
    void* hRoot = builder.AddTag(nullptr, "Level");
    builder.AddAttrib(hRoot, "name", "Demo");
    char line[1024];
    // A fixed seed makes every run build the same document. The shift keeps the upper 24 bits,
    // which a float holds exactly, and dividing by 2^24 gives a value from 0 up to but not
    // including 1.
    unsigned int seed = 12345;
    auto random = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    size_t binarySize = 0;
    // The estimate only decides when to stop. An object adds 416 bytes for tags, 240 for
    // attributes, 104 for values and its two strings: 805 for Object0 with its 36-character ID.
    // The loop thus ends after roughly 12,400 objects.
    for (int i = 0; binarySize < 10 * 1000 * 1000; ++i)
    {
        char name[32], guid[40];
        snprintf(name, sizeof(name), "Object%d", i);
        snprintf(guid, sizeof(guid), "%08x-%04x-4%03x-a%03x-%012x", i * 2654435761u, i & 0xFFFF, i % 4096, (i * 7) % 4096, i * 40503u);
        const char* pType = kTypes[i % 4];
        int id = i;
        // Each random value is drawn once into a local and then written to both forms. Calling
        // random again for the text would advance the seed and make the two documents differ.
        float health = 50.0f + 100.0f * random();
        float angle = 6.2831853f * random();
        float c = cosf(angle), sn = sinf(angle);
        Vector position(2000.0f * random() - 1000.0f, 50.0f * random(), 2000.0f * random() - 1000.0f);
        Matrix placement(Vector(c, 0.0f, -sn), Vector(0.0f, 1.0f, 0.0f), Vector(sn, 0.0f, c), position);
        unsigned int flags = 0x8000u | (unsigned int)i;
        // Every third object is disabled: i = 0 gives 0, while 1 and 2 give 1.
        int enabled = i % 3 != 0;

        void* hObject = builder.AddTag(hRoot, "_Object");
        builder.AddAttrib(hObject, "name", name);
        builder.AddAttrib(hObject, "type", pType);
        builder.AddAttrib(hObject, "id", &id, 1);
        builder.AddAttrib(hObject, "flags", &flags, 1);
        snprintf(line, sizeof(line), "  <_Object name=\"%s\" type=\"%s\" id:int=\"%d\" flags:uint=\"%u\">\n", name, pType, id, flags);
        text += line;

        void* hBase = builder.AddTag(hObject, "BaseClass");
        void* hBaseObject = builder.AddTag(hBase, "_Object");
        builder.AddAttrib(hBaseObject, "name", "BaseClass");
        builder.AddAttrib(hBaseObject, "type", "VX.Data.Level.EntityData");
        builder.SetTagValue(builder.AddTag(hBaseObject, "ID"), guid);
        builder.SetTagValue(builder.AddTag(hBaseObject, "Matrix"), &placement, 1);
        builder.SetTagValueBOOL(builder.AddTag(hBaseObject, "Enabled"), &enabled, 1);
        // The matrix goes out row by row as 16 numbers, the three axes each followed by 0 and the
        // position followed by 1. Nine significant digits are enough to get the same float back
        // from the text.
        snprintf(line, sizeof(line),
                 "    <BaseClass>\n      <_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">\n"
                 "        <ID>%s</ID>\n        <Matrix:matrix>%.9g 0 %.9g 0 0 1 0 0 %.9g 0 %.9g 0 %.9g %.9g %.9g 1</Matrix:matrix>\n"
                 "        <Enabled:bool>%d</Enabled:bool>\n      </_Object>\n    </BaseClass>\n",
                 guid, c, -sn, sn, c, position.GetX(), position.GetY(), position.GetZ(), enabled);
        text += line;

        Vector3c speed(1.5f + random(), 10.0f * random(), 0.25f * random());
        builder.SetTagValue(builder.AddTag(hObject, "Health"), &health, 1);
        builder.SetTagValue(builder.AddTag(hObject, "Speed"), &speed, 1);
        builder.SetTagValue(builder.AddTag(hObject, "Script"), "Scripts/Creature.lua");
        snprintf(line, sizeof(line),
                 "    <Health:float>%.9g</Health:float>\n    <Speed:vector3c>%.9g %.9g %.9g</Speed:vector3c>\n"
                 "    <Script>Scripts/Creature.lua</Script>\n",
                 health, speed.x, speed.y, speed.z);
        text += line;

        void* hList = builder.AddTag(hObject, "Targets");
        text += "    <Targets>\n";
        for (int e = 0; e < 3; ++e)
        {
            void* hElement = builder.AddTag(hList, "Element");
            int index = e;
            float weight = random();
            builder.AddAttrib(hElement, "index", &index, 1);
            builder.AddAttrib(hElement, "weight", &weight, 1);
            builder.AddAttrib(hElement, "target", name);
            snprintf(line, sizeof(line), "      <Element index:int=\"%d\" weight:float=\"%.9g\" target=\"%s\"/>\n", index, weight, name);
            text += line;
        }
        text += "    </Targets>\n  </_Object>\n";
        // Tags per object: the object, BaseClass and its inner object, ID, Matrix, Enabled,
        // Health, Speed, Script, Targets and 3 elements make 13. Attributes: 4 on the object, 2 on
        // the inner object and 3 on each element make 15. These numbers and the size estimate
        // below must follow any change to the object's layout.
        s_Documents.m_NumTags += 13;
        s_Documents.m_NumAttribs += 15;
        // Records and values of this object as the writer lays them out, and its two new strings.
        binarySize += 13 * 32 + 15 * 16 + 4 + 4 + 64 + 4 + 4 + 12 + 12 + strlen(name) + 1 + strlen(guid) + 1;
    }
    text += "</Level>\n";
    BufferOutput out;
    builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE);
    s_Documents.m_Binary = out.m_Bytes;
    return s_Documents;
}

// Reads every tag and attribute the way a loader would: names, and values in their types.
long long WalkEngine(IXMLReader* pReader, void* hTag)
{
    // Every value read flows into the sum, which the caller passes to DoNotOptimize, so the
    // compiler cannot drop the reads. The total itself has no meaning.
    long long sum = 0;
    char name[64];
    pReader->GetTagName(hTag, name, sizeof(name));
    sum += name[0];
    // The branches cover the value types that GetDocuments gives to tags. A tag without a value,
    // such as Targets, matches none of them and adds only its name. A new value type in the
    // document needs a branch here and one in WalkPugi, or one side does less work than the other.
    if (pReader->IsStringValueType(hTag))
        sum += pReader->GetTagValueString(hTag)[0];
    else if (pReader->IsFloatValueType(hTag))
    {
        float f;
        pReader->GetTagValue(hTag, &f, 1);
        sum += (long long)f;
    }
    else if (pReader->IsBOOLValueType(hTag))
    {
        int b;
        pReader->GetTagValueBOOL(hTag, &b, 1);
        sum += b;
    }
    else if (pReader->IsMatrixValueType(hTag))
    {
        Matrix m;
        pReader->GetTagValue(hTag, &m, 1);
        Vector translation;
        m.GetTranslation(&translation);
        sum += (long long)translation.GetX();
    }
    else if (pReader->IsVector3cValueType(hTag))
    {
        Vector3c v;
        pReader->GetTagValue(hTag, &v, 1);
        sum += (long long)v.x;
    }
    int attribSearch;
    for (unsigned long hAttrib = pReader->OpenAttribSearch(hTag, nullptr, &attribSearch); hAttrib != 0;
         hAttrib = pReader->GetNextAttrib(attribSearch))
    {
        pReader->GetAttribName(hAttrib, name, sizeof(name));
        sum += name[0];
        if (pReader->IsStringValueType(hAttrib))
            sum += pReader->GetAttribValueString(hAttrib)[0];
        else if (pReader->IsIntValueType(hAttrib))
        {
            int v;
            pReader->GetAttribValue(hAttrib, &v, 1);
            sum += v;
        }
        else if (pReader->IsUnsignedIntValueType(hAttrib))
        {
            unsigned int v;
            pReader->GetAttribValue(hAttrib, &v, 1);
            sum += v;
        }
        else if (pReader->IsFloatValueType(hAttrib))
        {
            float v;
            pReader->GetAttribValue(hAttrib, &v, 1);
            sum += (long long)v;
        }
    }
    // Closed before the children are visited, so the recursion never holds more than one attribute
    // search open.
    pReader->CloseAttribSearch(attribSearch);
    int childSearch;
    // The child search stays open while its children are walked, one for each level of the
    // recursion. At an ID tag five are open: Level, the object, BaseClass, the inner object and ID
    // itself.
    for (void* hChild = pReader->OpenChildSearch(hTag, nullptr, &childSearch); hChild != nullptr;
         hChild = pReader->GetNextChild(childSearch))
        sum += WalkEngine(pReader, hChild);
    pReader->CloseChildSearch(childSearch);
    return sum;
}

// The same reads on the text document: names, and values converted from their text.
long long WalkPugi(pugi::xml_node node)
{
    long long sum = node.name()[0];
    const char* pName = node.name();
    // The text of a node is its first text child. By default pugixml drops text made only of white
    // space, so the indentation inside Level or Targets does not count and their text is empty.
    pugi::xml_text text = node.text();
    if (!text.empty())
    {
        // The type is part of the name in the text form, so whole names are compared, suffix
        // included. Renaming a typed tag in GetDocuments without changing it here would send its
        // value to the last branch, which reads one character and converts nothing.
        if (strcmp(pName, "Health:float") == 0)
            sum += (long long)text.as_float();
        else if (strcmp(pName, "Enabled:bool") == 0)
            sum += text.as_int();
        else if (strcmp(pName, "Matrix:matrix") == 0 || strcmp(pName, "Speed:vector3c") == 0)
        {
            float v[16];
            const char* p = text.get();
            char* pEnd;
            int n = 0;
            // The limit is tested before the write, so a matrix stops at 16 numbers without
            // overrunning the array. A vector stops at n = 3, because the fourth strtof consumes
            // nothing and leaves pEnd equal to p. All the numbers are converted although only the
            // first is summed, since the conversion is the work being measured.
            while (n < 16 && (v[n] = strtof(p, &pEnd), pEnd != p))
                p = pEnd, ++n;
            sum += (long long)v[0];
        }
        else
            sum += text.get()[0];
    }
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute())
    {
        const char* pAttribName = attribute.name();
        sum += pAttribName[0];
        if (strcmp(pAttribName, "id:int") == 0 || strcmp(pAttribName, "index:int") == 0)
            sum += attribute.as_int();
        else if (strcmp(pAttribName, "flags:uint") == 0)
            sum += attribute.as_uint();
        else if (strcmp(pAttribName, "weight:float") == 0)
            sum += (long long)attribute.as_float();
        else
            sum += attribute.value()[0];
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            sum += WalkPugi(child);
    return sum;
}

void Label(benchmark::State& state, const std::string& bytes)
{
    // The sizes of the two forms differ, so bytes a second cannot be compared between the sides.
    // One item is one whole document, and that is the rate the printed speed-ups use.
    const Documents& documents = GetDocuments();
    char label[128];
    snprintf(label, sizeof(label), "%.1f MB, %d tags, %d attributes", bytes.size() / 1e6, documents.m_NumTags + 1,
             documents.m_NumAttribs + 1);
    state.SetLabel(label);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    state.SetItemsProcessed(state.iterations());
}
} // namespace

// Loads the binary document again and again; `ask` is the question a loader puts to it afterwards.
template <typename Ask>
static void LoadEngineBinaryXML(benchmark::State& state, Ask ask)
{
    // The scope lasts for the whole function, so it covers the reader's construction, all the
    // loads and the questions put to it.
    AllocationScope scope(MemoryManager::Instance()->GetHostHeap());
    const Documents& documents = GetDocuments();
    XMLReader reader;
    for (auto _ : state)
    {
        // A new stream for each pass starts at position 0; one shared by all passes would be at
        // its end after the first load.
        BufferInput in(documents.m_Binary);
        if (!reader.LoadFromBXML(&in))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(ask(reader));
    }
    Label(state, documents.m_Binary);
}

static void BM_Load_EngineBinaryXML(benchmark::State& state)
{
    LoadEngineBinaryXML(state, [](XMLReader& reader) { return reader.GetRootTag(); });
}
// Engine and peer take turns (random interleaving), and the ratio comes from the medians of the
// repetitions in processor time (documents a second), so a busy machine tilts neither side.
BENCHMARK(BM_Load_EngineBinaryXML)->Unit(benchmark::kMillisecond)->Repetitions(7);

// The parent table is filled on the first question about a parent; a loader that goes up pays it here.
static void BM_LoadAndAskParent_EngineBinaryXML(benchmark::State& state)
{
    // Apart from the question the loop is the same as in the benchmark above, so the difference in
    // time is the price of finding the first child and asking for its parent.
    LoadEngineBinaryXML(state, [](XMLReader& reader) {
        return reader.GetParentTag(reader.FindFirstChild(reader.GetRootTag(), nullptr));
    });
}
BENCHMARK(BM_LoadAndAskParent_EngineBinaryXML)->Unit(benchmark::kMillisecond)->Repetitions(7);

static void BM_Load_PugixmlText(benchmark::State& state)
{
    const Documents& documents = GetDocuments();
    pugi::xml_document document;
    for (auto _ : state)
    {
        // The call load_buffer parses a private copy, so the shared text stays intact for the next
        // pass, and the time of that copy is part of the result. Each load also discards the tree
        // of the previous one.
        if (!document.load_buffer(documents.m_Text.data(), documents.m_Text.size()))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.first_child());
    }
    Label(state, documents.m_Text);
}
BENCHMARK(BM_Load_PugixmlText)->Unit(benchmark::kMillisecond)->Repetitions(7);

static void BM_Walk_EngineBinaryXML(benchmark::State& state)
{
    AllocationScope scope(MemoryManager::Instance()->GetHostHeap());
    const Documents& documents = GetDocuments();
    XMLReader reader;
    // Loading happens once, outside the timed loop, so only the walk is measured.
    BufferInput in(documents.m_Binary);
    reader.LoadFromBXML(&in);
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkEngine(&reader, reader.GetRootTag()));
    Label(state, documents.m_Binary);
}
BENCHMARK(BM_Walk_EngineBinaryXML)->Unit(benchmark::kMillisecond)->Repetitions(7);

static void BM_Walk_PugixmlText(benchmark::State& state)
{
    const Documents& documents = GetDocuments();
    pugi::xml_document document;
    document.load_buffer(documents.m_Text.data(), documents.m_Text.size());
    // The XML declaration is not kept as a node by default, so the first child of the document is
    // Level, the same starting point as the engine's root tag.
    for (auto _ : state)
        benchmark::DoNotOptimize(WalkPugi(document.first_child()));
    Label(state, documents.m_Text);
}
BENCHMARK(BM_Walk_PugixmlText)->Unit(benchmark::kMillisecond)->Repetitions(7);

namespace
{
// How many times faster the engine is than the peer on the same document.
double MedianRate(RatioReporter& reporter, const std::string& name)
{
    // The median is reported under its own name when a benchmark is repeated; otherwise the plain
    // name is tried. A result of 0 means that neither was recorded, for example when a
    // command-line filter left the benchmark out.
    std::map<std::string, double>::const_iterator found = reporter.itemsPerSecond.find(name + "_median");
    if (found == reporter.itemsPerSecond.end())
        found = reporter.itemsPerSecond.find(name);
    return found != reporter.itemsPerSecond.end() ? found->second : 0.0;
}

// A goal of 0 prints the ratio alone. With 50 documents a second against 10 and a goal of 5.0, the
// line reads 5.00x (goal >= 5.0x).
void PrintSpeedup(RatioReporter& reporter, const char* pEngine, const char* pPeer, double goal)
{
    double engine = MedianRate(reporter, pEngine);
    double peer = MedianRate(reporter, pPeer);
    if (engine > 0 && peer > 0 && goal > 0)
        printf("speed-up %s over %s = %.2fx (goal >= %.1fx)\n", pEngine, pPeer, engine / peer, goal);
    else if (engine > 0 && peer > 0)
        printf("speed-up %s over %s = %.2fx\n", pEngine, pPeer, engine / peer);
    else
        printf("no result for %s or %s\n", pEngine, pPeer);
}
} // namespace

int main(int argc, char** argv)
{
    // Interleaved unless the command line says otherwise (later flags win).
    std::vector<char*> args(argv, argv + argc);
    // A writable array, because the argument vector holds pointers to non-const characters.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed straight after the program name and so ahead of the user's own flags, which lets
    // those override it.
    args.insert(args.begin() + 1, interleave);
    int numArgs = (int)args.size();
    benchmark::Initialize(&numArgs, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The suffix "/repeats:7" is part of the reported name and must match the Repetitions(7) of
    // the registrations, or the line turns into "no result".
    PrintSpeedup(reporter, "BM_Load_EngineBinaryXML/repeats:7", "BM_Load_PugixmlText/repeats:7", 5.0);
    PrintSpeedup(reporter, "BM_LoadAndAskParent_EngineBinaryXML/repeats:7", "BM_Load_PugixmlText/repeats:7", 0.0);
    PrintSpeedup(reporter, "BM_Walk_EngineBinaryXML/repeats:7", "BM_Walk_PugixmlText/repeats:7", 0.0);
    return 0;
}
