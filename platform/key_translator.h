// Turns the byte stream of an xterm-like terminal into BIOS key presses: characters with their
// scan codes, function and cursor keys, Alt+key, with the modifier keys the terminal reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/keyboard.h"

// How long an ESC waits for the rest of a sequence before it counts as the Esc key.
constexpr int64_t LoneEscapeMs = 50;

class KeyTranslator {
 public:
  // One byte received at nowMs (real time); finished keys are appended to keys.
  void Feed(uint8_t byte, int64_t nowMs, std::vector<BiosKey>& keys);
  // Ends a sequence that has waited LoneEscapeMs: ESC alone is Esc, ESC O is Alt+O.
  void Expire(int64_t nowMs, std::vector<BiosKey>& keys);
  // When Expire has something to do, or INT64_MAX.
  int64_t DeadlineMs() const;

 private:
  void Escaped(uint8_t byte, std::vector<BiosKey>& keys);
  void FinishSequence(std::vector<BiosKey>& keys);
  void Utf8(uint8_t byte, std::vector<BiosKey>& keys);

  std::string sequence_;  // from the ESC on
  int64_t sequenceStartMs_ = 0;
  uint32_t utf8Code_ = 0;
  int utf8Missing_ = 0;
};

// The key a plain byte stands for (ASCII, control characters, DEL as Backspace).
BiosKey KeyForByte(uint8_t byte);
