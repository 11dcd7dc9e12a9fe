// telvik-keys: shows each key typed on this terminal as a door built on the kit receives it
// (the BIOS key word, the shift flags, the kit's key code, whether it is a sysop key), to check
// a terminal, tmux or screen set-up before a caller needs the sysop keys. Esc twice ends it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/boot.h"
#include "platform/console_host.h"
#include "platform/dos/dos_console.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/text/control_chars.h"
#include "tools/keys/key_report.h"

namespace {

constexpr uint8_t FnRead = 0x00;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

constexpr const char* UsageLine = "usage: telvik-keys\n";
constexpr const char* HelpText =
    "Shows each key typed on this terminal as a door on the kit receives it: its name,\n"
    "the BIOS key word, the shift flags, the door's key code and whether it is a sysop\n"
    "key. Esc twice in a row ends it.\n"
    "  -h, --help  this text\n";

void KeysMain() {
  if (!ConsoleTerminalAttached()) {
    // Headless, no key ever comes: the program would wait for ever.
    std::fputs(
        "telvik-keys: no terminal to read keys from (TELVIK_CONSOLE is none or names no "
        "terminal): run it in the terminal whose keys you want to see\n",
        stderr);
    Halt(ExitFailure);
  }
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

int main(int argc, char** argv, char** envp) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(UsageLine, stdout);
      std::fputs(HelpText, stdout);
      return std::fflush(stdout) == 0 ? 0 : ExitFailure;
    }
    std::fprintf(stderr, "telvik-keys: %s %s\n%s",
                 a.rfind("-", 0) == 0 ? "unknown option" : "unexpected argument", a.c_str(),
                 UsageLine);
    return ExitUsage;
  }
  // The keys come from the controlling terminal unless TELVIK_CONSOLE names another device.
  const char* console = std::getenv("TELVIK_CONSOLE");
  bool ownTerminal = !console || !*console || std::string(console) == "tty";
  if (ownTerminal && !isatty(STDIN_FILENO)) {
    std::fputs(
        "telvik-keys: standard input is not a terminal: run it in the terminal whose keys you "
        "want to see\n",
        stderr);
    return ExitFailure;
  }
  return RunDosProgram(argc, argv, envp, KeysMain);
}
