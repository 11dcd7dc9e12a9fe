// Registers, the interrupt vector table and the interrupt flag of the emulated CPU.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"

constexpr uint16_t FlagCarry = 0x0001;
constexpr uint16_t FlagZero = 0x0040;
constexpr uint16_t FlagInterrupt = 0x0200;

// The register set passed to a software interrupt, as a DOS program's Intr call sees it.
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  uint16_t flags = 0;

  uint8_t ah() const { return ax >> 8; }
  uint8_t al() const { return ax & 0xFF; }
  uint8_t bh() const { return bx >> 8; }
  uint8_t bl() const { return bx & 0xFF; }
  uint8_t ch() const { return cx >> 8; }
  uint8_t cl() const { return cx & 0xFF; }
  uint8_t dh() const { return dx >> 8; }
  uint8_t dl() const { return dx & 0xFF; }
  void SetAh(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
  void SetAl(uint8_t v) { ax = (ax & 0xFF00) | v; }
  void SetBh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }
  void SetBl(uint8_t v) { bx = (bx & 0xFF00) | v; }
  void SetCh(uint8_t v) { cx = (cx & 0x00FF) | (v << 8); }
  void SetCl(uint8_t v) { cx = (cx & 0xFF00) | v; }
  void SetDh(uint8_t v) { dx = (dx & 0x00FF) | (v << 8); }
  void SetDl(uint8_t v) { dx = (dx & 0xFF00) | v; }
  bool Carry() const { return flags & FlagCarry; }
  void SetCarry(bool on) { flags = on ? (flags | FlagCarry) : (flags & ~FlagCarry); }
  bool Zero() const { return flags & FlagZero; }
  void SetZero(bool on) { flags = on ? (flags | FlagZero) : (flags & ~FlagZero); }
  // DOS's error convention: carry set, AX the error code.
  void Fail(uint16_t code) {
    ax = code;
    SetCarry(true);
  }
  void Succeed() { SetCarry(false); }
};

// Code reached through an interrupt vector or a far call. Native routines sit at addresses in
// the BIOS ROM segment, so a vector holds an ordinary far pointer and a program can save,
// replace and chain vectors as on the PC.
using NativeRoutine = void (*)(Registers&);

// Gives routine a far address of its own; the same routine always gets the same address.
FarPtr NativeAddress(NativeRoutine routine);
// The routine at a far address, or nullptr when nothing native is there.
NativeRoutine NativeAt(FarPtr address);

FarPtr GetIntVec(uint8_t vector);
void SetIntVec(uint8_t vector, FarPtr address);
// Points vector at a native routine; returns the previous vector.
FarPtr SetIntVec(uint8_t vector, NativeRoutine routine);

// Software interrupt: calls what the vector points at with the interrupt flag cleared while it
// runs. A vector that points at no routine acts as a bare IRET.
void Intr(uint8_t vector, Registers& regs);
inline void MsDos(Registers& regs) { Intr(0x21, regs); }
// A far call to address with the given registers (driver entry points).
void FarCall(FarPtr address, Registers& regs);

// The processor's interrupt state, one byte that every bus cycle reads.
struct CpuInterruptState {
  static constexpr uint8_t Flag = 0x01;         // IF
  static constexpr uint8_t Requested = 0x02;    // INTR may be up: the source has news
  static constexpr uint8_t Dispatching = 0x04;  // the handler of a hardware request runs
  uint8_t bits = Flag | Requested;
  bool Has(uint8_t bit) const { return bits & bit; }
  void Set(uint8_t bit, bool on) { bits = on ? uint8_t(bits | bit) : uint8_t(bits & ~bit); }
};
extern CpuInterruptState cpuInterrupts;

// CLI / STI / PUSHF+CLI / POPF.
inline void DisableInterrupts() { cpuInterrupts.Set(CpuInterruptState::Flag, false); }
inline void EnableInterrupts() { cpuInterrupts.Set(CpuInterruptState::Flag, true); }
inline bool InterruptsEnabled() { return cpuInterrupts.Has(CpuInterruptState::Flag); }
// Returns the flags word to hand back to RestoreInterrupts.
inline uint16_t SaveAndDisableInterrupts() {
  uint16_t flags = InterruptsEnabled() ? FlagInterrupt : 0;
  DisableInterrupts();
  return flags;
}
inline void RestoreInterrupts(uint16_t savedFlags) {
  cpuInterrupts.Set(CpuInterruptState::Flag, savedFlags & FlagInterrupt);
}

// The source of hardware interrupt requests (the interrupt controllers). The machine asks it
// at every service point while the interrupt flag is set.
class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // The vector of the highest-priority pending unmasked request, acknowledged, or -1.
  virtual int AcknowledgePending() = 0;
};
// Also raises the request hint: the new source is asked at the next bus cycle.
void SetInterruptSource(InterruptSource* source);
// The source calls this when a request may have become pending (an edge latched, a mask or an
// in-service bit cleared); the hint drops when the source next has none.
inline void NoteInterruptRequest() { cpuInterrupts.Set(CpuInterruptState::Requested, true); }
// Calls the handlers of pending requests while the interrupt flag is set, asking the source
// whatever the hint says.
void DispatchInterruptsNow();
// The same on a bus cycle: nothing is asked while the hint is down.
inline void DispatchPendingInterrupts() {
  if (cpuInterrupts.bits == (CpuInterruptState::Flag | CpuInterruptState::Requested))
    DispatchInterruptsNow();
}
// True while the handler of a hardware interrupt request runs.
inline bool InInterruptHandler() { return cpuInterrupts.Has(CpuInterruptState::Dispatching); }
