#include "platform/host/key_translator.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text/control_chars.h"
#include "platform/text/cp437.h"

namespace {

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
    base = modifiers & ShiftAlt    ? 0x68
           : modifiers & ShiftCtrl ? 0x5E
           : modifiers & ShiftLeft ? 0x54
                                   : 0x3B;
    return BiosKey{0, uint8_t(base + n - 1), modifiers};
  }
  base = modifiers & ShiftAlt    ? 0x8B
         : modifiers & ShiftCtrl ? 0x89
         : modifiers & ShiftLeft ? 0x87
                                 : 0x85;
  return BiosKey{0, uint8_t(base + n - 11), modifiers};
}

BiosKey AltKey(uint8_t c) {
  const char* digits = "1234567890-=";
  for (int i = 0; digits[i]; ++i)
    if (digits[i] == c) return BiosKey{0, uint8_t(ScanAltDigit1 + i), ShiftAlt};
  if (c == Del || c == '\b') return BiosKey{0, ScanBackspace, ShiftAlt};
  if (c == '\r') return BiosKey{0, ScanEnter, ShiftAlt};
  PrintableKey p = Printable(c);
  return BiosKey{0, p.scan, uint8_t(ShiftAlt | (p.shifted ? ShiftLeft : 0))};
}

// Alt+key as a terminal sends it in 8-bit meta mode: the key's byte with bit 7 set.
void MetaKey(uint8_t byte, std::vector<BiosKey>& keys) {
  uint8_t low = byte & 0x7F;
  if ((low > ' ' && low < Del) || low == '\r' || low == '\b' || low == Del)
    keys.push_back(AltKey(low));
}

// The number of continuation bytes a UTF-8 lead byte announces; 0 for a byte that leads none.
int Utf8Continuations(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 1;
  if (byte >= 0xE0 && byte <= 0xEF) return 2;
  if (byte >= 0xF0 && byte <= 0xF4) return 3;
  return 0;
}

// The Shift keys a terminal keeps for itself (xterm, rxvt and the Linux console scroll their own
// history on Shift+PgUp/PgDn and paste on Shift+Ins) are typed with Alt instead. A BIOS gives
// Alt+PgUp, Alt+PgDn and Alt+Ins only to the enhanced read, so no key a program reads with
// the classic one is lost.
BiosKey ShiftFallback(NavKey k, uint8_t modifiers) {
  if ((k == PgUp || k == PgDn || k == Ins) && (modifiers & ShiftModifierMask) == ShiftAlt)
    return Nav(k, ShiftLeft);
  return Nav(k, modifiers);
}

// rxvt marks modified editing and function keys by their last byte: ~ plain, $ Shift,
// ^ Ctrl, @ Ctrl+Shift.
bool RxvtFinal(char final, uint8_t& modifiers) {
  switch (final) {
    case '~':
      return true;
    case '$':
      modifiers |= ShiftLeft;
      return true;
    case '^':
      modifiers |= ShiftCtrl;
      return true;
    case '@':
      modifiers |= ShiftLeft | ShiftCtrl;
      return true;
    default:
      return false;
  }
}

// ESC [ n ~ and its likes by n: the editing block and the function keys. Numbers 25-34 are the
// shifted F3-F10 of the Linux console and rxvt (their shifted F1 and F2 are F11 and F12).
bool NumberedKey(int n, uint8_t mods, BiosKey& key) {
  switch (n) {
    case 1:
    case 7:
      key = Nav(Home, mods);
      return true;
    case 2:
      key = ShiftFallback(Ins, mods);
      return true;
    case 3:
      key = Nav(DelKey, mods);
      return true;
    case 4:
    case 8:
      key = Nav(End, mods);
      return true;
    case 5:
      key = ShiftFallback(PgUp, mods);
      return true;
    case 6:
      key = ShiftFallback(PgDn, mods);
      return true;
    default:
      break;
  }
  static const int fNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  static const int shiftedFNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};  // Shift+F3..F10
  for (int i = 0; i < 12; ++i)
    if (fNumbers[i] == n) {
      key = Function(i + 1, mods);
      return true;
    }
  for (int i = 0; i < 8; ++i)
    if (shiftedFNumbers[i] == n) {
      key = Function(i + 3, uint8_t(mods | ShiftLeft));
      return true;
    }
  return false;
}

