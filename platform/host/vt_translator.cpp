/*
 * Translates a PC ANSI stream, byte by byte, into sequences for a UTF-8 terminal, while tracking
 * the cursor and attribute of the PC screen. Feed runs a state machine: plain bytes are drawn at
 * once, those after an ESC are collected until a final byte executes them, and a sequence that
 * cannot be used is replayed as text. The terminal's own attribute is tracked apart from the PC's
 * and brought into line just before something is drawn or erased. Utf8ToCp437 goes the other way,
 * for typed input, and shares no state with the translator.
 */
#include "platform/host/vt_translator.h"

#include <algorithm>

#include "platform/host/terminal_screen.h"
#include "platform/text/control_chars.h"
#include "platform/text/cp437.h"

namespace {

constexpr uint8_t ForegroundBits = 0x0F;
constexpr uint8_t HighBits = 0xF0;
constexpr uint8_t IntensityBit = 0x08;
constexpr uint8_t BlinkBit = 0x80;
constexpr uint8_t NormalAttr = 0x07;
// Indexed by the last digit of SGR 30 to 37 and 40 to 47: red is 1 in ANSI and 4 on the PC.
constexpr uint8_t PcColorOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
// Five digits can reach 99999, so Execute caps the value here.
constexpr int32_t LargestParameter = 32767;

uint8_t SwapNibbles(uint8_t attr) { return uint8_t((attr << 4) | (attr >> 4)); }

}  // namespace

// Writes nothing to the terminal. The clamp keeps the position inside the window, which the wrap
// and scroll tests rely on.
void VtTranslator::SetCursor(int column, int row) {
  col_ = std::clamp(column, 1, Columns);
  row_ = std::clamp(row, 1, Rows);
}

// Forgets the sequence but keeps cursor, colours and saved position. Parameters are counted from
// 1, so slot 0 goes unused.
void VtTranslator::Reset() {
  state_ = State::Ground;
  paramIndex_ = 1;
  heldCount_ = 0;
  for (int i = 0; i <= MaxParams; ++i) digits_[i] = values_[i] = 0;
}

void VtTranslator::Feed(uint8_t byte, std::string& out) {
  if (state_ == State::Ground) {
    Ground(byte, out);
    return;
  }
  // The bytes after the ESC are held for a replay; the ESC itself never is.
  if (heldCount_ < MaxHeld) held_[heldCount_++] = byte;
  if (state_ == State::Escape) {
    if (byte == '[') {
      state_ = State::CsiEntry;
    } else {
      ReplayHeld(false, out);  // the byte after the ESC shows as text, the ESC is lost
      Reset();
    }
    return;
  }
  Csi(byte, out);
}

void VtTranslator::Ground(uint8_t byte, std::string& out) {
  switch (byte) {
    case Esc:
      state_ = State::Escape;
      heldCount_ = 0;
      return;
    case Lf:
      // A row a line feed scrolls in is black, without blink, whatever the colour.
      LineFeed(attr_ & ForegroundBits, out);
      return;
    case Ff:
      ClearScreen(out);
      return;
    default:
      Put(byte, out);
  }
}

void VtTranslator::Csi(uint8_t byte, std::string& out) {
  if (byte >= '0' && byte <= '9') {
    // The first five digits stand, so 1234567 is read as 12345.
    if (digits_[paramIndex_] < MaxDigits) {  // a sixth digit is dropped
      values_[paramIndex_] = values_[paramIndex_] * 10 + (byte - '0');
      ++digits_[paramIndex_];
    }
    state_ = State::CsiDigits;
  } else if (byte == '=' || byte == '?') {
    // private-mode markers: held for a replay, otherwise ignored
  } else if (byte == ';') {
    // An empty parameter is allowed first, as in ESC [ ; 5 H, but a second ';' straight after
    // another, or one that would open a sixth parameter, breaks off the sequence and shows it as
    // text.
    if (state_ == State::CsiSeparator || paramIndex_ == MaxParams) {
      ReplayHeld(false, out);
      Reset();
      return;
    }
    state_ = State::CsiSeparator;
    ++paramIndex_;
  } else {
    Execute(byte, out);
    Reset();
  }
}

