#include "comm/port_string.h"

#include "comm/com_port.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "comm/stream_matcher.h"
#include "comm/timers.h"
#include "support/port_error.h"

namespace {

constexpr int MaxStringLength = 255;

// What the byte loop of a string read decided after storing byte i.
struct StringStep {
  bool done = false;
  bool terminated = false;
};

StringStep AfterByte(uint8_t c, int i, uint8_t maxLen, const CharSet& set, bool haveSet) {
  StringStep step;
  step.terminated = haveSet && set.Contains(c);
  step.done = step.terminated || (maxLen > 0 && i >= maxLen);
  return step;
}

// The final length: a terminator that ended the string goes unless the port keeps it.
void FinishString(FarPtr port, Str255& s, int i, bool terminated) {
  s.SetLength(terminated && !PortHasOptions(port, OptKeepTerminator) ? i - 1 : i);
}

}  // namespace

bool PortTerminatorWaiting(FarPtr port, uint8_t maxLen, CharSet terminators) {
  if (!PortRecord(port).directAccess) {
    PortReportError(port, PortErrNeedsDirectAccess);
    return false;
  }
  uint16_t n = PortInCount(port);
  // No string is longer than 255 bytes: that many waiting always makes a whole read, or the
  // read could never start while the ring fills.
  uint16_t limit = maxLen > 0 ? maxLen : MaxStringLength;
  if (n >= limit) return true;
  if (terminators.IsEmpty()) return false;
  if (PortHasOptions(port, OptIgnoreCase)) CharSetFoldCase(terminators);
  for (uint16_t i = 1; i <= n; ++i) {
    uint8_t ch = 0;
    PortPeekChar(port, ch, i);
    if (terminators.Contains(ch)) return true;
  }
  return false;
}

void PortGetString(FarPtr port, Str255& s, uint8_t maxLen, CharSet terminators) {
  SetLastPortError(PortErrNone);
  s.SetLength(0);
  bool haveSet = !terminators.IsEmpty();
  if (maxLen == 0 && !haveSet) {
    PortReportError(port, PortErrBadArgument);
    return;
  }
  // The wait test folds its own copy: folding twice would add more than the read stops at
  // (0x80 gains 0x60, and 0x60 then 0x40).
  CharSet folded = terminators;
  if (haveSet && PortHasOptions(port, OptIgnoreCase)) CharSetFoldCase(folded);
  if (!PortHasOptions(port, OptPartialString) && PortRecord(port).directAccess &&
      !PortTerminatorWaiting(port, maxLen, terminators)) {
    PortReportError(port, PortErrNoChar + ErrorClass1);
    return;
  }
  int i = 1;
  StringStep step;
  do {
    if (!PortCharReady(port)) {
      PortReportError(port, (i == 1 ? PortErrNoChar : PortErrIncomplete) + ErrorClass1);
      s.SetLength(i - 1);
      return;
    }
    uint8_t ch = 0;
    PortGetChar(port, ch);
    if (GetLastPortError() != PortErrNone) {
      s.SetLength(i - 1);
      return;
    }
    s[i] = ch;
    step = AfterByte(ch, i, maxLen, folded, haveSet);
    if (!step.done && ++i > MaxStringLength) {
      PortReportError(port, PortErrTooLong + ErrorClass1);
      s.SetLength(MaxStringLength);
      return;
    }
  } while (!step.done);
  FinishString(port, s, i, step.terminated);
}

void PortGetStringTimeout(FarPtr port, Str255& s, uint8_t maxLen, CharSet terminators,
                          uint16_t ticks) {
  SetLastPortError(PortErrNone);
  s.SetLength(0);
  bool haveSet = !terminators.IsEmpty();
  // Nothing could ever end such a read: say so at once instead of after the whole wait.
  if (maxLen == 0 && !haveSet) {
    PortReportError(port, PortErrBadArgument);
    return;
  }
  EventTimer timer;
  TimerStartTicks(timer, ticks);
  // The wait test and the string read fold their own copies.
  CharSet folded = terminators;
  if (haveSet && PortHasOptions(port, OptIgnoreCase)) CharSetFoldCase(folded);

  if (PortRecord(port).directAccess) {
    while (!PortTerminatorWaiting(port, maxLen, terminators) && !PortCheckAbort(port, timer))
      PortIdle();
    uint16_t waitErr = GetLastPortError();
    if (waitErr != PortErrNone && !PortHasOptions(port, OptPartialString)) {
      PortReportError(port, ErrorCondition(waitErr) + ErrorClass1);
      return;
    }
    PortGetString(port, s, maxLen, terminators);
    uint16_t readErr = ErrorCondition(GetLastPortError());
    if (waitErr != PortErrNone &&
        (readErr == PortErrNone || readErr == PortErrIncomplete || readErr == PortErrNoChar))
      PortReportError(port, waitErr + ErrorClass1);
    return;
  }

  int i = 1;
  StringStep step;
  do {
    uint8_t ch = 0;
    PortGetCharTimeout(port, ch, ticks);
    if (GetLastPortError() != PortErrNone) {
      if (ErrorCondition(GetLastPortError()) == PortErrNoChar)
        PortReportError(port, PortErrIncomplete + ErrorClass1);
      s.SetLength(i - 1);
      return;
    }
    s[i] = ch;
    step = AfterByte(ch, i, maxLen, folded, haveSet);
    if (!step.done && ++i > MaxStringLength) {
      PortReportError(port, PortErrTooLong + ErrorClass1);
      s.SetLength(MaxStringLength);
      return;
    }
  } while (!step.done);
  FinishString(port, s, i, step.terminated);
}

void PortWaitForString(FarPtr port, const Str255& s, uint16_t ticks) {
  SetLastPortError(PortErrNone);
  bool ignoreCase = PortHasOptions(port, OptIgnoreCase);
  // Falls back on the longest prefix that still matches after a mismatch: restarting from
  // scratch would miss "aab" in "aaab".
  StreamMatcher matcher(ignoreCase ? UpperCase(s) : s);
  EventTimer timer;
  TimerStartTicks(timer, ticks);
  do {
    if (PortCharReady(port)) {
      uint8_t ch = 0;
      PortGetChar(port, ch);
      PortTraceHook(port, ch);
      if (matcher.Feed(ignoreCase ? UpCase(ch) : ch)) return;
    } else {
      PortIdle();
    }
  } while (!PortCheckAbort(port, timer) && GetLastPortError() == PortErrNone);
  uint16_t condition = ErrorCondition(GetLastPortError());
  if (condition == PortErrTimedOut || condition == PortErrAborted)
    PortReportError(port, condition + ErrorClass1);
}
