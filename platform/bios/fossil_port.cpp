#include "platform/bios/fossil_port.h"

#include <algorithm>

#include "platform/hardware/uart_8250.h"
#include "platform/machine/machine.h"
#include "platform/text/control_chars.h"

namespace {

// CTS/RTS and XON/XOFF on receiving stop the far end at three quarters and let it go on at a
// quarter, so a burst in flight still fits.
constexpr uint16_t ReceiveHighWater = FossilReceiveSize / 4 * 3;
constexpr uint16_t ReceiveLowWater = FossilReceiveSize / 4;
constexpr size_t ChunkSize = 256;
constexpr uint8_t ModemInputBits = LineCts | LineDsr | LineRi | LineDcd;
// A paced line runs behind the host's time and wakes the machine as the UART's does.
constexpr int64_t PacedLagNs = PacedLagUs * 1000;
constexpr int64_t PacedBatchNs = PacedBatchUs * 1000;

}  // namespace

void FossilPort::Reset() {
  line_ = nullptr;
  rxStart_ = rxCount_ = 0;
  txStart_ = txCount_ = 0;
  dtr_ = rtsOut_ = true;
  dtrSent_ = rtsSent_ = true;
  flow_ = 0;
  xoffReceived_ = xoffSent_ = false;
  flowCharOwed_ = 0;
  charNs_ = 0;
  txFreeNs_ = rxFreeNs_ = 0;
  txHeld_ = rxMore_ = false;
}

void FossilPort::SetPace(bool paced, const LineSettings& s) {
  int bits = 1 + s.dataBits + (s.parity == 'N' ? 0 : 1) + s.stopBits;
  charNs_ = paced && s.bitRate > 0 ? int64_t(bits) * 1000000000 / s.bitRate : 0;
}

void FossilPort::SetNow(int64_t nowUs) {
  int64_t now = nowUs * 1000;
  if (now < nowNs_) {
    // The program set the clock back: the wire's times go back with it, or a paced line would
    // wait out the difference.
    txFreeNs_ += now - nowNs_;
    rxFreeNs_ += now - nowNs_;
  }
  nowNs_ = now;
}

size_t FossilPort::WireAllowance(int64_t& freeNs) const {
  if (charNs_ == 0) return SIZE_MAX;
  freeNs = std::max(freeNs, nowNs_ - PacedLagNs);
  return freeNs <= nowNs_ ? size_t((nowNs_ - freeNs) / charNs_ + 1) : 0;
}

int64_t FossilPort::NextDeadlineUs() const {
  if (charNs_ == 0 || !line_) return INT64_MAX;
  int64_t deadline = INT64_MAX;
  int64_t batch = std::max<int64_t>(PacedBatchNs / charNs_, 1);
  int64_t waiting = txCount_ + (flowCharOwed_ ? 1 : 0);
  // A full line wakes the machine itself when it has room again, an XON or CTS by arriving.
  bool stopped = xoffReceived_ || ((flow_ & FossilFlowCtsRts) && !(line_->ModemInputs() & LineCts));
  if (waiting > 0 && !txHeld_ && !(stopped && !flowCharOwed_))
    deadline = txFreeNs_ + (std::min(waiting, batch) - 1) * charNs_;
  if (rxMore_ && rxCount_ < FossilReceiveSize)
    deadline = std::min(deadline, rxFreeNs_ + (batch - 1) * charNs_);
  return deadline == INT64_MAX ? deadline : (deadline + 999) / 1000;
}

void FossilPort::Attach(SerialLine* line) {
  line_ = line;
  if (!line_) return;
  dtrSent_ = dtr_;
  rtsSent_ = rtsOut_;
  line_->SetModemOutputs(dtr_, rtsOut_);
}

void FossilPort::Detach() { line_ = nullptr; }

void FossilPort::CatchUp() {
  if (!line_) {
    PurgeOutput();
    return;
  }
  line_->Pump();
  ReceiveFromLine(*line_);
  TransmitToLine(*line_);
}

void FossilPort::Exchange() {
  if (!line_) return;
  ReceiveFromLine(*line_);
  TransmitToLine(*line_);
}

void FossilPort::Flush() {
  if (!line_) return;
  TransmitToLine(*line_);
  line_->Flush();
}

void FossilPort::FinishSending() {
  if (!line_) return;
  int64_t charNs = charNs_;
  charNs_ = 0;
  Flush();
  charNs_ = charNs;
}

void FossilPort::ReceiveFromLine(SerialLine& line) {
  bool arrived = false;
  size_t allowed = WireAllowance(rxFreeNs_);
  size_t taken = 0;
  rxMore_ = false;
  while (rxCount_ < FossilReceiveSize) {
    if (taken == allowed) {
      rxMore_ = true;  // the line may hold more than the wire has carried yet
      break;
    }
    uint8_t chunk[ChunkSize];
    size_t want =
        std::min<size_t>({ChunkSize, size_t(FossilReceiveSize - rxCount_), allowed - taken});
    size_t n = line.Read(chunk, want);
    taken += n;
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      uint8_t b = chunk[i];
      if (flow_ & FossilFlowObeyXoff) {
        // The flow characters steer the transmitter and are not data.
        if (b == Xoff) {
          xoffReceived_ = true;
          continue;
        }
        if (b == Xon) {
          xoffReceived_ = false;
          continue;
        }
      }
      rx_[(rxStart_ + rxCount_) % FossilReceiveSize] = b;
      ++rxCount_;
      arrived = true;
    }
    // RTS drops as the mark is reached, not after the far end has filled the buffer.
    UpdateReceiveFlow();
  }
  if (charNs_) {
    // A character after a quiet spell arrives when the far end sends it, not earlier.
    rxFreeNs_ = taken ? rxFreeNs_ + int64_t(taken) * charNs_ : std::max(rxFreeNs_, nowNs_);
  }
  if (arrived) NoteInputArrived();
  UpdateReceiveFlow();
}

