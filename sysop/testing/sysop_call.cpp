#include "sysop/testing/sysop_call.h"

#include <algorithm>
#include <cstring>

#include "console/status_bar.h"
#include "core/sysop_key_hook.h"
#include "platform/hardware/sound.h"
#include "support/env.h"
#include "support/random.h"
#include "sysop/sysop_keys.h"

// Character 0 marks an extended key, and subtracting 128 recovers the scan code.
BiosKey ExtendedKey(uint8_t code, uint8_t modifiers) {
  return BiosKey{0, uint8_t(code - 128), modifiers};
}

BiosKey ShiftedKey(uint8_t code) { return ExtendedKey(code, ShiftLeft); }

BiosKey CharKey(uint8_t ch) { return BiosKey{ch, 0, 0}; }

void SysopCallTest::SetUp() {
  RemoteCallTest::SetUp();
  ResetStatusBar();
  // A fixed seed makes random output repeatable from test to test.
  RandomSeed = 0;
  SysopKeysStartup();
  ClearSoundLog();
}

void SysopCallTest::TearDown() {
  SysopKeyHook = NoSysopKey;
  // The shell key's environment copy lives in this machine's heap: gone with the machine.
  EnvTableReset();
  RemoteCallTest::TearDown();
}

void SysopCallTest::TypeLocalText(const std::string& text, int64_t firstMs, int64_t gapMs) {
  for (size_t i = 0; i < text.size(); ++i)
    TypeLocalKeyAfterMs(firstMs + int64_t(i) * gapMs, CharKey(uint8_t(text[i])));
}

DoorInfoRecord SysopCallTest::WrittenDoorInfo() const {
  DoorInfoRecord r;
  std::string bytes = home.Read("ZVXDOOR.DA0");
  // Copies no more than the record holds, and no more than was read.
  std::memcpy(r.bytes, bytes.data(), std::min(bytes.size(), sizeof r.bytes));
  return r;
}
