// bxml: text XML <-> binary XML (version 1004) with the engine's own builder, writer and reader.
#include "Engine/Data/XMLAttrib.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"

#include "TextXML.h"
#include "ToolStreams.h"
#include "VScriptText.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

// Printed to stderr when the arguments do not fit. The option letters and the range of LEVEL
// repeat what main checks, so the two have to be changed together.
static const char* const kUsage =
    "usage: bxml [-z LEVEL] INPUT.xml OUTPUT.bxml   text XML to binary XML version 1004\n"
    "       bxml -d INPUT.bxml [OUTPUT.xml]        binary XML (versions 1000 to 1004) to text XML\n"
    "       bxml -v INPUT.vs OUTPUT.bin           a visual script's text to its \"Data\" blob (below)\n"
    "\n"
    "  -z LEVEL  compress the body: 1 fastest, 2 fast, 3 normal, 4 max (0: plain, the default)\n"
    "\n"
    "The text form is well-formed XML of elements, attributes, text, comments and a leading <?xml ?>:\n"
    "  <Name/>                       a tag without value; children and attributes as usual\n"
    "  <Name>text</Name>             a string value; spaces at its ends are dropped (write &#32;)\n"
    "  <Name:TYPE>v ...</Name:TYPE>  a typed value; a value comes before the tag's children\n"
    "  name=\"text\"              a string attribute\n"
    "  name:TYPE=\"v ...\"        a typed attribute\n"
    "TYPE is one of:\n"
    "  string      the text exactly as written, spaces kept\n"
    "  binary      hexadecimal bytes, spaces allowed (\"de ad 01\")\n"
    "  int, uint   32-bit integers, decimal or 0x hexadecimal\n"
    "  bool        true, false or a 32-bit integer\n"
    "  float       single-precision numbers\n"
    "  double      double-precision numbers\n"
    "  vector      4 floats x y z w per element; on a tag only x y z are kept (stored as vector3c)\n"
    "  vector3c    3 floats x y z per element\n"
    "  quaternion  4 floats x y z w per element\n"
    "  matrix      16 floats per element: rows right, up, look, translation of x y z w each; the\n"
    "              fourth float of each row is stored as 0, 0, 0, 1\n"
    "  none        an attribute without value (name:none=\"\"), dropped as the engine's loader does\n"
    "  entity      on a tag only: an entity's base block \"Data\" of level data, stored as binary:\n"
    "              ID ENABLED TICKORDER M0 ... M15 EXPORTNAME NAME\n"
    "              ID is the identifier text (at most 36 characters), ENABLED and EXPORTNAME are\n"
    "              integers, TICKORDER and the 16 matrix numbers (rows right, up, look, translation)\n"
    "              are floats; the rest of the text is the name (spaces kept inside, 63 characters\n"
    "              reach the entity)\n"
    "  vscript     on a tag only: a visual script in the text form below, stored as its binary blob\n"
    "Values are separated by spaces; an empty value gives a typed value with no elements.\n"
    "Entities: &lt; &gt; &amp; &quot; &apos; &#N; &#xN;. Names may not contain ':'.\n"
    "Dumps use the same form and load back to the same document (entity blocks come back as binary).\n"
    "\n"
    "A scene (asset type \"scene\", packed by dbpack) is such a document: its root holds\n"
    "  <_Object name=\"Entities\" type=\"System.Collections.IEnumerable\">, one entity per\n"
    "  <_Object name=\"Element\" type=\"VX.Data.Level.<Class>Data\"> in document order;\n"
    "each class's object nests its base class's as <_Object name=\"BaseClass\" type=...>, down to\n"
    "type \"VX.Data.Level.EntityData\", which holds\n"
    "  <_Object:entity name=\"Data\" type=\"System.Byte[]\">ID ENABLED TICKORDER M0 ... M15 EXPORTNAME NAME</_Object:entity>\n"
    "and each class's own values are members of its object (<_Object:float name=... type=\"System.Single\">).\n";

// Compiles one script file to a blob file and returns the exit code, 0 or 1. It shares no code
// path with the XML conversions.
static int CompileVScript(const char* pInput, const char* pOutput)
{
    FILE* pFile = fopen(pInput, "rb");
    if (pFile == nullptr)
    {
        fprintf(stderr, "bxml: cannot read %s\n", pInput);
        return 1;
    }
    std::string text;
    char        chunk[4096];
    size_t      got = 0;
    // Appending with an explicit count keeps zero bytes in the input, which a C string append
    // would cut off.
    while ((got = fread(chunk, 1, sizeof(chunk), pFile)) > 0)
        text.append(chunk, got);
    fclose(pFile);
    std::vector<unsigned char> blob;
    std::string                error;
    // Compile finishes in memory before the output is opened, so a script with an error leaves an
    // existing output file as it was.
    if (!vscripttext::Compile(text, &blob, &error))
    {
        fprintf(stderr, "bxml: %s: %s\n", pInput, error.c_str());
        return 1;
    }
    // Binary mode matters here: on a platform that translates line ends, a byte 0A in a count or a
    // float would otherwise gain a 0D before it.
    pFile = fopen(pOutput, "wb");
    if (pFile == nullptr || fwrite(blob.data(), 1, blob.size(), pFile) != blob.size() || fclose(pFile) != 0)
    {
        fprintf(stderr, "bxml: cannot write %s\n", pOutput);
        return 1;
    }
    return 0;
}

