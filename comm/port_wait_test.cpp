/*
 * Checks PortWaitForString on a scripted line: where it stops in the input, how it ends without a
 * match and what the trace hook is shown. The bytes still unread afterwards prove that a match
 * takes nothing beyond its last byte.
 */
#include <gtest/gtest.h>

#include <string>

#include "comm/port_api.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "comm/port_string.h"
#include "comm/testing/scripted_port_fixture.h"
#include "platform/machine/clock.h"
#include "support/port_error.h"

namespace {

using PortWaitForStringTest = ScriptedPortTest;

std::string traced;
void TraceInto(FarPtr, uint8_t ch) { traced.push_back(static_cast<char>(ch)); }

bool AlwaysAbort() { return true; }

}  // namespace

TEST_F(PortWaitForStringTest, FindsTheTextWhereverItArrives) {
  struct Case {
    const char* input;
    const char* awaited;
    bool ignoreCase;
    const char* left;
  };
  // In the second case the 'C' after "CONNEC" breaks the match but also starts a new one, so the
  // matcher falls back to length 1 instead of 0 and finds the full word.
  const Case cases[] = {
      {"aaab!", "aab", false, "!"},  // an extra copy of the first character before it
      {"xxCONNECCONNECT 2400", "CONNECT", false, " 2400"},
      {"ring\r\nconnect\r\n", "CONNECT", true, "\r\n"},
      {"OK", "OK", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Reopen(64, 64);
    if (c.ignoreCase) PortSetOptions(port, OptIgnoreCase);
    line->ReceiveAfterMs(50, c.input, 10);
    PortWaitForString(port, Str255(c.awaited), 91);
    EXPECT_EQ(GetLastPortError(), 0);
    // The wait may return while later bytes are still on their way; they must be in the ring
    // before the rest is read.
    AdvanceMs(1000);
    line->Deliver();
    Str255 rest;
    PortGetString(port, rest, 64, CharSet());
    EXPECT_EQ(rest.ToStdString(), c.left);
  }
}

TEST_F(PortWaitForStringTest, EndsByTimeOutOrAbort) {
  line->Receive("abc");
  // An empty text takes and drops "abc" without matching, so only the time-out ends the wait.
  PortWaitForString(port, Str255(""), 9);
  EXPECT_EQ(GetLastPortError(), 12923);
  PortWaitForString(port, Str255("OK"), 9);
  EXPECT_EQ(GetLastPortError(), 12923);
  PortSetAbortFunc(port, AlwaysAbort);
  PortWaitForString(port, Str255("OK"), 9);
  EXPECT_EQ(GetLastPortError(), 12926);
}

TEST_F(PortWaitForStringTest, TraceHookSeesEveryByteTaken) {
  traced.clear();
  PortTraceHook = TraceInto;
  line->Receive("atz\r\nOK\r\n");
  PortSetOptions(port, OptIgnoreCase);
  PortWaitForString(port, Str255("ok"), 18);
  // The hook is global, so it is reset before the checks. The traced text keeps its lower-case
  // "atz" because the hook gets the byte as received, before it is upper-cased for matching.
  PortTraceHook = PortNoTrace;
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(traced, "atz\r\nOK");
  EXPECT_EQ(PortInCount(port), 2);
}
