/*
 * Holds the emulated address space as one zeroable host array and turns far pointers into
 * bounds-asserted host pointers for block copies.
 */
#include "platform/machine/memory.h"

#include <cassert>
#include <cstring>

alignas(4096) uint8_t machineMemory[kMemorySize];

void ClearMemory() { std::memset(machineMemory, 0, sizeof machineMemory); }

uint8_t* HostPtr(FarPtr p, size_t count) {
  uint32_t linear = Linear(p);
  assert(linear + count <= kMemorySize);
  (void)count;
  return machineMemory + linear;
}

void CopyToMemory(FarPtr dst, const void* src, size_t count) {
  // A zero count skips HostPtr and memcpy, so neither pointer is used then.
  if (count) std::memcpy(HostPtr(dst, count), src, count);
}

void CopyFromMemory(void* dst, FarPtr src, size_t count) {
  if (count) std::memcpy(dst, HostPtr(src, count), count);
}
