// The host's conference configuration (CONFER.CFG): one record read on request.
#pragma once

#include <cstdint>

#include "core/host_records.h"

// Conferences above this number are never looked up.
constexpr uint8_t HighestConference = 200;

// The record read last; zero-filled until the first lookup that opens the file.
extern ConferenceRecord ConferenceBuffer;

// Reads conference n (0 and 1 both name the first record) into ConferenceBuffer and sets
// Call.messageBaseDirectory; "NODIR" when the file does not open (the buffer keeps the previous
// record) or the conference has no message base. n above 200 changes nothing. A record past
// the end of the file is a run-time error (read past end).
void LookupConference(uint8_t n);

// The conference's name as the buffer holds it.
Str<16> ConferenceName();