bool ModifiedCharacter(int code, uint8_t mods, BiosKey& key) {
  if (code <= 0 || code >= Del + 1) return false;
  uint8_t c = uint8_t(code);
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (mods & ShiftAlt) {
    if (c == Esc || c == '\t' || c == ' ') return false;
    if (letter && (mods & ShiftLeft) && c >= 'a') c = uint8_t(c - 'a' + 'A');
    key = AltKey(c);
    return true;
  }
  if (c == '\t' && (mods & ShiftLeft)) {
    key = BiosKey{0, ScanTab, ShiftLeft};
    return true;
  }
  key = KeyForByte((mods & ShiftCtrl) && letter ? uint8_t(c & 0x1F) : c);
  if (key.ch >= 'a' && key.ch <= 'z' && (mods & ShiftLeft))
    key = KeyForByte(uint8_t(c - 'a' + 'A'));
  return true;
}

// seq is a whole sequence from its ESC: ESC [ or ESC O, parameters, the last byte.
bool Decode(const std::string& seq, uint8_t extraModifiers, BiosKey& key) {
  if (seq.size() < 3) return false;
  char intro = seq[1], final = seq.back();
  std::string body = seq.substr(2, seq.size() - 3);
  if (intro == '[' && body == "[") {  // the Linux console's F1-F5
    if (final < 'A' || final > 'E') return false;
    key = Function(final - 'A' + 1, extraModifiers);
    return true;
  }
  int params[3] = {0, 0, 0};
  int count = 0;
  const char* p = body.c_str();
  while (*p) {
    if (count == 3) return false;
    if (*p < '0' || *p > '9') return false;
    params[count++] = int(std::strtol(p, const_cast<char**>(&p), 10));
    if (*p == ';')
      ++p;
    else if (*p)
      return false;
  }
  uint8_t mods = ModifiersFromParameter(count >= 2 ? params[1] : 0);
  if (intro == 'O' && count == 1) mods = ModifiersFromParameter(params[0]);  // ESC O 2 P
  mods |= extraModifiers;
  // A character with modifiers, as xterm's modifyOtherKeys (CSI 27;m;c~) and tmux's
  // extended keys (CSI c;m u) send them.
  if (intro == '[' && final == '~' && count == 3 && params[0] == 27)
    return ModifiedCharacter(params[2], uint8_t(ModifiersFromParameter(params[1]) | extraModifiers),
                             key);
  if (intro == '[' && final == 'u' && count >= 1) return ModifiedCharacter(params[0], mods, key);
  if (count > 2) return false;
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
    case 'a':
    case 'b':
    case 'c':
    case 'd': {  // rxvt: ESC [ a is Shift+Up, ESC O a Ctrl+Up
      if (!body.empty()) return false;
      static const NavKey arrows[] = {Up, Down, Right, Left};
      key = Nav(arrows[final - 'a'], uint8_t(mods | (intro == 'O' ? ShiftCtrl : ShiftLeft)));
      return true;
    }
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
    default:
      break;
  }
  if (intro != '[' || count == 0 || !RxvtFinal(final, mods)) return false;
  // The console's keymap sends F11 and F12 for Shift+F1 and F2; with Shift known to be down,
  // they were those.
  if (count == 1 && final == '~' && (extraModifiers & ShiftLeft) &&
      (params[0] == 23 || params[0] == 24)) {
    key = Function(params[0] - 22, mods);
    return true;
  }
  return NumberedKey(params[0], mods, key);
}

}  // namespace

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
  if (c >= 1 && c <= 26) return BiosKey{c, Printable(uint8_t('a' + c - 1)).scan, ShiftCtrl};
  if (c < 0x80) {
    PrintableKey p = Printable(c);
    return BiosKey{c, p.scan, uint8_t(p.shifted ? ShiftLeft : 0)};
  }
  return BiosKey{c, 0, 0};  // a character of the upper half, as typed with Alt+keypad
}

