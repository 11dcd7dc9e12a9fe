// The running program's full path as DOS gave it.
#pragma once

#include "platform/text/str.h"

// The path after the strings of the program's environment block (PSP:2Ch), or "" when the
// block carries none.
Str255 ProgramPath();
