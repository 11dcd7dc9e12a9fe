// The codes the port, modem and transfer operations leave in LastPortError: class times
// 10000 plus the condition. The generic operations raise class 1 for what they report.
#pragma once

#include <cstdint>

constexpr uint16_t ErrorClassStep = 10000;
constexpr uint16_t ErrorClass1 = 1 * ErrorClassStep;

constexpr uint16_t PortErrNone = 0;
constexpr uint16_t PortErrNoMemory = 8;
constexpr uint16_t PortErrNoFreeEntry = 2900;
constexpr uint16_t PortErrOverrun = 2901;
constexpr uint16_t PortErrParity = 2902;
constexpr uint16_t PortErrFraming = 2903;
constexpr uint16_t PortErrBufferFull = 2921;
constexpr uint16_t PortErrNoChar = 2922;
constexpr uint16_t PortErrTimedOut = 2923;
constexpr uint16_t PortErrIncomplete = 2924;
constexpr uint16_t PortErrTooLong = 2925;
constexpr uint16_t PortErrAborted = 2926;
constexpr uint16_t PortErrNoFossil = 2950;
constexpr uint16_t PortErrFossilNoAnswer = 8900;
constexpr uint16_t PortErrBadRingSize = 8901;
constexpr uint16_t PortErrBadBaud = 8903;
constexpr uint16_t PortErrBadHardwareFlow = 8904;
constexpr uint16_t PortErrNoDeviceLayer = 8905;
constexpr uint16_t PortErrNoUart = 8906;
constexpr uint16_t PortErrBadParity = 8907;
constexpr uint16_t PortErrUnknownModemCommand = 12931;
constexpr uint16_t PortErrFlowMarks = 18901;
constexpr uint16_t PortErrUartBadBaud = 18903;
constexpr uint16_t PortErrBadArgument = 18904;
constexpr uint16_t PortErrNeedsDirectAccess = 18910;
constexpr uint16_t PortErrNotWithFossil = 18911;

// The condition part, for callers to whom the class does not matter.
constexpr uint16_t ErrorCondition(uint16_t code) { return code % ErrorClassStep; }
