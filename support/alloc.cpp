/*
 * Turns the heap's nil result into false and a repeated release into nothing.
 */
#include "support/alloc.h"

#include "platform/runtime/heap.h"

bool TryAlloc(FarPtr& p, uint16_t size) {
  p = HeapGetMem(size);
  return !p.IsNil();
}

void ReleaseBlock(FarPtr& p, uint16_t size) {
  if (p.IsNil()) return;
  HeapFreeMem(p, size);
  p = FarPtr();
}
