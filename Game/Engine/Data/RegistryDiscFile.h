// Settings documents on the disc, read through the disc's file stream like every other disc file.
#pragma once

class XMLReader;

// Loads the disc file as a binary XML document into pReader, in the current heap; 0 (reported) when
// it cannot be opened or is no readable document.
int RegistryLoadDiscDocument(const char* pFileName, XMLReader* pReader);
// The same without a report of its own: *pOpened says whether the file could be opened.
int RegistryReadDiscDocument(const char* pFileName, XMLReader* pReader, int* pOpened);
