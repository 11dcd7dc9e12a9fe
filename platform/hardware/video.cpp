/*
 * Keeps a PC text screen in emulated memory: mode, cursor and geometry go into the BIOS data area,
 * characters and attributes into video memory. The file's own state holds the adapter, the row
 * count and the character height; a mode set or font load changes these and then copies the
 * geometry to the BIOS data area. Fills and scrolls work directly on the cells. A separate flag
 * records the first full-screen use and tells a listener once.
 */
#include "platform/hardware/video.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/machine/memory.h"

namespace {

constexpr uint16_t BdaVideoPageStart = 0x004E;
constexpr uint16_t BdaActivePage = 0x0062;
constexpr uint16_t CrtcColor = 0x03D4;
constexpr uint16_t CrtcMono = 0x03B4;
constexpr int EgaScanLines = 350;
constexpr int VgaScanLines = 400;
constexpr int StandardRows = 25;
constexpr uint8_t BlankChar = ' ';
constexpr uint8_t NormalAttr = 0x07;
// Bit 7 of a mode request: 0x83 sets mode 3 but leaves the cells as they are.
constexpr uint8_t ModeKeepMemory = 0x80;

struct VideoState {
  VideoAdapter adapter = VideoAdapter::Vga;
  int rows = StandardRows;
  int charHeight = 16;
  bool notesSuppressed = false;
  void (*listener)() = nullptr;
};
VideoState state;

uint32_t Bda(uint16_t offset) { return Linear(SegBiosData, offset); }

uint32_t CellAddress(int col, int row) { return VideoCellAddress(col, row); }

int ScanLines() { return state.adapter == VideoAdapter::Ega ? EgaScanLines : VgaScanLines; }

int StandardCharHeight(uint8_t mode) {
  switch (state.adapter) {
    case VideoAdapter::Mda:
      return 14;
    case VideoAdapter::Cga:
      return 8;
    case VideoAdapter::Ega:
      return 14;
    case VideoAdapter::Vga:
      return 16;
  }
  (void)mode;
  return 16;
}

// The nearest mode the adapter can show, or -1 for modes that are not text modes.
int SupportedMode(uint8_t mode) {
  // Modes above 80-column colour are graphics modes, apart from the monochrome text mode.
  if (mode > VideoModeCO80 && mode != VideoModeMono) return -1;
  if (state.adapter == VideoAdapter::Mda) return VideoModeMono;
  if (state.adapter == VideoAdapter::Cga && mode == VideoModeMono) return VideoModeBW80;
  return mode;
}

void StoreGeometry() {
  int cols = VideoColumns();
  int bytes = cols * state.rows * 2;
  // The page size is rounded up to a multiple of 256: 80 columns by 25 rows need 4000 bytes and
  // are stored as 4096.
  PokeW(Bda(BdaVideoPageSize), uint16_t((bytes + 0xFF) & ~0xFF));
  if (HasEgaOrVgaAdapter()) {
    // The BIOS data area holds the number of the last row, so 25 rows are stored as 24.
    PokeB(Bda(BdaVideoRows), uint8_t(state.rows - 1));
    PokeW(Bda(BdaCharHeight), uint16_t(state.charHeight));
  }
}

}  // namespace

bool VideoAdapterFromName(const std::string& name, VideoAdapter* adapter) {
  std::string n;
  // tolower is undefined for negative values, which a plain char can have, hence the cast.
  for (char c : name) n += char(std::tolower(static_cast<unsigned char>(c)));
  *adapter = n == "ega"   ? VideoAdapter::Ega
             : n == "cga" ? VideoAdapter::Cga
             : n == "mda" ? VideoAdapter::Mda
                          : VideoAdapter::Vga;
  // An empty name is accepted as VGA. An unknown one also sets VGA but returns false, so the
  // caller can tell them apart.
  return n.empty() || n == "vga" || n == "ega" || n == "cga" || n == "mda";
}

VideoAdapter CurrentVideoAdapter() { return state.adapter; }

