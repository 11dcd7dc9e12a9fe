#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/testing/host_command.h"
#include "tools/keys/key_report.h"

namespace {

struct Case {
  uint16_t word;
  uint8_t flags;
  const char* says;
};

// Lines are compared whole, so column widths and double spaces are part of what is tested. PgUp
// and Shift+PgUp differ in the flags alone, and flags 8A must come out as 0A.
const Case Cases[] = {
    {0x3B00, 0x00, "F1           key 3B00  flags 00 ()                       code 187  sysop key"},
    {0x4400, 0x00, "F10          key 4400  flags 00 ()                       code 196  sysop key"},
    {0x4900, 0x02, "Shift+PgUp   key 4900  flags 02 (left Shift)             code 201  sysop key"},
    {0x4900, 0x00, "PgUp         key 4900  flags 00 ()                       code 201"},
    {0x5200, 0x01, "Shift+Ins    key 5200  flags 01 (right Shift)            code 210  sysop key"},
    {0x2E00, 0x08, "Alt+C        key 2E00  flags 08 (Alt)                    code 174  sysop key"},
    {0x1E00, 0x08, "Alt+A        key 1E00  flags 08 (Alt)                    code 158"},
    {0x5400, 0x02, "Shift+F1     key 5400  flags 02 (left Shift)             code 212"},
    {0x8D00, 0x04, "Ctrl+Up      key 8D00  flags 04 (Ctrl)                   code 141"},
    {0x011B, 0x00, "Esc          key 011B  flags 00 ()                       code  27"},
    {0x2E03, 0x04, "Ctrl+C       key 2E03  flags 04 (Ctrl)                   code   3"},
    {0x1E41, 0x02, "A            key 1E41  flags 02 (left Shift)             code  65"},
    {0x4800, 0x8A, "Shift+Up     key 4800  flags 0A (left Shift, Alt)        code 200  sysop key"},
};

TEST(KeyReportTest, NamesEachKeyWithItsWordFlagsAndCode) {
  for (const Case& c : Cases) EXPECT_EQ(DescribeKey(c.word, c.flags), c.says) << std::hex << c.word;
}

}  // namespace

// ---- The program on a real terminal: tmux ----

namespace {

class KeysInTmuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RunHostCommand("command -v tmux").exitCode != 0) GTEST_SKIP() << "no tmux";
    socket_ = "telvik-keys-" + std::to_string(HostProcessId());
  }
  void TearDown() override {
    // TearDown runs after a skipped SetUp too; socket_ is still empty then, and there is no server
    // to kill.
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
  }
  std::string Tmux(const std::string& args) {
    return HostCommandOutput("tmux -L " + socket_ + " " + args);
  }
  // Waits until the pane shows text on a line of its own or times out; returns the screen.
  std::string WaitFor(const std::string& text) {
    std::string screen;
    // 200 tries 25 ms apart give about five seconds, plus the time the tmux calls take.
    for (int i = 0; i < 200; ++i) {
      // The "-S -" takes in the scroll-back, so a line that has left the visible pane is still
      // found.
      screen = Tmux("capture-pane -p -t keys -S -");
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "never saw \"" << text << "\" in:\n" << screen;
    return screen;
  }
  std::string socket_;
};

TEST_F(KeysInTmuxTest, ShowsEachSysopKeyAsTheDoorGetsIt) {
  std::string program = std::string(std::getenv("TELVIK_BUILD_DIR")) + "/tools/telvik-keys";
  // The shell prints the exit code once the program ends, and the sleep keeps the pane alive to be
  // captured. The backslash leaves $? to the shell inside the pane.
  Tmux("-f /dev/null new-session -d -x 100 -y 50 -s keys \"" + program +
       "; echo EXIT=\\$?; sleep 30\"");
  WaitFor("Esc twice in a row ends");
  // M-NPage is expected with left Shift, not Alt. The newline after End's code proves that no
  // sysop mark follows it.
  const struct {
    const char* key;
    const char* line;
  } keys[] = {
      {"F1", "F1           key 3B00  flags 00"},
      {"S-F1", "Shift+F1     key 5400  flags 02"},
      {"S-PPage", "Shift+PgUp   key 4900  flags 02 (left Shift)             code 201  sysop key"},
      {"M-NPage", "Shift+PgDn   key 5100  flags 02 (left Shift)             code 209  sysop key"},
      {"S-End", "Shift+End    key 4F00  flags 02"},
      {"End", "End          key 4F00  flags 00 ()                       code 207\n"},
      {"M-q", "Alt+Q        key 1000  flags 08 (Alt)                    code 144  sysop key"},
  };
  for (const auto& k : keys) {
    Tmux(std::string("send-keys -t keys ") + k.key);
    WaitFor(k.line);
  }
  Tmux("send-keys -t keys Escape");
  Tmux("send-keys -t keys Escape");
  WaitFor("EXIT=0");
}

}  // namespace

namespace {

// Without a terminal to read no key ever comes: telvik-keys says so and ends instead of waiting.
TEST(KeysWithoutATerminalTest, SaysSoAndEnds) {
  std::string program = std::string(std::getenv("TELVIK_BUILD_DIR")) + "/tools/telvik-keys";
  const struct {
    const char* run;
    int code;
    const char* err;
  } cases[] = {
      {" </dev/null", 1,
       "telvik-keys: standard input is not a terminal: run it in the terminal whose keys you want "
       "to see\n"},
      {" --listne", 2, "telvik-keys: unknown option --listne\nusage: telvik-keys\n"},
  };
  for (const auto& c : cases) {
    CommandResult r = RunHostCommand("env -u TELVIK_CONSOLE " + program + c.run + " 2>&1");
    EXPECT_EQ(r.exitCode, c.code) << c.run;
    EXPECT_EQ(r.output, c.err) << c.run;
  }
  CommandResult none = RunHostCommand("TELVIK_CONSOLE=none " + program + " </dev/null 2>&1");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output,
            "telvik-keys: no terminal to read keys from (TELVIK_CONSOLE is none or names no "
            "terminal): run it in the terminal whose keys you want to see\n");
}

}  // namespace
