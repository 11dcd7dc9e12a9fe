/*
 * Reads the options of a preview, writes the text as a door would to a remote caller, and turns
 * both results into readable text. SendAsDoorWrite leaves its results in two shared places: the
 * bytes on the capture port, which it returns, and the machine's video cells, which
 * LocalScreenText reads afterwards. Both therefore need a booted machine, in that order and before
 * it is shut down. ParseCodesArguments and VisibleBytes touch no machine state.
 */
#include "tools/codes/codes_preview.h"

#include <cstdio>

#include "console/local_ansi.h"
#include "core/call_state.h"
#include "core/host_files.h"
#include "core/startup.h"
#include "output/door_output.h"
#include "platform/hardware/video.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"
#include "platform/text/control_chars.h"
#include "platform/text/cp437.h"
#include "tools/codes/capture_line.h"

namespace {

constexpr uint8_t Blank = ' ';
constexpr uint8_t NormalAttr = 0x07;
constexpr int MaxNode = 255;
constexpr int HeapOverflowError = 203;

// At most three digits, so n can't pass 999 before the range check: "255" and "007" are taken,
// "256", "-1" and "" are not. The target is written only on success.
bool ParseNode(const std::string& s, int* node) {
  if (s.empty() || s.size() > 3) return false;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > MaxNode) return false;
  *node = n;
  return true;
}

std::string Hex2(unsigned v) {
  char buf[3];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
  return buf;
}

// 1-based, as the screen's rows and columns are counted here.
uint16_t Cell(int col, int row) { return ReadCell(col - 1, row - 1); }

// A cell has its character in the low byte and its attribute in the high one. A blank in another
// colour counts as something: 1F20 does, 0720 does not.
bool RowHoldsAnything(int row) {
  for (int col = 1; col <= VideoColumns(); ++col) {
    uint16_t cell = Cell(col, row);
    if ((cell & 0xFF) != Blank || (cell >> 8) != NormalAttr) return true;
  }
  return false;
}

}  // namespace

bool ParseCodesArguments(const std::vector<std::string>& args, CodesOptions* options,
                         std::string* error) {
  bool haveText = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnded && (a == "--help" || a == "-h")) {
      // Returns at once, so help needs no text and ignores whatever follows.
      options->help = true;
      return true;
    } else if (!optionsEnded && a == "--") {
      // From here on every argument is text, so that "-- --raw" previews the text "--raw".
      optionsEnded = true;
    } else if (!optionsEnded && a == "--raw") {
      options->raw = true;
    } else if (!optionsEnded && a == "--no-ansi") {
      options->ansi = false;
    } else if (!optionsEnded && (a == "--home" || a == "--node")) {
      if (i + 1 >= args.size()) {
        *error = a + " needs a value";
        return false;
      }
      // The next argument is taken as the value whatever it looks like, even if it starts with
      // dashes.
      const std::string& value = args[++i];
      if (a == "--home") {
        options->home = value;
      } else if (!ParseNode(value, &options->node)) {
        *error = "node must be a number 0-255, not \"" + value + "\"";
        return false;
      }
    } else if (!optionsEnded && a.size() > 2 && a.compare(0, 2, "--") == 0) {
      *error = "unknown option " + a;
      return false;
    } else if (haveText) {
      *error = "give the text as one argument (quote it)";
      return false;
    } else {
      // An argument with a single dash, such as "-x", also ends up here as text.
      options->text = a;
      haveText = true;
    }
  }
  if (!haveText) {
    *error = "no text given";
    return false;
  }
  return true;
}

std::string SendAsDoorWrite(const CodesOptions& options) {
  ResetCallState();
  LocalAnsiStart();
  // Set before ClrScr, which fills the screen with the current attribute; RowHoldsAnything takes
  // 07 blanks for untouched cells.
  TextAttr = NormalAttr;
  ClrScr();
  Call.node = static_cast<uint8_t>(options.node);
  if (!options.home.empty()) {
    std::string home = options.home;
    if (home.back() != '/' && home.back() != '\\') home += '\\';
    Call.homeDirectory = Str79(home);
    LoadDoorInfo();
    LoadHostConfig();
  }
  // Covers a call without a home directory as well as a home without a configuration.
  if (!Call.configLoaded) FillDefaultColorTexts();
  // Set after the records are loaded, so the option has the last word.
  Call.ansiEnabled = options.ansi;
  Call.localMode = false;
  Call.carrierCheck = true;
  Call.port = OpenCapturePort();
  if (Call.port.IsNil()) RunError(HeapOverflowError);
  DoorWrite(Str255(options.text));
  return CapturedBytes();
}

std::string VisibleBytes(const std::string& bytes) {
  std::string out;
  // Unsigned, so that bytes from 128 up compare as large numbers and come out as \xNN instead of
  // as negative values.
  for (unsigned char c : bytes) {
    switch (c) {
      case Esc:
        out += "\\e";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\\':
        // Doubled, so that a backslash in the text can't be mistaken for the start of an escape
        // made here.
        out += "\\\\";
        break;
      default:
        if (c < ' ' || c >= 127) {
          out += "\\x" + Hex2(c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string LocalScreenText() {
  int lastRow = 0;
  for (int row = 1; row <= VideoRows(); ++row)
    if (RowHoldsAnything(row)) lastRow = row;
  std::string out;
  for (int row = 1; row <= lastRow; ++row) {
    int columns = VideoColumns();
    int lastCol = 0;
    // Only characters count for the text, so coloured blanks at the end of a row are dropped here
    // but still show in its colour runs.
    for (int col = 1; col <= columns; ++col)
      if ((Cell(col, row) & 0xFF) != Blank) lastCol = col;
    for (int col = 1; col <= lastCol; ++col)
      AppendCp437AsUtf8(out, static_cast<uint8_t>(Cell(col, row) & 0xFF));
    out += "\n  colours:";
    int start = 1;
    // Runs one column past the edge to close the last run. With 0E in columns 1 to 5 and 07 after,
    // column 6 writes "1-5:0E" and column 81 writes "6-80:07"; the test on col keeps cell 81 from
    // being read.
    for (int col = 2; col <= columns + 1; ++col) {
      if (col <= columns && (Cell(col, row) >> 8) == (Cell(start, row) >> 8)) continue;
      out += " " + std::to_string(start) + "-" + std::to_string(col - 1) + ":" +
             Hex2(Cell(start, row) >> 8);
      start = col;
    }
    out += "\n";
  }
  return out;
}
