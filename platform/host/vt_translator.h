// A caller's UTF-8 VT terminal (xterm and its likes, tmux, PuTTY, the Linux console) does not
// draw a PC ANSI stream the way the PC's own screen does: it lacks the PC's character set, it
// leaves the cursor where it was on a screen clear, it waits to wrap after the last column, it
// takes a missing SGR parameter for 0. The translator reads the door's stream as the local
// screen's emulator reads it (an 80x25 window, the same sequences, the same quirks) and writes
// what makes the terminal show the same cells: the PC's glyphs in UTF-8, the attribute as
// absolute SGR, cursor moves as absolute positions, the wrap and the screen clear done out.
#pragma once

#include <cstdint>
#include <string>

class VtTranslator {
 public:
  static constexpr int Columns = 80;
  static constexpr int Rows = 25;

  // One byte the door wrote; what the terminal needs for it is appended to out.
  void Feed(uint8_t byte, std::string& out);
  // Where the terminal's cursor is (1-based), when it is known from elsewhere (a position report).
  void SetCursor(int column, int row);
  // Another program has written to the terminal: its colours are set again before the next text.
  void ForgetTerminalAttribute() { terminalAttr_ = -1; }
  int Column() const { return col_; }
  int Row() const { return row_; }
  uint8_t Attribute() const { return attr_; }
  // Between two bytes of a sequence: a stream may only be handed to another reader in ground.
  bool InSequence() const { return state_ != State::Ground; }

 private:
  enum class State { Ground, Escape, CsiEntry, CsiSeparator, CsiDigits };
  static constexpr int MaxParams = 5;
  static constexpr int MaxDigits = 5;
  static constexpr int MaxHeld = 10;

  void Ground(uint8_t byte, std::string& out);
  void Csi(uint8_t byte, std::string& out);
  void Execute(uint8_t final, std::string& out);
  void Reset();
  // The console's character output: CR, LF, BS and BEL act, anything else is a glyph.
  void Put(uint8_t byte, std::string& out);
  void Glyph(uint8_t byte, std::string& out);
  void LineFeed(uint8_t scrollAttr, std::string& out);
  void ClearScreen(std::string& out);
  void MoveTo(int column, int row, std::string& out);
  void MoveClamped(int column, int row, std::string& out);
  void Sgr(int value);
  void UseAttribute(uint8_t attr, std::string& out);
  void ReplayHeld(bool asSequence, std::string& out);

  State state_ = State::Ground;
  int paramIndex_ = 1;
  int digits_[MaxParams + 1] = {};
  int32_t values_[MaxParams + 1] = {};
  uint8_t held_[MaxHeld] = {};
  int heldCount_ = 0;

  int col_ = 1, row_ = 1;
  int savedCol_ = 1, savedRow_ = 1;
  uint8_t attr_ = 0x07;
  bool reverseOn_ = false, boldOn_ = false, blinkOn_ = false;
  int terminalAttr_ = -1;  // what the terminal draws with now; -1 unknown
};

// The caller's UTF-8 typed back into PC characters: ASCII as it is, a character the PC's set
// has as its byte, any other (and a broken sequence) as '?'.
class Utf8ToCp437 {
 public:
  // Appends the bytes for one byte received; a character's lead bytes append nothing.
  void Feed(uint8_t byte, std::string& out);

 private:
  uint32_t code_ = 0;
  int missing_ = 0;
};
