/*
 * Converts terminal bytes into BIOS keys one at a time, keeping unfinished input between calls.
 * Feed routes a byte to an open escape sequence first, then to UTF-8 collection, and otherwise
 * starts a sequence or looks the byte up with KeyForByte. A completed sequence goes through
 * Decode, which yields one key or none. The caller must also call Expire once DeadlineMs has come,
 * or a lone ESC stays held until another byte arrives.
 */
#include "platform/key_translator.h"

#include <cstdlib>

#include "platform/control_chars.h"
#include "platform/cp437.h"

namespace {

// The length includes the ESC; a sequence that gets this long without a final byte is discarded.
constexpr size_t MaxSequence = 16;

constexpr uint8_t ScanEsc = 0x01;
constexpr uint8_t ScanBackspace = 0x0E;
constexpr uint8_t ScanTab = 0x0F;
constexpr uint8_t ScanEnter = 0x1C;
constexpr uint8_t ScanJ = 0x24;
constexpr uint8_t ScanAltDigit1 = 0x78;  // Alt+1 .. Alt+0, Alt+-, Alt+=

// US layout: scan code of each printable ASCII character, and whether Shift makes it.
struct PrintableKey {
  uint8_t scan;
  bool shifted;
};
// Scan codes run consecutively along a keyboard row, so row start plus column gives the code: 'd'
// is column 2 of the row at 0x1E, hence 0x20. Plain and shifted rows must stay aligned and equally
// long, because the plain row ends the loop for both. An unknown character gives scan code 0.
PrintableKey Printable(uint8_t c) {
  static const char* const rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
  static const char* const shiftedRows[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~",
                                            "ZXCVBNM<>?"};
  static const uint8_t firstScan[] = {0x02, 0x10, 0x1E, 0x2C};
  if (c == ' ') return {0x39, false};
  if (c == '\\') return {0x2B, false};
  if (c == '|') return {0x2B, true};
  for (int r = 0; r < 4; ++r)
    for (int i = 0; rows[r][i]; ++i) {
      if (rows[r][i] == c) return {uint8_t(firstScan[r] + i), false};
      if (shiftedRows[r][i] == c) return {uint8_t(firstScan[r] + i), true};
    }
  return {0, false};
}

// Keys of the editing block and the cursor keys: plain, Ctrl and Alt scan codes.
enum NavKey { Home, Up, PgUp, Left, Right, End, Down, PgDn, Ins, DelKey, NavCount };
// The three tables are indexed by NavKey and must keep its order.
constexpr uint8_t NavScan[NavCount] = {0x47, 0x48, 0x49, 0x4B, 0x4D, 0x4F, 0x50, 0x51, 0x52, 0x53};
constexpr uint8_t NavCtrlScan[NavCount] = {0x77, 0x8D, 0x84, 0x73, 0x74,
                                           0x75, 0x91, 0x76, 0x92, 0x93};
constexpr uint8_t NavAltScan[NavCount] = {0x97, 0x98, 0x99, 0x9B, 0x9D,
                                          0x9F, 0xA0, 0xA1, 0xA2, 0xA3};

// xterm's modifier parameter is 1 + (Shift 1, Alt 2, Ctrl 4).
uint8_t ModifiersFromParameter(int p) {
  int bits = p > 1 ? p - 1 : 0;
  uint8_t m = 0;
  if (bits & 1) m |= ShiftLeft;
  if (bits & 2) m |= ShiftAlt;
  if (bits & 4) m |= ShiftCtrl;
  return m;
}

// Ctrl wins over Alt when both are held, and Shift alone keeps the plain scan code; the caller can
// still tell from the modifiers, which are passed on whole.
BiosKey Nav(NavKey k, uint8_t modifiers) {
  uint8_t scan = NavScan[k];
  if (modifiers & ShiftCtrl)
    scan = NavCtrlScan[k];
  else if (modifiers & ShiftAlt)
    scan = NavAltScan[k];
  return BiosKey{0, scan, modifiers};
}

// n = 1..12.
BiosKey Function(int n, uint8_t modifiers) {
  uint8_t base;
  if (n <= 10) {
    // Alt is tested before Ctrl here, the other way round from Nav. Ctrl+F5 is 0x5E + 4 = 0x62.
    base = modifiers & ShiftAlt    ? 0x68
           : modifiers & ShiftCtrl ? 0x5E
           : modifiers & ShiftLeft ? 0x54
                                   : 0x3B;
    return BiosKey{0, uint8_t(base + n - 1), modifiers};
  }
  // F11 and F12 lie outside the run of the first ten, so they count from 11: plain F12 is 0x85 + 1
  // = 0x86.
  base = modifiers & ShiftAlt    ? 0x8B
         : modifiers & ShiftCtrl ? 0x89
         : modifiers & ShiftLeft ? 0x87
                                 : 0x85;
  return BiosKey{0, uint8_t(base + n - 11), modifiers};
}

// The character is 0, so the scan code alone identifies the key. Digits must be tried before
// Printable, which would give '1' its plain code 0x02 instead of 0x78.
BiosKey AltKey(uint8_t c) {
  const char* digits = "1234567890-=";
  for (int i = 0; digits[i]; ++i)
    if (digits[i] == c) return BiosKey{0, uint8_t(ScanAltDigit1 + i), ShiftAlt};
  if (c == Del || c == '\b') return BiosKey{0, ScanBackspace, ShiftAlt};
  if (c == '\r') return BiosKey{0, ScanEnter, ShiftAlt};
  PrintableKey p = Printable(c);
  return BiosKey{0, p.scan, uint8_t(ShiftAlt | (p.shifted ? ShiftLeft : 0))};
}

// Splits the sequence into the introducer after the ESC, the numbers, and the final byte: ESC [ 1
// ; 5 D has final D and parameters 1 and 5, which is Ctrl+Left. key is written only when the
// result is true.
bool Decode(const std::string& seq, BiosKey& key) {
  if (seq.size() < 3) return false;
  char intro = seq[1], final = seq.back();
  std::string body = seq.substr(2, seq.size() - 3);
  int params[2] = {0, 0};
  int count = 0;
  const char* p = body.c_str();
  while (*p && count < 2) {
    // strtol itself moves p past the digits, and an empty number reads as 0. Parsing stops after
    // two numbers, so whatever follows the second semicolon is ignored.
    params[count++] = int(std::strtol(p, const_cast<char**>(&p), 10));
    if (*p == ';')
      ++p;
    else if (*p)
      return false;
  }
  uint8_t mods = ModifiersFromParameter(count >= 2 ? params[1] : 0);
  // In the ESC O form a lone digit is the modifier, not a key number: ESC O 2 P is Shift+F1.
  if (intro == 'O' && body.size() == 1) mods = ModifiersFromParameter(body[0] - '0');
  switch (final) {
    case 'A':
      key = Nav(Up, mods);
      return true;
    case 'B':
      key = Nav(Down, mods);
      return true;
    case 'C':
      key = Nav(Right, mods);
      return true;
    case 'D':
      key = Nav(Left, mods);
      return true;
    case 'H':
      key = Nav(Home, mods);
      return true;
    case 'F':
      key = Nav(End, mods);
      return true;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      key = Function(final - 'P' + 1, mods);
      return true;
    case 'M':
      if (intro != 'O') return false;
      key = BiosKey{'\r', ScanEnter, 0};
      return true;
    case 'Z':
      key = BiosKey{0, ScanTab, ShiftLeft};
      return true;
    case '~':
      break;
    default:
      return false;
  }
  // What remains ends in a tilde and names its key by the first number.
  if (intro != '[') return false;
  switch (params[0]) {
    case 1:
    case 7:
      key = Nav(Home, mods);
      return true;
    case 2:
      key = Nav(Ins, mods);
      return true;
    case 3:
      key = Nav(DelKey, mods);
      return true;
    case 4:
    case 8:
      key = Nav(End, mods);
      return true;
    case 5:
      key = Nav(PgUp, mods);
      return true;
    case 6:
      key = Nav(PgDn, mods);
      return true;
    // The numbering skips 16 and 22, so each run has its own offset: 15 - 10 is F5, 17 - 11 is F6,
    // 23 - 12 is F11.
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      key = Function(params[0] - 10, mods);
      return true;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      key = Function(params[0] - 11, mods);
      return true;
    case 23:
    case 24:
      key = Function(params[0] - 12, mods);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Enter, Tab, Backspace and line feed have their own cases because their codes also fall within 1
// to 26, which is otherwise read as Ctrl+letter.
BiosKey KeyForByte(uint8_t c) {
  switch (c) {
    case Esc:
      return BiosKey{Esc, ScanEsc, 0};
    case '\r':
      return BiosKey{'\r', ScanEnter, 0};
    case '\t':
      return BiosKey{'\t', ScanTab, 0};
    case '\b':
    case Del:
      return BiosKey{'\b', ScanBackspace, 0};
    case '\n':
      return BiosKey{'\n', ScanJ, ShiftCtrl};
    case 0x00:
      return BiosKey{0, 0x03, ShiftCtrl};
    case 0x1C:
      return BiosKey{c, 0x2B, ShiftCtrl};
    case 0x1D:
      return BiosKey{c, 0x1B, ShiftCtrl};
    case 0x1E:
      return BiosKey{c, 0x07, ShiftCtrl};
    case 0x1F:
      return BiosKey{c, 0x0C, ShiftCtrl};
    default:
      break;
  }
  // Byte 3 takes its scan code, 0x2E, from 'c' but keeps 3 as its character.
  if (c >= 1 && c <= 26) return BiosKey{c, Printable(uint8_t('a' + c - 1)).scan, ShiftCtrl};
  if (c < 0x80) {
    PrintableKey p = Printable(c);
    return BiosKey{c, p.scan, uint8_t(p.shifted ? ShiftLeft : 0)};
  }
  return BiosKey{c, 0, 0};  // a character of the upper half, as typed with Alt+keypad
}

void KeyTranslator::Feed(uint8_t byte, int64_t nowMs, std::vector<BiosKey>& keys) {
  if (!sequence_.empty()) {
    Escaped(byte, keys);
    return;
  }
  // The byte that broke the character is then handled as a new one, so it is not lost with it.
  if (utf8Missing_ > 0 && (byte & 0xC0) != 0x80) utf8Missing_ = 0;  // broken character
  if (utf8Missing_ > 0 || byte >= 0x80) {
    Utf8(byte, keys);
    return;
  }
  if (byte == Esc) {
    sequence_ = char(Esc);
    sequenceStartMs_ = nowMs;
    return;
  }
  keys.push_back(KeyForByte(byte));
}

// With just an ESC held, the next byte decides: an introducer extends the sequence, another
// printable byte or DEL becomes an Alt key, and a byte such as space or Enter gives Esc followed
// by its own key.
void KeyTranslator::Escaped(uint8_t byte, std::vector<BiosKey>& keys) {
  if (sequence_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      sequence_ += char(byte);
    } else if (byte == Esc) {
      keys.push_back(KeyForByte(Esc));  // the first ESC was the key; the second may start more
    } else if (byte > ' ' && byte < 0x80) {
      sequence_.clear();
      keys.push_back(AltKey(byte));
    } else {
      sequence_.clear();
      keys.push_back(KeyForByte(Esc));
      keys.push_back(KeyForByte(byte));
    }
    return;
  }
  sequence_ += char(byte);
  // A '[' in third place is not final, so ESC [ [ A is consumed whole and its last letter is not
  // typed as text.
  bool final = byte >= 0x40 && byte <= 0x7E && !(sequence_.size() == 3 && byte == '[');
  if (final) {
    FinishSequence(keys);
  } else if (byte < 0x20) {
    sequence_.clear();  // a control key cut the sequence short; the key itself counts
    // The clear has to come first, or Feed would hand the byte straight back to Escaped.
    Feed(byte, sequenceStartMs_, keys);
  } else if (sequence_.size() >= MaxSequence) {
    sequence_.clear();  // not a key sequence: nothing sensible to type
  }
}

// Clears the sequence even when Decode refuses it, so ESC [ 99 ~ types nothing and the next byte
// starts afresh.
void KeyTranslator::FinishSequence(std::vector<BiosKey>& keys) {
  BiosKey key;
  if (Decode(sequence_, key)) keys.push_back(key);
  sequence_.clear();
}

// A lead byte supplies the top bits and the number of bytes to come, and each continuation shifts
// in six more: E2 96 88 builds 0x2, 0x96, then 0x2588.
void KeyTranslator::Utf8(uint8_t byte, std::vector<BiosKey>& keys) {
  if (utf8Missing_ > 0 && (byte & 0xC0) == 0x80) {
    utf8Code_ = (utf8Code_ << 6) | (byte & 0x3F);
    if (--utf8Missing_ == 0) {
      int c = Cp437FromUnicode(utf8Code_);
      // Results below 0x80 produce no key.
      if (c >= 0x80) keys.push_back(KeyForByte(uint8_t(c)));
    }
    return;
  }
  // A stray continuation byte matches none of these patterns and is ignored.
  if ((byte & 0xE0) == 0xC0) {
    utf8Code_ = byte & 0x1F;
    utf8Missing_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    utf8Code_ = byte & 0x0F;
    utf8Missing_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    utf8Code_ = byte & 0x07;
    utf8Missing_ = 3;
  }
}

void KeyTranslator::Expire(int64_t nowMs, std::vector<BiosKey>& keys) {
  // Calling early is harmless. When time is up, an introducer with nothing after it was itself
  // typed with Alt; longer fragments are dropped without a key.
  if (sequence_.empty() || nowMs < DeadlineMs()) return;
  if (sequence_.size() == 1)
    keys.push_back(KeyForByte(Esc));
  else if (sequence_ == "\x1bO")
    keys.push_back(AltKey('O'));
  else if (sequence_ == "\x1b[")
    keys.push_back(AltKey('['));
  sequence_.clear();
}

// Counted from the ESC, so later bytes of the sequence do not push the deadline back.
int64_t KeyTranslator::DeadlineMs() const {
  return sequence_.empty() ? INT64_MAX : sequenceStartMs_ + LoneEscapeMs;
}
