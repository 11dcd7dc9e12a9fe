// telvik-codes: shows what a text becomes for the caller when a door writes it, and how the
// local console shows it.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/call_state.h"
#include "platform/boot.h"
#include "platform/dos/dos_console.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "tools/codes/codes_preview.h"

namespace {

constexpr int ExitUsage = 2;

// Preview is handed to RunProgram without arguments, so its input and its result travel through
// these two.
CodesOptions options;
std::string sent;

// DOS standard output (the run-time's own reports) goes to standard error, so standard output
// holds only what the tool means to show.
class StderrDevice final : public CharDevice {
 public:
  size_t Write(const uint8_t* bytes, size_t count) override {
    // Gives back what stdio really took, so a short write is passed on to the writer.
    return std::fwrite(bytes, 1, count, stderr);
  }
  // Zero bytes at once: a program that asks for input here gets none and can't wait for the
  // keyboard.
  size_t Read(uint8_t*, size_t) override { return 0; }
};

void Preview() { sent = SendAsDoorWrite(options); }

constexpr const char* UsageLine =
    "usage: telvik-codes [--raw] [--no-ansi] [--home DIR] [--node N] TEXT\n";
constexpr const char* HelpText =
    "  Shows the bytes a door's DoorWrite(TEXT) sends to the caller (pipe codes,\n"
    "  @-macros and @-colour codes expanded) and the local console they draw.\n"
    "  --raw      write exactly the caller's bytes to standard output, nothing else\n"
    "  --no-ansi  as for a caller without ANSI\n"
    "  --home DIR take macro values and colours from the BBS files in DIR\n"
    "  --node N   the node whose files to read (default 0)\n"
    "  -h, --help this text\n";

int Usage(const std::string& error) {
  std::cerr << "telvik-codes: " << error << "\n" << UsageLine;
  return ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  if (!ParseCodesArguments(args, &options, &error)) return Usage(error);
  if (options.help) {
    std::cout << UsageLine << HelpText;
    // std::cout is left in step with stdio in this program, so flushing stdout covers what was
    // written through it and catches a failed write.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Tested before the boot, so a wrong directory is a usage error with status 2; a directory that
  // merely lacks the files gets a warning further down.
  if (!options.home.empty() && !std::filesystem::is_directory(options.home))
    return Usage("no such directory: " + options.home);

  MachineConfig config;
  config.programPath = argv[0];
  config.console = "none";
  BootMachine(config);
  // In place before RunProgram, so that a run-time error raised during the preview is reported on
  // standard error.
  SetConsoleDevice(std::make_unique<StderrDevice>());
  int code = RunProgram(Preview);
  // The screen lives in the machine's video cells, so it is read before the machine goes down.
  std::string screen = LocalScreenText();
  ShutdownMachine();
  // When the run-time ended the preview, its code becomes the exit status and standard output
  // stays empty, since sent was not filled.
  if (code != 0) return code;
  if (!options.home.empty()) {
    std::string node = std::to_string(options.node);
    // Missing records don't stop the preview: the text is still shown, and the warnings explain
    // why macros came out empty.
    if (!Call.doorInfoLoaded)
      std::cerr << "telvik-codes: warning: no ZVXDOOR.DA" << node << " in " << options.home
                << ": the caller's macros are empty\n";
    if (!Call.configLoaded)
      std::cerr << "telvik-codes: warning: no ZAVRIX.CF" << node << " in " << options.home
                << ": the board's macros are empty, default colours\n";
  }

  if (options.raw) {
    // Written by length and without a newline, so zero bytes survive and the output is byte for
    // byte what the caller gets.
    std::fwrite(sent.data(), 1, sent.size(), stdout);
  } else {
    std::cout << "caller receives " << sent.size() << " bytes:\n  " << VisibleBytes(sent)
              << "\nlocal console:\n"
              << screen;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
