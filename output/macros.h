// @-macros: a name between two '@' signs (@USERNAME@) replaced by a value of the call or board.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Replacements one text may take; past them the rest is left as it stands, so a value that
// holds its own macro cannot loop.
constexpr int MaxMacroReplacements = 64;

// Expands the macros of text left to right, scanning again from the start after each one. A
// name not in the table ends the expansion, leaving the text from its '@' on unchanged. @CLS@
// clears both screens when it is met.
void ExpandMacros(Str255& text);

// The value of a macro name (upper case, with its closing '@', as "USERNAME@"); false when the
// name is not a macro. Has the side effects of the macro (CLS@ clears the screen, CONFNAME@
// looks the conference up, the BBS.DAT values read the file).
bool MacroValue(const Str255& name, Str255& value);