// Goes from text to builder, to bytes in memory, to the file. Each step runs only if the one
// before succeeded, so the target is replaced only by a complete document.
static int Convert(const char* pInput, const char* pOutput, int level)
{
    std::string text;
    if (!ToolStreams::ReadWholeFile(pInput, &text))
    {
        fprintf(stderr, "bxml: cannot read %s\n", pInput);
        return 1;
    }
    XMLBuilder builder;
    std::string error;
    if (!TextXML::Parse(text, pInput, &builder, &error))
    {
        // Printed without the "bxml:" prefix because the message from Parse already starts with
        // the file name and line.
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The document is built in memory, so a failure in the writer never reaches the disk.
    ToolStreams::MemoryOutputStream out;
    // The cast relies on main, which lets only 0 to 4 through; another caller would have to check
    // the level itself.
    if (!builder.WriteBinaryXML(&out, (ICompression::CompressionLevelID)level))
    {
        fprintf(stderr, "bxml: cannot write the binary document for %s\n", pInput);
        return 1;
    }
    if (!ToolStreams::WriteWholeFile(pOutput, out.GetBytes()))
    {
        fprintf(stderr, "bxml: cannot write %s\n", pOutput);
        return 1;
    }
    return 0;
}

// The reverse way: bytes to reader to text. A null pOutput sends the text to standard output.
static int Dump(const char* pInput, const char* pOutput)
{
    std::string bytes;
    if (!ToolStreams::ReadWholeFile(pInput, &bytes))
    {
        fprintf(stderr, "bxml: cannot read %s\n", pInput);
        return 1;
    }
    // The stream refers to bytes without copying, so bytes is declared before it and must stay
    // unchanged while the reader loads.
    ToolStreams::MemoryInputStream in(bytes);
    XMLReader reader;
    if (!reader.LoadFromBXML(&in))
    {
        fprintf(stderr, "bxml: %s is not a binary XML document this engine reads\n", pInput);
        return 1;
    }
    std::string text, error;
    if (!TextXML::Dump(&reader, &text, &error))
    {
        fprintf(stderr, "bxml: %s: %s\n", pInput, error.c_str());
        return 1;
    }
    if (pOutput == nullptr)
    {
        // Errors go to stderr throughout, so standard output carries nothing but the document and
        // can be piped.
        fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (!ToolStreams::WriteWholeFile(pOutput, text))
    {
        fprintf(stderr, "bxml: cannot write %s\n", pOutput);
        return 1;
    }
    return 0;
}

// Returns 0 on success, 1 when a file or its content fails, and 2 when the arguments do not fit.
int main(int argc, char** argv)
{
    int level = 0;
    int dump = 0;
    int vscript = 0;
    int arg = 1;
    // Options end at the first argument that does not begin with '-', so they must precede the
    // file names, and a file whose name begins with '-' needs a path such as ./ before it.
    for (; arg < argc && argv[arg][0] == '-'; ++arg)
    {
        // The value of -z must be a single digit from 0 to 4; 5, 10 or a missing value ends in the
        // usage text. The level is passed only to Convert, so it has no effect with -d or -v.
        if (strcmp(argv[arg], "-d") == 0)
            dump = 1;
        else if (strcmp(argv[arg], "-v") == 0)
            vscript = 1;
        else if (strcmp(argv[arg], "-z") == 0 && arg + 1 < argc && strlen(argv[arg + 1]) == 1 &&
                 argv[arg + 1][0] >= '0' && argv[arg + 1][0] <= '4')
            level = argv[++arg][0] - '0';
        else
        {
            fputs(kUsage, stderr);
            return 2;
        }
    }
    // For -z 3 a.xml b.bxml, argc is 5: the option takes its value with ++arg, the loop moves on
    // to 3, and 5 - 3 leaves two files.
    int numFiles = argc - arg;
    // Tested first, so -v wins over -d when both are given with two files.
    if (vscript && numFiles == 2)
        return CompileVScript(argv[arg], argv[arg + 1]);
    if (dump && (numFiles == 1 || numFiles == 2))
        return Dump(argv[arg], numFiles == 2 ? argv[arg + 1] : nullptr);
    if (!dump && numFiles == 2)
        return Convert(argv[arg], argv[arg + 1], level);
    // Reached when the number of files does not suit the mode. Unlike the unknown-option case
    // above, this also prints the script language.
    fputs(kUsage, stderr);
    fputs("\n", stderr);
    fputs(vscripttext::kVScriptTextUsage, stderr);
    return 2;
}
