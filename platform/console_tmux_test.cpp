// The console on a real terminal: tmux plays the sysop's terminal, this test binary (in demo
// mode) is the program that draws on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/boot.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/host_command.h"
#include "platform/testing/machine_fixture.h"

extern char** environ;

namespace {

// ---- the demo program, run inside tmux ----

ExitProcedure savedExit = nullptr;

// Puts the earlier exit procedure back so that the chain can go on, then leaves the marker file
// that ExpectTerminalRestored reads as proof that the chain ran.
void DemoExitHandler() {
  ExitProc = savedExit;
  if (const char* marker = std::getenv("TELVIK_DEMO_MARKER"))
    std::ofstream(marker) << "exit chain ran";
}

void Put(const char* text) {
  CrtWrite(reinterpret_cast<const uint8_t*>(text), int(std::string(text).size()));
}

// Writes two lines through DOS first, then draws straight on the screen and shows each key it
// reads until q. The mode decides what happens besides and how the program ends.
void DemoBody() {
  savedExit = ExitProc;
  ExitProc = DemoExitHandler;
  DosConsoleWrite("Streamed help line\r\n-x\tswitch\r\n");
  // The variable must be set, since a std::string cannot be made from null; ConsoleDemo skips
  // itself without it.
  std::string mode = std::getenv("TELVIK_DEMO");
  if (mode == "notes") DosErrorWrite("demo: a note before the screen\r\n");
  // Ends before anything is drawn, so the console is still streaming lines at the end.
  if (mode == "stream") return;
  // Low four bits are the text colour and the next three the background: 0x1E is yellow (14) on
  // blue (1).
  TextAttr = 0x1E;
  ClrScr();
  GotoXY(5, 3);
  Put("HELLO");
  TextAttr = 0x0C;
  GotoXY(5, 4);
  const uint8_t box[] = {0xC9, 0xCD, 0xBB, 0x01};
  CrtWrite(box, 4);
  // The top bit, 0x80, asks for blinking text.
  TextAttr = 0x8A;
  GotoXY(5, 5);
  Put("BLINK");
  TextAttr = 0x1F;
  GotoXY(1, 10);
  Put("READY");
  if (const char* pidFile = std::getenv("TELVIK_DEMO_PIDFILE")) std::ofstream(pidFile) << getpid();
  for (;;) {
    uint8_t key = ReadKey();
    if (key == 'q') break;
    if (key == 'n') DosErrorWrite("demo: a note while the screen is up\r\n");
    if (key == 't' && mode == "tall") {
      // Switches back and forth: from 25 rows to the small font, and from the taller mode back to
      // 25.
      TextMode(ScreenRows() > 25 ? ModeCO80 : ModeCO80 | ModeFont8x8);
      GotoXY(1, 24);
      // Row 24 fits in a terminal of 25 rows whichever mode is on, while BOTTOM sits on the last
      // row of the mode and is cut off when that is row 50.
      Put("ROW24");
      GotoXY(1, ScreenRows());
      Put("BOTTOM");
      continue;
    }
    char line[40];
    // An extended key comes as two reads, a zero and then its scan code. The shift flags are read
    // right after, so they belong to this key.
    if (key == 0) {
      uint8_t scan = ReadKey();
      std::snprintf(line, sizeof line, "KEY 00%02X SHIFT %02X", scan,
                    PeekB(Linear(SegBiosData, BdaShiftFlags)));
    } else {
      // The blanks wipe out what a longer extended-key line left on the row.
      std::snprintf(line, sizeof line, "KEY %02X                ", key);
    }
    GotoXY(1, 12);
    Put(line);
  }
  // These two modes leave through the run-time instead of returning, so giving the terminal back
  // is tried on those ways out too.
  if (mode == "halt") Halt(3);
  if (mode == "runerror") RunError(201);
}

// Disabled so that a normal run passes it by; Start runs this same binary with a filter that picks
// it and the flag that allows it.
TEST(ConsoleDemo, DISABLED_Program) {
  if (!std::getenv("TELVIK_DEMO")) GTEST_SKIP();
  char name[] = "demo";
  char* argv[] = {name, nullptr};
  int code = RunDosProgram(1, argv, environ, DemoBody);
  // Makes the DOS exit code the status of the process, which demo.sh prints after EXIT=. Returning
  // would leave the status to the test framework.
  std::exit(code);
}

// ---- the tests, driving tmux ----

class TmuxConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    NewServer();
  }
  // A server of its own for each start: one being killed may still hold its socket a while.
  void NewServer() {
    // Static, so the number goes on rising across the tests of one process; with the process id it
    // gives each server a socket name of its own.
    static int servers = 0;
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
    socket_ = "telvik-screen-" + std::to_string(getpid()) + "-" + std::to_string(++servers);
  }
  void TearDown() override {
    // The name is still empty when SetUp skipped for want of tmux, and then there is no server to
    // end.
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
  }

  std::string Tmux(const std::string& args) {
    return HostCommandOutput("tmux -L " + socket_ + " " + args);
  }

  // term: the TERM tmux gives its panes; wrapper: a program the demo runs under (GNU screen).
  void Start(const std::string& mode, const std::string& term = "",
             const std::string& wrapper = "") {
    // Standard output is thrown away to keep the test framework's own lines off the pane; the
    // screen reaches it through TELVIK_CONSOLE=tty.
    std::string demo = "TELVIK_DEMO=" + mode +
                       " TELVIK_CONSOLE=tty TELVIK_DEMO_MARKER=" + (dir_ / "marker") +
                       " TELVIK_DEMO_PIDFILE=" + (dir_ / "pid") + " " + TestProgramPath() +
                       " --gtest_filter=ConsoleDemo.DISABLED_Program"
                       " --gtest_also_run_disabled_tests >/dev/null" +
                       // Standard error is the terminal itself where the notes are tried.
                       (mode == "notes" ? "" : " 2>&1");
    // The status and the terminal settings are printed once the demo has ended, and the sleep
    // keeps the pane open long enough to be captured.
    dir_.Write("demo.sh", demo + "; echo EXIT=$?; stty -a; sleep 60\n");
    if (!term.empty()) {
      // The option can only be set on a running server and counts for panes made later, so a
      // holding session starts the server before the demo's pane exists.
      Tmux("-f /dev/null new-session -d -s hold 'sleep 600'");
      Tmux("set -g default-terminal " + term);
    }
    Tmux("new-session -d -x 80 -y 25 -s demo \"" + wrapper + " sh " + (dir_ / "demo.sh") + "\"");
  }

  std::string Capture(bool withHistory = false) {
    // -e keeps the colour sequences in the capture, and -S - begins it at the start of the
    // scrollback.
    return Tmux(std::string("capture-pane -p -e -t demo") + (withHistory ? " -S -" : ""));
  }

  // Waits until the pane shows text; returns the capture.
  std::string WaitFor(const std::string& text) {
    std::string screen;
    // Tries 200 times, 25 ms apart, so it gives up after five seconds or a little more. The
    // scrollback is searched too, so the text may have left the visible screen already.
    for (int i = 0; i < 200; ++i) {
      screen = Capture(true);
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Marks the test as failed but lets it go on with the last capture.
    ADD_FAILURE() << "never saw \"" << text << "\" in:\n" << screen;
    return screen;
  }

  void ExpectTerminalRestored(const std::string& exitCode) {
    std::string screen = WaitFor("EXIT=");
    EXPECT_NE(screen.find("EXIT=" + exitCode), std::string::npos) << screen;
    screen = WaitFor("min = ");
    for (const char* flag : {"icanon", "echo", "opost", "isig", "icrnl"}) {
      // stty prints a flag that is off with a dash before it. The first search would also find
      // "echo " inside "-echo ", so the second one has to rule that out.
      EXPECT_NE(screen.find(std::string(flag) + " "), std::string::npos) << flag << screen;
      EXPECT_EQ(screen.find(std::string("-") + flag + " "), std::string::npos) << flag;
    }
    // The cursor must be visible again.
    EXPECT_EQ(Tmux("display -p -t demo '#{cursor_flag}'"), "1\n");
    EXPECT_EQ(dir_.Read("marker"), "exit chain ran");
  }

  std::string socket_;
  ScratchDir dir_;
};

