/*
 * Keeps expanded memory in byte vectors on the host and copies pages into and out of the frame in
 * the machine's memory. BootEms sets the size, the interrupt vector and the device header;
 * programs then reach Allocate, Map and Release through Int67Ems. They share the driver object,
 * whose frame array records what each physical page holds. While a page is mapped its current
 * contents are in the frame, and the host copy may be stale until Unmap runs.
 */
#include "platform/bios/ems.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/host_note.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/machine/setting.h"

namespace {

constexpr int MaxHandles = 255;
constexpr uint16_t HeaderNextDevice = 0x0000;
constexpr uint16_t HeaderAttributes = 0x0004;
constexpr uint16_t CharacterDevice = 0x8000;
constexpr uint8_t NoHandle = 0;

struct Handle {
  bool used = false;
  std::vector<uint8_t> pages;  // EmsPageBytes each
  uint16_t PageCount() const { return uint16_t(pages.size() / EmsPageBytes); }
};

struct Mapping {
  uint8_t handle = NoHandle;
  uint16_t page = 0;
};

struct Driver {
  bool present = false;
  uint16_t totalPages = 0;
  Handle handles[MaxHandles + 1];  // handle 0 is the system's, never given out
  Mapping frame[EmsPhysicalPages];

  uint16_t FreePages() const {
    uint32_t used = 0;
    for (const Handle& h : handles) used += h.PageCount();
    return uint16_t(totalPages - std::min<uint32_t>(used, totalPages));
  }
};

Driver driver;

// In paragraphs: physical page 2 starts 2 * 1024 paragraphs, or 32 KiB, into the frame.
FarPtr FramePage(int physical) {
  return FarPtr(uint16_t(SegEmsFrame + physical * EmsPageParas), 0);
}

// Checks nothing: the handle must be in use and the page below its PageCount, as Map ensures
// before it records a Mapping.
uint8_t* Storage(const Mapping& m) {
  return driver.handles[m.handle].pages.data() + size_t(m.page) * EmsPageBytes;
}

// Writes a physical page back to the logical page it holds and leaves it empty.
void Unmap(int physical) {
  Mapping& m = driver.frame[physical];
  if (m.handle == NoHandle) return;
  CopyFromMemory(Storage(m), FramePage(physical), EmsPageBytes);
  m = Mapping{};
}

bool ValidHandle(uint16_t dx) { return dx >= 1 && dx <= MaxHandles && driver.handles[dx].used; }

// The total is compared first, so a request that can never fit gets another code than one that may
// fit after a release. The lowest free handle is used, and *handle is set only on success.
uint8_t Allocate(uint16_t pages, uint16_t* handle) {
  if (pages > driver.totalPages) return EmsTooManyPagesTotal;
  if (pages > driver.FreePages()) return EmsTooManyPagesFree;
  if (pages == 0) return EmsZeroPages;
  for (int h = 1; h <= MaxHandles; ++h) {
    if (driver.handles[h].used) continue;
    driver.handles[h].used = true;
    driver.handles[h].pages.assign(size_t(pages) * EmsPageBytes, 0);
    *handle = uint16_t(h);
    return EmsOk;
  }
  return EmsNoHandles;
}

uint8_t Map(uint8_t physical, uint16_t logical, uint16_t handle) {
  if (!ValidHandle(handle)) return EmsInvalidHandle;
  if (physical >= EmsPhysicalPages) return EmsPhysicalPageRange;
  // Needs a valid handle, but not necessarily the one whose page is mapped there.
  if (logical == EmsUnmapPage) {
    Unmap(physical);
    return EmsOk;
  }
  if (logical >= driver.handles[handle].PageCount()) return EmsLogicalPageRange;
  Mapping wanted{uint8_t(handle), logical};
  if (driver.frame[physical].handle == wanted.handle && driver.frame[physical].page == logical)
    return EmsOk;
  // The page may sit elsewhere in the frame with newer contents than its host copy. Without this
  // write-back the copy from Storage below would bring in old data.
  for (int p = 0; p < EmsPhysicalPages; ++p)
    if (driver.frame[p].handle == wanted.handle && driver.frame[p].page == logical) Unmap(p);
  Unmap(physical);
  CopyToMemory(FramePage(physical), Storage(wanted), EmsPageBytes);
  driver.frame[physical] = wanted;
  return EmsOk;
}

uint8_t Release(uint16_t handle) {
  if (!ValidHandle(handle)) return EmsInvalidHandle;
  // Its pages leave the frame without being written back: nobody can map them again.
  for (Mapping& m : driver.frame)
    if (m.handle == handle) m = Mapping{};
  driver.handles[handle] = Handle{};
  return EmsOk;
}

void Int67Ems(Registers& r) {
  uint8_t status = EmsOk;
  switch (r.ah()) {
    case EmsGetStatus:
      break;
    case EmsGetPageFrame:
      r.bx = SegEmsFrame;
      break;
    case EmsGetPageCounts:
      r.bx = driver.FreePages();
      r.dx = driver.totalPages;
      break;
    case EmsAllocatePages: {
      uint16_t handle = 0;
      status = Allocate(r.bx, &handle);
      // DX keeps the caller's value when the allocation fails.
      if (status == EmsOk) r.dx = handle;
      break;
    }
    case EmsMapPage:
      status = Map(r.al(), r.bx, r.dx);
      break;
    case EmsReleaseHandle:
      status = Release(r.dx);
      break;
    case EmsGetVersion:
      r.SetAl(EmsVersion40);
      break;
    default:
      status = EmsUnknownFunction;
  }
  r.SetAh(status);
}

// A next pointer of FFFF:FFFF ends the DOS driver chain, and attribute bit 15 marks a character
// device. The name is stored without a terminator.
void WriteDeviceHeader(uint16_t segment) {
  PokeD(Linear(segment, HeaderNextDevice), 0xFFFFFFFF);
  PokeW(Linear(segment, HeaderAttributes), CharacterDevice);
  for (size_t i = 0; i < std::strlen(EmsDeviceName); ++i)
    PokeB(Linear(segment, uint16_t(EmsDeviceNameOffset + i)), uint8_t(EmsDeviceName[i]));
}

}  // namespace

void BootEms(const MachineConfig& config) {
  // Drops handles and mappings from an earlier boot, even when the new setting is off.
  ShutdownEms();
  std::string setting = SettingValue(config, "TELVIK_EMS");
  uint32_t kb = 0;
  if (!ParseKilobytes(setting, EmsDefaultKb, EmsMaxKb, &kb))
    HostNote("TELVIK_EMS=" + setting + ": not a size in KiB or off; using " +
             std::to_string(EmsDefaultKb) + " KiB");
  if (kb == 0) return;
  driver.present = true;
  // Whole pages only: 1000 KiB gives 62 pages, and the other 8 KiB are dropped.
  driver.totalPages = uint16_t(kb / (EmsPageBytes / 1024));
  FarPtr vector = NativeAddress(Int67Ems);
  SetIntVec(EmsVector, vector);
  WriteDeviceHeader(vector.segment);
  for (int p = 0; p < EmsPhysicalPages; ++p)
    std::memset(HostPtr(FramePage(p), EmsPageBytes), 0, EmsPageBytes);
}

void ShutdownEms() { driver = Driver{}; }

bool EmsPresent() { return driver.present; }
uint16_t EmsTotalPages() { return driver.totalPages; }
uint16_t EmsFreePages() { return driver.FreePages(); }
