// telvik-keys: shows each key typed on this terminal as a door built on the kit receives it
// (the BIOS key word, the shift flags, the kit's key code, whether it is a sysop key), to check
// a terminal, tmux or screen set-up before a caller needs the sysop keys. Esc twice ends it.
#include <string>

#include "platform/boot.h"
#include "platform/dos/dos_console.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/text/control_chars.h"
#include "tools/keys/key_report.h"

namespace {

constexpr uint8_t FnRead = 0x00;

void KeysMain() {
  DosConsoleWrite(
      "telvik-keys: press keys to see what a door receives; Esc twice in a row ends.\r\n");
  bool lastWasEsc = false;
  for (;;) {
    Registers r;
    r.SetAh(FnRead);
    Intr(0x16, r);
    // The flags right after the read, as a door that asks for Shift sees them.
    uint8_t flags = PeekB(Linear(SegBiosData, BdaShiftFlags));
    DosConsoleWrite((DescribeKey(r.ax, flags) + "\r\n").c_str());
    bool esc = (r.ax & 0xFF) == Esc;
    if (esc && lastWasEsc) return;
    lastWasEsc = esc;
  }
}

}  // namespace

int main(int argc, char** argv, char** envp) { return RunDosProgram(argc, argv, envp, KeysMain); }
