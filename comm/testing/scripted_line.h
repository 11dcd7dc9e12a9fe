// A serial line for tests whose far end is a script: bytes arrive in the port's receive ring
// now or at set times on the manual clock, transmitted bytes are captured, the modem lines
// are set by the test. The scripted device layer serves ports opened on such lines.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/machine.h"
#include "platform/machine/memory.h"

class ScriptedLine final : public ServicedDevice {
 public:
  // Serves PortOpen on comIndex. Without directAccess the generic operations treat the port
  // as they treat a driver-served one (no ring access of their own).
  explicit ScriptedLine(uint8_t comIndex = 0, bool directAccess = true);
  ~ScriptedLine() override;
  ScriptedLine(const ScriptedLine&) = delete;
  ScriptedLine& operator=(const ScriptedLine&) = delete;

  // Installs the scripted layer in all 29 slots of the device table.
  static void InstallLayer();

  // Bytes the far end has sent already: in the receive ring at once while the port is open
  // (held until it opens otherwise).
  void Receive(std::string_view bytes);
  // Bytes that arrive delayMs from now, each further one gapMs after the one before.
  void ReceiveAfterMs(int64_t delayMs, std::string_view bytes, int64_t gapMs = 0);
  // Scripted bytes not yet in the receive ring.
  size_t PendingCount() const { return pending_.size(); }

  // Everything transmitted so far; TakeSent also forgets it.
  const std::string& Sent() const { return sent_; }
  std::string TakeSent();
  // The far end stops taking bytes (for ever, or for ms from now); queued bytes stay queued.
  void HoldTransmit(bool hold);
  void HoldTransmitForMs(int64_t ms);
  // A slow line: the far end takes one byte every msPerByte (0: as fast as they come).
  void PaceTransmit(int64_t msPerByte) { msPerByte_ = msPerByte; }

  // CTS, DSR, RI and DCD as the far end drives them; changes set the delta bits.
  void SetModemLines(uint8_t lines);
  void SetCarrier(bool on);
  // The far end hangs up ms from now.
  void DropCarrierAfterMs(int64_t ms);
  // Line-status error bits (overrun, parity, framing) seen with the next byte read.
  void InjectLineErrors(uint8_t bits);

  // DTR and RTS as the port last drove them.
  bool Dtr() const;
  bool Rts() const;
  // Every change of DTR the port made, when, and how many bytes had gone out by then.
  struct DtrChange {
    bool dtr;
    int64_t atMs;
    size_t sentBefore;
  };
  const std::vector<DtrChange>& DtrChanges() const { return dtrChanges_; }
  // The first time DTR went down, or nullptr.
  const DtrChange* FirstDtrDrop() const;
  int BreaksSent() const { return breaksSent_; }
  // The record of the port open on this line, or nil.
  FarPtr port() const { return port_; }
  bool directAccess() const { return directAccess_; }

  void CatchUp() override;
  int64_t NextDeadlineMs() override;

  // Used by the layer's routines.
  static ScriptedLine* OnComIndex(uint8_t comIndex);
  void Attach(FarPtr port);
  void Detach();
  void Transmit();
  void CountBreak() { ++breaksSent_; }
  // The port has just written its modem-control register.
  void NoteModemControl();
  uint8_t modemLines() const { return modemLines_; }

 private:
  struct Arrival {
    int64_t atMs;
    uint8_t byte;
  };
  void Deliver();
  void Store(uint8_t byte);

  uint8_t comIndex_;
  bool directAccess_;
  FarPtr port_;
  std::deque<Arrival> pending_;
  std::string sent_;
  bool holdForever_ = false;
  int64_t holdUntilMs_ = 0;
  uint8_t modemLines_ = 0;
  uint8_t lastModemControl_ = 0;
  int breaksSent_ = 0;
  int64_t carrierDropAtMs_ = INT64_MAX;
  int64_t msPerByte_ = 0;
  int64_t nextByteAtMs_ = 0;
  bool lastDtr_ = false;
  std::vector<DtrChange> dtrChanges_;
};
