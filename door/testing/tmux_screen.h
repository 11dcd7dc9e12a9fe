// The sysop's terminal for the door's integration tests: tmux runs the real drox binary on a
// copy of the sample BBS, and its screen is read back cell by cell with the colours.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/host_command.h"
#include "platform/testing/machine_fixture.h"

namespace door_test {

namespace fs = std::filesystem;

inline std::string Shell(const std::string& command) { return HostCommandOutput(command); }

// The build tree: the test binary sits in <build>/door.
inline fs::path BuildDir() {
  if (const char* dir = std::getenv("TELVIK_BUILD_DIR")) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// One character cell as the terminal shows it: the character in UTF-8 and the PC colours.
struct Cell {
  std::string ch = " ";
  int fg = 7;
  int bg = 0;
};

// The visible screen, 1-based like the door's positions.
class ScreenGrid {
 public:
  explicit ScreenGrid(const std::string& capture) {
    int fg = 7, bg = 0;
    bool bold = false;
    std::vector<Cell> row;
    for (size_t i = 0; i < capture.size();) {
      unsigned char c = capture[i];
      if (c == '\n') {
        rows_.push_back(row);
        row.clear();
        ++i;
      } else if (c == 0x1b && i + 1 < capture.size() && capture[i + 1] == '[') {
        size_t end = capture.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
        if (end == std::string::npos) break;
        if (capture[end] == 'm') ApplySgr(capture.substr(i + 2, end - i - 2), fg, bg, bold);
        i = end + 1;
      } else {
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        row.push_back(Cell{capture.substr(i, n), bold && fg < 8 ? fg + 8 : fg, bg});
        i += n;
      }
    }
    if (!row.empty()) rows_.push_back(row);
  }

  Cell At(int x, int y) const {
    if (y < 1 || y > int(rows_.size()) || x < 1 || x > int(rows_[y - 1].size())) return Cell{};
    return rows_[y - 1][x - 1];
  }
  std::string Text(int x, int y, int length) const {
    std::string text;
    for (int i = 0; i < length; ++i) text += At(x + i, y).ch;
    return text;
  }
  int Rows() const { return int(rows_.size()); }
  // The characters of every row, one line each.
  std::string All() const {
    std::string text;
    for (int y = 1; y <= Rows(); ++y) text += Row(y) + "\n";
    return text;
  }
  std::string Row(int y) const {
    std::string text = Text(1, y, 80);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // Every cell of text at (x, y) in colour fg on black.
  ::testing::AssertionResult Shows(int x, int y, const std::string& text, int fg) const {
    std::string shown = Text(x, y, int(text.size()));
    if (shown != text)
      return ::testing::AssertionFailure()
             << "(" << x << "," << y << ") shows \"" << shown << "\", not \"" << text << "\"";
    for (int i = 0; i < int(text.size()); ++i) {
      Cell cell = At(x + i, y);
      if (cell.fg != fg || cell.bg != 0)
        return ::testing::AssertionFailure() << "(" << x + i << "," << y << ") colour " << cell.fg
                                             << " on " << cell.bg << ", not " << fg << " on 0";
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static void ApplySgr(const std::string& params, int& fg, int& bg, bool& bold) {
    std::vector<int> codes;
    size_t start = 0;
    while (start <= params.size()) {
      size_t end = params.find(';', start);
      if (end == std::string::npos) end = params.size();
      codes.push_back(end > start ? std::atoi(params.substr(start, end - start).c_str()) : 0);
      start = end + 1;
    }
    static const int Pc[] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour digit to PC colour
    for (int code : codes) {
      if (code == 0) fg = 7, bg = 0, bold = false;
      if (code == 1) bold = true;
      if (code == 22) bold = false;
      if (code >= 30 && code <= 37) fg = Pc[code - 30];
      if (code == 39) fg = 7;
      if (code >= 90 && code <= 97) fg = Pc[code - 90] + 8;
      if (code >= 40 && code <= 47) bg = Pc[code - 40];
      if (code >= 100 && code <= 107) bg = Pc[code - 100];
      if (code == 49) bg = 0;
    }
  }
  std::vector<std::vector<Cell>> rows_;
};

// A copy of the sample BBS and the door's directory, and drox running on them in tmux.
class DoorSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    fs::path sample = BuildDir() / "sample";
    ASSERT_TRUE(fs::exists(sample / "bbs" / "ZVXDOOR.DA0")) << "build the sample target";
    fs::copy(sample / "bbs", home.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(sample / "door", doorDir.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    socket_ = "telvik-drox-" + std::to_string(HostProcessId());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
  }

  std::string Tmux(const std::string& args) const {
    return Shell("tmux -L " + socket_ + " " + args);
  }

  // Starts drox in an 80 x 25 terminal with the door's directory as the current one.
  void Start(const std::string& args) {
    std::string drox = (BuildDir() / "door" / "drox").string();
    std::string script = "cd " + doorDir.path() + "\nZAVRIX=" + home.path() +
                         " TELVIK_CONSOLE=tty " + drox + " " + args + "\necho EXIT=$?\nsleep 60\n";
    doorDir.Write("run.sh", script);
    Tmux("new-session -d -x 80 -y 25 -s door 'sh " + (doorDir / "run.sh") + "'");
  }

  std::string Capture() const { return Tmux("capture-pane -p -e -t door"); }
  void Keys(const std::string& keys) const { Tmux("send-keys -t door " + keys); }
  // Waits until the screen shows text; returns the screen.
  ScreenGrid WaitFor(const std::string& text) const {
    ScreenGrid grid("");
    for (int i = 0; i < 400; ++i) {
      grid = ScreenGrid(Capture());
      if (grid.All().find(text) != std::string::npos) return grid;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "never saw \"" << text << "\" in:\n" << grid.All();
    return grid;
  }
  // Waits for the end of drox and returns its exit code text.
  std::string ExitCode() const {
    WaitFor("EXIT=");
    std::string plain = Tmux("capture-pane -p -t door");
    size_t at = plain.find("EXIT=");
    return plain.substr(at + 5, plain.find('\n', at) - at - 5);
  }

  ScratchDir home;
  ScratchDir doorDir;

 private:
  std::string socket_;
};

}  // namespace door_test
