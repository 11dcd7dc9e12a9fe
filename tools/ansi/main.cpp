// telvik-ansi: shows an ANSI screen file the way the kit's local console shows it.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/boot.h"
#include "platform/machine/machine.h"
#include "tools/ansi/ansi_render.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Dump differs from the rest in drawing as well as in printing: with it a Ctrl-Z does not end the
// screen.
enum class Output { Colour, Plain, Html, Dump };

constexpr const char* UsageLine = "usage: telvik-ansi [--plain | --html | --dump] [FILE | -]\n";
constexpr const char* HelpText =
    "Renders FILE (or standard input) through the local ANSI emulator on an 80x25\n"
    "colour screen and prints the screen: as coloured UTF-8 text (default), as plain\n"
    "text (--plain), as an HTML page (--html), or machine-readable (--dump: 25 rows\n"
    "of characters, 25 rows of attribute bytes in hex, then the cursor). Bytes after\n"
    "a Ctrl-Z are not shown, as on the local console; --dump shows the whole input,\n"
    "a Ctrl-Z as its glyph, for comparing screens.\n"
    "  -h, --help  this text\n";

int Usage(const std::string& error) {
  std::cerr << "telvik-ansi: " << error << "\n" << UsageLine;
  return kExitUsage;
}

constexpr size_t kPieceBytes = 64 * 1024;

// Reads in pieces so that memory stays the same whatever the size of the input; stops reading
// once the screen has ended.
bool RenderStream(std::istream& in, AnsiRenderer& renderer) {
  // Static, so that 64 KB don't go on the stack.
  static char piece[kPieceBytes];
  while (in) {
    // The last, short read sets eof and fail but gcount still tells how many bytes came, so they
    // are fed before the loop looks at the stream again.
    in.read(piece, kPieceBytes);
    if (!renderer.Feed(piece, static_cast<size_t>(in.gcount()))) break;
  }
  // Eof and fail are how a normal read ends here; bad alone means that reading itself broke.
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before any input or output on the standard streams.
  std::ios::sync_with_stdio(false);
  Output output = Output::Colour;
  std::string path;
  bool havePath = false;
  // Options and the file may come in any order, and the last of several output options wins. A
  // lone "-" is not an option but a path, and means standard input.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--plain") {
      output = Output::Plain;
    } else if (a == "--html") {
      output = Output::Html;
    } else if (a == "--dump") {
      output = Output::Dump;
    } else if (a == "--help" || a == "-h") {
      std::cout << UsageLine << HelpText;
      return std::cout.flush() ? 0 : kExitFailure;
    } else if (a != "-" && a.rfind("-", 0) == 0) {
      return Usage("unknown option " + a);
    } else if (!havePath) {
      path = a;
      havePath = true;
    } else {
      return Usage("one FILE only, not also " + a);
    }
  }

  std::ifstream file;
  std::istream* in = &std::cin;
  if (havePath && path != "-") {
    std::error_code ec;
    // On Linux a directory can be opened as a stream and fails only when read, so it is caught
    // here. With ec a missing path gives false instead of an exception, and the open below reports
    // it.
    if (std::filesystem::is_directory(path, ec)) {
      std::cerr << "telvik-ansi: cannot read " << path << ": a directory\n";
      return kExitFailure;
    }
    file.open(path, std::ios::binary);
    if (!file) {
      std::cerr << "telvik-ansi: cannot read " << path << "\n";
      return kExitFailure;
    }
    in = &file;
  }

  MachineConfig config;
  config.programPath = argv[0];
  config.console = "none";
  config.manualClock = true;  // a BEL in the art costs no real time
  BootMachine(config);
  AnsiRenderer renderer(output != Output::Dump);
  bool read = RenderStream(*in, renderer);
  // Taken while the machine is still up; everything printed later comes from this image alone.
  ScreenImage screen = renderer.Screen();
  ShutdownMachine();
  // Checked before any output, so a failed read leaves standard output empty rather than holding
  // half a screen.
  if (!read) {
    std::cerr << "telvik-ansi: cannot read "
              << (in == &std::cin ? std::string("standard input") : path) << "\n";
    return kExitFailure;
  }

  switch (output) {
    case Output::Colour:
      std::cout << ScreenText(screen, true);
      break;
    case Output::Plain:
      std::cout << ScreenText(screen, false);
      break;
    case Output::Html:
      std::cout << ScreenHtml(screen, havePath && path != "-" ? path : "standard input");
      break;
    case Output::Dump:
      std::cout << ScreenDump(screen);
      break;
  }
  // Flushing here turns a full disk or another failed write into a failing exit status.
  return std::cout.flush() ? 0 : kExitFailure;
}
