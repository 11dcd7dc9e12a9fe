/*
 * Changes several fields of the global call state, resets it and compares the fields with literal
 * defaults. The expected values are written out here rather than taken from a new CallState, so a
 * changed default in the struct fails the test until it is changed here too.
 */
#include "core/call_state.h"

#include <gtest/gtest.h>

namespace {

// The call starts with the kit's own settings: expansions on, local until a record says
// otherwise, the carrier watched, 180/120 seconds of inactivity, 5000-byte rings.
TEST(CallStateTest, ResetGivesTheKitsDefaults) {
  // These values all differ from the defaults; without them the test would pass even if the reset
  // did nothing.
  Call.node = 7;
  Call.macrosEnabled = false;
  Call.localMode = false;
  Call.inactivityTimeout = 1;
  Call.barHighlightColor = 0;
  ResetCallState();
  // A reference, not a copy, so the checks read the global itself.
  const CallState& c = Call;
  EXPECT_EQ(c.node, 0);
  EXPECT_EQ(c.firstSwitchArgument, 1);
  EXPECT_TRUE(c.macrosEnabled);
  EXPECT_TRUE(c.pipeCodesEnabled);
  EXPECT_TRUE(c.atColorsEnabled);
  EXPECT_EQ(c.homeDirectory, "");
  EXPECT_EQ(c.messageBaseDirectory, "");
  EXPECT_FALSE(c.doorInfoLoaded);
  EXPECT_FALSE(c.sysopKeysDisabled);
  EXPECT_FALSE(c.configLoaded);
  EXPECT_TRUE(c.timeLimitEnforced);
  EXPECT_FALSE(c.monochrome);
  EXPECT_FALSE(c.ansiEnabled);
  EXPECT_TRUE(c.localMode);
  EXPECT_TRUE(c.carrierCheck);
  EXPECT_FALSE(c.quietMode);
  EXPECT_TRUE(c.interceptRunTimeErrors);
  EXPECT_EQ(c.inactivityTimeout, 180);
  EXPECT_EQ(c.inactivityWarning, 120);
  EXPECT_EQ(c.remoteClearScreen, "\x1b[2J");
  EXPECT_EQ(c.portReceiveBufferSize, 5000);
  EXPECT_EQ(c.portTransmitBufferSize, 5000);
  EXPECT_EQ(c.minutesLeftAtStart, 0);
  EXPECT_EQ(c.startHour, 0);
  EXPECT_EQ(c.startMinute, 0);
  EXPECT_TRUE(c.port.IsNil());
  EXPECT_TRUE(c.modemState.IsNil());
  EXPECT_FALSE(c.twoMinuteWarningGiven);
  EXPECT_FALSE(c.inactivityWarningGiven);
  EXPECT_EQ(c.lastOpenResult, 0);
  EXPECT_EQ(c.barTextColor, 0);
  EXPECT_EQ(c.barHighlightColor, 4);
  EXPECT_EQ(c.barBackColor, 15);
}

}  // namespace
