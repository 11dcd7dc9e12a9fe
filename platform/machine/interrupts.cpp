/*
 * Gives native routines far addresses in the BIOS ROM segment, stores such addresses in the
 * interrupt vector table and calls the routines behind them. An address is worked out from the
 * routine's index in a growing list, so entries must keep their places and none is removed.
 * Hardware requests take the same road as software interrupts: the dispatcher gets a vector from
 * the source and passes it to Intr, which clears the interrupt flag for the call.
 */
#include "platform/machine/interrupts.h"

#include <cassert>
#include <vector>

#include "platform/machine/machine.h"

namespace {

// Native routines live at F000:1000 + 4 * index; the ROM has no code of its own below F000:FFF0.
constexpr uint16_t kNativeBase = 0x1000;
// The last slot is at 0x1000 + 4 * 0x2FFF = 0xCFFC, still below F000:FFF0.
constexpr size_t kMaxNative = 0x3000;

std::vector<NativeRoutine>& Routines() {
  static std::vector<NativeRoutine> routines;
  return routines;
}

InterruptSource* source = nullptr;

// The flag as the caller had it comes back on every way out, a Halt unwinding through included,
// as IRET would restore it.
class InterruptsOffWhile {
 public:
  InterruptsOffWhile() : saved_(InterruptsEnabled()) { DisableInterrupts(); }
  ~InterruptsOffWhile() { cpuInterrupts.Set(CpuInterruptState::Flag, saved_); }
  InterruptsOffWhile(const InterruptsOffWhile&) = delete;
  InterruptsOffWhile& operator=(const InterruptsOffWhile&) = delete;

 private:
  bool saved_;
};

// Marks a hardware handler as running and switches to the service interval for handlers. The
// destructor undoes both, also when a Halt unwinds through the handler; otherwise no later request
// would be dispatched.
class Dispatching {
 public:
  Dispatching() {
    cpuInterrupts.Set(CpuInterruptState::Dispatching, true);
    serviceEvery = HandlerCallsPerService;
  }
  ~Dispatching() {
    cpuInterrupts.Set(CpuInterruptState::Dispatching, false);
    serviceEvery = CallsPerService;
  }
  Dispatching(const Dispatching&) = delete;
  Dispatching& operator=(const Dispatching&) = delete;
};

void CallWithInterruptsOff(NativeRoutine routine, Registers& regs) {
  InterruptsOffWhile off;
  routine(regs);
}

}  // namespace

CpuInterruptState cpuInterrupts;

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
  // An address inside a slot, such as F000:1002, belongs to no routine.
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

// Unlike Intr, this leaves the interrupt flag as it is for the routine.
void FarCall(FarPtr address, Registers& regs) {
  NativeRoutine routine = NativeAt(address);
  if (routine) routine(regs);
}

void SetInterruptSource(InterruptSource* s) {
  source = s;
  NoteInterruptRequest();
}

void DispatchInterruptsNow() {
  if (!source || InInterruptHandler()) return;
  Dispatching busy;
  while (InterruptsEnabled()) {
    int vector = source->AcknowledgePending();
    if (vector < 0) {
      // The hint drops only when the source has nothing left, so bus cycles stop asking until
      // NoteInterruptRequest raises it again.
      cpuInterrupts.Set(CpuInterruptState::Requested, false);
      break;
    }
    Registers regs;
    Intr(static_cast<uint8_t>(vector), regs);
  }
}
