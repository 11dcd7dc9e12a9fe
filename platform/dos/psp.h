// The program segment prefix: offsets of the fields DOS and the kit use.
#pragma once

#include <cstdint>

constexpr uint16_t PspInt20 = 0x00;      // CD 20
constexpr uint16_t PspMemoryTop = 0x02;  // segment after the program's block
constexpr uint16_t PspTerminateVector = 0x0A;
constexpr uint16_t PspBreakVector = 0x0E;
constexpr uint16_t PspCriticalVector = 0x12;
constexpr uint16_t PspParent = 0x16;
constexpr uint16_t PspHandleTable = 0x18;  // 20 bytes: system file numbers, FFh = unused
constexpr uint16_t PspEnvironment = 0x2C;  // segment of the environment block
constexpr uint16_t PspHandleCount = 0x32;
constexpr uint16_t PspHandleTablePtr = 0x34;  // far pointer to the handle table
constexpr uint16_t PspPreviousPsp = 0x38;     // FFFF:FFFF
constexpr uint16_t PspDosCall = 0x50;         // CD 21 CB
constexpr uint16_t PspFcb1 = 0x5C;
constexpr uint16_t PspFcb2 = 0x6C;
constexpr uint16_t PspCommandTail = 0x80;  // length byte, text, CR
constexpr uint16_t PspSize = 0x100;

constexpr int kDefaultHandles = 20;
constexpr uint8_t HandleUnused = 0xFF;
