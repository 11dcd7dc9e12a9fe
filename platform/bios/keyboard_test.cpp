/*
 * Feeds raw terminal bytes to the machine and checks what a program then sees through ReadKey, INT
 * 16h and the shift flags in the BIOS data area. Tests that look at the flags or the buffer before
 * reading a key call ServiceMachine after feeding bytes or moving the clock. AdvanceMs stands in
 * for real waiting, so the time limit on held modifiers is tested without delay.
 */
#include "platform/bios/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console_host.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"

namespace {

class KeyboardTest : public MachineTest {
 protected:
  void Type(const std::string& bytes) {
    FeedTerminalInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  uint8_t ShiftFlags() { return PeekB(Linear(SegBiosData, BdaShiftFlags)); }
};

TEST_F(KeyboardTest, ReadKeyGivesZeroThenScanCodeForExtendedKeys) {
  Type("a\x1b[21~\x1b[A");
  ASSERT_TRUE(KeyPressed());
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_TRUE(KeyPressed());   // the scan code is still to come
  EXPECT_EQ(ReadKey(), 0x44);  // F10
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x48);  // Up
  EXPECT_FALSE(KeyPressed());
}

TEST_F(KeyboardTest, Int16StatusPeeksAndReadRemoves) {
  // The literal is in two parts because a hex escape takes in every hex digit after it: "\x1bc"
  // would be one character, not Esc and c.
  Type(
      "\x1b"
      "c");
  Registers r;
  r.SetAh(0x01);
  Intr(0x16, r);
  EXPECT_FALSE(r.Zero());
  EXPECT_EQ(r.ax, 0x2E00);  // Alt+C
  // Cleared registers show that 2E00h comes from this read and is not left over from the status
  // call.
  r = Registers{};
  r.SetAh(0x10);
  Intr(0x16, r);
  EXPECT_EQ(r.ax, 0x2E00);
  r = Registers{};
  r.SetAh(0x11);
  Intr(0x16, r);
  EXPECT_TRUE(r.Zero());
}

TEST_F(KeyboardTest, ShiftFlagsFollowTheKeyRead) {
  Type(
      "\x1b[1;2A"
      "x");
  ServiceMachine();
  // Shift+Up went into an empty buffer, so its modifiers show at once; the x queued behind it
  // changes nothing yet.
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, ShiftLeft);  // Shift+Up is waiting
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x48);
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, ShiftLeft);
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, 0);
  Type("\x01");
  EXPECT_EQ(ReadKey(), 1);
  Registers r;
  r.SetAh(0x02);
  Intr(0x16, r);
  EXPECT_EQ(r.al() & ShiftModifierMask, ShiftCtrl);
  // 1000 ms is past the 250 ms hold, and with no key waiting the flags drop to 0.
  AdvanceMs(1000);  // long after the key: the sysop has let go
  ServiceMachine();
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, 0);
}

TEST_F(KeyboardTest, NextKeyArrivingDoesNotTakeTheShiftFromTheKeyJustRead) {
  Type("\x1b[5;2~");  // Shift+PgUp
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x49);
  Type("a");  // typed before the program has looked at the flags
  ServiceMachine();
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, ShiftLeft);
  AdvanceMs(1000);
  ServiceMachine();
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, 0) << "the waiting key has no Shift";
  Type("\x1b[1;5D");  // Ctrl+Left waits behind the a
  ServiceMachine();
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, 0);
  AdvanceMs(1000);
  ServiceMachine();
  // Once the hold of the a has run out, the flags follow the key now at the head of the buffer.
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, ShiftCtrl) << "the waiting key's Ctrl";
  EXPECT_EQ(ReadKey(), 0);
  EXPECT_EQ(ReadKey(), 0x73);
  EXPECT_EQ(ShiftFlags() & ShiftModifierMask, ShiftCtrl);
}

TEST_F(KeyboardTest, InsertKeyTogglesInsertState) {
  // Insert toggles when the key enters the buffer, so neither press has to be read.
  Type("\x1b[2~");
  ServiceMachine();
  EXPECT_TRUE(ShiftFlags() & ShiftInsert);
  Type("\x1b[2~");
  ServiceMachine();
  EXPECT_FALSE(ShiftFlags() & ShiftInsert);
}

TEST_F(KeyboardTest, FullBufferKeepsLaterKeysWaiting) {
  // The ring has 16 slots and keeps one empty to tell full from empty, so 15 of these 21 keys fit
  // and 6 must wait outside until reads make room.
  std::string many(20, 'k');
  many += "z";
  Type(many);
  ServiceMachine();
  EXPECT_TRUE(BiosKeyBufferFull());
  std::string got;
  for (int i = 0; i < 21; ++i) got += char(ReadKey());
  EXPECT_EQ(got, many);
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