// A missing parameter counts as 1, even for SGR: ESC [ m turns bold on here, where a terminal
// would reset. J and K take 2 instead and erase the whole screen or line.
void VtTranslator::Execute(uint8_t final, std::string& out) {
  int value[MaxParams + 1];
  bool defaulted[MaxParams + 1];
  for (int i = 1; i <= MaxParams; ++i) {
    defaulted[i] = digits_[i] == 0;
    value[i] = defaulted[i] ? 1 : std::min(values_[i], LargestParameter);
  }
  int p1 = value[1], p2 = value[2];
  if (defaulted[1] && (final == 'J' || final == 'K')) p1 = 2;
  // A count of 0 still moves by one.
  if (p1 == 0 && (final == 'A' || final == 'B' || final == 'C' || final == 'D')) p1 = 1;
  switch (final) {
    case 'H':
    case 'f':
      // The row comes first in the sequence, the column first in the call.
      MoveClamped(p2, p1, out);
      return;
    case 'A':
      MoveClamped(col_, row_ - p1, out);
      return;
    case 'B':
      MoveClamped(col_, row_ + p1, out);
      return;
    case 'C':
      MoveClamped(col_ + p1, row_, out);
      return;
    case 'D':
      MoveClamped(col_ - p1, row_, out);
      return;
    case 'J':
      if (p1 == 2) {
        ClearScreen(out);
      } else if (p1 == 0 || p1 == 1) {
        // The attribute goes out first, because terminals commonly fill erased cells with the
        // current background.
        UseAttribute(attr_, out);
        out += p1 == 0 ? "\x1b[J" : "\x1b[1J";
      }
      return;
    case 'K':
      if (p1 >= 0 && p1 <= 2) {
        UseAttribute(attr_, out);
        out += p1 == 0 ? "\x1b[K" : p1 == 1 ? "\x1b[1K" : "\x1b[2K";
      }
      return;
    case 'h':
    case 'l':
      return;  // mode sets are swallowed
    case 'm':
      // Parameters apply from left to right, and a trailing ';' adds one more with the value 1.
      for (int i = 1; i <= paramIndex_; ++i) Sgr(value[i]);
      return;
    case 's':
      savedCol_ = col_;
      savedRow_ = row_;
      return;
    case 'u':
      // Without an earlier save this goes to the top left corner, the initial saved position.
      MoveTo(savedCol_, savedRow_, out);
      return;
    default:
      // The final byte is already held, so it is shown along with the rest.
      ReplayHeld(true, out);
  }
}

void VtTranslator::Sgr(int value) {
  // Colours are changed in their unreversed form and swapped back at the end. With reverse on and
  // 0x70 showing, 31 works on 0x07, makes it 0x04 and leaves 0x40.
  if (reverseOn_) attr_ = SwapNibbles(attr_);
  uint8_t fg = attr_ & ForegroundBits, high = attr_ & HighBits;
  if (value == 0) {
    attr_ = NormalAttr;
    reverseOn_ = boldOn_ = blinkOn_ = false;
  } else if (value == 1 || value == 4) {
    boldOn_ = true;
  } else if (value == 5 || value == 6) {
    blinkOn_ = true;
  } else if (value == 7) {
    reverseOn_ = true;
  } else if (value == 8) {
    attr_ = 0;
  } else if (value == 27) {
    reverseOn_ = false;
  } else if (value >= 30 && value <= 37) {
    // This drops the intensity bit, and the bold flag puts it back below: bold grey 0x0F becomes
    // 0x04 and then 0x0C.
    attr_ = high | PcColorOfAnsi[value - 30];
  } else if (value >= 40 && value <= 47) {
    attr_ = fg | uint8_t(PcColorOfAnsi[value - 40] << 4);
  }
  if (reverseOn_) attr_ = SwapNibbles(attr_);
  // Bold and blink are cleared by 0 alone; 22 and 25 match no branch and change nothing.
  if (boldOn_) attr_ |= IntensityBit;
  if (blinkOn_) attr_ |= BlinkBit;
}

