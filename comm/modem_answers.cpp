/*
 * Waits for the modem's answer, classifies it and leaves the outcome as the last port error.
 * ModemGetResponse drives this: ModemReadResponse peeks at the first byte to choose between echo,
 * text and number, then the line goes through ModemResponseCode or the number through the code
 * table, and ModemSetResult turns the result into an error code. The read sets verbose in the
 * modem record and the interpretation depends on it. Reading reuses lineBuffer, so a command held
 * there is lost.
 */
#include "comm/modem_answers.h"

#include <algorithm>

#include "comm/char_set.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_string.h"
#include "support/port_error.h"

namespace {

constexpr int VerboseMatchLength = 30;
constexpr uint8_t Blank = ' ';

struct ResultCode {
  uint8_t result;
  uint16_t code;
  bool reported;
};
// Results without a row here, such as ModemResultVoice and ModemResultNoMatch, end as
// ModemErrUnknownAnswer in ModemSetResult.
constexpr ResultCode ResultCodes[] = {
    {ModemResultOk, PortErrNone, false},     {ModemResultConnect, ModemErrConnect, false},
    {ModemResultRing, ModemErrRing, false},  {ModemResultNoCarrier, ModemErrNoCarrier, true},
    {ModemResultError, ModemErrError, true}, {ModemResultNoDialTone, ModemErrNoDialTone, true},
    {ModemResultBusy, ModemErrBusy, true},   {ModemResultNoAnswer, ModemErrNoAnswer, true},
};

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A decimal number of digits alone, at most max.
bool ParseDecimal(const Str255& s, int32_t max, int32_t& value) {
  if (s.Empty()) return false;
  int64_t n = 0;
  for (int i = 1; i <= s.Length(); ++i) {
    if (!IsDigit(s[i])) return false;
    n = n * 10 + (s[i] - '0');
    // Checking after each digit keeps n far below the int64_t limit, however long the text is.
    if (n > max) return false;
  }
  value = static_cast<int32_t>(n);
  return true;
}

CharSet Only(uint8_t c) {
  CharSet set;
  set.Add(c);
  return set;
}

bool Failed() { return GetLastPortError() != PortErrNone; }

// A line that is only the line end: a blank line between the answer's leading CR LF and the
// answer itself.
bool IsBlankLine(const ModemState& m, const Str255& s) {
  int n = s.Length();
  if (n > 0 && s[n] == m.lfChar) --n;
  return n == 1 && s[1] == m.crChar;
}

}  // namespace

Str255 ModemTrim(const Str255& s) {
  int first = 1;
  int last = s.Length();
  while (first <= last && s[first] <= Blank) ++first;
  while (last >= first && s[last] <= Blank) --last;
  return s.Copy(first, last - first + 1);
}

// ticks is handed afresh to each drain, peek and read, so it limits a single step and not the
// whole call.
void ModemReadResponse(FarPtr modem, Str255& line, int16_t& numericAnswer, uint16_t ticks) {
  ModemState& m = ModemRecord(modem);
  line = Str255();
  numericAnswer = -1;
  PortDrainOutput(m.port, ticks);
  if (Failed()) return;
  const CharSet toCr = Only(m.crChar);
  const CharSet toLf = Only(m.lfChar);
  for (;;) {
    uint8_t ch = 0xFF;
    PortPeekCharTimeout(m.port, ch, 1, ticks);
    if (Failed()) return;
    if (!m.atPrefix.Empty() && ch == m.atPrefix[1]) {
      // The modem echoes the command line: skip it.
      PortGetStringTimeout(m.port, m.lineBuffer, 0, toCr, ticks);
      if (Failed()) return;
      continue;
    }
    // For CR LF OK CR LF the first read takes the leading CR LF and the second takes the OK line;
    // a blank line in between costs one more read.
    if (ch == m.crChar) {
      m.verbose = true;
      PortGetStringTimeout(m.port, m.lineBuffer, 0, toLf, ticks);
      if (Failed()) return;
      PortGetStringTimeout(m.port, m.lineBuffer, 0, toLf, ticks);
      if (Failed()) return;
      if (IsBlankLine(m, m.lineBuffer)) {
        PortGetStringTimeout(m.port, m.lineBuffer, 0, toLf, ticks);
        if (Failed()) return;
      }
      line = ModemTrim(m.lineBuffer);
      return;
    }
    if (IsDigit(ch)) {
      m.verbose = false;
      PortGetStringTimeout(m.port, m.lineBuffer, 0, toCr, ticks);
      if (Failed()) return;
      int32_t value = 0;
      // 99999 is above INT16_MAX and 1x holds a letter, so both count as unknown answers.
      if (!ParseDecimal(ModemTrim(m.lineBuffer), INT16_MAX, value)) {
        PortReportError(m.port, ModemErrUnknownAnswer + ErrorClass1);
        return;
      }
      numericAnswer = static_cast<int16_t>(value);
      return;
    }
    PortReportError(m.port, ModemErrUnknownAnswer + ErrorClass1);
    // With an unknown first byte there is no telling where the answer ends, so the pending input
    // goes as a whole.
    PortFlushInput(m.port);
    return;
  }
}

