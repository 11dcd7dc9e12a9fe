#include "transfer/send_file.h"

#include "comm/port_api.h"
#include "core/call_state.h"
#include "platform/runtime/crt.h"
#include "support/port_error.h"
#include "transfer/protocol_data.h"
#include "transfer/transfer_window.h"
#include "transfer/zmodem.h"

namespace {

constexpr uint8_t KeyEsc = 27;

// A caller who hangs up mid-transfer would otherwise keep the sender retrying for minutes.
bool EscapeOrCarrierLost() {
  return EscapePressed() || (Call.carrierCheck && !PortCarrierDetect(Call.port));
}

}  // namespace

bool EscapePressed() {
  if (!KeyPressed()) return false;
  uint8_t key = ReadKey();
  // An extended key is two reads; its scan code is dropped with it.
  if (key == 0) {
    if (KeyPressed()) ReadKey();
    return false;
  }
  return key == KeyEsc;
}

bool SendFileCommand(const Str255& name) {
  Str79 mask = name;
  if (Call.localMode) return false;
  FarPtr transfer;
  ZmodemInit(transfer, Call.port);
  if (GetLastPortError() != 0) return false;
  TransferWindowTitle = "DownLoading";
  PortSetAbortFunc(Call.port, EscapeOrCarrierLost);
  ProtoSetStatusProc(transfer, TransferStatus);
  ProtoSetFileMask(transfer, mask);
  ZmodemTransmit(transfer);
  uint16_t kept = GetLastPortError();
  ZmodemDone(transfer);
  SetLastPortError(kept);
  return kept == 0;
}
