#include "comm/testing/port_get_string_case.h"

#include <memory>
#include <string_view>

#include "comm/com_port.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_registry.h"
#include "comm/port_string.h"
#include "comm/testing/scripted_line.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "support/port_error.h"

namespace {

constexpr uint16_t OptionBitsTaken = OptPartialString | OptKeepTerminator | OptIgnoreCase;
constexpr int MaxTerminators = 4;
constexpr uint16_t RingSizeStep = 2;

// Reads the fuzzer's bytes front to back; zero once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string_view Rest() const {
    return std::string_view(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace

void PrepareGetStringMachine() {
  MachineConfig config;
  config.manualClock = true;
  config.manualStart = DateTime{2026, 12, 21, 23, 59, 0, 0, 0};
  config.console = "none";
  BootMachine(config);
  SetManualClockAdvancesWhenIdle(true);
  InitPortRegistry();
  ScriptedLine::InstallLayer();
}

std::string RunPortGetStringCase(const uint8_t* data, size_t size) {
  Bytes in(data, size);
  uint16_t options = in.Next() & OptionBitsTaken;
  uint8_t maxLen = in.Next();
  CharSet terminators;
  int count = in.Next() % (MaxTerminators + 1);
  for (int i = 0; i < count; ++i) terminators.Add(in.Next());
  uint16_t inSize = MinRingSize + RingSizeStep * in.Next();
  bool direct = !(in.Next() & 1);
  std::string_view sent = in.Rest();

  ScriptedLine line(0, direct);
  FarPtr port;
  PortOpen(port, 0, inSize, MinRingSize);
  if (port.IsNil()) return "open failed with " + std::to_string(GetLastPortError());
  PortClearOptions(port, OptionBitsTaken);
  PortSetOptions(port, options);
  line.Receive(sent);
  // What the ring took; the rest was dropped as overflow.
  std::string_view stream = sent.substr(0, inSize);

  std::string failure;
  size_t pos = 0;
  for (size_t call = 0; call <= stream.size() + 1 && failure.empty(); ++call) {
    uint16_t before = PortInCount(port);
    Str255 s;
    PortGetString(port, s, maxLen, terminators);
    uint16_t taken = before - PortInCount(port);
    if (maxLen > 0 && s.Length() > maxLen) failure = "string longer than the limit";
    if (taken < s.Length() || taken > s.Length() + 1) failure = "took more than it returned";
    if (stream.substr(pos, s.Length()) != s.View()) failure = "returned bytes not received";
    pos += taken;
    if (taken == 0) {
      if (GetLastPortError() == 0) failure = "read nothing and reported success";
      break;
    }
  }
  if (failure.empty() && PortInCount(port) != 0 && GetLastPortError() == 0)
    failure = "stopped reading with bytes waiting and no error";
  if (failure.empty()) {
    // The timed form must end too, with whatever is left.
    Str255 s;
    PortGetStringTimeout(port, s, maxLen, terminators, 2);
    if (maxLen > 0 && s.Length() > maxLen) failure = "timed read longer than the limit";
  }
  PortClose(port);
  return failure;
}
