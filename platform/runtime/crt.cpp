#include "platform/runtime/crt.h"

#include <algorithm>

#include "platform/bios/keyboard.h"
#include "platform/hardware/sound.h"
#include "platform/hardware/video.h"
#include "platform/host/signals.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/text/control_chars.h"

uint8_t TextAttr = 0x07;
bool DirectVideo = true;
uint16_t LastMode = ModeCO80;
uint16_t WindMin = 0;
uint16_t WindMax = 0x184F;

namespace {

constexpr uint8_t NormAttr = 0x07;
constexpr uint8_t BlinkBit = 0x80, IntenseBit = 0x08;

uint8_t pendingScan = 0;
// Output is a service point every so many characters: often enough that nothing waits on it
// (a key, a port, an end request), seldom enough that a glyph costs no clock reading.
constexpr int CharsPerServicePoint = 64;
int charsSinceService = 0;

int Left() { return WindMin & 0xFF; }
int Top() { return WindMin >> 8; }
int Right() { return WindMax & 0xFF; }
int Bottom() { return WindMax >> 8; }

// The console's own calls into the video BIOS; their full-screen meaning is decided here.
void Bios(Registers& r) {
  bool was = SuppressFullScreenNotes(true);
  Intr(0x10, r);
  SuppressFullScreenNotes(was);
}

void MoveCursor(int col, int row) {
  if (DirectVideo)
    SetCursorPosition(col, row);
  else
    MoveCursorThroughBios(col, row);
}

// count copies of ch from (col,row) on; callers keep the run inside one row.
void Fill(int col, int row, int count, uint8_t ch, uint8_t attr) {
  if (count <= 0) return;
  if (DirectVideo) {
    if (count == 1)
      WriteCell(col, row, ch, attr);  // a glyph: no run to set up
    else
      FillCells(col, row, count, ch, attr);
    return;
  }
  int savedCol = CursorColumn(), savedRow = CursorRow();
  MoveCursor(col, row);
  Registers r;
  r.SetAh(0x09);
  r.SetAl(ch);
  r.SetBl(attr);
  r.cx = uint16_t(count);
  Bios(r);
  MoveCursor(savedCol, savedRow);
}

void Scroll(bool up, int top, int lines, uint8_t attr) {
  if (DirectVideo) {
    if (up)
      ScrollRectUp(Left(), top, Right(), Bottom(), lines, attr);
    else
      ScrollRectDown(Left(), top, Right(), Bottom(), lines, attr);
    return;
  }
  Registers r;
  r.SetAh(up ? 0x06 : 0x07);
  r.SetAl(uint8_t(lines));
  r.SetBh(attr);
  r.SetCh(uint8_t(top));
  r.SetCl(uint8_t(Left()));
  r.SetDh(uint8_t(Bottom()));
  r.SetDl(uint8_t(Right()));
  Bios(r);
}

void FullWindow() {
  WindMin = 0;
  WindMax = uint16_t(((VideoRows() - 1) << 8) | (VideoColumns() - 1));
}

void PutOne(uint8_t c) {
  if (TextAttr != NormAttr) NoteFullScreenUse();
  int col = CursorColumn(), row = CursorRow();
  // A cursor an absolute move has put outside the window (on the sysop's bar, say) writes
  // there: the window's own rows never scroll for it.
  bool outside = row < Top() || row > Bottom() || col < Left() || col > Right();
  switch (c) {
    case Bel:
      SpeakerBeep();
      return;
    case Bs:
      if (col > Left()) --col;
      break;
    case Cr:
      col = Left();
      break;
    case Lf:
      ++row;
      break;
    default:
      Fill(col, row, 1, c, TextAttr);
      if (++col > Right()) {
        col = Left();
        ++row;
      }
  }
  if (outside) {
    row = std::min(row, VideoRows() - 1);
  } else if (row > Bottom()) {
    Scroll(true, Top(), 1, TextAttr);
    row = Bottom();
  }
  MoveCursor(col, row);
}

}  // namespace

void ResetCrt() {
  TextAttr = NormAttr;
  DirectVideo = true;
  pendingScan = 0;
  LastMode = VideoMode();
  FullWindow();
}

void Window(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x1 > x2 || y1 > y2 || x2 > VideoColumns() || y2 > VideoRows()) return;
  WindMin = uint16_t(((y1 - 1) << 8) | (x1 - 1));
  WindMax = uint16_t(((y2 - 1) << 8) | (x2 - 1));
  NoteFullScreenUse();
  GotoXY(1, 1);
}

