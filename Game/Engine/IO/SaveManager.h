// Saves, loads, verifies and deletes save files by bare name on the console's flash memory, and
// turns every flash result into a log line and, where the player must see it, a message.
#pragma once

class ISerializeable;

class SaveManager
{
public:
    SaveManager();
    ~SaveManager();

    void Initialize();
    void Uninitialize();

    int  Save(const char* path, ISerializeable* pData);
    int  Load(const char* path, ISerializeable* pData);
    int  Delete(const char* path);
    int  VerifyFile(const char* path, unsigned int bytes);
    // 1 when the home directory holds a file of that bare name, whatever its size; quiet.
    int  DoesFileExist(const char* path);
    int  CheckAvailableSpace(unsigned int bytes, unsigned int inodes);
    void SetCorruptFile(const char* path);
    void DeleteCorruptFile();
    int  ParseNandResult(const char* pFunctionName, int result, const char* pFileName);

    const char* GetCorruptFile() const { return m_CorruptFile; }

    // Joins the home directory and a bare name; 0 for a name that is not a bare file name or
    // does not fit, so that no other file can be reached.
    static int MakeFilePath(char* pOut, unsigned int outSize, const char* pDirectory, const char* pName);

private:
    char m_CorruptFile[256];
};
