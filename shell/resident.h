// The code that runs while the door is swapped out. Its templates are copied into the resident
// part (PSP:31Ah and PSP:4D0h) just before the jump; the routines they lead to read nothing of
// the door but the resident part, the arena and the swap space.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"
#include "shell/swap_layout.h"

// The common part: RestoreBlock first, the divide-error handler, the entry point. The entry
// point takes DS = PSP, CX environment words to copy from ES:SI to PSP:580h, BX paragraphs to
// keep (0 = release nothing) and DX the method (0, -1 or > 0); it comes back, as every way back
// into the door does, through the far return address on the resident stack.
void BuildCommonTemplate(uint8_t (&bytes)[ResCommonCodeSize]);
// The swap-in routine of method (1, 2 or 4), or a bare far return.
void BuildSwapInTemplate(uint8_t method, uint8_t (&bytes)[ResSwapInCodeSize]);

// Undoes the redirections: each standard handle gets back the duplicate saved in the resident
// part.
void PutStandardHandlesBack(uint16_t psp);

// Where the templates' code lives: it must not lie in the part of memory the resident part
// overwrites.
FarPtr TemplateCodeAddress();