TEST_F(TmuxConsoleTest, DrawsCharactersAndColoursThenRestoresAfterNormalEnd) {
  Start("normal");
  std::string screen = WaitFor("READY");
  EXPECT_NE(screen.find("Streamed help line"), std::string::npos) << "kept in the scrollback";
  std::string visible = Capture();
  EXPECT_NE(visible.find("HELLO"), std::string::npos) << visible;
  EXPECT_NE(visible.find("\u2554\u2550\u2557\u263A"), std::string::npos) << visible;
  // 93 and 44 are the terminal's codes for bright yellow text and a blue background, from
  // attribute 0x1E.
  EXPECT_NE(visible.find("\x1b[93m\x1b[44m"), std::string::npos) << "yellow on blue:\n" << visible;
  EXPECT_NE(visible.find("\x1b[91m\x1b[40m\u2554"), std::string::npos) << "light red:\n" << visible;
  EXPECT_NE(visible.find("\x1b[5m"), std::string::npos) << "blink:\n" << visible;
  Tmux("send-keys -t demo F1");
  WaitFor("KEY 003B SHIFT 00");
  Tmux("send-keys -t demo S-Up");
  // In the BIOS shift flags 02 is the left Shift key and 08 is Alt.
  WaitFor("KEY 0048 SHIFT 02");
  Tmux("send-keys -t demo M-c");
  WaitFor("KEY 002E SHIFT 08");
  // Sequences for other keys begin with this same byte, so a lone Escape must still come through
  // as a key.
  Tmux("send-keys -t demo Escape");
  WaitFor("KEY 1B");
  Tmux("send-keys -t demo q");
  ExpectTerminalRestored("0");
}

