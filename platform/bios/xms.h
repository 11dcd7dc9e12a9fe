// The extended-memory driver (XMS 3.0 subset): found through INT 2Fh AX=4300h (AL = 80h when
// installed) and AX=4310h (ES:BX = the driver's entry point), then reached by a far call to that
// entry (FarCall) with the function in AH. Extended memory blocks are held on the host.
// TELVIK_XMS gives the size in KiB (default XmsDefaultKb; "off" or 0: INT 2Fh says not
// installed).
//
// Entry functions: 00h version (AX = 0300h), 08h free memory (AX largest, DX total, KiB),
// 09h allocate DX KiB (DX = handle), 0Ah free handle DX, 0Bh move (DS:SI = XmsMoveDescriptor),
// 0Eh handle information (DX = KiB). AX = 1 on success; AX = 0 and BL = an error code below on
// failure.
#pragma once

#include <cstdint>

#include "platform/machine/machine.h"
#include "platform/machine/memory.h"

constexpr uint32_t XmsDefaultKb = 8192;
constexpr uint32_t XmsMaxKb = 65535;
constexpr uint8_t XmsMultiplexVector = 0x2F;
constexpr uint16_t XmsInstallCheck = 0x4300;
constexpr uint8_t XmsInstalled = 0x80;
constexpr uint16_t XmsGetEntry = 0x4310;

// Entry functions (AH).
constexpr uint8_t XmsGetVersion = 0x00;
constexpr uint8_t XmsQueryFree = 0x08;
constexpr uint8_t XmsAllocate = 0x09;
constexpr uint8_t XmsFree = 0x0A;
constexpr uint8_t XmsMove = 0x0B;
constexpr uint8_t XmsHandleInfo = 0x0E;
constexpr uint16_t XmsVersion30 = 0x0300;

// Error codes (BL).
constexpr uint8_t XmsNotImplemented = 0x80;
constexpr uint8_t XmsAllAllocated = 0xA0;
constexpr uint8_t XmsNoHandles = 0xA1;
constexpr uint8_t XmsInvalidHandle = 0xA2;
constexpr uint8_t XmsInvalidSourceHandle = 0xA3;
constexpr uint8_t XmsInvalidSourceOffset = 0xA4;
constexpr uint8_t XmsInvalidDestHandle = 0xA5;
constexpr uint8_t XmsInvalidDestOffset = 0xA6;
constexpr uint8_t XmsInvalidLength = 0xA7;

// The move descriptor of function 0Bh, as it lies in memory. Handle 0 means conventional memory:
// the offset is then a far pointer (offset in the low word, segment in the high word).
constexpr uint16_t XmsMoveLength = 0x00;        // dword, bytes, even
constexpr uint16_t XmsMoveSourceHandle = 0x04;  // word
constexpr uint16_t XmsMoveSourceOffset = 0x06;  // dword
constexpr uint16_t XmsMoveDestHandle = 0x0A;    // word
constexpr uint16_t XmsMoveDestOffset = 0x0C;    // dword
constexpr uint16_t XmsMoveDescriptorSize = 0x10;
constexpr uint16_t XmsConventionalHandle = 0;

void BootXms(const MachineConfig& config);
void ShutdownXms();
bool XmsPresent();
// The driver's entry point, as AX=4310h gives it.
FarPtr XmsEntry();
// KiB not allocated to any handle.
uint32_t XmsFreeKb();
