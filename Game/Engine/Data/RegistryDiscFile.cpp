#include "Engine/Data/RegistryDiscFile.h"

#include "Engine/Core/Debug.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Data/XMLReader.h"

int RegistryLoadDiscDocument(const char* pFileName, XMLReader* pReader)
{
    FileInputStream stream;
    if (!stream.Open(pFileName))
    {
        VX_ASSERT(FALSE, "unable to open file '%s'", pFileName);
        return 0;
    }
    int loaded = pReader->LoadFromBXML(&stream);
    stream.Close();
    return loaded;
}
