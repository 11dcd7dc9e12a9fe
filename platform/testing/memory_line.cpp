/*
 * Moves bytes between a test's far end and the code using the line, holding back input while RTS
 * is down and output beyond takeLimit.
 */
#include "platform/testing/memory_line.h"

size_t MemoryLine::Read(uint8_t* bytes, size_t count) {
  ++reads;
  if (!rts) return 0;
  size_t n = 0;
  while (n < count && !incoming.empty()) {
    bytes[n++] = static_cast<uint8_t>(incoming.front());
    incoming.pop_front();
  }
  return n;
}

size_t MemoryLine::Write(const uint8_t* bytes, size_t count) {
  size_t n = 0;
  while (n < count && taken.size() < takeLimit) taken.push_back(static_cast<char>(bytes[n++]));
  return n;
}

void MemoryLine::SetModemOutputs(bool dtrOn, bool rtsOn) {
  // Counts just the change from on to off, not repeated off calls.
  if (dtr && !dtrOn) ++dtrDrops;
  dtr = dtrOn;
  rts = rtsOn;
}
