/*
 * Answers INT 10h by turning register requests into calls on the text display. Int10Video services
 * the machine, picks the work by AH and writes results back into the same registers. No state is
 * kept here: cursor, mode and screen size are asked of the display each time, so a font or mode
 * change takes effect at the next call. Functions it does not know leave the registers as they
 * were.
 */
#include "platform/bios/video_bios.h"

#include <algorithm>

#include "platform/hardware/sound.h"
#include "platform/hardware/video.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/text/control_chars.h"

namespace {

constexpr uint8_t FnSetMode = 0x00;
constexpr uint8_t FnCursorShape = 0x01;
constexpr uint8_t FnSetCursor = 0x02;
constexpr uint8_t FnGetCursor = 0x03;
constexpr uint8_t FnScrollUp = 0x06;
constexpr uint8_t FnScrollDown = 0x07;
constexpr uint8_t FnReadCell = 0x08;
constexpr uint8_t FnWriteCharAttr = 0x09;
constexpr uint8_t FnWriteChar = 0x0A;
constexpr uint8_t FnTeletype = 0x0E;
constexpr uint8_t FnGetMode = 0x0F;
constexpr uint8_t FnFont = 0x11;
constexpr uint8_t FnAlternateSelect = 0x12;
constexpr uint8_t FnDisplayCombination = 0x1A;

// AH=11h subfunctions (the 1xh forms also recompute the rows; both do here).
constexpr uint8_t FontLoad8x14 = 0x01;
constexpr uint8_t FontLoad8x8 = 0x02;
constexpr uint8_t FontLoad8x16 = 0x04;
constexpr uint8_t FontRecalculate = 0x10;
constexpr uint8_t FontInformation = 0x30;

constexpr uint8_t EgaInformation = 0x10;
constexpr uint8_t EgaMemory256K = 0x03;
constexpr uint8_t EgaSwitchesEnhancedColor = 0x09;
constexpr uint8_t DisplayCodeVgaMono = 0x07;
constexpr uint8_t DisplayCodeVgaColor = 0x08;

int LastRow() { return VideoRows() - 1; }
int LastCol() { return VideoColumns() - 1; }

// Corners beyond the screen are pulled in to its edge, so on 80x25 a DX of FFFFh means row 24,
// column 79. A window whose corners are still in the wrong order scrolls nothing.
void Scroll(const Registers& r, bool up) {
  int top = std::min<int>(r.ch(), LastRow()), left = std::min<int>(r.cl(), LastCol());
  int bottom = std::min<int>(r.dh(), LastRow()), right = std::min<int>(r.dl(), LastCol());
  if (top > bottom || left > right) return;
  if (up)
    ScrollRectUp(left, top, right, bottom, r.al(), r.bh());
  else
    ScrollRectDown(left, top, right, bottom, r.al(), r.bh());
}

// AH=09h/0Ah: CX copies from the cursor on, running on to the next rows, cursor unmoved.
void WriteRepeated(const Registers& r, bool withAttr) {
  int col = CursorColumn(), row = CursorRow();
  // Stops at the end of the last row instead of scrolling, and CX = 0 writes nothing. With 80
  // columns, three copies from column 78 fill 78 and 79, then column 0 of the next row.
  for (int n = 0; n < r.cx && row <= LastRow(); ++n) {
    uint8_t attr = withAttr ? r.bl() : uint8_t(ReadCell(col, row) >> 8);
    WriteCell(col, row, r.al(), attr);
    if (++col > LastCol()) {
      col = 0;
      ++row;
    }
  }
}

// Works on a copy of the cursor position and stores it at the end. Bel returns early because it
// moves nothing.
void Teletype(uint8_t ch) {
  int col = CursorColumn(), row = CursorRow();
  switch (ch) {
    case Bel:
      SpeakerBeep();
      return;
    case Bs:
      // Backspace only moves the cursor: it erases nothing and stays put at column 0 rather than
      // going back a row.
      if (col > 0) --col;
      break;
    case Cr:
      col = 0;
      break;
    case Lf:
      ++row;
      break;
    default:
      WriteCell(col, row, ch, uint8_t(ReadCell(col, row) >> 8));
      if (++col > LastCol()) {
        col = 0;
        ++row;
      }
  }
  // One character adds at most one row, by line feed or by wrapping after the last column, so
  // scrolling by one is enough.
  if (row > LastRow()) {
    // The new row takes the attribute of the cell the cursor was on, as the BIOS does.
    ScrollRectUp(0, 0, LastCol(), LastRow(), 1, uint8_t(ReadCell(col, LastRow()) >> 8));
    row = LastRow();
  }
  SetCursorPosition(col, row);
}

void Font(Registers& r) {
  if (!HasEgaOrVgaAdapter()) return;
  uint8_t sub = r.al();
  // Must be tested before the mask below, which would turn 30h into 20h and lose it in the default
  // case.
  if (sub == FontInformation) {
    r.cx = uint16_t(VideoCharHeight());
    r.SetDl(uint8_t(VideoRows() - 1));
    return;
  }
  // Clearing bit 10h makes 11h, 12h and 14h the same as 01h, 02h and 04h.
  switch (sub & ~FontRecalculate) {
    case FontLoad8x14:
      LoadVideoFont(14);
      break;
    case FontLoad8x8:
      LoadVideoFont(8);
      break;
    case FontLoad8x16:
      LoadVideoFont(16);
      break;
    default:
      return;
  }
  NoteFullScreenUse();
}

void Int10Video(Registers& r) {
  ServiceMachine();
  switch (r.ah()) {
    case FnSetMode:
      SetVideoMode(r.al());
      NoteFullScreenUse();
      return;
    case FnCursorShape:
      SetCursorShape(r.cx);
      return;
    case FnSetCursor:
      if (r.bh() != 0) return;  // only page 0 is shown
      SetCursorPosition(std::min<int>(r.dl(), LastCol()), std::min<int>(r.dh(), LastRow()));
      NoteFullScreenUse();
      return;
    case FnGetCursor:
      r.cx = CursorShape();
      r.SetDh(uint8_t(CursorRow()));
      r.SetDl(uint8_t(CursorColumn()));
      return;
    case FnScrollUp:
    case FnScrollDown:
      Scroll(r, r.ah() == FnScrollUp);
      NoteFullScreenUse();
      return;
    case FnReadCell:
      // The cell word already has the layout the caller expects: character in AL, attribute in AH.
      r.ax = ReadCell(CursorColumn(), CursorRow());
      return;
    case FnWriteCharAttr:
    case FnWriteChar:
      WriteRepeated(r, r.ah() == FnWriteCharAttr);
      NoteFullScreenUse();
      return;
    case FnTeletype:
      Teletype(r.al());
      return;
    case FnGetMode:
      r.SetAl(VideoMode());
      r.SetAh(uint8_t(VideoColumns()));
      r.SetBh(0);
      return;
    case FnFont:
      Font(r);
      return;
    case FnAlternateSelect:
      // On other adapters the registers stay as given, which is how a caller finds out that there
      // is no EGA or VGA.
      if (r.bl() == EgaInformation && HasEgaOrVgaAdapter()) {
        r.SetBh(VideoIsMono() ? 1 : 0);
        r.SetBl(EgaMemory256K);
        r.SetCh(0);
        r.SetCl(EgaSwitchesEnhancedColor);
      }
      return;
    case FnDisplayCombination:
      // The function number echoed in AL tells the caller that the answer in BX is valid; without
      // a VGA, AL stays 0. Writing all of BX also clears BH.
      if (r.al() == 0x00 && CurrentVideoAdapter() == VideoAdapter::Vga) {
        r.SetAl(FnDisplayCombination);
        r.bx = VideoIsMono() ? DisplayCodeVgaMono : DisplayCodeVgaColor;
      }
      return;
    default:
      return;
  }
}

}  // namespace

void InstallVideoBios() { SetIntVec(0x10, Int10Video); }
