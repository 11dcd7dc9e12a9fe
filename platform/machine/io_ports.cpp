#include "platform/machine/io_ports.h"

#include <algorithm>
#include <vector>

#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"

namespace {

struct Range {
  uint16_t first;
  uint16_t count;
  IoPortDevice* device;
};

// A handful of ranges (interrupt controllers, a few UARTs): a short list searched newest first.
std::vector<Range> ranges;

constexpr uint8_t FloatingBus = 0xFF;

// A handler that moves a FIFO's worth of bytes reads no clock per byte.
void BusCycle() { ServiceMachineOften(); }

const Range* Decode(uint16_t port) {
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
    if (port >= it->first && port - it->first < it->count) return &*it;
  return nullptr;
}

}  // namespace

void MapIoPorts(uint16_t first, uint16_t count, IoPortDevice* device) {
  ranges.push_back(Range{first, count, device});
}

void UnmapIoPorts(IoPortDevice* device) {
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [device](const Range& r) { return r.device == device; }),
               ranges.end());
}

void ClearIoPorts() { ranges.clear(); }

uint8_t PortIn(uint16_t port) {
  BusCycle();
  const Range* r = Decode(port);
  return r ? r->device->ReadPort(port - r->first) : FloatingBus;
}

void PortOut(uint16_t port, uint8_t value) {
  BusCycle();
  if (const Range* r = Decode(port)) r->device->WritePort(port - r->first, value);
}
