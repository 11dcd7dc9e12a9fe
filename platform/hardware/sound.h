// The PC speaker: tones and beeps go to a log that tests read, stamped with the platform clock.
#pragma once

#include <cstdint>
#include <vector>

enum class SoundKind : uint8_t { ToneOn, ToneOff, Beep };

struct SoundEvent {
  int64_t timeMs;  // platform clock (LocalNowMs)
  SoundKind kind;
  uint16_t hz;  // ToneOn only
  bool operator==(const SoundEvent&) const = default;
};

// Starts a tone; 0 Hz stops it.
void SpeakerTone(uint16_t hz);
void SpeakerOff();
// The console bell (BEL): logged and passed to the bell listener (the sysop's terminal).
void SpeakerBeep();

// The most recent events, oldest first; the log keeps a bounded number.
std::vector<SoundEvent> SoundLog();
void ClearSoundLog();
void SetBellListener(void (*listener)());
