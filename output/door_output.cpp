#include "output/door_output.h"

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/timers.h"
#include "console/ansi_color.h"
#include "console/ansi_sequence.h"
#include "console/local_ansi.h"
#include "console/local_console.h"
#include "console/text_format.h"
#include "core/call_state.h"
#include "core/key_input.h"
#include "core/watchdog.h"
#include "output/at_colors.h"
#include "output/macros.h"
#include "output/pipe_codes.h"
#include "platform/dos/dos_console.h"
#include "platform/runtime/runtime.h"
#include "platform/text/control_chars.h"

namespace {

constexpr const char* NoCarrierMessage = "No carrier..., Exiting with error level 99.\r\n";

// A line that takes not one byte for a whole minute has stalled: flow control that holds it so
// long is a modem or a peer that has gone, not a slow caller. It is also the minute an idle
// caller is given after the inactivity warning, so a line that stalls during a key wait (the
// warning is the first thing that cannot go out) ends the call at the inactivity end's 180 s.
constexpr int32_t TransmitStallSeconds = 60;

void Expand(Str255& text) {
  if (Call.pipeCodesEnabled && text.Pos('|')) ExpandPipeCodes(text);
  if (Call.macrosEnabled && text.Pos('@')) ExpandMacros(text);
  if (Call.atColorsEnabled && text.Pos('@')) ExpandAtColors(text);
}

void Send(Str255 text) {
  if (!Call.localMode) {
    for (int i = 1; i <= text.Length(); ++i) SendChar(text[i]);
  }
  // The caller has had the bells already; only the local console stays quiet.
  if (Call.quietMode) {
    for (int i = text.Length(); i >= 1; --i)
      if (text[i] == Bel) text.Delete(i, 1);
  }
  LocalWrite(text);
}

// Room in the transmit ring, with the carrier watched; false once the line has stalled. A stall
// ends the call as an idle caller's end does, unless an end is already under way; from then on
// nothing waits for the line, so the farewell and the exit go through.
bool WaitForTransmitRoom() {
  if (Call.transmitStalled) return false;
  EventTimer bound;
  TimerStartSeconds(bound, TransmitStallSeconds);
  while (!PortTransmitReady(Call.port)) {
    CheckCarrier();
    if (TimerExpired(bound)) {
      Call.transmitStalled = true;
      if (!Call.callEnding) EndCallForInactivity();
      return false;
    }
    GiveUpTimeSlice();
  }
  return true;
}

}  // namespace

void CheckCarrier() {
  if (!Call.carrierCheck || Call.port.IsNil()) return;
  if (PortCarrierDetect(Call.port)) return;
  DosConsoleWrite(NoCarrierMessage);
  Halt(CarrierLostExitCode);
}

void DoorWrite(Str255 text) {
  CheckCarrier();
  Expand(text);
  Send(text);
}

void DoorWriteLn(Str255 text) {
  CheckCarrier();
  Expand(text);
  text += Cr;
  text += Lf;
  Send(text);
}

void DoorNewLine() { DoorWrite("\r\n"); }

void SendChar(uint8_t ch) {
  if (Call.port.IsNil()) return;
  // On a stalled line the byte is lost: the caller is being let go.
  if (!PortTransmitReady(Call.port) && !WaitForTransmitRoom()) return;
  PortPutChar(Call.port, ch);
}

void DoorGotoXY(uint8_t x, uint8_t y) {
  DoorWrite(Csi() + IntToStr(y, 0) + ";" + IntToStr(x, 0) + "H");
}

void DoorSetColor(uint8_t fg, uint8_t bg) {
  if (!Call.ansiEnabled) return;
  DoorWrite(AnsiColorString(fg) + AnsiBackgroundString(bg, true) + "m");
}

void DoorSaveCursor() { DoorWrite(Csi() + "s"); }

void DoorRestoreCursor() { DoorWrite(Csi() + "u"); }

void DoorClearScreen() {
  if (!Call.localMode) {
    for (int i = 1; i <= Call.remoteClearScreen.Length(); ++i) SendChar(Call.remoteClearScreen[i]);
  }
  LocalClearScreen();
}
