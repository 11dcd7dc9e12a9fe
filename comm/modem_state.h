// The record of the modem on a port: its settings, the tables it works from and what its last
// answer said. It lives in the door's heap.
#pragma once

#include <cstdint>
#include <type_traits>

#include "comm/modem_tables.h"
#include "platform/machine/memory.h"
#include "platform/text/control_chars.h"
#include "platform/text/str.h"

constexpr uint16_t CommandCharDelayMs = 10;  // pause before every command byte
constexpr int32_t HangupDropTicks = 8;       // how long DTR stays low for a hang-up
constexpr int32_t EscapeGuardTicks = 27;     // silence before and after "+++"

struct ModemState {
  FarPtr port;
  // The command being built; scratch for echo and answer lines.
  Str255 lineBuffer;
  // The last answer came as text (else as a number).
  bool verbose = false;
  bool waitForResponse = true;
  // Ends echo lines and numeric answers, marks a verbose answer, ends the rate text.
  uint8_t crChar = Cr;
  // Ends verbose answer lines.
  uint8_t lfChar = Lf;
  // Also ends the rate text after CONNECT.
  uint8_t rateEndChar = '/';
  uint16_t shortTimeout = 182;
  // For commands with CmdFlagLongWait.
  uint16_t longTimeout = 1092;
  // Pause before every command; answer wait after the escape.
  uint16_t guardTicks = 2;
  // Its first character marks an echoed command.
  Str10 atPrefix = "AT";
  uint8_t commandEnd = Cr;
  uint16_t commandFlags = 0;
  Str255 responseText;
  int16_t numericCode = -1;
  // Marks an error-correcting connection in a CONNECT line.
  Str10 reliableText;
  bool reliable = false;
  const uint8_t* commandTable = HayesCommands;
  const uint8_t* responseTable = HayesResponses;
  const uint8_t* codeTable = HayesCodes;
  // Rate of the last CONNECT, 0 after a hang-up.
  int32_t connectRate = 0;
};
static_assert(std::is_trivially_copyable_v<ModemState>);

// The record behind a non-nil modem pointer.
inline ModemState& ModemRecord(FarPtr modem) { return *FarAs<ModemState>(modem); }

// Allocates the record for port with its defaults; modem is nil and 8 reported on the port
// when memory is short.
void ModemCreate(FarPtr& modem, FarPtr port);
// Releases the record (nil is ignored) and makes modem nil.
void ModemFree(FarPtr& modem);
