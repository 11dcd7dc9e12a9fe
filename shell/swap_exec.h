// Running a program with the door swapped out of memory: the command resolved, the child's
// environment built, the swap space chosen and reserved, then DoExec.
#pragma once

#include <cstdint>

#include "platform/text/str.h"
#include "shell/swap_layout.h"

// Runs program (empty: the command processor) with args, which may end in redirections.
// Swapping happens only when DOS's largest free block is not larger than threshold paragraphs;
// useEnvTable gives the child the kit's environment copy when it exists. The result word.
uint16_t SwapExec(const Str255& program, const Str255& args, uint16_t methods, uint16_t threshold,
                  bool useEnvTable);

// Fills SwapControl and reserves the space of the first method that works: 1, 2 or 4; -1 when
// none does, -2 when the swapping code would lie in the resident part.
int16_t PrepareSwap(uint16_t methods, const Str255& swapPath);

// Paragraphs the image of the door's memory takes, records included (after PrepareSwap).
uint32_t PreparedSwapParas();
