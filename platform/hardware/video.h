// The text display adapter: its modes, its video memory and the BIOS data area fields that
// describe them. Positions here are absolute and 0-based.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/memory.h"

enum class VideoAdapter { Mda, Cga, Ega, Vga };

// TELVIK_VIDEO's value ("vga", "ega", "cga", "mda", any case; empty is VGA); false, with VGA,
// for anything else.
bool VideoAdapterFromName(const std::string& name, VideoAdapter* adapter);
VideoAdapter CurrentVideoAdapter();
bool HasEgaOrVgaAdapter();

// Text modes the adapters know.
constexpr uint8_t VideoModeBW40 = 0;
constexpr uint8_t VideoModeCO40 = 1;
constexpr uint8_t VideoModeBW80 = 2;
constexpr uint8_t VideoModeCO80 = 3;
constexpr uint8_t VideoModeMono = 7;

// Cursor shape bits (start line in the high byte): this bit hides the cursor.
constexpr uint16_t CursorShapeHidden = 0x2000;
constexpr uint16_t CursorShapeColor = 0x0607;
constexpr uint16_t CursorShapeMono = 0x0B0C;

// Powers the adapter on in its start-up mode (mode 7 on MDA, 80x25 colour otherwise).
void ResetVideo(VideoAdapter adapter);
// Sets a text mode as INT 10h AH=00h does: clears the screen (unless bit 7 of mode is set),
// homes the cursor. Modes the adapter cannot show are replaced by the nearest one it can.
void SetVideoMode(uint8_t mode);
// Loads a character font of the given cell height (8, 14 or 16) as INT 10h AH=11h does: the
// number of rows follows from the adapter's scan lines. Only EGA and VGA have loadable fonts.
void LoadVideoFont(int charHeight);

// The mode and the geometry are read from the BIOS data area, where programs find them too;
// inline, because every glyph of the local screen computes its cell from them.
inline uint8_t VideoMode() { return PeekB(Linear(SegBiosData, BdaVideoMode)); }
inline uint16_t VideoSegment() {
  return VideoMode() == VideoModeMono ? SegMonoVideo : SegColorVideo;
}
inline int VideoColumns() { return PeekW(Linear(SegBiosData, BdaVideoColumns)); }
int VideoRows();
int VideoCharHeight();
bool VideoIsMono();

// Cells of the visible page: character in the low byte, attribute in the high byte.
inline uint32_t VideoCellAddress(int col, int row) {
  return Linear(VideoSegment(), uint16_t((row * VideoColumns() + col) * 2));
}
inline uint16_t ReadCell(int col, int row) { return PeekW(VideoCellAddress(col, row)); }
inline void WriteCell(int col, int row, uint8_t ch, uint8_t attr) {
  PokeW(VideoCellAddress(col, row), uint16_t(ch | (attr << 8)));
}
// count copies of ch in attr from (col,row) on, along the row; the run must stay in video
// memory. What count WriteCell calls do, a block at a time.
void FillCells(int col, int row, int count, uint8_t ch, uint8_t attr);
// Scrolls the rectangle up (or down) by lines, blanking the rows that come in with attr;
// lines 0 or at least the height blanks the whole rectangle.
void ScrollRectUp(int left, int top, int right, int bottom, int lines, uint8_t attr);
void ScrollRectDown(int left, int top, int right, int bottom, int lines, uint8_t attr);

// The cursor lives in the BIOS data area (page 0), as programs that read it there expect.
inline void SetCursorPosition(int col, int row) {
  PokeB(Linear(SegBiosData, BdaCursorPos), uint8_t(col));
  PokeB(Linear(SegBiosData, BdaCursorPos + 1), uint8_t(row));
}
inline int CursorColumn() { return PeekB(Linear(SegBiosData, BdaCursorPos)); }
inline int CursorRow() { return PeekB(Linear(SegBiosData, BdaCursorPos + 1)); }
void SetCursorShape(uint16_t shape);
uint16_t CursorShape();
bool CursorHidden();

// The screen has been used as a full screen (cursor moved, window set, cleared, drawn in
// colour): from here on the sysop's terminal shows the screen instead of streamed lines.
// Every cursor move and coloured glyph notes it, so after the first time the note is one test.
extern bool FullScreenUseNoted;
void NoteFirstFullScreenUse();
inline void NoteFullScreenUse() {
  if (!FullScreenUseNoted) NoteFirstFullScreenUse();
}
bool FullScreenUsed();
// The console's own teletype output passes through the video BIOS without counting as
// full-screen use; returns the previous setting.
bool SuppressFullScreenNotes(bool on);
void SetFullScreenListener(void (*listener)());
