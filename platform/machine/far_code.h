// Code bytes in memory that lead to native routines: a far jump (EA, offset, segment) written
// anywhere, so a program can copy a template of code into memory of its own and reach the
// routines through the copy, as through real code.
#pragma once

#include <cstdint>

#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"

constexpr uint8_t OpcodeJumpFar = 0xEA;
constexpr uint8_t OpcodeReturnFar = 0xCB;
constexpr uint8_t OpcodeBreakpoint = 0xCC;
constexpr uint16_t FarJumpSize = 5;

// The five bytes of a far jump to routine.
void EncodeFarJump(uint8_t* bytes, NativeRoutine routine);

enum class CodeRun { Ran, Returned, NoCode };
// Runs the code at address: a native routine, a far jump to one, or a bare far return (nothing
// runs). NoCode for any other bytes: what the CPU would do there is not modelled.
CodeRun RunCodeAt(FarPtr address, Registers& regs);
