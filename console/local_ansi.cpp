#include "console/local_ansi.h"

#include "console/ansi_sequence.h"
#include "console/local_console.h"
#include "platform/runtime/crt.h"
#include "platform/text/control_chars.h"

LocalAnsiState LocalAnsi;
LocalAnsiModes LocalAnsiFlags;
LocalAnsiSettings LocalAnsiConfig;

namespace {

constexpr uint8_t ForegroundBits = 0x0F;

int WindowWidth() { return (WindMax & 0xFF) - (WindMin & 0xFF) + 1; }

// A row scrolled in by a line feed comes in black, without blink, whatever the colour.
void WriteLineFeed() {
  uint8_t saved = TextAttr;
  TextAttr = saved & ForegroundBits;
  CrtWrite(Lf);
  TextAttr = saved;
}

void Abandon() {
  ReplayRawText();
  LocalAnsiReset();
}

void GroundChar(uint8_t ch) {
  switch (ch) {
    case Esc:
      LocalAnsi.state = AnsiEscape;
      break;
    case Lf:
      WriteLineFeed();
      break;
    case Ff:
      LocalClearScreen();
      break;
    case Bel:
      LocalBeep();
      break;
    default: {
      // CR and BS never leave the last column forward, so there is nothing to hold for them.
      bool hold =
          LocalAnsiConfig.holdAtRightMargin && ch != Cr && ch != Bs && WhereX() == WindowWidth();
      CrtWrite(ch);
      if (hold) GotoXYClamped(WindowWidth(), WhereY() - 1);
    }
  }
  LocalAnsi.rawCount = 0;
}

void CsiChar(uint8_t ch) {
  LocalAnsiState& a = LocalAnsi;
  if (ch >= '0' && ch <= '9') {
    Str5& text = a.paramText[a.paramIndex];
    uint8_t length = text.length;
    if (length < Str5::kCapacity) {  // a sixth digit does not fit and is dropped
      text.chars[length] = ch;
      text.length = uint8_t(length + 1);
    }
    a.state = AnsiCsiDigits;
  } else if (ch == '=' || ch == '?') {
    // private-mode markers: held for a replay, otherwise ignored
  } else if (ch == ';') {
    if (a.state == AnsiCsiSeparator) {
      Abandon();
      return;
    }
    a.state = AnsiCsiSeparator;
    if (++a.paramIndex > AnsiMaxParams) Abandon();
  } else {
    ExecuteSequence(ch);
    LocalAnsiReset();
  }
}

}  // namespace

void LocalAnsiReset() {
  LocalAnsiState& a = LocalAnsi;
  a.rawCount = 0;
  a.paramIndex = 1;
  for (int i = 1; i <= AnsiMaxParams; ++i) {
    a.paramText[i].SetLength(0);
    a.paramDefaulted[i] = false;
  }
  a.state = AnsiGround;
}

void LocalAnsiStart() {
  LocalAnsi = LocalAnsiState();
  LocalAnsiFlags = LocalAnsiModes();
  LocalAnsiConfig = LocalAnsiSettings();
  LocalAnsiReset();
}

void LocalPutChar(uint8_t ch) {
  LocalAnsiState& a = LocalAnsi;
  // Text holds nothing: a sequence's bytes are held from the one after its ESC.
  if (a.state == AnsiGround) {
    GroundChar(ch);
    return;
  }
  if (a.rawCount < AnsiMaxHeld) a.rawChars[++a.rawCount] = ch;
  switch (a.state) {
    case AnsiEscape:
      if (ch == '[')
        a.state = AnsiCsiEntry;
      else
        Abandon();  // the byte after the ESC shows as text, the ESC is lost
      break;
    default:
      CsiChar(ch);
  }
}

void LocalWrite(const Str255& text) { LocalWrite(text.data(), text.Length()); }

void LocalWrite(const uint8_t* bytes, int count) {
  for (int i = 0; i < count;) {
    if (bytes[i] == Esc && LocalAnsi.state == AnsiGround) {
      if (int taken = RunWholeSequence(bytes + i, count - i)) {
        i += taken;
        continue;
      }
    }
    LocalPutChar(bytes[i++]);
  }
}

void ReplayRawText() { CrtWrite(LocalAnsi.rawChars + 1, LocalAnsi.rawCount); }
