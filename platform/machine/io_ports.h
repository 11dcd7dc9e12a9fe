// The PC's 8-bit I/O port bus: devices claim ranges of port numbers; IN and OUT reach them.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"

// A device behind a range of I/O ports; offsets count from the first port of the range.
class IoPortDevice {
 public:
  virtual ~IoPortDevice() = default;
  virtual uint8_t ReadPort(uint16_t offset) = 0;
  virtual void WritePort(uint16_t offset, uint8_t value) = 0;
};

// Puts device behind ports first .. first+count-1; a later mapping over the same ports wins.
void MapIoPorts(uint16_t first, uint16_t count, IoPortDevice* device);
// Takes every range of device off the bus.
void UnmapIoPorts(IoPortDevice* device);
void ClearIoPorts();

// The range the last access went to: a handler's accesses stay on one device, so the bus finds it
// without a search.
struct IoPortRange {
  uint16_t first = 0;
  uint16_t count = 0;
  IoPortDevice* device = nullptr;
};
extern IoPortRange lastIoPortRange;
// IN and OUT past the last range: the bus's search.
uint8_t PortInDecoded(uint16_t port);
void PortOutDecoded(uint16_t port, uint8_t value);

// IN and OUT. Each first serves the machine (devices catch up, pending interrupts are taken),
// as the bus cycle of a real PC happens after whatever the hardware did meanwhile. A port
// nobody decodes reads 0xFF and ignores writes.
inline uint8_t PortIn(uint16_t port) {
  ServiceMachineOften();
  const IoPortRange& r = lastIoPortRange;
  uint16_t offset = uint16_t(port - r.first);
  if (offset < r.count) return r.device->ReadPort(offset);
  return PortInDecoded(port);
}

inline void PortOut(uint16_t port, uint8_t value) {
  ServiceMachineOften();
  const IoPortRange& r = lastIoPortRange;
  uint16_t offset = uint16_t(port - r.first);
  if (offset < r.count)
    r.device->WritePort(offset, value);
  else
    PortOutDecoded(port, value);
}
