/*
 * Checks the string reads and their wait test on a port fed by a scripted line. Most tests queue
 * bytes with Receive, bring them in with Deliver, make one read and then compare the string, the
 * error code and the number of bytes left unread. The timed reads run on both the UART and the
 * FOSSIL layer, because direct ring access decides which of two paths PortGetStringTimeout takes.
 */
#include "comm/port_string.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/port_api.h"
#include "comm/port_errors.h"
#include "comm/testing/scripted_port_fixture.h"
#include "support/port_error.h"

namespace {

std::string Text(const Str255& s) { return s.ToStdString(); }

using PortGetStringTest = ScriptedPortTest;
using PortGetStringTimeoutTest = ScriptedPortTest;
using PortTerminatorWaitingTest = ScriptedPortTest;

}  // namespace

TEST_F(PortGetStringTest, ReadsWhatIsWaiting) {
  struct Case {
    const char* name;
    std::string input;
    uint16_t setOptions, clearOptions;
    uint8_t maxLen;
    const char* terminators;
    const char* expected;
    uint16_t error;
    uint16_t left;
  };
  // Errors from the read carry class 1: 12924 is 10000 + 2924, ran out before the end. 18904 is
  // reported as it stands. The last number is what stays in the ring: from the 8 bytes of
  // "OK\r\nRING" a read ending at '\r' takes 3 and leaves 5, whether or not the terminator is kept
  // in the string.
  const Case cases[] = {
      {"terminator kept by default", "OK\r\nRING", 0, 0, 0, "\r", "OK\r", 0, 5},
      {"terminator dropped", "OK\r\nRING", 0, OptKeepTerminator, 0, "\r", "OK", 0, 5},
      {"limit keeps its last byte", "ABCDEF", 0, OptKeepTerminator, 3, "\r", "ABC", 0, 3},
      {"limit without terminators", "ABCDEF", 0, 0, 4, "", "ABCD", 0, 2},
      {"lower-case set ends on upper case", "abcGhi", OptIgnoreCase, 0, 0, "g", "abcG", 0, 2},
      {"upper-case set ends on lower case", "abcghi", OptIgnoreCase, 0, 0, "G", "abcg", 0, 2},
      {"case matters without the option", "abcGhi", 0, 0, 0, "g", "abcGhi", 12924, 0},
      {"ran out before a terminator", "partial", 0, 0, 0, "\r", "partial", 12924, 0},
      {"nothing waiting", "", 0, 0, 0, "\r", "", 12922, 0},
      {"no limit and no terminator", "data", 0, 0, 0, "", "", 18904, 4},
      {"incomplete string left alone", "partial", 0, OptPartialString, 0, "\r", "", 12922, 7},
      {"complete string read", "OK\rmore", 0, OptPartialString, 0, "\r", "OK\r", 0, 4},
      {"limit makes a string complete", "ABCDE", 0, OptPartialString, 5, "\r", "ABCDE", 0, 0},
      // Folded once, 0x80 adds 0x60 only: '@' ends no string, so none is complete.
      {"wait and read fold alike", "AB@CD", OptIgnoreCase, OptPartialString, 0, "\x80", "", 12922,
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Options and unread bytes from the case before would change this one's result, so each case
    // reopens the port.
    Reopen(300, 64);
    PortSetOptions(port, c.setOptions);
    PortClearOptions(port, c.clearOptions);
    line->Receive(c.input);
    line->Deliver();
    // Old contents show that a read empties the string even when it fails, as the cases expecting
    // "" require.
    Str255 s = "stale";
    PortGetString(port, s, c.maxLen, CharSet::Of(c.terminators));
    EXPECT_EQ(Text(s), c.expected);
    EXPECT_EQ(GetLastPortError(), c.error);
    EXPECT_EQ(PortInCount(port), c.left);
  }
}

// The ring is larger than the 300 bytes sent, so the string length is what stops the read. Byte
// 255 is still stored, then the index passes the limit and 12925 is reported, leaving 300 - 255 =
// 45 bytes for the next read.
TEST_F(PortGetStringTest, StopsAt255Characters) {
  Reopen(400, 64);
  line->Receive(std::string(300, 'x'));
  line->Deliver();
  Str255 s;
  PortGetString(port, s, 0, CharSet::Of("\r"));
  EXPECT_EQ(GetLastPortError(), 12925);
  EXPECT_EQ(s.Length(), 255);
  EXPECT_EQ(PortInCount(port), 45);
}

TEST_F(PortGetStringTest, LineErrorKeepsWhatCameBefore) {
  line->Receive("AB");
  line->Deliver();
  Str255 s;
  PortGetString(port, s, 0, CharSet::Of("\r"));
  ASSERT_EQ(Text(s), "AB");
  line->Receive("CD");
  line->InjectLineErrors(LineFraming);
  line->Receive("E\r");
  line->Deliver();
  // The framing error shows up on the first get, not at its place in the input. That get uses up
  // 'C' without the read storing it, so the string is empty here and the next read begins at 'D'.
  PortGetString(port, s, 0, CharSet::Of("\r"));
  EXPECT_EQ(GetLastPortError(), 12903);
  EXPECT_EQ(Text(s), "");
  PortGetString(port, s, 0, CharSet::Of("\r"));
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(Text(s), "DE\r");
}

TEST_F(PortTerminatorWaitingTest, LooksWithoutConsuming) {
  line->Receive("abc\n");
  line->Deliver();
  EXPECT_TRUE(PortTerminatorWaiting(port, 0, CharSet::Of("\n")));
  EXPECT_FALSE(PortTerminatorWaiting(port, 0, CharSet::Of("\r")));
  // With an empty set only the count matters: 4 waiting bytes satisfy a limit of 4 but not one of
  // 5.
  EXPECT_TRUE(PortTerminatorWaiting(port, 4, CharSet()));
  EXPECT_FALSE(PortTerminatorWaiting(port, 5, CharSet()));
  EXPECT_EQ(PortInCount(port), 4);
}

TEST_F(PortTerminatorWaitingTest, NeedsDirectAccess) {
  Reopen(64, 64, PortLayer::Fossil);
  line->Receive("abc\n");
  line->Deliver();
  EXPECT_FALSE(PortTerminatorWaiting(port, 0, CharSet::Of("\n")));
  EXPECT_EQ(GetLastPortError(), 18910);
}

// With direct access the read waits until the whole string is in the ring and then calls
// PortGetString once. Without it, each byte comes through PortGetCharTimeout, which is given the
// full tick count again every time.
TEST_F(PortGetStringTimeoutTest, WaitsForTheWholeString) {
  for (PortLayer layer : {PortLayer::Uart, PortLayer::Fossil}) {
    SCOPED_TRACE(layer == PortLayer::Uart ? "direct" : "byte by byte");
    Reopen(64, 64, layer);
    line->ReceiveAfterMs(500, "CONNECT 9600\r\n", 20);
    Str255 s;
    PortGetStringTimeout(port, s, 0, CharSet::Of("\n"), 182);
    EXPECT_EQ(GetLastPortError(), 0);
    EXPECT_EQ(Text(s), "CONNECT 9600\r\n");
  }
}

TEST_F(PortGetStringTimeoutTest, TimeOutKeepsWhatArrived) {
  for (PortLayer layer : {PortLayer::Uart, PortLayer::Fossil}) {
    SCOPED_TRACE(layer == PortLayer::Uart ? "direct" : "byte by byte");
    Reopen(64, 64, layer);
    line->ReceiveAfterMs(100, "NO CARR");
    Str255 s;
    PortGetStringTimeout(port, s, 0, CharSet::Of("\r"), 18);
    // On the direct path the read that follows the wait ends as incomplete, 12924, and the
    // time-out then replaces that code. On the other path the error of PortGetCharTimeout stands.
    // Both must give the same code and the same text.
    EXPECT_EQ(GetLastPortError(), 12923);
    EXPECT_EQ(Text(s), "NO CARR");
  }
}

TEST_F(PortGetStringTimeoutTest, TimeOutWithoutPartialStringsReadsNothing) {
  // Without this option a failed wait returns before PortGetString is called, so all 7 bytes stay
  // in the ring for a later read.
  PortClearOptions(port, OptPartialString);
  line->Receive("NO CARR");
  line->Deliver();
  Str255 s;
  PortGetStringTimeout(port, s, 0, CharSet::Of("\r"), 18);
  EXPECT_EQ(GetLastPortError(), 12923);
  EXPECT_EQ(Text(s), "");
  EXPECT_EQ(PortInCount(port), 7);
}

TEST_F(PortGetStringTimeoutTest, WaitAndReadFoldAlike) {
  PortClearOptions(port, OptPartialString);
  PortSetOptions(port, OptIgnoreCase);
  line->Receive("AB@CD");
  line->Deliver();
  Str255 s;
  // The wait must get the set unfolded. Were it folded beforehand, the second folding would add
  // '@', the wait would succeed at the third byte and no time-out would be reported.
  PortGetStringTimeout(port, s, 0, CharSet::Of("\x80"), 18);
  EXPECT_EQ(GetLastPortError(), 12923);
  EXPECT_EQ(Text(s), "");
  EXPECT_EQ(PortInCount(port), 5);
}

TEST_F(PortGetStringTimeoutTest, BadArgumentsAreReportedAtOnce) {
  // Serves only as a stopwatch. Zero elapsed ticks at the end show that the call returned without
  // beginning its 1000-tick wait.
  EventTimer started;
  TimerStartTicks(started, 0);
  Str255 s;
  PortGetStringTimeout(port, s, 0, CharSet(), 1000);
  EXPECT_EQ(GetLastPortError(), 18904);
  EXPECT_EQ(TimerElapsedTicks(started), 0);
}
