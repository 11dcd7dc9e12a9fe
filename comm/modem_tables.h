// The modem layer's three tables in their byte layout, so a door can hand the layer tables of
// its own in the same form, and the walks over them.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Command table: entries of [length L][flags][L - 2 text bytes][id], ended by a length of 0.
constexpr uint8_t CmdFlagPrefix = 0x01;     // put atPrefix in front
constexpr uint8_t CmdFlagAppendEnd = 0x02;  // append commandEnd unless the text holds a CR
constexpr uint8_t CmdFlagLongWait = 0x04;   // wait for the answer with longTimeout
constexpr uint8_t CmdFlagNoEffect = 0x08;

// Ids of the built-in command table.
constexpr uint8_t ModemCmdAnswer = 1;
constexpr uint8_t ModemCmdRepeat = 2;
constexpr uint8_t ModemCmdCarrier = 3;
constexpr uint8_t ModemCmdDial = 4;
constexpr uint8_t ModemCmdEcho = 5;
constexpr uint8_t ModemCmdDuplex = 6;
constexpr uint8_t ModemCmdHangUp = 7;
constexpr uint8_t ModemCmdSpeaker = 8;
constexpr uint8_t ModemCmdOnline = 9;
constexpr uint8_t ModemCmdQuiet = 10;
constexpr uint8_t ModemCmdRegister = 11;
constexpr uint8_t ModemCmdRegisterToo = 12;
constexpr uint8_t ModemCmdPulse = 13;
constexpr uint8_t ModemCmdVerbose = 14;
constexpr uint8_t ModemCmdExtended = 15;
constexpr uint8_t ModemCmdReset = 16;
constexpr uint8_t ModemCmdTone = 17;
constexpr uint8_t ModemCmdCarrierMode = 19;
constexpr uint8_t ModemCmdDtrMode = 20;
constexpr uint8_t ModemCmdEscape = 21;

// Results the response and code tables give.
constexpr uint8_t ModemResultOk = 0;
constexpr uint8_t ModemResultConnect = 1;
constexpr uint8_t ModemResultRing = 2;
constexpr uint8_t ModemResultNoCarrier = 3;
constexpr uint8_t ModemResultError = 4;
constexpr uint8_t ModemResultNoDialTone = 6;
constexpr uint8_t ModemResultBusy = 7;
constexpr uint8_t ModemResultNoAnswer = 8;
constexpr uint8_t ModemResultVoice = 9;
constexpr uint8_t ModemResultNoMatch = 99;

// Rate mask of the code table: bit 0 an error-correcting connection, the bits of
// RateMaskRateBits the rate.
constexpr uint16_t RateMaskReliable = 0x0001;
constexpr uint16_t RateMaskRateBits = 0x03FE;

// "hayes commands", "hayes responses" (entries of [length L][L - 1 text bytes][result], ended by
// a length of 0) and "hayes codes" (4-byte entries [answer][mask high][mask low][result], ended
// by a later entry whose answer is 0).
extern const uint8_t HayesCommands[];
extern const uint8_t HayesResponses[];
extern const uint8_t HayesCodes[];

// The first entry of table with this id: its flags and text.
bool FindModemCommand(const uint8_t* table, uint8_t id, uint8_t& flags, Str255& text);
// The result of the longest entry text found in upperLine (the first of equal length), or
// ModemResultNoMatch.
uint8_t MatchModemResponse(const uint8_t* table, const Str255& upperLine);
// The rate mask and result of a numeric answer.
bool FindModemCode(const uint8_t* table, int16_t answer, uint16_t& rateMask, uint8_t& result);
// The bit rate a rate mask names, 0 for none.
int32_t RateOfMask(uint16_t rateMask);
