/*
 * Drives the text cursor through video BIOS interrupt 10h and leaves sound and clearing to the CRT
 * routines. A visible shape is remembered in cursorShapeLetter while hiding leaves that variable
 * alone, so CursorOff followed by CursorRestore returns to the earlier shape.
 */
#include "console/local_console.h"

#include "platform/machine/interrupts.h"
#include "platform/runtime/crt.h"
#include "platform/text/str.h"

char cursorShapeLetter = 'U';

namespace {

constexpr uint8_t VideoBios = 0x10;
constexpr uint8_t BiosSetCursorShape = 0x01;
constexpr uint8_t BiosSetCursorPosition = 0x02;
// Bit 5 of CH hides the cursor, so 'N' sends the shape word 0x2000.
constexpr uint8_t CursorHiddenStart = 0x20;

struct CursorShapeEntry {
  char letter;
  uint8_t startLine;
  uint8_t endLine;
};

constexpr CursorShapeEntry kCursorShapes[] = {
    {'B', 0, 7},
    {'H', 4, 7},
    {'U', 6, 7},
    {'N', CursorHiddenStart, 0},
};

constexpr uint16_t BeepHighHz = 400;
constexpr uint16_t BeepHighMs = 150;
constexpr uint16_t BeepLowHz = 300;
constexpr uint16_t BeepLowMs = 100;

}  // namespace

void SetCursorShape(char letter) {
  uint8_t upper = UpCase(static_cast<uint8_t>(letter));
  for (const CursorShapeEntry& shape : kCursorShapes) {
    if (shape.letter != upper) continue;
    Registers r;
    r.SetAh(BiosSetCursorShape);
    r.SetCh(shape.startLine);
    r.SetCl(shape.endLine);
    Intr(VideoBios, r);
    // If hiding were recorded, CursorRestore would only hide the cursor again.
    if (shape.letter != 'N') cursorShapeLetter = letter;
    return;
  }
}

void CursorOff() { SetCursorShape('N'); }

void CursorRestore() { SetCursorShape(cursorShapeLetter); }

void SetCursorPos(uint8_t x, uint8_t y) {
  Registers r;
  r.SetAh(BiosSetCursorPosition);
  r.SetBh(0);
  // The BIOS counts from 0: x = 3, y = 2 goes out as DL = 2, DH = 1. Neither may be 0, which would
  // wrap to 255.
  r.SetDh(static_cast<uint8_t>(y - 1));
  r.SetDl(static_cast<uint8_t>(x - 1));
  Intr(VideoBios, r);
}

void LocalBeep() {
  Sound(BeepHighHz);
  Delay(BeepHighMs);
  Sound(BeepLowHz);
  Delay(BeepLowMs);
  NoSound();
}

void LocalClearScreen() { ClrScr(); }
