// The ports that are open, and the exit hook that closes those still open at program end.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"

constexpr int PortRegistryFirst = 1;
constexpr int PortRegistryLast = 36;
// Entries 1-8 belong to UART ports (interrupt entry j serves entry j); the rest to FOSSIL ports.
constexpr int PortRegistryLastUart = 8;
constexpr int PortRegistryFirstFossil = 9;

// Entries 1-36, each a ComPort pointer or nil; entry 0 is never used.
extern FarPtr PortRegistry[PortRegistryLast + 1];

// The lowest nil entry from first to last, or 0 when all are taken.
int FindFreeRegistryEntry(int first, int last);

// Sees every byte PortWaitForString receives.
using PortTraceProc = void (*)(FarPtr port, uint8_t ch);
void PortNoTrace(FarPtr port, uint8_t ch);
extern PortTraceProc PortTraceHook;

// Start-up, before any device layer: empties the registry, installs the null layer and puts
// PortExitHook into the exit chain.
void InitPortRegistry();
// Closes every port still open, through its layer's close operation.
void PortExitHook();
