// The sysop's file-name prompt on the two bar rows: the caller sees nothing of it and the keys
// come raw from the local keyboard.
#pragma once

#include "platform/text/str.h"

// The most characters a name may have.
constexpr int PromptNameMax = 76;

extern const char* const SendPromptTitle;
extern const char* const DisplayPromptTitle;

// Shows the prompt, reads a name until Enter or Esc, puts the last page back; empty for none.
Str79 FileNamePrompt(const Str255& title);
// Alt-T: a name, and the file shown to the caller with the More prompt when it exists.
void DisplayPrompt();
// Alt-Z: a name, and the file sent to the caller when it exists.
void SendPrompt();
