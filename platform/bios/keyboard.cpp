#include "platform/bios/keyboard.h"

#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"

namespace {

constexpr uint16_t BdaKeyHead = 0x001A;
constexpr uint16_t BdaKeyTail = 0x001C;
constexpr uint16_t BdaKeyBufferStart = 0x0080;
constexpr uint16_t BdaKeyBufferEnd = 0x0082;
constexpr uint16_t BdaExtendedShiftFlags = 0x0018;
constexpr uint16_t KeyBufferFirst = 0x001E;
constexpr uint16_t KeyBufferLast = 0x003E;  // one past the end
constexpr int KeySlots = (KeyBufferLast - KeyBufferFirst) / 2;
constexpr uint8_t ScanInsert = 0x52;
// How long the modifiers of a key read stay down: long enough for the program to look.
constexpr int64_t ModifierHoldMs = 250;

constexpr uint8_t FnRead = 0x00;
constexpr uint8_t FnStatus = 0x01;
constexpr uint8_t FnShiftFlags = 0x02;
constexpr uint8_t FnReadExtended = 0x10;
constexpr uint8_t FnStatusExtended = 0x11;
constexpr uint8_t FnShiftFlagsExtended = 0x12;

// The modifiers of each buffered key, by buffer slot (the BIOS buffer has no room for them).
uint8_t slotModifiers[KeySlots];
int64_t releaseAtMs = INT64_MAX;

uint32_t Bda(uint16_t offset) { return Linear(SegBiosData, offset); }
uint16_t Head() { return PeekW(Bda(BdaKeyHead)); }
uint16_t Tail() { return PeekW(Bda(BdaKeyTail)); }
uint16_t Next(uint16_t offset) {
  offset += 2;
  return offset >= PeekW(Bda(BdaKeyBufferEnd)) ? PeekW(Bda(BdaKeyBufferStart)) : offset;
}
int Slot(uint16_t offset) { return ((offset - KeyBufferFirst) / 2) % KeySlots; }

void ShowModifiers(uint8_t modifiers) {
  uint32_t flags = Bda(BdaShiftFlags);
  PokeB(flags, uint8_t((PeekB(flags) & ~ShiftModifierMask) | (modifiers & ShiftModifierMask)));
}

void WaitForKey() {
  // Interrupts are served while the read waits, as a PC BIOS enables them here.
  EnableInterrupts();
  while (PeekBiosKey() < 0) IdleWait();
}

void Int16Keyboard(Registers& r) {
  ServiceMachine();
  switch (r.ah()) {
    case FnRead:
    case FnReadExtended:
      WaitForKey();
      r.ax = uint16_t(PopBiosKey());
      return;
    case FnStatus:
    case FnStatusExtended: {
      int key = PeekBiosKey();
      r.SetZero(key < 0);
      if (key >= 0) r.ax = uint16_t(key);
      return;
    }
    case FnShiftFlags:
      r.SetAl(PeekB(Bda(BdaShiftFlags)));
      return;
    case FnShiftFlagsExtended:
      r.SetAl(PeekB(Bda(BdaShiftFlags)));
      r.SetAh(PeekB(Bda(BdaExtendedShiftFlags)));
      return;
    default:
      return;
  }
}

}  // namespace

void ResetKeyboard() {
  PokeW(Bda(BdaKeyBufferStart), KeyBufferFirst);
  PokeW(Bda(BdaKeyBufferEnd), KeyBufferLast);
  PokeW(Bda(BdaKeyHead), KeyBufferFirst);
  PokeW(Bda(BdaKeyTail), KeyBufferFirst);
  PokeB(Bda(BdaShiftFlags), 0);
  PokeB(Bda(BdaExtendedShiftFlags), 0);
  for (auto& m : slotModifiers) m = 0;
  releaseAtMs = INT64_MAX;
  SetIntVec(0x16, Int16Keyboard);
}

bool BiosKeyBufferFull() { return Next(Tail()) == Head(); }

bool PushBiosKey(BiosKey key) {
  if (BiosKeyBufferFull()) return false;
  uint16_t tail = Tail();
  bool wasEmpty = tail == Head();
  PokeW(Bda(tail), key.Word());
  slotModifiers[Slot(tail)] = key.modifiers;
  PokeW(Bda(BdaKeyTail), Next(tail));
  // A key waiting shows its modifiers, unless those of the key just read are still up for
  // the program to look at: a fast typist's next key must not take the Shift away from it.
  if (wasEmpty && releaseAtMs == INT64_MAX) ShowModifiers(key.modifiers);
  if (key.ch == 0 && key.scan == ScanInsert && !(key.modifiers & ShiftModifierMask)) {
    uint32_t flags = Bda(BdaShiftFlags);
    PokeB(flags, PeekB(flags) ^ ShiftInsert);
  }
  NoteInputArrived();
  return true;
}

int PeekBiosKey() {
  uint16_t head = Head();
  return head == Tail() ? -1 : PeekW(Bda(head));
}

int PopBiosKey() {
  uint16_t head = Head();
  if (head == Tail()) return -1;
  uint16_t word = PeekW(Bda(head));
  ShowModifiers(slotModifiers[Slot(head)]);
  PokeW(Bda(BdaKeyHead), Next(head));
  releaseAtMs = LocalNowMs() + ModifierHoldMs;
  return word;
}

void KeyboardCatchUp() {
  if (LocalNowMs() < releaseAtMs) return;
  releaseAtMs = INT64_MAX;
  ShowModifiers(Head() == Tail() ? 0 : slotModifiers[Slot(Head())]);
}
