// One port of the FOSSIL driver: its receive and transmit buffers, its flow control and its
// hold on the host line. The driver works the line itself, in place of the UART.
#pragma once

#include <cstdint>

#include "platform/host/serial_line.h"

constexpr uint16_t FossilReceiveSize = 2048;
constexpr uint16_t FossilTransmitSize = 1024;

// Flow-control bits of function 0Fh.
constexpr uint8_t FossilFlowObeyXoff = 0x01;  // XON/XOFF on sending: an XOFF received holds it
constexpr uint8_t FossilFlowCtsRts = 0x02;
constexpr uint8_t FossilFlowSendXoff = 0x08;  // XON/XOFF on receiving: the driver sends them
constexpr uint8_t FossilFlowBits = FossilFlowObeyXoff | FossilFlowCtsRts | FossilFlowSendXoff;

// Line-status bits the driver answers (the UART's layout).
constexpr uint8_t FossilDataReady = 0x01;
constexpr uint8_t FossilRoomToSend = 0x20;
constexpr uint8_t FossilSendEmpty = 0x40;

class FossilPort {
 public:
  // Power-on state: empty buffers, no flow control, DTR and RTS up, no line.
  void Reset();

  // The line from now on; DTR and RTS go to it as the port holds them.
  void Attach(SerialLine* line);
  // Lets go of the line (it stays as it is).
  void Detach();
  SerialLine* line() const { return line_; }

  // A paced line carries characters at the rate and framing the port is set to, as a real one
  // would; otherwise bytes move as fast as the line takes them.
  void SetPace(bool paced, const LineSettings& settings);
  // The local clock, from the service point: paced characters are counted against it.
  void SetNow(int64_t nowUs);
  // Microsecond at which a paced port has characters to move without outside help, or
  // INT64_MAX: a batch later, not at every character.
  int64_t NextDeadlineUs() const;

  // Moves bytes between the buffers and the line and applies flow control. Without a line the
  // wires are open: bytes sent go nowhere.
  void CatchUp();
  // Transmit bytes go to the line, and the line flushes (an idle wait is about to block).
  void Flush();
  // Takes what the line holds and gives it what waits to go, without the line's own host I/O
  // (that is the service point's): what a driver call sees of the line between service points.
  void Exchange();
  // The driver lets go of the line: everything waiting to go goes now, paced or not.
  void FinishSending();

  uint8_t LineStatus();
  // CTS, DSR, RI and DCD from the line; nothing without one.
  uint8_t ModemStatus() const;
  bool Carrier() const { return ModemStatus() & LineDcd; }

  // False when the transmit buffer is full.
  bool Send(uint8_t byte);
  // A byte the UART had taken off the line before the driver took the line over.
  void TakeOver(uint8_t byte);
  // -1 when nothing waits.
  int Receive();
  int Peek() const;
  uint16_t ReceiveCount() const { return rxCount_; }
  uint16_t TransmitCount() const { return txCount_; }
  void PurgeInput();
  void PurgeOutput();

  // A falling DTR hangs the line up.
  void SetDtr(bool on);
  bool dtr() const { return dtr_; }
  // RTS as the port drives it (CTS/RTS flow lowers it while the receive buffer is full).
  bool rts() const { return rtsOut_; }
  void SetFlowControl(uint8_t bits);
  uint8_t flowControl() const { return flow_; }
  // Transmission held by an XOFF from the far end.
  bool heldByXoff() const { return xoffReceived_; }

 private:
  void ReceiveFromLine(SerialLine& line);
  void TransmitToLine(SerialLine& line);
  void UpdateReceiveFlow();
  void DriveModemOutputs();
  // How many characters the wire has carried since free (its next character's start), which
  // moves up to the oldest time a late service point still counts.
  size_t WireAllowance(int64_t& freeNs) const;

  SerialLine* line_ = nullptr;
  uint8_t rx_[FossilReceiveSize] = {};
  uint16_t rxStart_ = 0, rxCount_ = 0;
  uint8_t tx_[FossilTransmitSize] = {};
  uint16_t txStart_ = 0, txCount_ = 0;
  bool dtr_ = true;
  bool rtsOut_ = true;
  uint8_t flow_ = 0;
  bool xoffReceived_ = false;
  bool xoffSent_ = false;
  // XON or XOFF owed to the far end, ahead of the buffer; 0 when none.
  uint8_t flowCharOwed_ = 0;
  // What the line was last told, so it hears only changes.
  bool dtrSent_ = true, rtsSent_ = true;
  // Pacing, in nanoseconds of the local clock: a character's time (0: unpaced), now, and when
  // each direction's next character may start.
  int64_t charNs_ = 0;
  int64_t nowNs_ = 0;
  int64_t txFreeNs_ = 0, rxFreeNs_ = 0;
  bool txHeld_ = false;  // the line took less than the wire had carried: it waits for room
  bool rxMore_ = false;  // the wire's time, not the line, stopped the last read
};
