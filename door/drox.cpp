// DROX: the door that ships with the kit. It shows the caller's account screen and, on C, the
// conferences the caller may join; ESC goes back to the BBS.
#include "console/local_console.h"
#include "console/status_bar.h"
#include "core/key_input.h"
#include "core/kit_init.h"
#include "core/startup.h"
#include "door/account_screen.h"
#include "door/conference_list.h"
#include "output/door_output.h"
#include "platform/boot.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr uint8_t KeyEscape = 27;
constexpr uint8_t PromptRow = 22;
constexpr int PromptRowBlanks = 82;

void DrawAccountScreen() {
  listCount = 1;
  listRowOffset = 1;
  listColumn = ListLeftColumn;
  LoadProLines();
  BuildAccountTexts();
  ShowAccountScreen();
  ShowAccountValues();
  DoorGotoXY(2, PromptRow);
}

[[noreturn]] void LeaveDoor() {
  Str255 blanks;
  for (int i = 0; i < PromptRowBlanks; ++i) blanks += ' ';
  DoorGotoXY(1, PromptRow);
  DoorWrite(blanks);
  DoorGotoXY(1, PromptRow);
  Halt(0);
}

void DoorMain() {
  StartKit();
  doorAboutLine = " DROX v1.0 [^the caller's account status and message conferences^]";
  DoorStartup();
  CursorOff();
  for (;;) {
    DrawAccountScreen();
    uint8_t key = 0;
    do {
      key = DoorReadKey();
    } while (key != KeyEscape && key != 'C' && key != 'c');
    if (key == KeyEscape) LeaveDoor();
    ShowConferenceList();
    DoorReadKey();
  }
}

}  // namespace

int main(int argc, char** argv, char** envp) { return RunDosProgram(argc, argv, envp, DoorMain); }
