// HELLO: a small door on the TELViK kit. It greets the caller by name, shows a prepared screen,
// answers keys until the caller presses Q (or ESC), raises the caller's security level on +,
// and goes back to the BBS with exit code 0.
#include <string>

#include "console/text_format.h"  // IntToStr and the other text helpers
#include "core/host_records.h"    // DoorInfo and HostConfig, the node's two records
#include "core/key_input.h"       // DoorReadKey
#include "core/kit_init.h"        // StartKit
#include "core/record_layout.h"   // the records' fields: OffsetUserName, OffsetSecurityLevel, ...
#include "core/startup.h"         // DoorStartup
#include "output/door_output.h"   // DoorWrite, DoorWriteLn, DoorClearScreen
#include "output/screen_file.h"   // DisplayFile
#include "platform/boot.h"        // RunDosProgram
#include "platform/runtime/runtime.h"  // Halt

namespace {

constexpr uint8_t KeyEscape = 27;
constexpr uint16_t HighestLevel = 255;

void HelloMain() {
  StartKit();     // the kit's units, in their fixed order
  DoorStartup();  // switches, the node's records, a local or a remote call

  DoorClearScreen();
  DisplayFile("HELLO", false);  // HELLO.ANS for an ANSI caller, HELLO.ASC for the others
  DoorWriteLn("");
  DoorWriteLn("|14Hello @USERNAME@|07, welcome to |11@BOARDNAME@|07.");
  DoorWriteLn("You have |15@TIMELEFT@|07 minutes left today.");

  for (;;) {
    DoorWrite("|10Press a key (+ raises your level, Q quits): |07");
    uint8_t key = DoorReadKey();  // the caller's or the sysop's key; the watchdog runs meanwhile
    if (key == 'Q' || key == 'q' || key == KeyEscape) break;
    if (key == '+') {
      // A field of the caller's record, read and changed; the kit writes the record back at the
      // end, where the BBS reads the new level.
      uint16_t level = DoorInfo.U16(OffsetSecurityLevel);
      if (level < HighestLevel) DoorInfo.SetU16(OffsetSecurityLevel, level + 1);
      std::string name = DoorInfo.Text<30>(OffsetUserName).ToStdString();
      DoorWriteLn(name + ": level " + IntToStr(DoorInfo.U16(OffsetSecurityLevel), 0).ToStdString());
      continue;
    }
    Str255 answer = "You pressed ";
    if (key >= ' ' && key < 127) {
      answer += static_cast<char>(key);
    } else {
      answer += "key code ";
      answer += IntToStr(key, 0);
    }
    DoorWriteLn(answer);
  }
  DoorWriteLn("");
  DoorWriteLn("|11Goodbye!|07");
  Halt(0);  // the kit's exit handler writes the node's records back
}

}  // namespace

int main(int argc, char** argv, char** envp) { return RunDosProgram(argc, argv, envp, HelloMain); }
