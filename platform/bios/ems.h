// The expanded-memory manager (LIM EMS 4.0 subset) on INT 67h: a 64 KiB page frame of four
// 16 KiB physical pages at SegEmsFrame, logical pages held on the host. TELVIK_EMS gives the
// size in KiB (default EmsDefaultKb; "off" or 0: no driver, INT 67h answers nothing).
//
// Functions (AH): 40h status, 41h page frame segment (BX), 42h unallocated / total pages
// (BX / DX), 43h allocate BX pages (handle in DX), 44h map logical page BX of handle DX into
// physical page AL (BX = FFFFh unmaps), 45h release handle DX, 46h version (AL = 40h). AH = 0 on
// success, else an EMS error code below.
//
// Mapping copies: the frame is ordinary memory, and a physical page's contents are written back
// to the logical page it held when another page is mapped there, when it is unmapped, or when
// its handle is released. A logical page is in one physical page at a time (mapping it into a
// second moves it there).
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"

constexpr uint32_t EmsDefaultKb = 4096;
constexpr uint32_t EmsMaxKb = 32768;
constexpr uint32_t EmsPageBytes = 16384;
constexpr uint16_t EmsPageParas = EmsPageBytes / 16;
constexpr int EmsPhysicalPages = 4;
constexpr uint8_t EmsVector = 0x67;
// The driver's device header sits at offset 0 of the INT 67h vector's segment, its name at 0Ah.
constexpr uint16_t EmsDeviceNameOffset = 0x000A;
constexpr char EmsDeviceName[] = "EMMXXXX0";

// Function numbers (AH).
constexpr uint8_t EmsGetStatus = 0x40;
constexpr uint8_t EmsGetPageFrame = 0x41;
constexpr uint8_t EmsGetPageCounts = 0x42;
constexpr uint8_t EmsAllocatePages = 0x43;
constexpr uint8_t EmsMapPage = 0x44;
constexpr uint8_t EmsReleaseHandle = 0x45;
constexpr uint8_t EmsGetVersion = 0x46;
constexpr uint8_t EmsVersion40 = 0x40;
constexpr uint16_t EmsUnmapPage = 0xFFFF;

// Error codes (AH).
constexpr uint8_t EmsOk = 0x00;
constexpr uint8_t EmsInvalidHandle = 0x83;
constexpr uint8_t EmsUnknownFunction = 0x84;
constexpr uint8_t EmsNoHandles = 0x85;
constexpr uint8_t EmsTooManyPagesTotal = 0x87;
constexpr uint8_t EmsTooManyPagesFree = 0x88;
constexpr uint8_t EmsZeroPages = 0x89;
constexpr uint8_t EmsLogicalPageRange = 0x8A;
constexpr uint8_t EmsPhysicalPageRange = 0x8B;

// Installs the driver from TELVIK_EMS (or leaves INT 67h alone when it is off).
void BootEms(const MachineConfig& config);
void ShutdownEms();
bool EmsPresent();
// Total pages, and pages not allocated to any handle.
uint16_t EmsTotalPages();
uint16_t EmsFreePages();
