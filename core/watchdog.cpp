/*
 * Warns and finally disconnects a caller who is idle or out of time. A key wait calls
 * WatchInactivityAndTime repeatedly, and flags in the shared call state keep each warning from
 * being repeated on the next pass. Both endings mark the call as ending, write their message and
 * leave through HangUpAndExit.
 */
#include "core/watchdog.h"

#include "comm/port_api.h"
#include "comm/timers.h"
#include "console/ansi_sequence.h"
#include "console/text_format.h"
#include "core/call_state.h"
#include "core/door_time.h"
#include "core/hang_up.h"
#include "core/host_records.h"
#include "core/version.h"
#include "output/door_output.h"
#include "output/screen_file.h"
#include "platform/control_chars.h"
#include "platform/dos_console.h"
#include "platform/runtime.h"

namespace {

constexpr int16_t WarningMinutesLeft = 2;
constexpr uint8_t MessageColor = 7;
constexpr uint8_t MessageBackground = 0;

void InactivityWarning() {
  // With a time-out of 300 and a warning at 240 seconds, the text says 60.
  int remaining = int(Call.inactivityTimeout) - int(Call.inactivityWarning);
  WriteWarning(Str255("Warning: Inactivity timeout in ") + IntToStr(remaining, 0) + " sec.");
}

// At most, not exactly: a call that starts below 0 minutes, or a door busy across the minute
// the check would have matched, is still warned and ended.
void WatchTimeLimit() {
  int16_t left = DoorTimeLeft();
  // The warning comes first even when no time is left: at 0 minutes one pass warns, and the next,
  // finding the flag set, ends the call.
  if (left <= WarningMinutesLeft && !Call.twoMinuteWarningGiven) {
    Call.twoMinuteWarningGiven = true;
    WriteWarning("Warning: Less then 2 minutes remaining for this call.");
  } else if (left <= 0) {
    Call.callEnding = true;
    DoorSetColor(MessageColor, MessageBackground);
    DoorNewLine();
    DoorWrite("Your time limit has expired, please call back tomorrow.");
    HangUpAndExit();
  }
}

[[noreturn]] void InactivityTimeOut() {
  Call.callEnding = true;
  // The message below begins with the |07 colour code, which needs pipe codes on even if the door
  // had turned them off.
  Call.pipeCodesEnabled = true;
  DisplayFile(HostConfig.OpenText(OffsetScreenDirectory) + "TIMEOUT", false);
  DoorNewLine();
  DoorWrite(Str255("|07") + KitName + ": Inactivity occured at " + TimeStr('E'));
  DoorWrite(Str255(" on ") + DateStr('L') + ".");
  HangUpAndExit();
}

}  // namespace

void WriteWarning(const Str255& text) {
  // Up one line, text, down one line, then left by the text's length: a 38-character warning moves
  // back 38 columns. This needs text without colour codes that fits on the rest of the line.
  Str255 s = Csi() + "1A";
  s += Bel;
  s += Bel;
  s += text;
  s += Csi() + "1B" + Csi() + IntToStr(text.Length(), 0) + "D";
  DoorWrite(s);
}

void WatchInactivityAndTime() {
  int32_t idleSeconds = TimerElapsedSeconds(Call.inactivityTimer);
  if (idleSeconds >= Call.inactivityWarning && !Call.inactivityWarningGiven) {
    Call.inactivityWarningGiven = true;
    InactivityWarning();
  }
  if (Call.timeLimitEnforced) WatchTimeLimit();
  if (TimerElapsedSeconds(Call.inactivityTimer) >= Call.inactivityTimeout) InactivityTimeOut();
}

void EndCallForInactivity() { InactivityTimeOut(); }