void VtTranslator::ReplayHeld(bool asSequence, std::string& out) {
  for (int i = 0; i < heldCount_; ++i) {
    uint8_t byte = held_[i];
    // An unknown sequence's FF still clears and its BEL still rings.
    if (asSequence && byte == Ff)
      ClearScreen(out);
    else
      Put(byte, out);
  }
}

void VtTranslator::Put(uint8_t byte, std::string& out) {
  switch (byte) {
    case Cr:
      col_ = 1;
      out += '\r';
      return;
    case Lf:
      LineFeed(attr_, out);
      return;
    case Bs:
      // At the first column a backspace is swallowed, so both cursors stay on the row.
      if (col_ > 1) {
        --col_;
        out += '\b';
      }
      return;
    case Bel:
      out += '\a';
      return;
    default:
      Glyph(byte, out);
  }
}

void VtTranslator::Glyph(uint8_t byte, std::string& out) {
  UseAttribute(attr_, out);
  AppendCp437AsUtf8(out, byte);
  if (++col_ <= Columns) return;
  // The PC moves to the next row at once; the terminal would wait for the next character.
  col_ = 1;
  // The carriage return ends the terminal's pending wrap; with it the line feed moves down exactly
  // one row.
  out += '\r';
  LineFeed(attr_, out);
}

void VtTranslator::LineFeed(uint8_t scrollAttr, std::string& out) {
  // Only a scroll shows the colour the new row is blanked with.
  if (row_ == Rows) UseAttribute(scrollAttr, out);
  out += '\n';
  // On the last row the screen scrolls and the row number stays at 25. The column is left alone.
  row_ = std::min(row_ + 1, Rows);
}

void VtTranslator::ClearScreen(std::string& out) {
  UseAttribute(attr_, out);
  out += "\x1b[2J\x1b[H";
  // The clear is followed by an explicit home, so the tracked position and the terminal's agree.
  col_ = row_ = 1;
}

void VtTranslator::MoveTo(int column, int row, std::string& out) {
  // A target outside the window is ignored as a whole: ESC [ 10 B on row 20 aims at row 30, so
  // nothing is sent.
  if (column < 1 || row < 1 || column > Columns || row > Rows) return;
  col_ = column;
  row_ = row;
  out += "\x1b[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

void VtTranslator::MoveClamped(int column, int row, std::string& out) {
  // Below 1 is 1; beyond the screen the cursor stays where it is, however far.
  MoveTo(std::max(column, 1), std::max(row, 1), out);
}

void VtTranslator::UseAttribute(uint8_t attr, std::string& out) {
  // The unknown value, -1, equals no attribute, so the next use is sure to send the colours.
  if (terminalAttr_ == attr) return;
  out += SgrForAttribute(attr, false);
  terminalAttr_ = attr;
}

// A character may be spread over several calls: for E2 86 92 the first two bytes are only stored,
// and the third completes U+2192.
void Utf8ToCp437::Feed(uint8_t byte, std::string& out) {
  if (missing_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      code_ = code_ << 6 | (byte & 0x3F);
      if (--missing_ == 0) {
        int pc = Cp437FromUnicode(code_);
        out += pc < 0 ? '?' : char(pc);
      }
      return;
    }
    // The byte that broke the sequence is not lost but read afresh: C3 41 gives "?A".
    missing_ = 0;
    out += '?';  // a character cut short
  }
  if (byte < 0x80) {
    out += char(byte);
  } else if ((byte & 0xE0) == 0xC0) {
    code_ = byte & 0x1F;
    missing_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    code_ = byte & 0x0F;
    missing_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    code_ = byte & 0x07;
    missing_ = 3;
  } else {
    // A continuation byte with no lead before it, or F8 and above.
    out += '?';
  }
}
