/*
 * Provides extended memory to programs from host vectors. BootXms reads the size and hooks INT
 * 2Fh; a program asks there for the entry point and far-calls it, and XmsDriverEntry picks the
 * function by AH. The one driver object holds all blocks, indexed directly by handle, and free
 * memory is worked out from their sizes rather than counted separately.
 */
#include "platform/bios/xms.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_note.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/machine/setting.h"

namespace {

constexpr int MaxHandles = 32;
constexpr uint16_t DriverRevision = 0x0100;
constexpr uint16_t NoHma = 0;

struct Block {
  // Kept apart from the size because a block of 0 KiB still takes up a handle.
  bool used = false;
  std::vector<uint8_t> bytes;
  uint16_t Kb() const { return uint16_t(bytes.size() / 1024); }
};

struct Driver {
  bool present = false;
  uint32_t totalKb = 0;
  Block blocks[MaxHandles + 1];  // handle 0 is conventional memory in a move
  FarPtr previousMultiplex;

  uint32_t FreeKb() const {
    uint32_t used = 0;
    for (const Block& b : blocks) used += b.Kb();
    // The smaller of the two is subtracted so that the unsigned result cannot wrap below zero.
    return totalKb - std::min(used, totalKb);
  }
};

Driver driver;

void Fail(Registers& r, uint8_t error) {
  r.ax = 0;
  r.SetBl(error);
}

void Done(Registers& r) {
  r.ax = 1;
  r.SetBl(0);
}

// The range is checked before the table is indexed, since handles come straight from the program.
// Handle 0 fails here, so Move lets it through separately.
bool ValidHandle(uint16_t h) { return h >= 1 && h <= MaxHandles && driver.blocks[h].used; }

// Host view of length bytes at offset of handle (conventional memory for handle 0); nullptr when
// the range is not all inside.
uint8_t* RangeOf(uint16_t handle, uint32_t offset, uint32_t length) {
  if (handle == XmsConventionalHandle) {
    // The high word is a segment and the low word an offset: 40000000h is 4000:0000, linear
    // 40000h.
    uint32_t linear = (uint32_t(offset >> 16) << 4) + (offset & 0xFFFF);
    if (linear > kMemorySize || length > kMemorySize - linear) return nullptr;
    return MemoryBase() + linear;
  }
  std::vector<uint8_t>& bytes = driver.blocks[handle].bytes;
  // Compares with the room left instead of adding offset and length, as a 32-bit sum could wrap.
  // In a 1024-byte block, offset 1016 leaves 8 bytes, so a length of 16 is refused.
  if (offset > bytes.size() || length > bytes.size() - offset) return nullptr;
  return bytes.data() + offset;
}

void Move(Registers& r) {
  uint32_t d = Linear(r.ds, r.si);
  uint32_t length = PeekD(d + XmsMoveLength);
  uint16_t source = PeekW(d + XmsMoveSourceHandle);
  uint32_t sourceOffset = PeekD(d + XmsMoveSourceOffset);
  uint16_t dest = PeekW(d + XmsMoveDestHandle);
  uint32_t destOffset = PeekD(d + XmsMoveDestOffset);
  // The order of the checks decides which error a bad descriptor reports: handles, then length,
  // then offsets. RangeOf also relies on the handles being valid already.
  if (source != XmsConventionalHandle && !ValidHandle(source))
    return Fail(r, XmsInvalidSourceHandle);
  if (dest != XmsConventionalHandle && !ValidHandle(dest)) return Fail(r, XmsInvalidDestHandle);
  if (length % 2) return Fail(r, XmsInvalidLength);
  uint8_t* from = RangeOf(source, sourceOffset, length);
  if (!from) return Fail(r, XmsInvalidSourceOffset);
  uint8_t* to = RangeOf(dest, destOffset, length);
  if (!to) return Fail(r, XmsInvalidDestOffset);
  // Source and destination may overlap within one block or in conventional memory, so memcpy would
  // not do.
  std::memmove(to, from, length);
  Done(r);
}

void Allocate(Registers& r) {
  if (r.dx > driver.FreeKb()) return Fail(r, XmsAllAllocated);
  for (int h = 1; h <= MaxHandles; ++h) {
    Block& b = driver.blocks[h];
    if (b.used) continue;
    b.used = true;
    b.bytes.assign(size_t(r.dx) * 1024, 0);
    Done(r);
    // DX brings the size in and takes the handle out, so it is overwritten only after the block
    // has been sized.
    r.dx = uint16_t(h);
    return;
  }
  Fail(r, XmsNoHandles);
}

void XmsDriverEntry(Registers& r) {
  switch (r.ah()) {
    case XmsGetVersion:
      r.ax = XmsVersion30;
      r.bx = DriverRevision;
      r.dx = NoHma;
      return;
    case XmsQueryFree:
      // The largest block is all that is free: nothing here fragments.
      r.ax = uint16_t(driver.FreeKb());
      r.dx = uint16_t(driver.FreeKb());
      r.SetBl(0);
      return;
    case XmsAllocate:
      return Allocate(r);
    case XmsFree:
      if (!ValidHandle(r.dx)) return Fail(r, XmsInvalidHandle);
      // Assigning an empty block gives back the host memory and frees the handle in one step.
      driver.blocks[r.dx] = Block{};
      return Done(r);
    case XmsMove:
      return Move(r);
    case XmsHandleInfo: {
      if (!ValidHandle(r.dx)) return Fail(r, XmsInvalidHandle);
      int freeHandles = 0;
      for (int h = 1; h <= MaxHandles; ++h) freeHandles += driver.blocks[h].used ? 0 : 1;
      uint16_t kb = driver.blocks[r.dx].Kb();
      // Done clears BL, so the count of free handles has to be stored after it.
      Done(r);
      r.SetBh(0);  // lock count
      r.SetBl(uint8_t(freeHandles));
      r.dx = kb;
      return;
    }
    default:
      Fail(r, XmsNotImplemented);
  }
}

void Int2FXms(Registers& r) {
  if (r.ax == XmsInstallCheck) {
    r.SetAl(XmsInstalled);
    return;
  }
  if (r.ax == XmsGetEntry) {
    FarPtr entry = XmsEntry();
    r.es = entry.segment;
    r.bx = entry.offset;
    return;
  }
  // Other INT 2Fh requests go on to the handler that was there before; if that is no native
  // routine, the registers stay untouched.
  if (NativeRoutine previous = NativeAt(driver.previousMultiplex)) previous(r);
}

}  // namespace

void BootXms(const MachineConfig& config) {
  ShutdownXms();
  std::string setting = SettingValue(config, "TELVIK_XMS");
  uint32_t kb = 0;
  if (!ParseKilobytes(setting, XmsDefaultKb, XmsMaxKb, &kb))
    HostNote("TELVIK_XMS=" + setting + ": not a size in KiB or off; using " +
             std::to_string(XmsDefaultKb) + " KiB");
  // With size 0 the vector is never hooked, so the install check is not answered by this driver.
  if (kb == 0) return;
  driver.present = true;
  driver.totalKb = kb;
  driver.previousMultiplex = SetIntVec(XmsMultiplexVector, Int2FXms);
}

void ShutdownXms() { driver = Driver{}; }

bool XmsPresent() { return driver.present; }
FarPtr XmsEntry() { return NativeAddress(XmsDriverEntry); }
uint32_t XmsFreeKb() { return driver.FreeKb(); }
