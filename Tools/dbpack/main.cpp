// dbpack: builds an asset database file (index and package data) from a text manifest with the
// engine's own database writer, binary XML builder and compressor.
#include "Engine/Data/DatabaseWriter.h"
#include "Engine/IO/ISeekableOutputStream.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

// Turns a text manifest into one database file in two stages. Pack feeds the statements in order
// to a single DatabaseWriter, and once the whole manifest has been accepted, main opens an output
// file and lets the writer emit everything through FileOutputStream. Statement order matters,
// because an asset or reference line names no owner and belongs to the package declared before it.
// The Manifest struct carries the search directories into Pack and gathers the package names and
// references that are compared after the last line. Messages go to stderr, and the exit code is 2
// for bad usage, 1 for a failed run and 0 for success.
static const char* const kUsage =
    "usage: dbpack [-s DIR]... [-z LEVEL] MANIFEST OUTPUT.wii.database\n"
    "\n"
    "  -s DIR    also look for asset files in DIR (after the manifest's own directory), in order given\n"
    "  -z LEVEL  compress the index document: 1 fastest, 2 fast, 3 normal, 4 max (0: plain, the default)\n"
    "\n"
    "The manifest is text, one statement a line; '#' starts a comment, words are separated by spaces:\n"
    "  package NAME                    starts a package; its data follows the previous package's\n"
    "  asset TYPE NAME FILE [LEVEL]    adds FILE's bytes to the current package as asset NAME of TYPE;\n"
    "                                  LEVEL 1 to 4 stores them as a compressed stream (0: plain)\n"
    "  reference PACKAGE               the current package loads PACKAGE's assets along with its own\n"
    "  handle TYPE NAME                lists a handle without data in this database\n"
    "TYPE has 1 to 8 characters (\"xml\", \"smachine\", \"lua\", ...); names have 1 to 63 characters and\n"
    "no spaces, unless written in double quotes. Every asset is listed once under the index's handles. A referenced package must be\n"
    "declared in the same manifest. FILE is relative to the manifest's directory or to a -s directory.\n";

