#include "platform/bios/fossil_port.h"

#include <algorithm>

#include "platform/machine/machine.h"
#include "platform/text/control_chars.h"

namespace {

// CTS/RTS and XON/XOFF on receiving stop the far end at three quarters and let it go on at a
// quarter, so a burst in flight still fits.
constexpr uint16_t ReceiveHighWater = FossilReceiveSize / 4 * 3;
constexpr uint16_t ReceiveLowWater = FossilReceiveSize / 4;
constexpr size_t ChunkSize = 256;
constexpr uint8_t ModemInputBits = LineCts | LineDsr | LineRi | LineDcd;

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

void FossilPort::ReceiveFromLine(SerialLine& line) {
  bool arrived = false;
  while (rxCount_ < FossilReceiveSize) {
    uint8_t chunk[ChunkSize];
    size_t want = std::min<size_t>(ChunkSize, FossilReceiveSize - rxCount_);
    size_t n = line.Read(chunk, want);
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
  if (arrived) NoteInputArrived();
  UpdateReceiveFlow();
}

void FossilPort::TransmitToLine(SerialLine& line) {
  if (flowCharOwed_ && line.Write(&flowCharOwed_, 1) == 1) flowCharOwed_ = 0;
  if (xoffReceived_) return;
  if ((flow_ & FossilFlowCtsRts) && !(line.ModemInputs() & LineCts)) return;
  while (txCount_ > 0) {
    size_t run = std::min<size_t>(txCount_, FossilTransmitSize - txStart_);
    size_t n = line.Write(tx_ + txStart_, run);
    txStart_ = (txStart_ + n) % FossilTransmitSize;
    txCount_ -= n;
    if (n < run) break;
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