// The sysop's keys as tmux sends them (and GNU screen passes them on), with the BIOS shift
// flags the program sees after reading each one.
TEST_F(TmuxConsoleTest, SysopKeysArriveWithTheirShiftFlags) {
  // Each text is the scan code after its zero, then the shift flags. Plain IC stands last because
  // the insert bit it turns on would show in the flags of the keys after it.
  const struct {
    const char* key;  // tmux's name
    const char* shows;
  } keys[] = {
      {"F1", "003B SHIFT 00"},      {"F2", "003C SHIFT 00"},     {"F3", "003D SHIFT 00"},
      {"F4", "003E SHIFT 00"},      {"F5", "003F SHIFT 00"},     {"F6", "0040 SHIFT 00"},
      {"F7", "0041 SHIFT 00"},      {"F8", "0042 SHIFT 00"},     {"F9", "0043 SHIFT 00"},
      {"F10", "0044 SHIFT 00"},     {"S-IC", "0052 SHIFT 02"},   {"S-DC", "0053 SHIFT 02"},
      {"S-Home", "0047 SHIFT 02"},  {"S-End", "004F SHIFT 02"},  {"S-PPage", "0049 SHIFT 02"},
      {"S-NPage", "0051 SHIFT 02"}, {"S-Up", "0048 SHIFT 02"},   {"S-Down", "0050 SHIFT 02"},
      {"S-Right", "004D SHIFT 02"}, {"S-Left", "004B SHIFT 02"}, {"Left", "004B SHIFT 00"},
      {"M-PPage", "0049 SHIFT 02"}, {"PPage", "0049 SHIFT 00"},  {"M-NPage", "0051 SHIFT 02"},
      {"M-IC", "0052 SHIFT 02"},    {"M-c", "002E SHIFT 08"},    {"M-q", "0010 SHIFT 08"},
      {"M-h", "0023 SHIFT 08"},     {"M-g", "0022 SHIFT 08"},    {"M-t", "0014 SHIFT 08"},
      {"M-s", "001F SHIFT 08"},     {"M-j", "0024 SHIFT 08"},    {"M-z", "002C SHIFT 08"},
      {"M-l", "0026 SHIFT 08"},     {"Home", "0047 SHIFT 00"},   {"BTab", "000F SHIFT 02"},
      {"IC", "0052 SHIFT 80"},  // Ins also turns the insert state on
  };
  const struct {
    const char* term;
    const char* wrapper;
    const char* option;  // a tmux setting that changes what it sends
  } setups[] = {{"tmux-256color", "", ""},
                {"screen", "", ""},
                {"xterm-256color", "", ""},
                {"tmux-256color", "", "extended-keys always"},
                {"screen", "screen -q", ""}};
  for (const auto& setup : setups) {
    SCOPED_TRACE(std::string(setup.term) + " " + setup.wrapper + " " + setup.option);
    // Without GNU screen only this setup is left out.
    if (*setup.wrapper && std::system("command -v screen >/dev/null 2>&1") != 0) continue;
    // The terminal type is a setting of the whole server, so each setup needs a fresh one.
    NewServer();
    Start("wait", setup.term, setup.wrapper);
    ASSERT_EQ(Tmux("show -gv default-terminal"), std::string(setup.term) + "\n");
    if (*setup.option) Tmux(std::string("set -g ") + setup.option);
    WaitFor("READY");
    for (const auto& k : keys) {
      Tmux(std::string("send-keys -t demo ") + k.key);
      // All keys are shown on the same row and neighbours in the table differ, so a match cannot
      // be the line of the key before.
      WaitFor(std::string("KEY ") + k.shows);
    }
    Tmux("send-keys -t demo Escape");
    WaitFor("KEY 1B");
    Tmux("send-keys -t demo q");
    WaitFor("EXIT=0");
  }
}