bool HasEgaOrVgaAdapter() {
  return state.adapter == VideoAdapter::Ega || state.adapter == VideoAdapter::Vga;
}

void ResetVideo(VideoAdapter adapter) {
  // Starting from a fresh state also drops the listener and the suppression, so a listener has to
  // be set after the reset. The adapter must be in place before the mode set, which depends on it.
  state = VideoState{};
  state.adapter = adapter;
  SetVideoMode(adapter == VideoAdapter::Mda ? VideoModeMono : VideoModeCO80);
  FullScreenUseNoted = false;
}

void SetVideoMode(uint8_t request) {
  int mode = SupportedMode(request & ~ModeKeepMemory);
  // An unsupported mode leaves the screen and the BIOS data area untouched.
  if (mode < 0) return;
  int cols = mode <= VideoModeCO40 ? 40 : 80;
  PokeB(Bda(BdaVideoMode), uint8_t(mode));
  PokeW(Bda(BdaVideoColumns), uint16_t(cols));
  PokeW(Bda(BdaVideoPageStart), 0);
  // Two bytes of cursor position for each of eight pages, all sent to the top left.
  for (int page = 0; page < 8; ++page) PokeW(Bda(BdaCursorPos + 2 * page), 0);
  PokeB(Bda(BdaActivePage), 0);
  PokeW(Bda(BdaVideoPort), mode == VideoModeMono ? CrtcMono : CrtcColor);
  PokeW(Bda(BdaCursorShape), mode == VideoModeMono ? CursorShapeMono : CursorShapeColor);
  // A mode set undoes a loaded font: back to 25 rows and the adapter's own character height.
  state.rows = StandardRows;
  state.charHeight = StandardCharHeight(uint8_t(mode));
  StoreGeometry();
  if (!(request & ModeKeepMemory)) {
    for (int row = 0; row < state.rows; ++row)
      for (int col = 0; col < cols; ++col) WriteCell(col, row, BlankChar, NormalAttr);
  }
}

// The rows follow from the scan lines: height 8 gives 50 rows on VGA (400 / 8) and 43 on EGA (350
// / 8, remainder dropped). Other adapters and heights of zero or less are ignored, which also
// keeps the division valid.
void LoadVideoFont(int charHeight) {
  if (!HasEgaOrVgaAdapter() || charHeight <= 0) return;
  state.charHeight = charHeight;
  state.rows = ScanLines() / charHeight;
  StoreGeometry();
  // A taller font can leave the cursor below the last row; it moves up and keeps its column.
  if (CursorRow() >= state.rows) SetCursorPosition(CursorColumn(), state.rows - 1);
}

int VideoRows() { return state.rows; }
int VideoCharHeight() { return state.charHeight; }
bool VideoIsMono() { return VideoMode() == VideoModeMono; }

