/*
 * Keeps the speaker's tone state and a bounded, time-stamped event log in file-level variables,
 * and calls the bell listener on beeps.
 */
#include "platform/hardware/sound.h"

#include <cstddef>
#include <deque>

#include "platform/machine/clock.h"

namespace {

// A door that beeps for hours must not eat memory.
constexpr size_t MaxLoggedEvents = 4096;

std::deque<SoundEvent> events;
uint16_t toneHz = 0;
void (*bellListener)() = nullptr;

void Log(SoundKind kind, uint16_t hz) {
  // Dropping the oldest event first keeps the count at 4096 or below.
  if (events.size() == MaxLoggedEvents) events.pop_front();
  events.push_back(SoundEvent{LocalNowMs(), kind, hz});
}

}  // namespace

void SpeakerTone(uint16_t hz) {
  if (hz == 0) {
    SpeakerOff();
    return;
  }
  toneHz = hz;
  Log(SoundKind::ToneOn, hz);
}

void SpeakerOff() {
  // Stopping a silent speaker logs nothing.
  if (toneHz == 0) return;
  toneHz = 0;
  Log(SoundKind::ToneOff, 0);
}

void SpeakerBeep() {
  Log(SoundKind::Beep, 0);
  if (bellListener) bellListener();
}

std::vector<SoundEvent> SoundLog() { return {events.begin(), events.end()}; }

void ClearSoundLog() {
  events.clear();
  // Forgets a sounding tone too, so a later SpeakerOff adds no ToneOff.
  toneHz = 0;
}

void SetBellListener(void (*listener)()) { bellListener = listener; }
