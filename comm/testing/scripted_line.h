// The far end of a COM port's wire for tests: a host line on the board's UART whose far end is
// a script. It sends bytes now or at set times on the manual clock, takes what the UART
// transmits (as fast as it comes, paced, or not at all while held), drives CTS, DSR, RI and DCD,
// and notes DTR, RTS and breaks as the port drives them. The port on it is served by the real
// device layers: the UART layer through the UART, or the FOSSIL layer through the driver.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/serial_line.h"
#include "platform/machine/memory.h"

class ScriptedLine final : public SerialLine {
 public:
  // Plugs into the UART of comIndex in place of the line it had.
  explicit ScriptedLine(uint8_t comIndex = 0);
  // Unplugs: the UART's wires are left open.
  ~ScriptedLine() override;
  ScriptedLine(const ScriptedLine&) = delete;
  ScriptedLine& operator=(const ScriptedLine&) = delete;

  // Bytes the far end sends now: they reach the UART at the next service point.
  void Receive(std::string_view bytes);
  // Bytes that arrive delayMs from now, each further one gapMs after the one before.
  void ReceiveAfterMs(int64_t delayMs, std::string_view bytes, int64_t gapMs = 0);
  // The far end keeps what it sends back (the bytes keep their times), as a caller waits for a
  // door that has yet to open its port: what reaches a UART before would be lost to the open.
  void HoldReceive(bool hold) { holdReceive_ = hold; }
  // Receiver errors (LineOverrun, LineParity, LineFraming, LineBreak) of the next byte scripted.
  void InjectLineErrors(uint8_t bits) { nextErrors_ |= bits; }
  // Scripted bytes the port has not taken yet.
  size_t PendingCount() const { return pending_.size(); }
  // Serves the machine, as a program waiting for its input does, until what the far end has done
  // so far reached the port: the bytes due, through the UART and its interrupt handler into the
  // receive ring (or into the FOSSIL driver's buffer) as far as it takes them, and the modem
  // lines as they stand.
  void Deliver();

  // Everything the far end has taken so far; TakeSent also forgets it.
  const std::string& Sent() const { return sent_; }
  std::string TakeSent();
  // The far end stops taking bytes (for ever, or for ms from now); they wait in the UART and
  // the ring.
  void HoldTransmit(bool hold);
  void HoldTransmitForMs(int64_t ms);
  // A slow far end: it takes one byte every msPerByte (0: as fast as they come).
  void PaceTransmit(int64_t msPerByte) { msPerByte_ = msPerByte; }

  // CTS, DSR, RI and DCD as the far end drives them (the modem-status register's bits 4-7);
  // the UART sees them at the next service point.
  void SetModemLines(uint8_t lines);
  void SetCarrier(bool on);
  // The far end hangs up ms from now.
  void DropCarrierAfterMs(int64_t ms);

  // DTR and RTS as the port last drove them.
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  // Every change of DTR the port made, when, and how many bytes the far end had taken by then.
  struct DtrChange {
    bool dtr;
    int64_t atMs;
    size_t sentBefore;
  };
  const std::vector<DtrChange>& DtrChanges() const { return dtrChanges_; }
  // The first time DTR went down, or nullptr.
  const DtrChange* FirstDtrDrop() const;
  int BreaksSent() const { return breaksSent_; }
  // The record of the port open on this COM index, or nil.
  FarPtr port() const;

  // A device at the far end: it sees each byte as the far end takes it, and each change of DTR.
  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void Took(uint8_t byte) = 0;
    virtual void DtrChanged(bool dtr) = 0;
  };
  // nullptr for none.
  void SetListener(Listener* listener) { listener_ = listener; }
  Listener* listener() const { return listener_; }

  // The line on comIndex, or nullptr.
  static ScriptedLine* OnComIndex(uint8_t comIndex);

  // The UART's side of the wire.
  void Pump() override;
  size_t Read(uint8_t* bytes, size_t count) override;
  size_t ReadWithErrors(uint8_t* bytes, uint8_t* errors, size_t count) override;
  size_t Write(const uint8_t* bytes, size_t count) override;
  uint8_t ModemInputs() override;
  void SetModemOutputs(bool dtr, bool rts) override;
  void SetBreak(bool on) override;
  int64_t NextDeadlineMs() override;

 private:
  class Plug;
  struct Arrival {
    int64_t atMs;
    uint8_t byte;
    uint8_t errors;
  };
  bool Holding() const;
  // Read's work; errors may be nullptr.
  size_t Take(uint8_t* bytes, uint8_t* errors, size_t count);

  uint8_t comIndex_;
  Plug* plug_ = nullptr;  // owned by the board while plugged in
  std::deque<Arrival> pending_;
  uint8_t nextErrors_ = 0;
  bool holdReceive_ = false;
  size_t taken_ = 0;  // bytes the UART has read
  std::string sent_;
  bool holdForever_ = false;
  int64_t holdUntilMs_ = 0;
  int64_t msPerByte_ = 0;
  int64_t nextByteAtMs_ = 0;
  bool refused_ = false;  // a byte waits for the far end to take it
  uint8_t modemLines_ = 0;
  int64_t carrierDropAtMs_ = INT64_MAX;
  bool outputsKnown_ = false;
  bool dtr_ = false;
  bool rts_ = true;
  bool breakOn_ = false;
  int breaksSent_ = 0;
  std::vector<DtrChange> dtrChanges_;
  Listener* listener_ = nullptr;
};
