// Turns the byte stream of the sysop's terminal into BIOS key presses: characters with their
// scan codes, function and cursor keys, Alt+key, with the modifier keys the terminal reports.
// One table serves xterm and its likes (tmux, GNU screen pass these on), rxvt and the Linux
// console: their sequences do not collide. A byte with bit 7 set is a UTF-8 character when the
// bytes after it make one, otherwise Alt (8-bit meta) with the key of its low seven bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/pc_keys.h"

// How long an ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int64_t LoneEscapeMs = 50;

class KeyTranslator {
 public:
  // One byte received at nowMs (real time); finished keys are appended to keys.
  void Feed(uint8_t byte, int64_t nowMs, std::vector<BiosKey>& keys);
  // Ends a sequence that has waited LoneEscapeMs: ESC alone is Esc, ESC O is Alt+O, the first
  // byte of a UTF-8 character that never came is Alt+key (8-bit meta).
  void Expire(int64_t nowMs, std::vector<BiosKey>& keys);
  // When Expire has something to do, or INT64_MAX.
  int64_t DeadlineMs() const;
  // Modifier keys the terminal says are down now (the Linux console can be asked): they join
  // those of the cursor, editing and function keys that follow.
  void SetHeldModifiers(uint8_t modifiers) { heldModifiers_ = modifiers; }

 private:
  void Escaped(uint8_t byte, std::vector<BiosKey>& keys);
  void EndEscape(std::vector<BiosKey>& keys);
  void FinishSequence(std::vector<BiosKey>& keys);
  void HighByte(uint8_t byte, int64_t nowMs, std::vector<BiosKey>& keys);
  void EndUtf8(std::vector<BiosKey>& keys);

  uint8_t heldModifiers_ = 0;
  std::string sequence_;    // from the ESC on
  bool altPrefix_ = false;  // an ESC came before sequence_: Alt, as rxvt and the console send it
  int64_t sequenceStartMs_ = 0;
  uint32_t utf8Code_ = 0;
  int utf8Missing_ = 0;
  uint8_t utf8Lead_ = 0;  // while no continuation byte has come
  int64_t utf8StartMs_ = 0;
};

// The key a plain byte stands for (ASCII, control characters, DEL as Backspace).
BiosKey KeyForByte(uint8_t byte);
