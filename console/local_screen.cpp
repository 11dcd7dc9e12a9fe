/*
 * Keeps one saved cursor and one page copy in globals, so a second save overwrites the first and
 * saves do not nest. The page is copied straight from and to video memory, while the cursor and
 * the progress track go through the CRT routines and depend on the current window.
 */
#include "console/local_screen.h"

#include <cstring>

#include "core/call_state.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"

uint8_t localSavedX = 1;
uint8_t localSavedY = 1;
uint8_t localSavedAttr = 0x07;
uint8_t localScreenCopy[LocalScreenBytes];

namespace {

constexpr uint8_t MonoVideoMode = 7;
constexpr int TrackColumn = 4;
constexpr int TrackRow = 8;
constexpr int TrackLength = 74;
constexpr uint8_t MediumShade = 0xB1;

// The save follows the mode byte, not the adapter, as the video BIOS itself does.
uint8_t* TextPage() {
  uint16_t seg =
      PeekB(Linear(SegBiosData, BdaVideoMode)) == MonoVideoMode ? SegMonoVideo : SegColorVideo;
  return MemoryBase() + Linear(seg, 0);
}

}  // namespace

void SaveLocalCursor() {
  localSavedX = static_cast<uint8_t>(WhereX());
  localSavedY = static_cast<uint8_t>(WhereY());
  localSavedAttr = TextAttr;
}

void RestoreLocalCursor() {
  // GotoXY ignores a position outside the window.
  GotoXY(localSavedX, localSavedY);
  TextAttr = localSavedAttr;
}

void SaveLocalScreen() {
  SaveLocalCursor();
  std::memcpy(localScreenCopy, TextPage(), LocalScreenBytes);
}

void RestoreLocalScreen() {
  std::memcpy(TextPage(), localScreenCopy, LocalScreenBytes);
  // Copying the page neither moves the cursor nor changes TextAttr, so both are put back
  // separately.
  RestoreLocalCursor();
}

void DrawProgressTrack() {
  TextColor(Call.barTextColor);
  // The track covers window columns 4 to 77; in a narrower window it would wrap.
  GotoXY(TrackColumn, TrackRow);
  uint8_t track[TrackLength];
  std::memset(track, MediumShade, sizeof track);
  CrtWrite(track, TrackLength);
  TextColor(Call.barHighlightColor);
}
