#include "support/time_slice.h"

#include <cstdint>

#include "platform/machine/interrupts.h"

namespace {

constexpr uint8_t IntSystemServices = 0x15;
constexpr uint16_t MultitaskerReleaseSlice = 0x1000;
constexpr uint8_t IntMultiplex = 0x2F;
constexpr uint16_t VmReleaseSlice = 0x1680;

}  // namespace

void OfferTimeSlice() {
  Registers r;
  r.ax = MultitaskerReleaseSlice;
  Intr(IntSystemServices, r);
  // Clears what the first call left in the registers before the second is set up.
  r = Registers{};
  r.ax = VmReleaseSlice;
  Intr(IntMultiplex, r);
}
