/*
 * Holds the Hayes tables as packed bytes, with the searches over them. Command and response
 * entries start with a length that counts the bytes after it, so the next entry lies length + 1
 * further on, and a length of 0 ends the table; the last byte of an entry is its id or result.
 * Code entries have a fixed size instead. The searches take the table as a parameter and know its
 * end only by the zero entry, so a replacement table must keep both the layout and that end mark.
 */
#include "comm/modem_tables.h"

namespace {

constexpr uint8_t P = CmdFlagPrefix | CmdFlagAppendEnd;  // the usual "AT...<CR>" command
constexpr uint8_t PL = P | CmdFlagLongWait;
constexpr uint8_t PLN = PL | CmdFlagNoEffect;

// Answer number, high byte and low byte of the rate mask, result.
constexpr int CodeEntrySize = 4;

struct MaskRate {
  uint16_t bits;
  int32_t rate;
};
constexpr MaskRate MaskRates[] = {
    {0x0004, 600},  {0x0008, 1200}, {0x0010, 2400},  {0x0020, 4800},
    {0x0040, 7200}, {0x0080, 9600}, {0x0100, 12000}, {0x0200, 14400},
};

}  // namespace

// clang-format off
const uint8_t HayesCommands[] = {
    3, PL,  'A',                ModemCmdAnswer,
    4, 0,   'A', '/',           ModemCmdRepeat,
    3, P,   'C',                ModemCmdCarrier,
    3, PLN, 'D',                ModemCmdDial,
    3, P,   'E',                ModemCmdEcho,
    3, P,   'F',                ModemCmdDuplex,
    3, P,   'H',                ModemCmdHangUp,
    3, P,   'M',                ModemCmdSpeaker,
    3, P,   'O',                ModemCmdOnline,
    3, P,   'Q',                ModemCmdQuiet,
    3, P,   'S',                ModemCmdRegister,
    3, P,   'S',                ModemCmdRegisterToo,
    3, P,   'P',                ModemCmdPulse,
    3, P,   'V',                ModemCmdVerbose,
    3, P,   'X',                ModemCmdExtended,
    3, P,   'Z',                ModemCmdReset,
    3, P,   'T',                ModemCmdTone,
    4, P,   '&', 'C',           ModemCmdCarrierMode,
    4, P,   '&', 'D',           ModemCmdDtrMode,
    5, 0,   '+', '+', '+',      ModemCmdEscape,
    0,
};

// The length counts the text and the result byte: CONNECT has 7 letters, so its entry says 8.
const uint8_t HayesResponses[] = {
    8,  'C', 'O', 'N', 'N', 'E', 'C', 'T',                ModemResultConnect,
    11, 'N', 'O', ' ', 'C', 'A', 'R', 'R', 'I', 'E', 'R',  ModemResultNoCarrier,
    6,  'E', 'R', 'R', 'O', 'R',                          ModemResultError,
    8,  'N', 'O', ' ', 'D', 'I', 'A', 'L',                ModemResultNoDialTone,
    8,  'N', 'O', ' ', 'T', 'O', 'N', 'E',                ModemResultNoDialTone,
    5,  'B', 'U', 'S', 'Y',                               ModemResultBusy,
    10, 'N', 'O', ' ', 'A', 'N', 'S', 'W', 'E', 'R',       ModemResultNoAnswer,
    6,  'V', 'O', 'I', 'C', 'E',                          ModemResultVoice,
    5,  'R', 'I', 'N', 'G',                               ModemResultRing,
    3,  'O', 'K',                                         ModemResultOk,
    0,
};

const uint8_t HayesCodes[] = {
    0,   0x00, 0x00, ModemResultOk,
    1,   0x00, 0x02, ModemResultConnect,
    2,   0x00, 0x00, ModemResultRing,
    3,   0x00, 0x00, ModemResultNoCarrier,
    4,   0x00, 0x00, ModemResultError,
    5,   0x00, 0x08, ModemResultConnect,
    6,   0x00, 0x00, ModemResultNoDialTone,
    7,   0x00, 0x00, ModemResultBusy,
    8,   0x00, 0x00, ModemResultNoAnswer,
    9,   0x00, 0x00, ModemResultNoMatch,
    10,  0x00, 0x10, ModemResultConnect,
    255, 0x00, 0x00, ModemResultOk,
    0,   0x00, 0x00, 0x00,
};
// clang-format on

bool FindModemCommand(const uint8_t* table, uint8_t id, uint8_t& flags, Str255& text) {
  for (const uint8_t* entry = table; entry[0] != 0; entry += entry[0] + 1) {
    uint8_t length = entry[0];
    // A length below 2 would hold no flags byte; such a table ends there.
    if (length < 2) return false;
    if (entry[length] != id) continue;
    flags = entry[1];
    // The length covers flags, text and id, so the text takes length - 2 bytes: the escape entry
    // has length 5 and 3 bytes of text.
    text = Str255::FromBytes(entry + 2, length - 2);
    return true;
  }
  return false;
}

uint8_t MatchModemResponse(const uint8_t* table, const Str255& upperLine) {
  uint8_t result = ModemResultNoMatch;
  int bestLength = 0;
  for (const uint8_t* entry = table; entry[0] != 0; entry += entry[0] + 1) {
    int textLength = entry[0] - 1;
    // Only a strictly longer text can replace a match, so on a tie the earlier entry stays. In
    // BUSY ERROR, ERROR with 5 letters is met first and BUSY with 4 is not even searched for.
    if (textLength <= bestLength) continue;
    if (upperLine.PosOf(entry + 1, textLength) == 0) continue;
    result = entry[entry[0]];
    bestLength = textLength;
    // No text found in the line can be longer than the line itself, so the search can stop.
    if (textLength == upperLine.Length()) break;
  }
  return result;
}

bool FindModemCode(const uint8_t* table, int16_t answer, uint16_t& rateMask, uint8_t& result) {
  for (const uint8_t* entry = table;; entry += CodeEntrySize) {
    // 0 is also a real answer code, so it ends the table only after the first entry; an entry for
    // code 0 must therefore stand first.
    if (entry != table && entry[0] == 0) return false;
    // The byte is compared as an int, so an answer of 256 matches no entry instead of wrapping to
    // 0.
    if (entry[0] != answer) continue;
    // The high byte comes first: answer 10 has 0x00, 0x10 and gives 0x0010, which RateOfMask turns
    // into 2400.
    rateMask = static_cast<uint16_t>(entry[1] << 8 | entry[2]);
    result = entry[3];
    return true;
  }
}

// Drops the bits outside RateMaskRateBits and wants an exact match with one row, so two rate bits
// set together give 0, as does 0x0002.
int32_t RateOfMask(uint16_t rateMask) {
  uint16_t bits = rateMask & RateMaskRateBits;
  for (const MaskRate& m : MaskRates)
    if (m.bits == bits) return m.rate;
  return 0;
}
