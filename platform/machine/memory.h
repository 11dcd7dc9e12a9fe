// The emulated PC's 1 MiB real-mode address space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// A real-mode segment:offset address.
struct FarPtr {
  uint16_t offset = 0;
  uint16_t segment = 0;

  constexpr FarPtr() = default;
  constexpr FarPtr(uint16_t seg, uint16_t off) : offset(off), segment(seg) {}
  constexpr bool IsNil() const { return segment == 0 && offset == 0; }
  constexpr bool operator==(const FarPtr&) const = default;
  // The address as it sits in memory (an interrupt vector, a pointer field): offset first.
  constexpr uint32_t Packed() const { return (uint32_t(segment) << 16) | offset; }
  static constexpr FarPtr FromPacked(uint32_t v) { return FarPtr(v >> 16, v & 0xFFFF); }
};
static_assert(sizeof(FarPtr) == 4);

constexpr uint32_t kMemorySize = 0x100000;

// Linear address of seg:off, wrapped at 1 MiB as on an 8086 (A20 off).
constexpr uint32_t Linear(FarPtr p) {
  return ((uint32_t(p.segment) << 4) + p.offset) & (kMemorySize - 1);
}
constexpr uint32_t Linear(uint16_t seg, uint16_t off) { return Linear(FarPtr(seg, off)); }

// Fixed places of the memory map.
constexpr uint16_t SegBiosData = 0x0040;
constexpr uint16_t SegMonoVideo = 0xB000;
constexpr uint16_t SegColorVideo = 0xB800;
constexpr uint16_t SegEmsFrame = 0xD000;
constexpr uint16_t SegBiosRom = 0xF000;
constexpr uint16_t SegTopOfConventional = 0xA000;

// Offsets in the BIOS data area (segment 0040h).
constexpr uint16_t BdaComPorts = 0x0000;
constexpr uint16_t BdaEquipment = 0x0010;
constexpr uint16_t BdaMemorySizeKb = 0x0013;
constexpr uint16_t BdaShiftFlags = 0x0017;
constexpr uint16_t BdaVideoMode = 0x0049;
constexpr uint16_t BdaVideoColumns = 0x004A;
constexpr uint16_t BdaVideoPageSize = 0x004C;
constexpr uint16_t BdaCursorPos = 0x0050;
constexpr uint16_t BdaCursorShape = 0x0060;
constexpr uint16_t BdaVideoPort = 0x0063;
constexpr uint16_t BdaTickCount = 0x006C;
constexpr uint16_t BdaMidnightFlag = 0x0070;
constexpr uint16_t BdaVideoRows = 0x0084;
constexpr uint16_t BdaCharHeight = 0x0085;

// Offset of the model byte in the BIOS ROM segment.
constexpr uint16_t RomModelByte = 0xFFFE;
constexpr uint8_t ModelAt = 0xFC;

// The address space itself; every access below goes straight to it, so it costs what a
// memory access costs.
extern uint8_t machineMemory[kMemorySize];
inline uint8_t* MemoryBase() { return machineMemory; }
// Zeroes the whole address space.
void ClearMemory();

inline uint8_t PeekB(uint32_t linear) { return MemoryBase()[linear & (kMemorySize - 1)]; }
inline void PokeB(uint32_t linear, uint8_t v) { MemoryBase()[linear & (kMemorySize - 1)] = v; }
inline uint16_t PeekW(uint32_t linear) { return PeekB(linear) | (PeekB(linear + 1) << 8); }
inline void PokeW(uint32_t linear, uint16_t v) {
  PokeB(linear, v & 0xFF);
  PokeB(linear + 1, v >> 8);
}
inline uint32_t PeekD(uint32_t linear) {
  return PeekW(linear) | (uint32_t(PeekW(linear + 2)) << 16);
}
inline void PokeD(uint32_t linear, uint32_t v) {
  PokeW(linear, v & 0xFFFF);
  PokeW(linear + 2, v >> 16);
}
inline uint8_t PeekB(FarPtr p) { return PeekB(Linear(p)); }
inline uint16_t PeekW(FarPtr p) { return PeekW(Linear(p)); }
inline uint32_t PeekD(FarPtr p) { return PeekD(Linear(p)); }
inline void PokeB(FarPtr p, uint8_t v) { PokeB(Linear(p), v); }
inline void PokeW(FarPtr p, uint16_t v) { PokeW(Linear(p), v); }
inline void PokeD(FarPtr p, uint32_t v) { PokeD(Linear(p), v); }

// Host view of count bytes at p; the range must not run past 1 MiB.
uint8_t* HostPtr(FarPtr p, size_t count);
void CopyToMemory(FarPtr dst, const void* src, size_t count);
void CopyFromMemory(void* dst, FarPtr src, size_t count);

// A record of the kit that lives in emulated memory (the door's heap). Allocations there are
// paragraph aligned, so the host view is properly aligned for any trivially copyable record.
template <class T>
T* FarAs(FarPtr p) {
  static_assert(std::is_trivially_copyable_v<T>);
  return reinterpret_cast<T*>(HostPtr(p, sizeof(T)));
}
