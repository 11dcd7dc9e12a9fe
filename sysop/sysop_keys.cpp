#include "sysop/sysop_keys.h"

#include "comm/timers.h"
#include "console/status_bar.h"
#include "console/status_pages.h"
#include "console/text_format.h"
#include "core/call_state.h"
#include "core/door_time.h"
#include "core/hang_up.h"
#include "core/host_records.h"
#include "core/key_codes.h"
#include "core/sysop_key_hook.h"
#include "output/door_output.h"
#include "platform/bios/keyboard.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "sysop/file_prompt.h"
#include "sysop/sysop_actions.h"

namespace {

constexpr uint16_t ClickHz = 200;
constexpr uint16_t ClickMs = 5;
constexpr uint16_t SirenLowHz = 2000;
constexpr uint16_t SirenHighHz = 4000;
constexpr uint16_t SirenStepMs = 1;
constexpr uint16_t LevelStep = 5;
constexpr uint16_t LevelMax = 255;
constexpr int16_t MinutesMax = 999;
constexpr uint8_t StatusPageCount = 9;
constexpr uint8_t AccountPage = 1;
constexpr uint8_t CountsPage = 2;

// Both tests are needed, because the page number keeps its last value after the bar is removed.
bool PageShown(uint8_t page) { return statusBarShown && statusBarPage == page; }

Str255 Mark(bool on) { return on ? Str255::OfChar(MarkGlyph) : Str255(" "); }
uint8_t MarkColor(bool on, uint8_t onColor) { return on ? onColor : Call.barTextColor; }

void ToggleVip() {
  bool on = !DoorInfo.Flag(OffsetVipUser);
  DoorInfo.SetFlag(OffsetVipUser, on);
  if (PageShown(AccountPage))
    PutBarText(MarkColor(on, VipMarkColor), Call.barBackColor, VipMarkColumn, 1, Mark(on));
  SysopClick();
}

void ToggleKill() {
  bool on = !DoorInfo.Flag(OffsetKillUser);
  DoorInfo.SetFlag(OffsetKillUser, on);
  // The siren holds everything up for about two seconds, so the mark on the bar changes only after
  // the tone has ended.
  KillSiren(on);
  if (PageShown(CountsPage))
    PutBarText(MarkColor(on, AlertMarkColor), Call.barBackColor, KillMarkColumn, 2, Mark(on));
}

// The level is compared as an unsigned 16-bit value: one that went below 0 is above 255.
void SetLevel(uint16_t level) {
  DoorInfo.SetU16(OffsetSecurityLevel, level);
  if (PageShown(CountsPage))
    PutBarText(Call.barHighlightColor, Call.barBackColor, LevelFieldColumn, 1, IntToStr(level, 3));
  SysopClick();
}

// In 32 bits: a level near 65535 must not wrap round to a small one.
void RaiseLevel() {
  uint32_t level = uint32_t(DoorInfo.U16(OffsetSecurityLevel)) + LevelStep;
  SetLevel(level > LevelMax ? LevelMax : uint16_t(level));
}

// 3 - 5 wraps to 65534, which is above 255 and so becomes 0. A result still above 255 also becomes
// 0: 261 gives 256 and then 0, while 260 gives 255 and stays.
void LowerLevel() {
  uint16_t level = uint16_t(DoorInfo.U16(OffsetSecurityLevel) - LevelStep);
  SetLevel(level > LevelMax ? 0 : level);
}

// Each key has one limit: adding stops at 999, taking away at 0; a count already past the other
// limit moves on from where it is. In 32 bits, so that neither end of the 16-bit range wraps.
void AddMinutes(int16_t delta) {
  int32_t minutes = int32_t(Call.minutesLeftAtStart) + delta;
  if (delta > 0 && minutes > MinutesMax) minutes = MinutesMax;
  if (delta < 0 && minutes < 0) minutes = 0;
  Call.minutesLeftAtStart = int16_t(minutes);
  if (PageShown(CountsPage))
    PutBarText(Call.barHighlightColor, Call.barBackColor, MinutesFieldColumn, 2,
               IntToStr(DoorTimeLeft(), 3));
  SysopClick();
}

// The Shift keys, in the order of the key table; false for a key that is not one of them.
bool ShiftedKey(uint8_t key) {
  switch (key) {
    case KeyIns:
      ToggleVip();
      return true;
    case KeyDel:
      ToggleKill();
      return true;
    case KeyHome:
      DoorWrite("\a");
      return true;
    case KeyEnd:
      ToggleScreenLines();
      return true;
    case KeyPgUp:
      RaiseLevel();
      return true;
    case KeyPgDn:
      LowerLevel();
      return true;
    case KeyUp:
      AddMinutes(1);
      return true;
    case KeyDown:
      AddMinutes(-1);
      return true;
    case KeyRight:
      AddMinutes(5);
      return true;
    case KeyLeft:
      AddMinutes(-5);
      return true;
    // False lets SysopKey go on to the Alt keys even while Shift is held.
    default:
      return false;
  }
}

// key is a reference because the chat writes to it. The cases without a return rely on their call
// ending the program; if one came back, control would run on into the next case.
bool AltKey(uint8_t& key) {
  switch (key) {
    case KeyAltC:
      SysopChat(key);
      return true;
    case KeyAltQ:
      ThrowCallerOut();
    case KeyAltH:
      HangUpAndExit();
    case KeyAltG:
      SendGarbage();
      return true;
    case KeyAltT:
      DisplayPrompt();
      return true;
    case KeyAltS:
      DoorClearScreen();
      return true;
    case KeyAltJ:
      SysopDosShell();
      return true;
    case KeyAltZ:
      SendPrompt();
      return true;
    case KeyAltL:
      LockCallerOut();
    default:
      return false;
  }
}

}  // namespace

// Reads the flags as they are at the moment of the call, not a state stored with the key.
bool ShiftPressed() { return PeekB(Linear(SegBiosData, BdaShiftFlags)) & (ShiftRight | ShiftLeft); }

void SysopClick() {
  Sound(ClickHz);
  DelayMs(ClickMs);
  NoSound();
}

void KillSiren(bool killOn) {
  // Both ends are sounded, which makes 2001 steps of 1 ms.
  for (uint16_t step = 0; step <= SirenHighHz - SirenLowHz; ++step) {
    Sound(killOn ? uint16_t(SirenHighHz - step) : uint16_t(SirenLowHz + step));
    DelayMs(SirenStepMs);
  }
  NoSound();
}

bool SysopKey(uint8_t& key) {
  // F1 to F9 select pages 1 to 9; F10 lies outside this range and removes the bar.
  if (key >= KeyF1 && key < KeyF1 + StatusPageCount) {
    ShowStatusPage(uint8_t(key - KeyF1 + 1));
    return true;
  }
  if (key == KeyF10) {
    ShowStatusPage(StatusBarRemovePage);
    return true;
  }
  // Without Shift, the cursor and editing keys fall through to AltKey, which refuses them, so the
  // door receives them.
  if (ShiftPressed() && ShiftedKey(key)) return true;
  return AltKey(key);
}

void SysopKeysStartup() { SysopKeyHook = SysopKey; }
