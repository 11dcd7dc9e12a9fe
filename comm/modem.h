// A Hayes-style modem on a port: commands from the command table sent with pacing, their
// answers read, the "+++" escape and the two hang-ups. Every wait gives the time slice away.
#pragma once

#include <cstdint>

#include "comm/modem_answers.h"
#include "comm/modem_state.h"
#include "comm/modem_tables.h"
#include "platform/machine/memory.h"
#include "platform/text/str.h"

// Builds the command with this id from the command table (numArg >= 0 is appended in decimal)
// and executes it; 12931 when the table has no such command.
void ModemCommand(FarPtr modem, uint8_t id, int16_t numArg);
// Sends text with the input flushed first and, when waitForResponse is set, reads the answer.
void ModemExecute(FarPtr modem, Str255 text);
// Sends text after the guard pause, CommandCharDelayMs before every byte; commandEnd is added
// for CmdFlagAppendEnd. An abort during the pause sends nothing (12926).
void ModemSendCommand(FarPtr modem, Str255 text);
// Switches the modem from data to command state with "+++" between guard times.
void ModemEscape(FarPtr modem);
// Hangs up by dropping DTR for HangupDropTicks, or by the escape and "H" with numArg.
void ModemHangUp(FarPtr modem, int16_t numArg, bool byDtr);
