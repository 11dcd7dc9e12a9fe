// The back half of SwapExec: the swap image written, the resident part built, the door's files
// hidden and the redirections applied, memory released, the child run, and the door back.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/text/str.h"
#include "shell/redirections.h"
#include "shell/swap_layout.h"

// The swap PrepareSwap made ready (method byte and space), for DoExec.
extern SwapControlBlock SwapControl;

// method: > 0 swap with the prepared method, 0 run with the door in memory, -1 chain. env is
// the child's environment block of envSize bytes (envSize 0: the child inherits the door's).
// Returns the result word.
uint16_t DoExec(int16_t method, const Str255& program, const Str255& args, uint16_t envSize,
                FarPtr env, const RedirectionName& inName, const RedirectionName& outName,
                const RedirectionName& errName);

// Puts name on standard handle handle (0, 1 or 2), keeping a duplicate of the old one in slot
// (0xFFFF when not redirected). 0 or the DOS error code.
uint16_t RedirectHandle(const RedirectionName& name, uint16_t handle, uint16_t& slot);

// The first arena header of the system (the word before DOS's list of lists), or fallback.
uint16_t FirstArenaHeader(uint16_t fallback);
