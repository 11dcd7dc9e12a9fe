// DOS path pieces. (Upper case of a Str255 is platform/str.h's UpperCase.)
#pragma once

#include "platform/text/str.h"

constexpr int MaxFileNameLength = 64;

// Appends '\' unless the path is empty or already ends in ':' or '\'.
Str255 AddBackslash(const Str255& path);
// The drive and directory part: "C:\DIR\FILE.EXT" gives "C:\DIR", "C:\FILE" gives "C:\".
Str255 JustPath(const Str255& path);
// The part after the last delimiter (':', '\' or NUL), at most 64 characters.
Str255 JustFileName(const Str255& path);
