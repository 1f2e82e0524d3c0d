// A settings file of the disc read whole through the disc's file stream, so that the registry's
// load by name obeys the disc's paths and transfer rules like every other disc read.
#pragma once

class XMLReader;

// 1 with the file's bytes in *ppData (VXmalloc'd in the current heap, the caller frees them with
// VXfree) and their count in *pSize; 0 when the disc has no such file or it cannot be read whole.
int RegistryReadDiscFile(const char* pFileName, unsigned char** ppData, int* pSize);

// Loads the disc file as a binary XML document into pReader, in the current heap; 0 (reported) when
// it cannot be opened or is no readable document.
int RegistryLoadDiscDocument(const char* pFileName, XMLReader* pReader);