namespace {

// cells copies of the cell (ch, attr) at dst, eight bytes at a time: erases and clears fill
// whole screens.
void FillRun(uint8_t* dst, size_t cells, uint8_t ch, uint8_t attr) {
  const uint8_t pattern[8] = {ch, attr, ch, attr, ch, attr, ch, attr};
  // Copying bytes keeps the order character, attribute on any host and needs no alignment of dst.
  // Ten cells become two blocks of four and two single cells.
  uint64_t four;
  std::memcpy(&four, pattern, sizeof four);
  size_t i = 0;
  for (; i + 4 <= cells; i += 4) std::memcpy(dst + 2 * i, &four, sizeof four);
  for (; i < cells; ++i) {
    dst[2 * i] = ch;
    dst[2 * i + 1] = attr;
  }
}

// Moves one row's part of the rectangle from row from to row to, or blanks it (from < 0).
void MoveRowPart(int left, int width, int to, int from, uint8_t attr) {
  uint8_t* dst = MemoryBase() + CellAddress(left, to);
  if (from >= 0) {
    std::memmove(dst, MemoryBase() + CellAddress(left, from), size_t(width) * 2);
    return;
  }
  FillRun(dst, size_t(width), BlankChar, attr);
}

// Rows the width of the screen lie one after another in video memory: a scroll of them is one
// move and one fill.
bool WholeRows(int left, int width, int bottom) {
  // Comparing addresses confirms that the rows really are contiguous: with 80 columns and bottom
  // 24 the distance must be 4000 bytes.
  return left == 0 && width == VideoColumns() &&
         CellAddress(0, bottom + 1) - CellAddress(0, 0) == uint32_t((bottom + 1) * width * 2);
}

void MoveRows(int to, int from, int rows) {
  if (rows <= 0) return;
  // Source and destination overlap when the scroll is shorter than the rows moved, so this has to
  // be memmove.
  std::memmove(MemoryBase() + CellAddress(0, to), MemoryBase() + CellAddress(0, from),
               size_t(rows) * size_t(VideoColumns()) * 2);
}

void BlankRows(int row, int rows, uint8_t attr) {
  FillRun(MemoryBase() + CellAddress(0, row), size_t(rows) * size_t(VideoColumns()), BlankChar,
          attr);
}

}  // namespace

void FillCells(int col, int row, int count, uint8_t ch, uint8_t attr) {
  // Only the start address is computed, so a run longer than its row continues in the cells that
  // follow in memory.
  if (count > 0) FillRun(MemoryBase() + CellAddress(col, row), size_t(count), ch, attr);
}

void ScrollRectUp(int left, int top, int right, int bottom, int lines, uint8_t attr) {
  int height = bottom - top + 1;
  int width = right - left + 1;
  if (height <= 0 || width <= 0) return;
  // Zero, a negative count or one of at least the full height blanks the whole rectangle.
  if (lines <= 0 || lines >= height) lines = height;
  if (WholeRows(left, width, bottom)) {
    MoveRows(top, top + lines, height - lines);
    BlankRows(bottom - lines + 1, lines, attr);
    return;
  }
  // Going from the top down, a row is copied before it is overwritten. With rows 2 to 5 and one
  // line, rows 2 to 4 take 3 to 5, and row 5 has no source and is blanked.
  for (int row = top; row <= bottom; ++row)
    MoveRowPart(left, width, row, row + lines <= bottom ? row + lines : -1, attr);
}

void ScrollRectDown(int left, int top, int right, int bottom, int lines, uint8_t attr) {
  int height = bottom - top + 1;
  int width = right - left + 1;
  if (height <= 0 || width <= 0) return;
  if (lines <= 0 || lines >= height) lines = height;
  if (WholeRows(left, width, bottom)) {
    MoveRows(top + lines, top, height - lines);
    BlankRows(top, lines, attr);
    return;
  }
  // Here the order is from the bottom up, since a row's source lies above it and must still be
  // intact.
  for (int row = bottom; row >= top; --row)
    MoveRowPart(left, width, row, row - lines >= top ? row - lines : -1, attr);
}

void SetCursorShape(uint16_t shape) { PokeW(Bda(BdaCursorShape), shape); }
uint16_t CursorShape() { return PeekW(Bda(BdaCursorShape)); }
bool CursorHidden() { return CursorShape() & CursorShapeHidden; }

bool FullScreenUseNoted = false;

void NoteFirstFullScreenUse() {
  // A use while notes are suppressed isn't recorded, so a later one still counts as the first.
  if (FullScreenUseNoted || state.notesSuppressed) return;
  // Set before the call, so a listener that uses the full screen itself isn't called again.
  FullScreenUseNoted = true;
  if (state.listener) state.listener();
}

bool FullScreenUsed() { return FullScreenUseNoted; }
// Returns the former setting so that a caller can put it back, which lets suppressions nest.
bool SuppressFullScreenNotes(bool on) {
  bool was = state.notesSuppressed;
  state.notesSuppressed = on;
  return was;
}
void SetFullScreenListener(void (*listener)()) { state.listener = listener; }
