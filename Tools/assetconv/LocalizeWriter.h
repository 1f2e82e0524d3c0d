// Localisation tables from text: one entry a line, the key (the first word) and then its text in
// UTF-8; '#' at the start of a line makes it a comment. The table is the "localize" asset's bytes:
// a big-endian byte count, then each key with its zero byte and its text in big-endian UTF-16 with
// its zero unit.
#pragma once

#include <string>

namespace LocalizeWriter
{
extern const char* const kSyntax;

// 1 with the table in *pTable; 0 with the line and the reason in *pError.
int Write(const std::string& text, std::string* pTable, std::string* pError);
} // namespace LocalizeWriter
