// Host record files as readable text and back: every field by name, the bytes no field
// interprets as hex. MakeRecordFile(DumpRecordFile(bytes)) gives the same bytes.
#pragma once

#include <string>

#include "core/record_layout.h"

// The layout for a type name (doorinfo, config, counters, conference), or nullptr.
const RecordLayout* LayoutByName(const std::string& type);
// The layout a host file's name stands for (ZVXDOOR.DA*, ZAVRIX.CF*, BBS.DAT, CONFER.CFG), or
// nullptr.
const RecordLayout* LayoutForFileName(const std::string& path);

std::string DumpRecordFile(const RecordLayout& layout, const std::string& bytes);

// Builds the file's bytes from the text; on a bad line returns false with a message naming it.
bool MakeRecordFile(const std::string& text, std::string* bytes, std::string* error);
