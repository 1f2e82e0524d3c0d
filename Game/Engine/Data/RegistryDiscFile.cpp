/*
 * Opens a disc file, parses it as binary XML into the caller's reader and closes the stream; one
 * entry asserts when the file cannot be opened, the other tells its caller through a flag.
 */
#include "Engine/Data/RegistryDiscFile.h"

#include "Engine/Core/Debug.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Data/XMLReader.h"

int RegistryReadDiscDocument(const char* pFileName, XMLReader* pReader, int* pOpened)
{
    FileInputStream stream;
    *pOpened = stream.Open(pFileName) ? 1 : 0;
    if (!*pOpened)
        return 0;
    int loaded = pReader->LoadFromBXML(&stream);
    stream.Close();
    return loaded;
}

int RegistryLoadDiscDocument(const char* pFileName, XMLReader* pReader)
{
    int opened = 0;
    int loaded = RegistryReadDiscDocument(pFileName, pReader, &opened);
    if (!opened)
        VX_ASSERT(FALSE, "unable to open file '%s'", pFileName);
    return loaded;
}
