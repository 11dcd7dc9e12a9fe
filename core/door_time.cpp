#include "core/door_time.h"

#include <cstdint>

#include "core/call_state.h"
#include "platform/machine/interrupts.h"

namespace {

constexpr uint8_t DosGetTime = 0x2C;
constexpr int32_t MinutesPerDay = 24 * 60;

}  // namespace

void LocalHourMinute(uint16_t* hour, uint16_t* minute) {
  Registers r;
  r.SetAh(DosGetTime);
  MsDos(r);
  *hour = r.ch();
  *minute = r.cl();
}

int16_t DoorTimeLeft() {
  uint16_t hour, minute;
  LocalHourMinute(&hour, &minute);
  int32_t elapsed = (int32_t(hour) - Call.startHour) * 60 + (int32_t(minute) - Call.startMinute);
  // A time of day before the start means the call ran past midnight.
  if (elapsed < 0) elapsed += MinutesPerDay;
  int32_t left = int32_t(Call.minutesLeftAtStart) - elapsed;
  // An absurd start value must not wrap round into a long call.
  if (left < INT16_MIN) left = INT16_MIN;
  if (left > INT16_MAX) left = INT16_MAX;
  return static_cast<int16_t>(left);
}