void FossilPort::TransmitToLine(SerialLine& line) {
  size_t allowed = WireAllowance(txFreeNs_);
  size_t sent = 0;
  txHeld_ = false;
  if (flowCharOwed_ && allowed > 0) {
    if (line.Write(&flowCharOwed_, 1) == 1) {
      flowCharOwed_ = 0;
      ++sent;
    } else {
      txHeld_ = true;
    }
  }
  bool stopped = xoffReceived_ || ((flow_ & FossilFlowCtsRts) && !(line.ModemInputs() & LineCts));
  while (!stopped && !txHeld_ && txCount_ > 0 && sent < allowed) {
    size_t run =
        std::min<size_t>({txCount_, size_t(FossilTransmitSize - txStart_), allowed - sent});
    size_t n = line.Write(tx_ + txStart_, run);
    txStart_ = (txStart_ + n) % FossilTransmitSize;
    txCount_ -= n;
    sent += n;
    if (n < run) txHeld_ = true;
  }
  if (charNs_) {
    txFreeNs_ += int64_t(sent) * charNs_;
    // What the line held back goes on at the wire's rate from when it has room, not with what
    // the wire would have carried meanwhile.
    if (txHeld_) txFreeNs_ = std::max(txFreeNs_, nowNs_);
  }
}

void FossilPort::UpdateReceiveFlow() {
  if (flow_ & FossilFlowCtsRts) {
    if (rxCount_ >= ReceiveHighWater) rtsOut_ = false;
    if (rxCount_ <= ReceiveLowWater) rtsOut_ = true;
  } else {
    rtsOut_ = true;
  }
  if (flow_ & FossilFlowSendXoff) {
    if (!xoffSent_ && rxCount_ >= ReceiveHighWater) {
      xoffSent_ = true;
      flowCharOwed_ = Xoff;
    } else if (xoffSent_ && rxCount_ <= ReceiveLowWater) {
      xoffSent_ = false;
      flowCharOwed_ = Xon;
    }
  }
  DriveModemOutputs();
}

void FossilPort::DriveModemOutputs() {
  if (!line_ || (dtr_ == dtrSent_ && rtsOut_ == rtsSent_)) return;
  dtrSent_ = dtr_;
  rtsSent_ = rtsOut_;
  line_->SetModemOutputs(dtr_, rtsOut_);
}

uint8_t FossilPort::LineStatus() {
  uint8_t status = 0;
  if (rxCount_ > 0) status |= FossilDataReady;
  if (txCount_ < FossilTransmitSize) status |= FossilRoomToSend;
  if (txCount_ == 0) status |= FossilSendEmpty;
  return status;
}

uint8_t FossilPort::ModemStatus() const {
  return line_ ? line_->ModemInputs() & ModemInputBits : 0;
}

bool FossilPort::Send(uint8_t byte) {
  if (txCount_ == FossilTransmitSize) return false;
  // A character after a quiet spell starts on the wire when it is written.
  if (charNs_ && txCount_ == 0 && !flowCharOwed_) txFreeNs_ = std::max(txFreeNs_, nowNs_);
  tx_[(txStart_ + txCount_) % FossilTransmitSize] = byte;
  ++txCount_;
  return true;
}

void FossilPort::TakeOver(uint8_t byte) {
  if (rxCount_ == FossilReceiveSize) return;
  rx_[(rxStart_ + rxCount_) % FossilReceiveSize] = byte;
  ++rxCount_;
}

int FossilPort::Receive() {
  if (rxCount_ == 0) return -1;
  uint8_t b = rx_[rxStart_];
  rxStart_ = (rxStart_ + 1) % FossilReceiveSize;
  --rxCount_;
  UpdateReceiveFlow();
  return b;
}

int FossilPort::Peek() const { return rxCount_ ? rx_[rxStart_] : -1; }

void FossilPort::PurgeInput() {
  rxStart_ = rxCount_ = 0;
  UpdateReceiveFlow();
}

void FossilPort::PurgeOutput() { txStart_ = txCount_ = 0; }

void FossilPort::SetDtr(bool on) {
  dtr_ = on;
  DriveModemOutputs();
}

void FossilPort::SetFlowControl(uint8_t bits) {
  flow_ = bits & FossilFlowBits;
  if (!(flow_ & FossilFlowObeyXoff)) xoffReceived_ = false;
  if (!(flow_ & FossilFlowSendXoff) && xoffSent_) {
    // The far end was told to wait; with the flow switched off nobody would tell it to go on.
    xoffSent_ = false;
    flowCharOwed_ = Xon;
  }
  UpdateReceiveFlow();
}
