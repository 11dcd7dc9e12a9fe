// A remote call with the sysop keys on the key wait, for the tests of the hot keys and prompts.
#pragma once

#include <cstdint>
#include <string>

#include "core/testing/remote_call_fixture.h"
#include "platform/bios/keyboard.h"

// The key codes of the key table, for the tests to type: a test that typed the kit's own
// constants could not see one of them wrong.
namespace key {
constexpr uint8_t Escape = 27;
constexpr uint8_t AltQ = 144, AltT = 148, AltS = 159, AltG = 162, AltH = 163, AltJ = 164;
constexpr uint8_t AltL = 166, AltZ = 172, AltC = 174;
constexpr uint8_t F1 = 187, F2 = 188, F10 = 196;
constexpr uint8_t Home = 199, Up = 200, PgUp = 201, Left = 203, Right = 205, End = 207;
constexpr uint8_t Down = 208, PgDn = 209, Insert = 210, Delete = 211;
}  // namespace key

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