void MoveCursorThroughBios(int col, int row) {
  Registers r;
  r.SetAh(0x02);
  r.SetDh(uint8_t(row));
  r.SetDl(uint8_t(col));
  Bios(r);
}

void ClrScr() {
  NoteFullScreenUse();
  Scroll(true, Top(), 0, TextAttr);
  MoveCursor(Left(), Top());
}

void ClrEol() {
  NoteFullScreenUse();
  int col = std::max(CursorColumn(), Left());
  Fill(col, CursorRow(), Right() - col + 1, ' ', TextAttr);
}

void InsLine() {
  NoteFullScreenUse();
  Scroll(false, std::max(CursorRow(), Top()), 1, TextAttr);
}

void DelLine() {
  NoteFullScreenUse();
  Scroll(true, std::max(CursorRow(), Top()), 1, TextAttr);
}

void CrtWrite(uint8_t c) {
  if (++charsSinceService >= CharsPerServicePoint) {
    charsSinceService = 0;
    ServiceMachine();
  }
  PutOne(c);
}

void CrtWrite(const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) CrtWrite(bytes[i]);
}

void CrtWriteRun(uint8_t c, int count) {
  int col = CursorColumn(), row = CursorRow();
  // A run that stays on the cursor's row inside the window (no wrap, no scroll) is one fill;
  // anything else goes a character at a time.
  bool plain = c != Bel && c != Bs && c != Cr && c != Lf;
  if (!plain || count <= 0 || row < Top() || row > Bottom() || col < Left() ||
      col + count > Right()) {
    for (int i = 0; i < count; ++i) CrtWrite(c);
    return;
  }
  charsSinceService += count;
  if (charsSinceService >= CharsPerServicePoint) {
    charsSinceService = 0;
    ServiceMachine();
  }
  if (TextAttr != NormAttr) NoteFullScreenUse();
  Fill(col, row, count, c, TextAttr);
  MoveCursor(col + count, row);
}

void TextMode(uint16_t mode) {
  Registers r;
  r.SetAh(0x00);
  r.SetAl(uint8_t(mode & 0x7F));
  Bios(r);
  if ((mode & ModeFont8x8) && HasEgaOrVgaAdapter()) {
    Registers f;
    f.ax = 0x1112;  // 8x8 ROM font, rows recomputed
    Bios(f);
  }
  LastMode = uint16_t(VideoMode() | (VideoRows() > 25 ? ModeFont8x8 : 0));
  FullWindow();
  TextAttr = NormAttr;
  NoteFullScreenUse();
}

void TextColor(uint8_t color) {
  if (color > 15) color = uint8_t((color & 0x0F) | BlinkBit);
  TextAttr = uint8_t((TextAttr & 0x70) | color);
  NoteFullScreenUse();
}

void TextBackground(uint8_t color) {
  TextAttr = uint8_t((TextAttr & 0x8F) | ((color & 0x07) << 4));
  NoteFullScreenUse();
}

void HighVideo() {
  TextAttr |= IntenseBit;
  NoteFullScreenUse();
}

void LowVideo() {
  TextAttr &= uint8_t(~IntenseBit);
  NoteFullScreenUse();
}

void NormVideo() { TextAttr = NormAttr; }

bool KeyPressed() {
  if (pendingScan) return true;
  Registers r;
  r.SetAh(0x01);
  Intr(0x16, r);
  return !r.Zero();
}

uint8_t ReadKey() {
  if (pendingScan) {
    uint8_t scan = pendingScan;
    pendingScan = 0;
    return scan;
  }
  Registers r;
  r.SetAh(0x00);
  Intr(0x16, r);
  if (r.al() == 0) pendingScan = r.ah();
  return r.al();
}

void Sound(uint16_t hz) { SpeakerTone(hz); }
void NoSound() { SpeakerOff(); }

void Delay(uint16_t ms) {
  // Counts the time that passes rather than aiming at a deadline, so a clock set back
  // meanwhile does not stretch the wait.
  int64_t left = ms;
  int64_t last = LocalNowMs();
  for (;;) {
    ServiceMachine();
    int64_t now = LocalNowMs();
    if (now > last) left -= now - last;
    last = now;
    if (left <= 0 || EndRequestedTwice()) return;
    // On the manual clock a wait is virtual: the clock moves, nothing sleeps.
    if (ManualClockInUse())
      AdvanceMs(left);
    else
      IdleWait(int(left));
  }
}

int ScreenRows() { return VideoRows(); }
int ScreenColumns() { return VideoColumns(); }
