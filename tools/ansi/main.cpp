// telvik-ansi: shows an ANSI screen file the way the kit's local console shows it.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/machine.h"
#include "tools/ansi/ansi_render.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

enum class Output { Colour, Plain, Html, Dump };

int Usage() {
  std::cerr << "usage: telvik-ansi [--plain | --html | --dump] [FILE | -]\n"
               "Renders FILE (or standard input) through the local ANSI emulator on an 80x25\n"
               "colour screen and prints the screen: as coloured UTF-8 text (default), as plain\n"
               "text (--plain), as an HTML page (--html), or machine-readable (--dump: 25 rows\n"
               "of characters, 25 rows of attribute bytes in hex, then the cursor). Bytes after\n"
               "a Ctrl-Z are not shown, as on the local console.\n";
  return kExitUsage;
}

bool ReadAll(std::istream& in, std::string* bytes) {
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  Output output = Output::Colour;
  std::string path;
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--plain") {
      output = Output::Plain;
    } else if (a == "--html") {
      output = Output::Html;
    } else if (a == "--dump") {
      output = Output::Dump;
    } else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (!havePath && (a == "-" || a.rfind("-", 0) != 0)) {
      path = a;
      havePath = true;
    } else {
      std::cerr << "telvik-ansi: unexpected argument \"" << a << "\"\n";
      return Usage();
    }
  }

  std::string bytes;
  if (!havePath || path == "-") {
    if (!ReadAll(std::cin, &bytes)) {
      std::cerr << "telvik-ansi: cannot read standard input\n";
      return kExitFailure;
    }
  } else {
    std::error_code ec;
    bool directory = std::filesystem::is_directory(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (directory || !in || !ReadAll(in, &bytes)) {
      std::cerr << "telvik-ansi: cannot read " << path << (directory ? ": a directory" : "")
                << "\n";
      return kExitFailure;
    }
  }

  MachineConfig config;
  config.programPath = argv[0];
  config.console = "none";
  config.manualClock = true;  // a BEL in the art costs no real time
  BootMachine(config);
  ScreenImage screen = RenderAnsi(bytes);
  ShutdownMachine();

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
  return std::cout.flush() ? 0 : kExitFailure;
}
