// Reading the modem's answers, verbose or numeric, and turning them into result codes.
#pragma once

#include <cstdint>

#include "comm/modem_state.h"
#include "platform/machine/memory.h"
#include "platform/text/str.h"

// What an answer leaves in LastPortError. Those after ModemErrRing are first reported through
// the port with class 1.
constexpr uint16_t ModemErrUnknownAnswer = 9940;
constexpr uint16_t ModemErrConnect = 9941;
constexpr uint16_t ModemErrRing = 9942;
constexpr uint16_t ModemErrNoCarrier = 9943;
constexpr uint16_t ModemErrNoDialTone = 9944;
constexpr uint16_t ModemErrBusy = 9945;
constexpr uint16_t ModemErrNoAnswer = 9947;
constexpr uint16_t ModemErrError = 9950;

// Reads one answer line within ticks, skipping echoed command lines: a verbose line trimmed
// (numericAnswer -1) or a numeric answer (line empty). Sets verbose.
void ModemReadResponse(FarPtr modem, Str255& line, int16_t& numericAnswer, uint16_t ticks);
// Reads and interprets one answer: responseText or numericCode, connectRate and reliable for a
// CONNECT, and the result's code in LastPortError.
void ModemGetResponse(FarPtr modem, uint16_t ticks);
// The result of a verbose answer line; every line holding CONNECT is a connect.
uint8_t ModemResponseCode(FarPtr modem, const Str255& line);
// The number after CONNECT up to crChar or rateEndChar; 0 when there is none.
int32_t ModemConnectRate(FarPtr modem, const Str255& line);

// Leaves result's code in LastPortError, reporting the failures through port.
void ModemSetResult(FarPtr port, uint8_t result);
// Without the leading and trailing characters up to a blank.
Str255 ModemTrim(const Str255& s);
