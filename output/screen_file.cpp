/*
 * Sends a prepared file character by character to the caller and the local screen. DisplayFile
 * picks the name, and ShowFile opens it and loops until the end, a lost carrier or a No at the
 * prompt. ShowFile owns the open file and closes it, except after a No, when MorePrompt has
 * already done so.
 */
#include "output/screen_file.h"

#include "comm/port_api.h"
#include "console/local_ansi.h"
#include "core/call_state.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/key_input.h"
#include "output/door_output.h"
#include "platform/runtime/runtime.h"
#include "platform/text/control_chars.h"

namespace {

// A nil port is ruled out before it is asked, so it never counts as lost.
bool CarrierLost() {
  return Call.carrierCheck && !Call.port.IsNil() && !PortCarrierDetect(Call.port);
}

// The next byte is a CR, or there is none: the test looks ahead without taking anything.
bool AtLineEnd(SharedTextFile& f) {
  if (Eof(f)) return true;
  return f.bufPtr[f.bufPos] == Cr;
}

}  // namespace

void DisplayFile(const Str255& name, bool pause) {
  Str79 base(name);
  if (FileFound(base)) {
    ShowFile(base, pause);
  } else if (Call.ansiEnabled && FileFound(base + ".ANS")) {
    ShowFile(base + ".ANS", pause);
  } else if (FileFound(base + ".ASC")) {
    ShowFile(base + ".ASC", pause);
  }
}

bool OpenScreenFile(SharedTextFile& f) {
  bool checking = IoChecking();
  SetIoChecking(false);
  uint16_t e = RetryOpen(ScreenOpenAttempts, 0, [&] {
    Reset(f);
    return static_cast<uint16_t>(IOResult());
  });
  SetIoChecking(checking);
  return e == 0;
}

bool MorePrompt(SharedTextFile& f, uint8_t& lines) {
  DoorSaveCursor();
  DoorWrite("More [Y/n] >");
  uint8_t key = DoorReadKey();
  if (UpCase(key) == 'N') {
    DoorNewLine();
    Close(f);
    FlushAllInput();
    return false;
  }
  DoorRestoreCursor();
  lines = 0;
  return true;
}

void ShowFile(const Str255& name, bool pause) {
  SharedTextFile f;
  AssignShared(f, Str79(name), true, true);
  if (!OpenScreenFile(f)) return;
  uint8_t lines = 0;
  for (;;) {
    if (Eof(f) || CarrierLost()) {
      Close(f);
      return;
    }
    uint8_t ch = ReadChar(f);
    if (!Call.localMode) SendChar(ch);
    LocalPutChar(ch);
    if (!AtLineEnd(f)) continue;
    // Takes the CR LF out of the file, and DoorNewLine writes its own. A CR right behind it is
    // read as a plain character, so an empty line is sent but not counted.
    ReadLn(f);
    DoorNewLine();
    ++lines;
    // Unsigned, so a page length of 0 never pauses; the byte counter wraps, so neither does
    // one above 256.
    uint16_t pageLines = uint16_t(DoorInfo.U16(OffsetPageLength) - 1);
    if (pause && lines >= pageLines && !MorePrompt(f, lines)) return;
  }
}
