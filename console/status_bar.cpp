/*
 * Draws, removes and recolours the two information rows at the top of the local screen and
 * switches that screen between 25 lines and the taller mode. A page request fetches both texts,
 * StatusBarShow writes them, and the marks go on top afterwards. Drawing runs between
 * SaveLocalCursor and RestoreLocalCursor, so the mirrored output continues where it stood.
 * statusBarShown tells whether the window bounds and the saved cursor row are already shifted, so
 * it must change together with them.
 */
#include "console/status_bar.h"

#include "console/local_console.h"
#include "console/local_screen.h"
#include "console/status_pages.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "platform/machine/interrupts.h"
#include "platform/runtime/crt.h"

bool statusBarShown = false;
uint8_t statusBarPage = 0;
bool barHighlightOn = false;
bool tallTextMode = false;
Str79 doorAboutLine;

namespace {

constexpr uint8_t BarMarker = '^';
constexpr int BarColumns = 80;
constexpr int BarRows = 2;
constexpr uint8_t VideoBios = 0x10;
constexpr uint16_t BiosAlternateSelect = 0x1200;
constexpr uint16_t EgaInformation = 0x0010;
constexpr uint16_t CxUntouched = 0xFFFF;
constexpr uint8_t MonoBarBackground = 7;
constexpr uint8_t BlinkBlack = 128;

// The window from row top to the screen's last row, the cursor left where it is: the bar rows
// come and go under a cursor that stays on its screen row.
void SetWindowFromRow(int top) {
  // The high byte holds the row and the low byte the column, both from 0: top 3 on a 25-row screen
  // gives 0x0200 and 0x184F.
  WindMin = uint16_t((top - 1) << 8);
  WindMax = uint16_t(((ScreenRows() - 1) << 8) | (BarColumns - 1));
}

void DrawMarks(uint8_t page) {
  if (page == 1 && DoorInfo.Flag(OffsetVipUser))
    PutBarText(VipMarkColor, Call.barBackColor, VipMarkColumn, 1, Str255::OfChar(MarkGlyph));
  if (page == 1 && DoorInfo.Flag(OffsetChatRequested))
    PutBarText(AlertMarkColor, Call.barBackColor, ChatMarkColumn, 2, Str255::OfChar(MarkGlyph));
  if (page == 2 && DoorInfo.Flag(OffsetKillUser))
    PutBarText(AlertMarkColor, Call.barBackColor, KillMarkColumn, 2, Str255::OfChar(MarkGlyph));
}

}  // namespace

void WriteBarLine(const Str255& text) {
  for (int i = 1; i <= text.Length(); ++i) {
    if (text[i] != BarMarker) {
      CrtWrite(text[i]);
      continue;
    }
    // The flag is tested before it flips: off means this marker starts the highlight colour, on
    // means it ends it.
    TextColor(barHighlightOn ? Call.barTextColor : Call.barHighlightColor);
    barHighlightOn = !barHighlightOn;
  }
  ClrEol();
}

void StatusBarShow(const Str255& line1, const Str255& line2) {
  SaveLocalCursor();
  CursorOff();
  TextColor(Call.barTextColor);
  TextBackground(Call.barBackColor);
  SetCursorPos(1, 1);
  WriteBarLine(line1);
  SetCursorPos(1, 2);
  WriteBarLine(line2);
  if (!statusBarShown) {
    SetWindowFromRow(BarRows + 1);
    // The saved row counts from the window's top, which has just moved down two rows: row 10
    // becomes 8, the same place on the screen. A redraw must not subtract again.
    localSavedY = uint8_t(localSavedY - BarRows);
  }
  statusBarShown = true;
  RestoreLocalCursor();
  CursorRestore();
}

void StatusBarHide() {
  if (!statusBarShown) return;
  SaveLocalCursor();
  CursorOff();
  SetWindowFromRow(1);
  SetCursorPos(1, 1);
  ClrEol();
  SetCursorPos(1, 2);
  ClrEol();
  localSavedY = uint8_t(localSavedY + BarRows);
  statusBarShown = false;
  RestoreLocalCursor();
  CursorRestore();
}

void MonoBarColors(uint8_t& fg, uint8_t& bg) {
  if (bg == MonoBarBackground) {
    // Background 7 leaves only black, blinking for colours above 128: 140 becomes 128, 4 becomes
    // 0.
    fg = fg > BlinkBlack ? BlinkBlack : 0;
    return;
  }
  bg = 0;
  if (fg <= 6)
    fg = 7;
  else if (fg >= 8 && fg <= 14)
    fg = 15;
  else if (fg >= 128 && fg <= 134)
    fg = 135;
  else if (fg >= 136 && fg <= 142)
    fg = 143;
}

void PutBarText(uint8_t fg, uint8_t bg, uint8_t x, uint8_t y, const Str255& text) {
  if (y < 1 || y > BarRows || x < 1 || x > BarColumns) return;
  if (Call.monochrome) MonoBarColors(fg, bg);
  SaveLocalCursor();
  CursorOff();
  TextColor(fg);
  TextBackground(bg);
  SetCursorPos(x, y);
  CrtWrite(text.chars, text.Length());
  RestoreLocalCursor();
  CursorRestore();
}

void ShowStatusPage(uint8_t n) {
  // 10 lies outside the range tested below, so it has to be handled first.
  if (n == StatusBarRemovePage) {
    StatusBarHide();
    return;
  }
  if (n < 1 || n > 9) return;
  Str255 row1, row2;
  StatusPageRows(n, row1, row2);
  StatusBarShow(row1, row2);
  statusBarPage = n;
  // The page texts hold blanks between the brackets, so marks drawn any earlier would be
  // overwritten.
  DrawMarks(n);
}

bool HasEgaOrVga() {
  Registers r;
  r.ax = BiosAlternateSelect;
  r.bx = EgaInformation;
  r.cx = CxUntouched;
  Intr(VideoBios, r);
  return r.cx != CxUntouched;
}

void ToggleScreenLines() {
  uint8_t attr = TextAttr;
  if (HasEgaOrVga() && !tallTextMode) {
    TextMode(ModeCO80 | ModeFont8x8);
    tallTextMode = true;
  } else {
    TextMode(Call.monochrome ? ModeMono : ModeCO80);
    tallTextMode = false;
  }
  TextAttr = attr;
  // The screen is blank after the mode change: the cursor may go home in the new window.
  if (statusBarShown) {
    // StatusBarShow leaves the window alone while statusBarShown is true, so the new bounds must
    // be set here, before the page is drawn.
    Window(1, BarRows + 1, BarColumns, ScreenRows());
    ShowStatusPage(statusBarPage);
  } else {
    Window(1, 1, BarColumns, ScreenRows());
  }
}

void ResetStatusBar() {
  statusBarShown = false;
  statusBarPage = 0;
  barHighlightOn = false;
  tallTextMode = false;
  doorAboutLine = Str79();
}
