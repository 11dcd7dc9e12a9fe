// The door's heap: the free part of its program block, as the language run-time manages it.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"

// Allocates size bytes (rounded up to whole paragraphs, so every block is 16-byte aligned).
// Returns nil when no free block is large enough, or for size 0.
FarPtr HeapGetMem(uint32_t size);
// Releases a block given by HeapGetMem with the same size; joins free neighbours. A block that
// is not the heap's, or that is already free, is run-time error 204.
void HeapFreeMem(FarPtr block, uint32_t size);
// Total free bytes, and the largest free block.
uint32_t HeapMemAvail();
uint32_t HeapMaxAvail();
// The heap's bounds: first paragraph and one past the last.
FarPtr HeapOrg();
FarPtr HeapEnd();

// Makes orgSeg..endSeg one free block. The heap lies inside the DOS block whose MCB is at
// blockMcb and never hands out memory beyond that block's current end, so a program that has
// shrunk its block cannot overwrite the MCBs behind it.
void InitHeap(uint16_t blockMcb, uint16_t orgSeg, uint16_t endSeg);
// The running program's heap: the rest of its program block after the PSP and the image.
void InitProgramHeap();
