#include "sysop/sysop_actions.h"

#include "comm/timers.h"
#include "console/text_format.h"
#include "core/call_state.h"
#include "core/hang_up.h"
#include "core/host_records.h"
#include "core/key_codes.h"
#include "core/key_input.h"
#include "core/version.h"
#include "output/door_output.h"
#include "output/screen_file.h"
#include "platform/runtime/runtime.h"
#include "platform/text/control_chars.h"
#include "shell/door_shell.h"
#include "support/env.h"
#include "support/random.h"

namespace {

constexpr int ThrowOutExitCode = 1;
constexpr int CountdownFrom = 5;
constexpr uint16_t CountdownStepMs = 200;
constexpr int GarbageMinimum = 8;
// Random(15) gives 0 to 14, so a burst has 8 to 22 characters.
constexpr uint32_t GarbageExtra = 15;
constexpr uint8_t GarbageFirstCode = 33;
// Codes run from 33 to 33 + 221 = 254, which leaves out control codes below 32 and the blank.
constexpr uint32_t GarbageCodes = 222;

Str255 ScreenPath(const char* screen) {
  // Joined as they are: no separator is put between the directory and the screen name.
  return HostConfig.OpenText(OffsetScreenDirectory) + screen;
}

Str10 ChatColor(bool caller) {
  return HostConfig.Text<10>(caller ? OffsetUserChatColor : OffsetSysopChatColor);
}

}  // namespace

// The key is handed back through the parameter and is Esc on return.
void SysopChat(uint8_t& key) {
  DisplayFile(ScreenPath("CHATSTART"), false);
  do {
    key = DoorReadKey();
    // Moves left and blanks the character; the backspace written below then returns the cursor
    // onto the blank.
    if (key == Bs) DoorWrite("\x1b[1D ");
    if (key == Cr) DoorNewLine();
    // Read after DoorReadKey, so the colour follows whoever typed this key.
    DoorWrite(ChatColor(Call.lastKeyFromCaller) + Str255::OfChar(key));
  } while (key != KeyEsc);
  DisplayFile(ScreenPath("CHATEND"), false);
}

void ThrowCallerOut() {
  DoorSetColor(15, 0);
  DoorClearScreen();
  DoorWriteLn("\a");
  DoorWriteLn("The Sysop is throwing you uut of the door!");
  DoorWriteLn("Standby as control returns to " + HostConfig.Text<30>(OffsetBoardName));
  // Five steps of 200 ms make the countdown last about a second.
  for (int n = CountdownFrom; n >= 1; --n) {
    DoorWrite(IntToStr(n, 1) + " ");
    DelayMs(CountdownStepMs);
  }
  DoorWrite("Poff!");
  Halt(ThrowOutExitCode);
}

void SendGarbage() {
  int count = GarbageMinimum + int(Random(GarbageExtra));
  for (int i = 0; i < count; ++i)
    DoorWrite(Str255::OfChar(uint8_t(GarbageFirstCode + Random(GarbageCodes))));
}

void LockCallerOut() {
  // Set before the hang-up, because nothing after HangUpAndExit runs.
  DoorInfo.SetU16(OffsetSecurityLevel, 0);
  DisplayFile(ScreenPath("LOCKOUT"), false);
  HangUpAndExit();
}

Str255 ShellPromptEntry() {
  // In a DOS prompt $_ starts a new line, $p shows the current path and $g a ">".
  return Str255("PROMPT=Type \"EXIT\" to return to ") + KitName + " Version " + KitVersion +
         "$_$p$g";
}

void SysopDosShell() {
  DoorWrite("SysOp has left the building...");
  // Must come before the shell, whose environment is built from the kit's table. The entry stays
  // there afterwards, and a later call replaces it. If memory is short the shell starts with the
  // prompt it had.
  EnvPut(ShellPromptEntry());
  DoorShell(Str255());  // the port sleeps meanwhile
  // Drops what was typed during the shell, so the door does not take it as answers.
  FlushAllInput();
  DoorWrite("Thnx for waiting.");
}
