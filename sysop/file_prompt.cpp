#include "sysop/file_prompt.h"

#include "console/local_console.h"
#include "console/local_screen.h"
#include "console/status_bar.h"
#include "console/text_format.h"
#include "core/call_state.h"
#include "core/host_files.h"
#include "core/key_codes.h"
#include "output/door_output.h"
#include "output/screen_file.h"
#include "platform/runtime/crt.h"
#include "platform/text/control_chars.h"
#include "support/time_slice.h"
#include "transfer/send_file.h"

const char* const SendPromptTitle = "[ ^Enter path & filename of the file to send, Esc=Quit ^]";
const char* const DisplayPromptTitle = "[ ^Enter path + filename to display or Esc to quit^ ]";

namespace {

constexpr uint8_t HorizontalLine = 196;
constexpr uint8_t MiddleDot = 250;
constexpr uint8_t FirstNameChar = 32;
constexpr uint8_t LastNameChar = 154;
// The blank and the bracket of the second row take columns 1 and 2, so the name starts at 3.
constexpr uint8_t FieldColumn = 3;
constexpr uint8_t FieldRow = 2;

// A raw key of the local keyboard: an extended key comes as its 0 byte and then its scan code.
// The caller is not listened to, but a caller who hangs up meanwhile still ends the door.
uint8_t RawLocalKey() {
  while (!KeyPressed()) {
    CheckCarrier();
    // Without this the wait would spin and hold the processor.
    OfferTimeSlice();
  }
  return ReadKey();
}

void Echo(uint8_t ch) { CrtWrite(ch); }

}  // namespace

Str79 FileNamePrompt(const Str255& title) {
  // The 80 characters include the two ^ marks, which take no cell on the screen.
  Str255 row1 = " " + CenterStr(title, 80, HorizontalLine);
  Str255 row2 = " [^";
  for (int i = 0; i < PromptNameMax; ++i) row2 += MiddleDot;
  row2 += "^]";
  StatusBarShow(row1, row2);
  // Saved before SetCursorPos moves the cursor into the field.
  SaveLocalCursor();
  TextColor(Call.barHighlightColor);
  TextBackground(Call.barBackColor);
  SetCursorPos(FieldColumn, FieldRow);
  Str79 name;
  uint8_t key = 0;
  do {
    key = RawLocalKey();
    // The 0 byte of an extended key falls outside this range and is ignored, but its scan code is
    // judged as a character: cursor up, 0 then 48h, enters an H.
    if (key >= FirstNameChar && key <= LastNameChar) {
      // A full field drops the key without an echo, so the closing bracket is not overwritten.
      if (name.Length() < PromptNameMax) {
        name += key;
        Echo(key);
      }
    } else if (key == KeyEsc) {
      name = Str79();
    } else if (key == Bs && !name.Empty()) {
      name.SetLength(name.Length() - 1);
      // Steps back, puts the dot over the character and steps back again, so the next key lands
      // there.
      Echo(Bs);
      Echo(MiddleDot);
      Echo(Bs);
    }
  } while (key != Cr && key != KeyEsc);
  if (key == KeyEsc) name = Str79();
  RestoreLocalCursor();
  ShowStatusPage(statusBarPage);
  return name;
}

void DisplayPrompt() {
  Str79 name = FileNamePrompt(DisplayPromptTitle);
  // Returns before the new line is sent, so a wrong name leaves no trace on the caller's screen.
  if (!FileFound(name)) return;
  DoorNewLine();
  DisplayFile(name, true);
}

void SendPrompt() {
  Str79 name = FileNamePrompt(SendPromptTitle);
  if (FileFound(name)) SendFileCommand(Str255(name));
}