// A note on standard error stays readable when the screen takes the terminal: on its bottom
// rows for a while, and below the screen once the terminal is given back when the screen was
// up when it was said or covered it before its time.
TEST_F(TmuxConsoleTest, NotesForTheSysopStayReadable) {
  Start("notes");
  WaitFor("READY");
  std::string visible = Tmux("capture-pane -p -t demo");
  EXPECT_NE(visible.find("HELLO"), std::string::npos) << visible;
  // The capture ends in a line break; searching from two characters before its end finds the break
  // ahead of the last row.
  std::string bottom = visible.substr(visible.rfind('\n', visible.size() - 2) + 1);
  EXPECT_EQ(bottom.find("demo: a note before the screen"), 0u) << visible;
  Tmux("send-keys -t demo n");
  WaitFor("demo: a note while the screen is up");
  visible = Tmux("capture-pane -p -t demo");
  EXPECT_NE(visible.find("demo: a note before the screen"), std::string::npos) << visible;
  Tmux("send-keys -t demo q");
  WaitFor("EXIT=0");
  std::string all = Tmux("capture-pane -p -S - -t demo");
  // The first note may also stand above the screen, among the streamed lines, so the count starts
  // from HELLO.
  size_t screen = all.find("HELLO");
  ASSERT_NE(screen, std::string::npos) << all;
  // Both follow the screen once, the first drawn over before its time was up.
  size_t notes = all.find(
      "demo: a note before the screen\ndemo: a note while the screen is up\nEXIT=0", screen);
  EXPECT_NE(notes, std::string::npos) << "the notes follow the screen:\n" << all;
  // Holds because the host drops its notes from the screen before it paints the last picture.
  EXPECT_EQ(all.find("demo: a note", screen), notes) << "once, not on its last picture:\n" << all;
}

TEST_F(TmuxConsoleTest, RestoresAfterHalt) {
  Start("halt");
  WaitFor("READY");
  Tmux("send-keys -t demo q");
  ExpectTerminalRestored("3");
}

TEST_F(TmuxConsoleTest, RestoresAfterRunTimeError) {
  Start("runerror");
  WaitFor("READY");
  Tmux("send-keys -t demo q");
  ExpectTerminalRestored("201");
  // The message may be anywhere in the pane's history, so the scrollback is captured too.
  EXPECT_NE(Capture(true).find("Runtime error 201"), std::string::npos);
}

TEST_F(TmuxConsoleTest, RestoresAfterSigterm) {
  Start("wait");
  WaitFor("READY");
  std::string pid = dir_.Read("pid");
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(::kill(std::stoi(pid), SIGTERM), 0);
  // 143 is 128 plus 15, the number of SIGTERM. The marker file checked there shows that the
  // program still ran its exit chain.
  ExpectTerminalRestored("143");
}

TEST_F(TmuxConsoleTest, ATallModeFillsATerminalThatGrowsAndIsCutInOneThatDoesNot) {
  Start("tall");
  WaitFor("READY");
  Tmux("send-keys -t demo t");
  // tmux leaves its pane as it is when asked to grow: the top rows, and the note once.
  std::string screen = WaitFor("this terminal shows the top 25.");
  EXPECT_NE(screen.find("A screen of 50 rows"), std::string::npos) << screen;
  EXPECT_NE(Capture().find("ROW24"), std::string::npos);
  EXPECT_EQ(Capture().find("BOTTOM"), std::string::npos);
  // No key is sent after this: the console looks at the size of a too small terminal again every
  // 250 ms and draws the rest by itself.
  Tmux("resize-window -t demo -y 50");
  screen = WaitFor("BOTTOM");
  EXPECT_NE(screen.find("ROW24"), std::string::npos);
  Tmux("send-keys -t demo t");
  // Back at 25 rows: the bottom row is row 25 again.
  std::string rows;
  // WaitFor would not do here, since BOTTOM is already showing from the tall mode; its row has to
  // be checked.
  for (int i = 0; i < 200; ++i) {
    rows = Tmux("capture-pane -p -t demo");
    // The break right before BOTTOM is not counted, so 23 breaks ahead of it put it on row 25.
    if (rows.find("\nBOTTOM") != std::string::npos &&
        std::count(rows.begin(), rows.begin() + long(rows.find("\nBOTTOM")), '\n') == 23)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(std::count(rows.begin(), rows.begin() + long(rows.find("\nBOTTOM")), '\n'), 23) << rows;
  Tmux("send-keys -t demo q");
  ExpectTerminalRestored("0");
}

TEST_F(TmuxConsoleTest, StreamsLinesWhenNothingIsDrawn) {
  Start("stream");
  std::string screen = WaitFor("EXIT=0");
  // Position 0 means nothing was scrolled off or drawn above the first streamed line.
  EXPECT_EQ(screen.find("Streamed help line"), 0u) << screen;
  // The tab after "-x" starts at column 2 and becomes 8 - 2 = 6 blanks.
  EXPECT_NE(screen.find("\n-x      switch\n"), std::string::npos) << screen;
  ExpectTerminalRestored("0");
}

}  // namespace