void ModemGetResponse(FarPtr modem, uint16_t ticks) {
  ModemState& m = ModemRecord(modem);
  m.responseText = Str255();
  // Cleared before the read, so a failed one leaves no stale answer; connectRate and reliable keep
  // their old values unless the answer is a connect.
  m.numericCode = -1;
  Str255 line;
  int16_t number = -1;
  ModemReadResponse(modem, line, number, ticks);
  if (Failed()) return;
  uint8_t result = ModemResultNoMatch;
  if (m.verbose) {
    line.SetLength(std::min(line.Length(), VerboseMatchLength));
    result = ModemResponseCode(modem, line);
    if (result == ModemResultConnect) {
      m.connectRate = ModemConnectRate(modem, line);
      m.reliable = !m.reliableText.Empty() && line.Pos(m.reliableText) > 0;
    }
    m.responseText = ModemTrim(line);
  } else {
    m.numericCode = number;
    uint16_t mask = 0;
    if (!FindModemCode(m.codeTable, number, mask, result)) {
      result = ModemResultNoMatch;
      mask = 0;
    }
    if (result == ModemResultConnect) {
      m.connectRate = RateOfMask(mask);
      m.reliable = mask & RateMaskReliable;
    }
  }
  ModemSetResult(m.port, result);
}

uint8_t ModemResponseCode(FarPtr modem, const Str255& line) {
  Str255 upper = UpperCase(line);
  // Tested ahead of the table, where the longer NO CARRIER would win over CONNECT in a line
  // holding both.
  if (upper.Pos("CONNECT") > 0) return ModemResultConnect;
  return MatchModemResponse(ModemRecord(modem).responseTable, upper);
}

int32_t ModemConnectRate(FarPtr modem, const Str255& line) {
  const ModemState& m = ModemRecord(modem);
  static const char Connect[] = "CONNECT";
  Str255 upper = UpperCase(line);
  int at = upper.Pos(Connect);
  if (at == 0) return 0;
  int first = at + static_cast<int>(sizeof(Connect) - 1);
  // In CONNECT 14400/ARQ, at is 1, first is 8 and last stops on the slash at 14, so six
  // characters, a blank and 14400, are trimmed and parsed.
  int last = first;
  while (last <= upper.Length() && upper[last] != m.crChar && upper[last] != m.rateEndChar) ++last;
  int32_t rate = 0;
  if (!ParseDecimal(ModemTrim(upper.Copy(first, last - first)), INT32_MAX, rate)) return 0;
  return rate;
}

void ModemSetResult(FarPtr port, uint8_t result) {
  for (const ResultCode& r : ResultCodes) {
    if (r.result != result) continue;
    if (r.reported) PortReportError(port, r.code + ErrorClass1);
    // Replaces what PortReportError left: BUSY is reported as 19945 but ends as 9945 in the last
    // error.
    SetLastPortError(r.code);
    return;
  }
  PortReportError(port, ModemErrUnknownAnswer + ErrorClass1);
  SetLastPortError(ModemErrUnknownAnswer);
}
