/*
 * Turns a command id into bytes on the line. ModemCommand looks up the text, builds it in
 * lineBuffer and passes it to ModemExecute, which flushes old input, sends through
 * ModemSendCommand and has ModemGetResponse read the answer. The flags travel beside the text in
 * commandFlags and hold for one execution. Outcomes are left in the last port error rather than
 * returned.
 */
#include "comm/modem.h"

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_string.h"
#include "comm/timers.h"
#include "support/port_error.h"

namespace {

bool Failed() { return GetLastPortError() != PortErrNone; }

// Collects the digits from the lowest up, then reverses them; the do loop makes 0 come out as "0".
// n must not be negative, which ModemCommand checks before calling.
Str10 DecimalText(int16_t n) {
  char digits[8];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n = static_cast<int16_t>(n / 10);
  } while (n > 0);
  Str10 text;
  while (count > 0) text += digits[--count];
  return text;
}

}  // namespace

void ModemSendCommand(FarPtr modem, Str255 text) {
  ModemState& m = ModemRecord(modem);
  SetLastPortError(PortErrNone);
  if (m.guardTicks != 0) {
    EventTimer guard;
    TimerStartTicks(guard, m.guardTicks);
    while (!PortCheckAbort(m.port, guard)) PortIdle();
    if (GetLastPortError() == PortErrAborted) {
      PortReportError(m.port, PortErrAborted + ErrorClass1);
      return;
    }
    // The guard running out is the normal end of the pause.
    SetLastPortError(PortErrNone);
  }
  // A text that already holds a Cr, or fills the string, gets no end added.
  if ((m.commandFlags & CmdFlagAppendEnd) && text.Pos(Cr) == 0 && text.Length() < Str255::kCapacity)
    text += m.commandEnd;
  for (int i = 1; i <= text.Length(); ++i) {
    DelayMs(CommandCharDelayMs);
    PortPutChar(m.port, text[i]);
    if (Failed()) return;
  }
}

void ModemExecute(FarPtr modem, Str255 text) {
  ModemState& m = ModemRecord(modem);
  PortFlushInput(m.port);
  ModemSendCommand(modem, text);
  if (!Failed() && m.waitForResponse)
    ModemGetResponse(modem, (m.commandFlags & CmdFlagLongWait) ? m.longTimeout : m.shortTimeout);
  // The flags must not reach a later direct call, which would then gain a line end or the long
  // wait.
  m.commandFlags = 0;
}

void ModemCommand(FarPtr modem, uint8_t id, int16_t numArg) {
  ModemState& m = ModemRecord(modem);
  SetLastPortError(PortErrNone);
  uint8_t flags = 0;
  Str255 text;
  if (!FindModemCommand(m.commandTable, id, flags, text)) {
    PortReportError(m.port, PortErrUnknownModemCommand);
    return;
  }
  m.commandFlags = flags;
  m.lineBuffer = (flags & CmdFlagPrefix) ? m.atPrefix + text : text;
  // Hang-up with numArg 0 gives "ATH0"; a negative numArg adds nothing.
  if (numArg >= 0) m.lineBuffer += DecimalText(numArg);
  ModemExecute(modem, m.lineBuffer);
}

void ModemEscape(FarPtr modem) {
  ModemState& m = ModemRecord(modem);
  SetLastPortError(PortErrNone);
  bool waitForResponse = m.waitForResponse;
  // Keeps ModemExecute from reading an answer, which would overwrite lineBuffer while
  // PortWaitForString below still needs the escape text in it.
  m.waitForResponse = false;
  uint8_t flags = 0;
  Str255 text;
  if (!FindModemCommand(m.commandTable, ModemCmdEscape, flags, text)) {
    PortReportError(m.port, PortErrUnknownModemCommand);
    m.waitForResponse = waitForResponse;
    return;
  }
  // The escape goes out bare, whatever the entry's flags say.
  m.commandFlags = 0;
  m.lineBuffer = text;
  DelayTicks(EscapeGuardTicks);
  ModemExecute(modem, m.lineBuffer);
  if (!Failed()) {
    DelayTicks(EscapeGuardTicks);
    PortWaitForString(m.port, m.lineBuffer, m.guardTicks);
    if (!Failed()) ModemGetResponse(modem, m.guardTicks);
  }
  m.waitForResponse = waitForResponse;
}

void ModemHangUp(FarPtr modem, int16_t numArg, bool byDtr) {
  ModemState& m = ModemRecord(modem);
  SetLastPortError(PortErrNone);
  if (byDtr) {
    PortSetDTR(m.port, false);
    if (!Failed()) {
      DelayTicks(HangupDropTicks);
      PortSetDTR(m.port, true);
    }
  } else {
    ModemEscape(modem);
    // ModemCommand clears the last error first, so the hang-up command is tried even when the
    // escape failed, and the error left at the end is the command's own.
    ModemCommand(modem, ModemCmdHangUp, numArg);
  }
  m.connectRate = 0;
}
