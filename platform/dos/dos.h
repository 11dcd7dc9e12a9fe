// DOS (INT 21h): the dispatcher, error codes and the process's place in memory.
#pragma once

#include <cstdint>

#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"

// DOS's own error codes.
constexpr uint16_t DosInvalidFunction = 1;
constexpr uint16_t DosFileNotFound = 2;
constexpr uint16_t DosPathNotFound = 3;
constexpr uint16_t DosTooManyOpenFiles = 4;
constexpr uint16_t DosAccessDenied = 5;
constexpr uint16_t DosInvalidHandle = 6;
constexpr uint16_t DosMcbDestroyed = 7;
constexpr uint16_t DosInsufficientMemory = 8;
constexpr uint16_t DosInvalidBlock = 9;
constexpr uint16_t DosInvalidEnvironment = 10;
constexpr uint16_t DosInvalidFormat = 11;
constexpr uint16_t DosInvalidAccessCode = 12;
constexpr uint16_t DosInvalidData = 13;
constexpr uint16_t DosInvalidDrive = 15;
constexpr uint16_t DosCurrentDirectory = 16;
constexpr uint16_t DosNotSameDevice = 17;
constexpr uint16_t DosNoMoreFiles = 18;
constexpr uint16_t DosWriteProtected = 19;
constexpr uint16_t DosSharingViolation = 32;
constexpr uint16_t DosLockViolation = 33;
constexpr uint16_t DosFileExists = 80;

// The version DOS reports (AH=30h): 6.22.
constexpr uint8_t DosMajorVersion = 6;
constexpr uint8_t DosMinorVersion = 22;

// Installs the routine that serves INT 21h function ah. Unknown functions fail with error 1.
void SetDosFunction(uint8_t ah, NativeRoutine routine);

// Segment of the running program's PSP (AH=51h/62h).
uint16_t CurrentPsp();
void SetCurrentPsp(uint16_t psp);

void BootDos(const MachineConfig& config);
