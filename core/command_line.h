// The program's command-line arguments, as the run-time's ParamCount/ParamStr give them.
#pragma once

#include "platform/text/str.h"

int ParamCount();
// Argument i (1-based), cut to 255 characters; empty past the last.
Str255 ParamStr(int i);