namespace
{
// The output file, written in place so that the index writer can go back and patch its counts.
class FileOutputStream : public ISeekableOutputStream
{
public:
    // The stream only borrows the FILE: main opens it, and it must stay open until the writer has
    // finished.
    explicit FileOutputStream(FILE* pFile) : m_pFile(pFile) {}
    // Left empty because main closes the file itself and needs fclose's result to decide whether
    // the output is good.
    void         Close() override {}
    int          GetLastNumBytesWritten() override { return 0; }
    int          Write(const void* pBuffer, int numBytes) override
    {
        // All or nothing: a short write counts as failure. A negative count is refused first,
        // since the cast to size_t would turn it into a huge length.
        return numBytes >= 0 && fwrite(pBuffer, 1, (size_t)numBytes, m_pFile) == (size_t)numBytes ? 1 : 0;
    }
    int Seek(SeekOrigin seekOrigin, int numBytes) override
    {
        // An origin other than Start or Current is taken as the end of the file.
        int whence = seekOrigin == SeekOrigin_Start ? SEEK_SET : seekOrigin == SeekOrigin_Current ? SEEK_CUR : SEEK_END;
        return fseek(m_pFile, numBytes, whence) == 0 ? 1 : 0;
    }
    unsigned int Tell() override { return (unsigned int)ftell(m_pFile); }

private:
    FILE* m_pFile;
};

// Replaces *pBytes with the whole file, read in binary. An empty file is a success with an empty
// string; if the file cannot be opened, *pBytes keeps its old contents.
bool ReadFile(const std::string& path, std::string* pBytes)
{
    FILE* pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    char   buffer[65536];
    size_t read;
    pBytes->clear();
    while ((read = fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        pBytes->append(buffer, read);
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart, and it must be asked before fclose.
    bool ok = ferror(pFile) == 0;
    fclose(pFile);
    return ok;
}

// Splits at spaces, tabs and carriage returns, so lines ending in CR LF need no special care. For
// example, asset xml "a b" f.xml # note gives the four words asset, xml, a b and f.xml.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    size_t                   end = line.find('#');
    // The comment is cut off before quotes are looked at, so a '#' inside quotes ends the line
    // too. Without a '#', end is npos and substr takes the whole line.
    std::string              text = line.substr(0, end);
    size_t                   at = 0;
    while (true)
    {
        at = text.find_first_not_of(" \t\r", at);
        if (at == std::string::npos)
            break;
        // A word in double quotes keeps its spaces ("-Level- Chapter1").
        if (text[at] == '"')
        {
            size_t close = text.find('"', at + 1);
            // A quote without a partner falls through and becomes an ordinary character of a plain
            // word.
            if (close != std::string::npos)
            {
                words.push_back(text.substr(at + 1, close - at - 1));
                at = close + 1;
                continue;
            }
        }
        size_t stop = text.find_first_of(" \t\r", at);
        words.push_back(text.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
        // At the last word stop is npos; the next find_first_not_of then also returns npos, which
        // ends the loop.
        at = stop;
    }
    return words;
}

// Accepts exactly one digit from 0 to 4, so "12" and "-1" are refused. *pLevel is written only on
// success, which leaves the caller's default in place otherwise.
bool ParseLevel(const std::string& text, int* pLevel)
{
    if (text.size() != 1 || text[0] < '0' || text[0] > '4')
        return false;
    *pLevel = text[0] - '0';
    return true;
}

struct Manifest
{
    std::string              m_Path;
    // Tried in order, with the manifest's own directory first.
    std::vector<std::string> m_SearchDirs;
    // Filled by Pack as packages are declared; used to refuse duplicates and to resolve references
    // at the end.
    std::vector<std::string> m_Packages;
    std::vector<std::pair<int, std::string>> m_References; // line, package name
};

// The manifest's statements, in order, into the writer; false with a message naming the line.
bool Pack(Manifest& manifest, DatabaseWriter& writer)
{
    std::string text;
    if (!ReadFile(manifest.m_Path, &text))
    {
        fprintf(stderr, "dbpack: cannot read %s\n", manifest.m_Path.c_str());
        return false;
    }
    int    lineNumber = 0;
    size_t at = 0;
    // The <= together with at = size + 1 handles a last line without a newline. For "a\nb" (size
    // 3), at goes 0, 2, then 4, which stops the loop. A text that ends in a newline yields one
    // more empty line, which is skipped.
    while (at <= text.size())
    {
        size_t      newline = text.find('\n', at);
        std::string line = text.substr(at, newline == std::string::npos ? std::string::npos : newline - at);
        at = newline == std::string::npos ? text.size() + 1 : newline + 1;
        // Counted before blank and comment lines are skipped, so messages match the numbers an
        // editor shows.
        ++lineNumber;

        std::vector<std::string> words = Words(line);
        if (words.empty())
            continue;
        const std::string& verb = words[0];
        bool               ok = true;
        // Stays empty when the writer refuses a statement; the message below then comes from
        // writer.GetError().
        std::string        error;
        if (verb == "package" && words.size() == 2)
        {
            for (const std::string& known : manifest.m_Packages)
                if (known == words[1])
                    ok = false, error = "package '" + words[1] + "' is declared twice";
            // The short circuit keeps a duplicate name from reaching the writer.
            ok = ok && writer.AddPackage(words[1].c_str());
            manifest.m_Packages.push_back(words[1]);
        }
        else if (verb == "asset" && (words.size() == 4 || words.size() == 5))
        {
            int level = 0;
            if (words.size() == 5 && !ParseLevel(words[4], &level))
            {
                ok = false, error = "compression level '" + words[4] + "' is not 0 to 4";
            }
            else
            {
                std::string bytes;
                bool        found = false;
                // The first directory that yields a readable file wins, so a file beside the
                // manifest hides one of the same name in a -s directory.
                for (const std::string& dir : manifest.m_SearchDirs)
                {
                    if (ReadFile(dir + "/" + words[3], &bytes))
                    {
                        found = true;
                        break;
                    }
                }
                // The size is checked before the cast to int in the AddAsset call. The limit,
                // 2147483632, lies 15 below the largest 32-bit int.
                if (!found)
                    ok = false, error = "cannot read asset file '" + words[3] + "'";
                else if (bytes.size() > 0x7FFFFFF0u)
                    ok = false, error = "asset file '" + words[3] + "' is too large";
                else
                    ok = writer.AddAsset(words[1].c_str(), words[2].c_str(), bytes.data(), (int)bytes.size(),
                                         (ICompression::CompressionLevelID)level);
            }
        }
        else if (verb == "reference" && words.size() == 2)
        {
            ok = writer.AddReference(words[1].c_str());
            // Only remembered here, not looked up, so a package may refer to one declared further
            // down.
            manifest.m_References.push_back({lineNumber, words[1]});
        }
        else if (verb == "handle" && words.size() == 3)
        {
            ok = writer.AddHandle(words[1].c_str(), words[2].c_str());
        }
        else
        {
            ok = false, error = "unknown statement or wrong number of words";
        }
        // The first bad statement stops the run, and main then writes no output.
        if (!ok)
        {
            fprintf(stderr, "%s:%d: %s\n", manifest.m_Path.c_str(), lineNumber,
                    error.empty() ? writer.GetError() : error.c_str());
            return false;
        }
    }
    // Runs after all statements, when the list of packages is complete. The stored line number
    // lets the message still point at the reference.
    for (const std::pair<int, std::string>& reference : manifest.m_References)
    {
        bool known = false;
        for (const std::string& package : manifest.m_Packages)
            known = known || package == reference.second;
        if (!known)
        {
            fprintf(stderr, "%s:%d: reference to package '%s', which the manifest does not declare\n",
                    manifest.m_Path.c_str(), reference.first, reference.second.c_str());
            return false;
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Manifest    manifest;
    int         indexLevel = 0;
    const char* pInput = nullptr;
    const char* pOutput = nullptr;
    std::vector<std::string> extraDirs;
    // An option with a missing or invalid argument matches none of the first branches and, as it
    // starts with '-', ends in the usage message; a third plain argument ends there as well.
    for (int i = 1; i < argc; ++i)
    {
        if (strcmp(argv[i], "-s") == 0 && i + 1 < argc)
            extraDirs.push_back(argv[++i]);
        else if (strcmp(argv[i], "-z") == 0 && i + 1 < argc && ParseLevel(argv[i + 1], &indexLevel))
            ++i;
        else if (argv[i][0] != '-' && pInput == nullptr)
            pInput = argv[i];
        else if (argv[i][0] != '-' && pOutput == nullptr)
            pOutput = argv[i];
        else
        {
            fputs(kUsage, stderr);
            return 2;
        }
    }
    if (pInput == nullptr || pOutput == nullptr)
    {
        fputs(kUsage, stderr);
        return 2;
    }

    manifest.m_Path = pInput;
    size_t slash = manifest.m_Path.find_last_of('/');
    // "data/game.txt" gives "data" and "game.txt" gives ".". "/game.txt" gives an empty string,
    // which still works because Pack adds the "/" itself.
    manifest.m_SearchDirs.push_back(slash == std::string::npos ? "." : manifest.m_Path.substr(0, slash));
    manifest.m_SearchDirs.insert(manifest.m_SearchDirs.end(), extraDirs.begin(), extraDirs.end());

    DatabaseWriter writer;
    if (!Pack(manifest, writer))
        return 1;

    // Written under a temporary name beside the target and renamed at the end, so an earlier
    // output stays in place until the new one is complete.
    std::string temporary = std::string(pOutput) + ".part";
    FILE*       pFile = fopen(temporary.c_str(), "wb");
    if (pFile == nullptr)
    {
        fprintf(stderr, "dbpack: cannot write %s\n", temporary.c_str());
        return 1;
    }
    FileOutputStream out(pFile);
    int              written = writer.Write(&out, (ICompression::CompressionLevelID)indexLevel);
    // Closed whether or not the write succeeded, and before the rename. Buffered data may reach
    // the disk only here, so a failing fclose counts as a failed write.
    bool             closed = fclose(pFile) == 0;
    if (!written || !closed || rename(temporary.c_str(), pOutput) != 0)
    {
        // If written is set, the writer did its part and the fault lies in closing or renaming, so
        // its error text would not apply.
        fprintf(stderr, "dbpack: cannot write %s: %s\n", pOutput, written ? "file error" : writer.GetError());
        remove(temporary.c_str());
        return 1;
    }
    return 0;
}
