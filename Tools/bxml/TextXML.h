// The tool's typed text form of binary XML documents: a strict parser into a builder and a dump of a
// loaded document.
#pragma once

#include <string>

class XMLBuilder;
class XMLReader;

namespace TextXML
{
// 1 when the whole text was read into the builder; otherwise 0 with "file:line: message".
int Parse(const std::string& text, const char* pFileName, XMLBuilder* pBuilder, std::string* pError);
// The document in the text form; 0 when a name cannot be written in it.
int Dump(XMLReader* pReader, std::string* pText, std::string* pError);
} // namespace TextXML
