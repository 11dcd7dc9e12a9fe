/*
 * Warns a caller who is idle or short of time, and ends the call when the limit is reached. A key
 * wait runs WatchInactivityAndTime after its polls and may sleep until NextWatchMs, which predicts
 * the next threshold from the same timer and flags; a change to one needs the matching change in
 * the other. Flags in Call keep a warning from repeating on the next pass.
 */
#include "core/watchdog.h"

#include <algorithm>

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
#include "platform/dos/dos_console.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "platform/text/control_chars.h"

namespace {

constexpr int16_t WarningMinutesLeft = 2;
constexpr uint8_t MessageColor = 7;
constexpr uint8_t MessageBackground = 0;

void InactivityWarning() {
  // The seconds left once the warning comes: a time-out of 300 with a warning at 240 announces 60.
  int remaining = int(Call.inactivityTimeout) - int(Call.inactivityWarning);
  WriteWarning(Str255("Warning: Inactivity timeout in ") + IntToStr(remaining, 0) + " sec.");
}

// At most, not exactly: a call that starts below 0 minutes, or a door busy across the minute
// the check would have matched, is still warned and ended.
void WatchTimeLimit() {
  int16_t left = DoorTimeLeft();
  // The branches exclude each other, so a call already at 0 minutes is warned on the first pass
  // and ended on the next.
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
  Call.pipeCodesEnabled = true;
  DisplayFile(HostConfig.OpenText(OffsetScreenDirectory) + "TIMEOUT", false);
  DoorNewLine();
  DoorWrite(Str255("|07") + KitName + ": Inactivity occured at " + TimeStr('E'));
  DoorWrite(Str255(" on ") + DateStr('L') + ".");
  HangUpAndExit();
}

}  // namespace

void WriteWarning(const Str255& text) {
  // Up a row, the text, down a row, then left by the text's length. Bells take no column, so 20
  // characters need 20 steps back. Text with colour codes would go back too far, as the codes
  // count in the length.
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
  // The timer is read again because writing the warnings above may have taken time.
  if (TimerElapsedSeconds(Call.inactivityTimer) >= Call.inactivityTimeout) InactivityTimeOut();
}

void EndCallForInactivity() { InactivityTimeOut(); }

int64_t NextWatchMs() {
  constexpr int64_t MsPerMinute = 60000;
  // Elapsed seconds are rounded to the nearest: a threshold is reached half a second early.
  constexpr int32_t RoundingTicks = 9;
  int64_t now = LocalNowMs();
  int64_t next = INT64_MAX;
  int32_t elapsed = TimerElapsedTicks(Call.inactivityTimer);
  auto aTickBefore = [&](int32_t seconds) {
    // If the threshold is 1092 ticks and 1000 have passed, 1092 - 9 - 1 - 1000 leaves 82 ticks to
    // sleep. A threshold already passed gives a negative count, which becomes no wait.
    int32_t ticks = SecondsToTicks(seconds) - RoundingTicks - 1 - elapsed;
    next = std::min(next, now + std::max<int64_t>(ticks, 0) * kMsPerDay / kTicksPerDay);
  };
  if (!Call.inactivityWarningGiven) aTickBefore(Call.inactivityWarning);
  aTickBefore(Call.inactivityTimeout);
  if (Call.timeLimitEnforced) {
    int16_t left = DoorTimeLeft();
    // A warning or an ending is due already, so the wait must not sleep.
    if (left <= 0 || (left <= WarningMinutesLeft && !Call.twoMinuteWarningGiven)) return now;
  }
  // Two ticks into the next minute, so that a minute read from the tick count has changed too.
  if (Call.timeLimitEnforced)
    next = std::min(next, now - now % MsPerMinute + MsPerMinute + 2 * kMsPerDay / kTicksPerDay);
  return next;
}
