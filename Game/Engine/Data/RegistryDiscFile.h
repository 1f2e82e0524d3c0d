// Settings documents on the disc, read through the disc's file stream like every other disc file.
#pragma once

class XMLReader;

// Loads the disc file as a binary XML document into pReader, in the current heap; 0 (reported) when
// it cannot be opened or is no readable document.
int RegistryLoadDiscDocument(const char* pFileName, XMLReader* pReader);
