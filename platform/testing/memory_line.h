// A serial line whose far end is the test: bytes it sends, bytes it took, modem lines it
// drives, and a limit on how much it takes before it stops (back-pressure).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/host/serial_line.h"

class MemoryLine final : public SerialLine {
 public:
  void Pump() override { ++pumps; }
  size_t Read(uint8_t* bytes, size_t count) override;
  size_t Write(const uint8_t* bytes, size_t count) override;
  size_t Room() override {
    return taken.size() >= takeLimit ? 0 : std::min(room, takeLimit - taken.size());
  }
  uint8_t ModemInputs() override { return inputs; }
  void SetModemOutputs(bool dtrOn, bool rtsOn) override;
  void SetBreak(bool on) override { breakOn = on; }
  void SetLineSettings(const LineSettings& s) override { settings = s; }

  // The far end sends.
  void Send(std::string_view bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

  std::deque<char> incoming;
  std::string taken;
  size_t takeLimit = SIZE_MAX;  // bytes the far end takes before it stops
  size_t room = 0;              // what the line says it will surely take (0: it cannot tell)
  uint8_t inputs = LineCts | LineDsr | LineDcd;
  bool dtr = true;
  bool rts = true;
  int dtrDrops = 0;
  bool breakOn = false;
  LineSettings settings;
  int pumps = 0;
  int reads = 0;  // calls of Read
};
