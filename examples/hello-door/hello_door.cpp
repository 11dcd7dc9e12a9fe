// HELLO: a small door on the TELViK kit. It greets the caller by name, shows a prepared screen,
// answers keys until the caller presses Q (or ESC), and goes back to the BBS with exit code 0.
#include "console/text_format.h"
#include "core/key_input.h"
#include "core/kit_init.h"
#include "core/startup.h"
#include "output/door_output.h"
#include "output/screen_file.h"
#include "platform/boot.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr uint8_t KeyEscape = 27;

void HelloMain() {
  StartKit();     // the kit's units, in their fixed order
  DoorStartup();  // switches, the node's records, a local or a remote call

  DoorClearScreen();
  DisplayFile("HELLO", false);  // HELLO.ANS for an ANSI caller, HELLO.ASC for the others
  DoorWriteLn("");
  DoorWriteLn("|14Hello @USERNAME@|07, welcome to |11@BOARDNAME@|07.");
  DoorWriteLn("You have |15@TIMELEFT@|07 minutes left today.");

  for (;;) {
    DoorWrite("|10Press a key (Q quits): |07");
    uint8_t key = DoorReadKey();  // the caller's or the sysop's key; the watchdog runs meanwhile
    if (key == 'Q' || key == 'q' || key == KeyEscape) break;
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
