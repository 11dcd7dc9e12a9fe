#include "platform/machine/io_ports.h"

#include <algorithm>
#include <vector>

namespace {

// A handful of ranges (interrupt controllers, a few UARTs): a short list searched newest first.
std::vector<IoPortRange> ranges;

constexpr uint8_t FloatingBus = 0xFF;

// The range that decodes port, remembered for the next access; nullptr when none does.
const IoPortRange* Decode(uint16_t port) {
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    if (port >= it->first && port - it->first < it->count) {
      // Only a range no newer one overlaps may answer without the search.
      bool shadowed = false;
      for (auto newer = ranges.rbegin(); newer != it; ++newer)
        if (newer->first < it->first + it->count && it->first < newer->first + newer->count)
          shadowed = true;
      if (!shadowed) lastIoPortRange = *it;
      return &*it;
    }
  }
  return nullptr;
}

}  // namespace

IoPortRange lastIoPortRange;

void MapIoPorts(uint16_t first, uint16_t count, IoPortDevice* device) {
  ranges.push_back(IoPortRange{first, count, device});
  lastIoPortRange = IoPortRange{};
}

void UnmapIoPorts(IoPortDevice* device) {
  ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                              [device](const IoPortRange& r) { return r.device == device; }),
               ranges.end());
  lastIoPortRange = IoPortRange{};
}

void ClearIoPorts() {
  ranges.clear();
  lastIoPortRange = IoPortRange{};
}

uint8_t PortInDecoded(uint16_t port) {
  const IoPortRange* r = Decode(port);
  return r ? r->device->ReadPort(port - r->first) : FloatingBus;
}

void PortOutDecoded(uint16_t port, uint8_t value) {
  if (const IoPortRange* r = Decode(port)) r->device->WritePort(port - r->first, value);
}
