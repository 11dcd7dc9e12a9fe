// Writing the swap image: the writers of the three methods, run in the door before the jump.
#pragma once

#include <cstdint>

#include "shell/swap_layout.h"

// The running position in the swap space of one image being written.
struct SwapWriter {
  uint8_t method = 0;
  SwapControlBlock* control = nullptr;
  uint16_t psp = 0;
  int emsPage = -1;
  uint16_t emsUsed = EmsPageParagraphs;  // the first write maps logical page 0
  uint32_t xmsPosition = 0;
};

// Writes the block that record describes, then next when record says more follow. False after
// releasing the swap space.
bool SwapOut(SwapWriter& writer, const SwapBlockRecord& record, const SwapBlockRecord* next);
// Ends the writing: closes the file (false, with the file deleted, when that fails) or unmaps
// the frame's page.
bool FinishSwapOut(SwapWriter& writer);
// Gives the swap space back: the EMS handle, the XMS block, or the file closed and deleted.
void ReleaseSwapSpace(SwapControlBlock& control);
