#include "platform/machine/interrupts.h"

#include <cassert>
#include <vector>

#include "platform/machine/machine.h"

namespace {

// Native routines live at F000:1000 + 4 * index; the ROM has no code of its own below F000:FFF0.
constexpr uint16_t kNativeBase = 0x1000;
constexpr size_t kMaxNative = 0x3000;

std::vector<NativeRoutine>& Routines() {
  static std::vector<NativeRoutine> routines;
  return routines;
}

bool interruptFlag = true;
InterruptSource* source = nullptr;
bool dispatching = false;

// The flag as the caller had it comes back on every way out, a Halt unwinding through included,
// as IRET would restore it.
class InterruptsOffWhile {
 public:
  InterruptsOffWhile() : saved_(interruptFlag) { interruptFlag = false; }
  ~InterruptsOffWhile() { interruptFlag = saved_; }
  InterruptsOffWhile(const InterruptsOffWhile&) = delete;
  InterruptsOffWhile& operator=(const InterruptsOffWhile&) = delete;

 private:
  bool saved_;
};

class Dispatching {
 public:
  Dispatching() { dispatching = true; }
  ~Dispatching() { dispatching = false; }
  Dispatching(const Dispatching&) = delete;
  Dispatching& operator=(const Dispatching&) = delete;
};

void CallWithInterruptsOff(NativeRoutine routine, Registers& regs) {
  InterruptsOffWhile off;
  routine(regs);
}

}  // namespace

FarPtr NativeAddress(NativeRoutine routine) {
  auto& routines = Routines();
  for (size_t i = 0; i < routines.size(); ++i)
    if (routines[i] == routine) return FarPtr(SegBiosRom, kNativeBase + 4 * i);
  assert(routines.size() < kMaxNative);
  routines.push_back(routine);
  return FarPtr(SegBiosRom, kNativeBase + 4 * (routines.size() - 1));
}

NativeRoutine NativeAt(FarPtr address) {
  if (address.segment != SegBiosRom || address.offset < kNativeBase) return nullptr;
  uint32_t delta = address.offset - kNativeBase;
  if (delta % 4) return nullptr;
  size_t index = delta / 4;
  auto& routines = Routines();
  return index < routines.size() ? routines[index] : nullptr;
}

FarPtr GetIntVec(uint8_t vector) { return FarPtr::FromPacked(PeekD(uint32_t(vector) * 4)); }

void SetIntVec(uint8_t vector, FarPtr address) { PokeD(uint32_t(vector) * 4, address.Packed()); }

FarPtr SetIntVec(uint8_t vector, NativeRoutine routine) {
  FarPtr previous = GetIntVec(vector);
  SetIntVec(vector, NativeAddress(routine));
  return previous;
}

void Intr(uint8_t vector, Registers& regs) {
  NativeRoutine routine = NativeAt(GetIntVec(vector));
  if (routine) CallWithInterruptsOff(routine, regs);
}

void FarCall(FarPtr address, Registers& regs) {
  NativeRoutine routine = NativeAt(address);
  if (routine) routine(regs);
}

void DisableInterrupts() { interruptFlag = false; }
void EnableInterrupts() { interruptFlag = true; }
bool InterruptsEnabled() { return interruptFlag; }

uint16_t SaveAndDisableInterrupts() {
  uint16_t flags = interruptFlag ? FlagInterrupt : 0;
  interruptFlag = false;
  return flags;
}

void RestoreInterrupts(uint16_t savedFlags) { interruptFlag = savedFlags & FlagInterrupt; }

void SetInterruptSource(InterruptSource* s) { source = s; }

void DispatchPendingInterrupts() {
  if (!source || dispatching) return;
  Dispatching busy;
  while (interruptFlag) {
    int vector = source->AcknowledgePending();
    if (vector < 0) break;
    Registers regs;
    Intr(static_cast<uint8_t>(vector), regs);
    // A device was served: what its handler did (a ring refilled or emptied) may be work for
    // the program, so the next release of the time slice does not sleep over it.
    NoteInputArrived();
  }
}

bool InInterruptHandler() { return dispatching; }
