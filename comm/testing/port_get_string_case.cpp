#include "comm/testing/port_get_string_case.h"

#include <memory>
#include <string>
#include <string_view>

#include "comm/char_set.h"
#include "comm/com_port.h"
#include "comm/fossil_layer.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "comm/port_string.h"
#include "comm/testing/scripted_line.h"
#include "comm/testing/scripted_port_fixture.h"
#include "comm/uart_layer.h"
#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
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

// What a string read from the bytes waiting must give: the string, the bytes it takes from
// the ring and the condition it leaves (0 for none). A ring that dropped bytes has its first
// byte read reported as 2921; that byte is taken but not returned.
struct ExpectedRead {
  std::string s;
  size_t taken;
  uint16_t condition;
};

// dropped is both input and output: it stays true through calls that take nothing and is cleared
// by the first byte read.
ExpectedRead ExpectedGetString(std::string_view waiting, uint16_t options, uint8_t maxLen,
                               CharSet set, bool direct, bool& dropped) {
  bool haveSet = !set.IsEmpty();
  if (maxLen == 0 && !haveSet) return {"", 0, 8904};
  if (haveSet && (options & OptIgnoreCase)) CharSetFoldCase(set);
  // Without direct access the waiting bytes are not looked over first, so a partial string is
  // taken even though the option is off.
  if (!(options & OptPartialString) && direct) {
    // 255 bytes always make a whole string, so a full ring without a terminator is read.
    bool complete = waiting.size() >= (maxLen > 0 ? maxLen : 255u);
    for (char c : waiting) complete = complete || set.Contains(static_cast<uint8_t>(c));
    if (!complete) return {"", 0, 2922};
  }
  std::string s;
  bool ended = false;
  for (;;) {
    // Tested before the next byte is needed: with AB waiting and no end in sight, both are taken
    // and 2924 is left; with nothing waiting it is 2922.
    if (s.size() == waiting.size()) return {s, s.size(), uint16_t(s.empty() ? 2922 : 2924)};
    if (dropped) {
      dropped = false;
      return {"", 1, 2921};
    }
    uint8_t c = static_cast<uint8_t>(waiting[s.size()]);
    s += static_cast<char>(c);
    ended = set.Contains(c);
    if (ended || (maxLen > 0 && s.size() >= maxLen)) break;
    // Comes after the test for an end, so a terminator or a limit at byte 255 still gives a good
    // read, and only a string with neither leaves 2925.
    if (s.size() == 255) return {s, s.size(), 2925};
  }
  // Counted before the terminator is removed, since the ring has given it up either way.
  size_t taken = s.size();
  if (ended && !(options & OptKeepTerminator)) s.pop_back();
  return {s, taken, 0};
}

std::string Shown(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    uint8_t b = static_cast<uint8_t>(c);
    if (b >= 32 && b < 127) {
      out += c;
    } else {
      out += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
    }
  }
  return out + "\"";
}

}  // namespace

void PrepareGetStringMachine() {
  MachineConfig config;
  config.manualClock = true;
  config.manualStart = DateTime{2026, 12, 21, 23, 59, 0, 0, 0};
  config.console = "none";
  BootMachine(config);
  SetManualClockAdvancesWhenIdle(true);
  InitPortRegistry();
  InstallFossilLayer();
  UartLayerStartup();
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

  // Direct access is the UART layer's; without it the FOSSIL driver serves the port.
  ScriptedLine line(0);
  FarPtr port;
  if (!OpenPortAsSetUp(port, 0, inSize, MinRingSize, direct ? PortLayer::Uart : PortLayer::Fossil))
    return "open failed with " + std::to_string(GetLastPortError());
  // The driver keeps its port from one open to the next, with what an earlier input left.
  PortFlushInput(port);
  PortClearOptions(port, OptionBitsTaken);
  PortSetOptions(port, options);
  line.Receive(sent);
  line.Deliver();
  // What the ring took; the rest was dropped as overflow. The driver takes all of it, a buffer
  // at a time.
  std::string_view stream = direct ? sent.substr(0, inSize) : sent;

  bool dropped = sent.size() > stream.size();
  // Bytes not read yet: in the ring, or in the driver's buffer and on the line behind it (the
  // driver takes more as it hands them out).
  auto unread = [&] { return size_t(PortInCount(port)) + (direct ? 0 : line.PendingCount()); };
  std::string failure;
  size_t pos = 0;
  for (size_t call = 0; call <= stream.size() + 1 && failure.empty(); ++call) {
    size_t before = unread();
    if (before != stream.size() - pos) {
      failure = "the port holds " + std::to_string(before) + " bytes, not the " +
                std::to_string(stream.size() - pos) + " left";
      break;
    }
    ExpectedRead expected =
        ExpectedGetString(stream.substr(pos), options, maxLen, terminators, direct, dropped);
    Str255 s;
    PortGetString(port, s, maxLen, terminators);
    size_t taken = before - unread();
    uint16_t condition = ErrorCondition(GetLastPortError());
    if (s.View() != expected.s)
      failure = "read " + Shown(s.View()) + " instead of " + Shown(expected.s);
    else if (taken != expected.taken)
      failure =
          "took " + std::to_string(taken) + " bytes instead of " + std::to_string(expected.taken);
    else if (condition != expected.condition)
      failure =
          "left " + std::to_string(condition) + " instead of " + std::to_string(expected.condition);
    pos += taken;
    if (taken == 0) break;
  }
  if (failure.empty() && unread() != 0 && GetLastPortError() == 0)
    failure = "stopped reading with bytes waiting and no error";
  if (failure.empty()) {
    // The timed form must end too, with whatever is left.
    Str255 s;
    PortGetStringTimeout(port, s, maxLen, terminators, 2);
    if (maxLen > 0 && s.Length() > maxLen) failure = "timed read longer than the limit";
    if (stream.substr(pos, s.Length()) != s.View()) failure = "timed read of bytes not received";
  }
  PortClose(port);
  return failure;
}
