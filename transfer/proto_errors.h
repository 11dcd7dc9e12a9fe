// The codes the transfer operations leave in LastPortError, beside those of
// comm/port_errors.h. A header-reception pass leaves one of the last group while it runs.
#pragma once

#include <cstdint>

constexpr uint16_t ProtoErrCancelled = 9902;
constexpr uint16_t ProtoErrNoDirectory = 9905;
constexpr uint16_t ProtoErrNoFiles = 9906;
constexpr uint16_t ProtoErrNoFileName = 9916;
constexpr uint16_t ZmErrBadHeader = 9915;
constexpr uint16_t ZmErrBadHeaderReport = 19915;
constexpr uint16_t ZmErrSkipped = 9930;
constexpr uint16_t ZmErrNoReceiver = 9934;
constexpr uint16_t ZmErrSmallBuffer = 19936;
constexpr uint16_t ZmErrHeaderReceived = 9937;
constexpr uint16_t ZmErrNothingYet = 9938;
// A frame-end escape read where a header byte was expected.
constexpr uint16_t ZmErrFrameEndCrcE = 9925;
constexpr uint16_t ZmErrFrameEndCrcW = 9926;
constexpr uint16_t ZmErrFrameEndCrcQ = 9927;
constexpr uint16_t ZmErrFrameEndCrcG = 9928;
