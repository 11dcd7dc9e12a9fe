#include "transfer/transfer_window.h"

#include <cmath>

#include "comm/com_port.h"
#include "comm/timers.h"
#include "console/local_console.h"
#include "console/local_screen.h"
#include "console/text_format.h"
#include "core/call_state.h"
#include "platform/runtime/crt.h"
#include "transfer/protocol_data.h"

Str255 TransferWindowTitle;
int32_t lastTransferred = 0;
double transferCps = 0;

namespace {

constexpr uint8_t Horizontal = 0xC4;
constexpr uint8_t Vertical = 0xB3;
constexpr uint8_t TopLeft = 0xDA;
constexpr uint8_t TopRight = 0xBF;
constexpr uint8_t BottomLeft = 0xC0;
constexpr uint8_t BottomRight = 0xD9;
constexpr uint8_t MediumShade = 0xB1;
constexpr uint8_t FullBlock = 0xDB;
constexpr uint8_t ColourSwitch = '^';
// The track row starts with a blank, the edge and a blank, so its first cell is column 4; filling
// to 77 characters leaves 77 - 3 = 74 cells.
constexpr int BarColumn = 4;
constexpr int BarRow = 8;
constexpr uint16_t BarWidth = 74;
constexpr double TicksPerSecond = 18.2;
constexpr int BitsPerCharacter = 10;

const char* const LabelRows[] = {
    " Estimated-Time\xC4:       FileSize\xC4\xC4--:         Bytes   TroughPut\xC4\xC4--:      CPS",
    " Elapsed-Time\xC4--:       Transferred-:         Bytes   Efficiency\xC4--:      %",
    " Remaining-Time-:       Remaining\xC4--:         Bytes   Total-Errors-:      #",
};
const char Banner[] =
    " \xC4\xC4\xC4\xC4\xC4\xC4\xC4[ ^TELViK 2.66^ ZMODEM Transfer Window (C) 1996 by ^The Night "
    "Owl^ ]\xC4\xC4\xC4\xC4\xC4\xC4\xC4 ";

void Put(const Str255& s) { CrtWrite(s.chars, s.length); }

// total is the finished length, including what s already holds.
Str255 Repeat(Str255 s, uint8_t c, int total) {
  while (s.Length() < total) s += c;
  return s;
}

void PutAt(int x, int y, const Str255& s) {
  GotoXY(x, y);
  Put(s);
}

// A row, its line end, and the next row cleared before it is written.
void PutRow(const Str255& s) {
  Put(s);
  CrtWrite('\r');
  CrtWrite('\n');
  ClrEol();
}

}  // namespace

Str255 FormatMinSec(int32_t seconds) {
  Str255 s = IntToStr(seconds / 60, 3);
  s += ':';
  Str255 secs = IntToStr(seconds % 60, 2);
  // IntToStr pads with a blank, so 65 seconds would read 1: 5 without this; now it is 1:05.
  if (secs[1] == ' ') secs[1] = '0';
  s += secs;
  return s;
}

void DrawProgressBar(double fraction, uint16_t width) {
  // A fraction of 0.25 at width 74 gives 18.5, cut to 18 blocks. The clamp below keeps a fraction
  // outside 0 to 1 from writing past the frame.
  double cells = std::trunc((fraction * 100) / (100.0 / width));
  int n = cells > width ? width : cells < 0 ? 0 : int(cells);
  Str255 bar;
  for (int i = 0; i < n; ++i) bar += FullBlock;
  if (n) Put(bar);
}

// At 19200 bits a second the ceiling is 1920 characters, so 1800 cps gives 93.75. A rate of 0
// returns 0 and is not divided by.
double TransferEfficiency(double cps, int32_t bitRate) {
  if (bitRate <= 0) return 0;
  return cps / (double(bitRate) / BitsPerCharacter) * 100;
}

void DrawTransferWindow(const Str255& title) {
  TextBackground(Call.barBackColor);
  TextColor(Call.barTextColor);
  GotoXY(1, 1);
  ClrEol();
  // The row comes to 79 columns like the frame: a title of 11 characters gives 65 + 1 + 11 + 2.
  Str255 top = Repeat(Str255(" "), Horizontal, 76 - title.Length());
  top += '[';
  top += title;
  top += "]-";
  PutRow(top);
  PutRow(Str255(" FileName-:"));
  PutRow(Repeat(Str255(" "), Horizontal, 79));
  for (const char* row : LabelRows) PutRow(Str255(row));
  Str255 edge = Str255(" ");
  edge += TopLeft;
  edge = Repeat(edge, Horizontal, 78);
  edge += TopRight;
  PutRow(edge);
  Str255 track = Str255(" ");
  track += Vertical;
  track += ' ';
  track = Repeat(track, MediumShade, 77);
  track += ' ';
  track += Vertical;
  PutRow(track);
  edge = Str255(" ");
  edge += BottomLeft;
  edge = Repeat(edge, Horizontal, 78);
  edge += BottomRight;
  PutRow(edge);
  bool highlight = false;
  for (const char* p = Banner; *p; ++p) {
    if (uint8_t(*p) == ColourSwitch) {
      highlight = !highlight;
      TextColor(highlight ? Call.barHighlightColor : Call.barTextColor);
      continue;
    }
    CrtWrite(uint8_t(*p));
  }
  // This colour stays on for the values that TransferStatus writes.
  TextColor(Call.barHighlightColor);
}

void TransferStatus(FarPtr protocol, bool starting, bool ending) {
  if (starting) {
    SaveLocalScreen();
    CursorOff();
    DrawTransferWindow(TransferWindowTitle);
    return;
  }
  if (ending) {
    RestoreLocalScreen();
    CursorRestore();
    return;
  }
  int32_t size = ProtoFileSize(protocol);
  int32_t remaining = ProtoBytesRemaining(protocol);
  int32_t transferred = ProtoBytesTransferred(protocol);
  int32_t elapsed = ProtoElapsedTicks(protocol);
  Str79 name = ProtoFileName(protocol);
  Str255 field = Str255(" ");
  field += name;
  int width = 78 - name.Length();
  PutAt(12, 2, PadRight(field, uint8_t(width), ' '));
  PutAt(18, 5, FormatMinSec(TicksToSeconds(elapsed)));
  PutAt(38, 4, IntToStr(size, 8));
  PutAt(38, 5, IntToStr(transferred, 8));
  PutAt(38, 6, IntToStr(remaining, 8));
  // The initial offset was not sent in this transfer, so it is taken off: 20000 - 2000 bytes in
  // 182 ticks, or 10 seconds, is 1800 cps.
  transferCps =
      elapsed > 0 ? (transferred - ProtoInitialOffset(protocol)) / (elapsed / TicksPerSecond) : 0;
  PutAt(69, 4, IntToStr(int32_t(std::trunc(transferCps)), 5));
  int32_t bitRate = PortRecord(ProtoData(protocol).port).baud;
  PutAt(69, 5, RealToStr(TransferEfficiency(transferCps, bitRate), 5, 0));
  PutAt(69, 6, IntToStr(ProtoTotalErrors(protocol), 5));
  // DrawProgressBar only adds blocks, so the track is redrawn when a new file or a step back
  // lowers the count.
  if (transferred == 0 || transferred < lastTransferred) DrawProgressTrack();
  lastTransferred = transferred;
  // A size of 0 counts as all remaining, which avoids the division and leaves the bar empty.
  double fraction = size != 0 ? double(remaining) / size : 1.0;
  GotoXY(BarColumn, BarRow);
  DrawProgressBar(1.0 - fraction, BarWidth);
}
