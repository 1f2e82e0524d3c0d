// Material asset files from a text description: one record a line, its fields named as the file's
// records name them, enumerations by their graphics-processor names or as numbers.
#pragma once

#include <string>

namespace MaterialWriter
{
// The whole file; 0 with "file:line: message" for a description it cannot write.
int Write(const std::string& text, const char* pFileName, std::string* pFile, std::string* pError);

extern const char* const kSyntax;
} // namespace MaterialWriter