void KeyTranslator::Feed(uint8_t byte, int64_t nowMs, std::vector<BiosKey>& keys) {
  // A byte that comes after the wait is over starts afresh, even when nobody expired the wait.
  if (nowMs >= DeadlineMs()) Expire(nowMs, keys);
  if (!sequence_.empty()) {
    Escaped(byte, keys);
    return;
  }
  if (utf8Missing_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8Code_ = (utf8Code_ << 6) | (byte & 0x3F);
      utf8Lead_ = 0;
      if (--utf8Missing_ == 0) {
        int c = Cp437FromUnicode(utf8Code_);
        if (c >= 0x80) keys.push_back(KeyForByte(uint8_t(c)));
      }
      return;
    }
    EndUtf8(keys);
  }
  if (byte >= 0x80) {
    HighByte(byte, nowMs, keys);
    return;
  }
  if (byte == Esc) {
    sequence_ = char(Esc);
    altPrefix_ = false;
    sequenceStartMs_ = nowMs;
    return;
  }
  keys.push_back(KeyForByte(byte));
}

void KeyTranslator::Escaped(uint8_t byte, std::vector<BiosKey>& keys) {
  if (sequence_.size() == 1) {
    if (byte == '[' || byte == 'O') {
      sequence_ += char(byte);
    } else if (byte == Esc) {
      // ESC ESC: Esc typed twice, or Alt with a key that sends a sequence; the next byte says.
      if (altPrefix_) keys.push_back(KeyForByte(Esc));
      altPrefix_ = true;
    } else if (byte > ' ' && byte < 0x80) {
      EndEscape(keys);
      keys.push_back(AltKey(byte));
    } else {
      int64_t startMs = sequenceStartMs_;
      EndEscape(keys);
      keys.push_back(KeyForByte(Esc));
      Feed(byte, startMs, keys);
    }
    return;
  }
  sequence_ += char(byte);
  // rxvt ends a shifted key with '$'; a '[' right after ESC [ is the Linux console's F1-F5.
  bool final = (byte >= 0x40 && byte <= 0x7E && !(sequence_.size() == 3 && byte == '[')) ||
               (byte == '$' && sequence_.size() > 3);
  if (final) {
    FinishSequence(keys);
  } else if (byte < 0x20) {
    EndEscape(keys);  // a control key cut the sequence short; the key itself counts
    Feed(byte, sequenceStartMs_, keys);
  } else if (sequence_.size() >= MaxSequence) {
    EndEscape(keys);  // not a key sequence: nothing sensible to type
  }
}

// An ESC that came before a sequence which turned out to be none was the Esc key itself.
void KeyTranslator::EndEscape(std::vector<BiosKey>& keys) {
  if (altPrefix_) keys.push_back(KeyForByte(Esc));
  altPrefix_ = false;
  sequence_.clear();
}

void KeyTranslator::FinishSequence(std::vector<BiosKey>& keys) {
  BiosKey key;
  uint8_t extra = heldModifiers_ | (altPrefix_ ? ShiftAlt : 0);
  if (Decode(sequence_, extra, key)) keys.push_back(key);
  altPrefix_ = false;
  sequence_.clear();
}

void KeyTranslator::HighByte(uint8_t byte, int64_t nowMs, std::vector<BiosKey>& keys) {
  int missing = Utf8Continuations(byte);
  if (missing == 0) {
    MetaKey(byte, keys);
    return;
  }
  utf8Code_ = byte & (0x3F >> missing);
  utf8Missing_ = missing;
  utf8Lead_ = byte;
  utf8StartMs_ = nowMs;
}

// A UTF-8 character cut short: a lead byte alone was Alt+key; a broken character is dropped.
void KeyTranslator::EndUtf8(std::vector<BiosKey>& keys) {
  if (utf8Lead_) MetaKey(utf8Lead_, keys);
  utf8Lead_ = 0;
  utf8Missing_ = 0;
}

void KeyTranslator::Expire(int64_t nowMs, std::vector<BiosKey>& keys) {
  if (utf8Missing_ > 0 && nowMs >= utf8StartMs_ + LoneEscapeMs) EndUtf8(keys);
  if (sequence_.empty() || nowMs < sequenceStartMs_ + LoneEscapeMs) return;
  std::string waiting = sequence_;
  EndEscape(keys);
  if (waiting.size() == 1)
    keys.push_back(KeyForByte(Esc));
  else if (waiting == "\x1bO")
    keys.push_back(AltKey('O'));
  else if (waiting == "\x1b[")
    keys.push_back(AltKey('['));
}

int64_t KeyTranslator::DeadlineMs() const {
  int64_t deadline = sequence_.empty() ? INT64_MAX : sequenceStartMs_ + LoneEscapeMs;
  if (utf8Missing_ > 0) deadline = std::min(deadline, utf8StartMs_ + LoneEscapeMs);
  return deadline;
}
