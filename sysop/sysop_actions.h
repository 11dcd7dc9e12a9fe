// What the sysop's Alt keys do to the call: chat, throw-out, garbage, lock-out, the DOS shell.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Chat between the sysop and the caller until Esc, each key in its side's chat colour; hot keys
// typed meanwhile are handled as usual (Alt-C starts a nested chat). key ends as the Esc.
void SysopChat(uint8_t& key);
// The throw-out texts and countdown, then the end of the program with exit code 1.
[[noreturn]] void ThrowCallerOut();
// 8 to 22 characters of codes 33-254 from the kit's generator.
void SendGarbage();
// Level 0, the LOCKOUT screen, hang-up.
[[noreturn]] void LockCallerOut();
// The caller's message, the shell's PROMPT, the interactive shell, the typed-ahead keys
// dropped, the caller's welcome back.
void SysopDosShell();
// "PROMPT=Type "EXIT" to return to TELViK Version 2.66$_$p$g".
Str255 ShellPromptEntry();
