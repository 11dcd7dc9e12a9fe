// A remote call with the sysop keys on the key wait, for the tests of the hot keys and prompts.
#pragma once

#include <cstdint>
#include <string>

#include "core/testing/remote_call_fixture.h"
#include "platform/bios/keyboard.h"

// An extended key of the local keyboard by its folded key code (scan code + 128).
BiosKey ExtendedKey(uint8_t code, uint8_t modifiers = 0);
BiosKey ShiftedKey(uint8_t code);
BiosKey CharKey(uint8_t ch);

class SysopCallTest : public RemoteCallTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Each key typed gapMs after the one before, the first at firstMs from now.
  void TypeLocalText(const std::string& text, int64_t firstMs, int64_t gapMs = 10);
  // The door information record the exit handler wrote back.
  DoorInfoRecord WrittenDoorInfo() const;
};
