// The platform's command processor on a real terminal: tmux is the sysop's terminal, this test
// binary (in demo mode) is a door that draws its screen, runs the interactive shell and comes
// back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios/keyboard.h"
#include "platform/boot.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/process.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/host_command.h"
#include "platform/testing/host_process.h"
#include "platform/testing/machine_fixture.h"

extern char** environ;

namespace {

// $_ starts a new line, $p is the current directory and $g is '>', so the tests look for the
// sentence with the directory and '>' on the line below it.
constexpr const char* KitPrompt = "Type \"EXIT\" to return to the door...$_$p$g";

// ---- the demo door ----

void Put(const std::string& text) {
  CrtWrite(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
}

// EXEC of the command processor with no arguments and PROMPT set, as the DOS shell key does.
uint16_t RunInteractiveShell() {
  uint16_t psp = CurrentPsp();
  uint16_t most = 0;
  // Cutting the door's own block to 2000h paragraphs (128 KB) leaves memory for the child. The
  // scratch areas below lie inside what is kept.
  ArenaResize(psp, 0x2000, &most);
  std::vector<std::string> env;
  ReadEnvironmentStrings(PeekW(Linear(psp, PspEnvironment)), &env);
  env.push_back(std::string("PROMPT=") + KitPrompt);
  std::vector<uint8_t> block = EnvironmentBlock(env, "DEMO");
  // The PSP takes 10h paragraphs, so scratch at 20h is clear of it. Scratch holds the program path
  // at 0, the command tail at 100h and the parameter block at 200h; the environment starts 40h
  // paragraphs (400h bytes) on, past all three.
  uint16_t scratch = uint16_t(psp + 0x20);
  uint16_t envSeg = uint16_t(scratch + 0x40);
  CopyToMemory(FarPtr(envSeg, 0), block.data(), block.size());
  WriteAsciz(FarPtr(scratch, 0), kCommandProcessor);
  // An empty command tail: length 0, then the carriage return that ends it.
  PokeB(Linear(scratch, 0x100), 0);
  PokeB(Linear(scratch, 0x101), '\r');
  uint32_t pb = Linear(scratch, 0x200);
  PokeW(pb + ExecEnvironment, envSeg);
  PokeD(pb + ExecCommandTail, FarPtr(scratch, 0x100).Packed());
  PokeD(pb + ExecFcb1, FarPtr(psp, PspFcb1).Packed());
  PokeD(pb + ExecFcb2, FarPtr(psp, PspFcb2).Packed());
  Registers r;
  // DOS function 4Bh takes the path at DS:DX and the parameter block at ES:BX. DX isn't set here,
  // so this relies on it starting as 0, the path's offset.
  r.ax = 0x4B00;
  r.ds = scratch;
  r.es = scratch;
  r.bx = 0x200;
  MsDos(r);
  // A failed EXEC returns 03xx with the DOS error in the low byte, so the BACK line differs from
  // the 0000 and 0082 the tests expect.
  if (r.Carry()) return uint16_t(0x0300 | r.al());
  // Function 4Dh gives the child's exit code in AL and how it ended in AH: status 130 after a
  // normal end is 0082h.
  Registers c;
  c.ax = 0x4D00;
  MsDos(c);
  return c.ax;
}

void DemoBody() {
  // The pid is on disk before the shell starts, so a test that has seen the prompt can read it.
  if (const char* pidFile = std::getenv("TELVIK_EXEC_PIDFILE")) {
    FILE* f = std::fopen(pidFile, "w");
    if (f) {
      std::fprintf(f, "%d", int(getpid()));
      std::fclose(f);
    }
  }
  bool screen = std::string(std::getenv("TELVIK_EXEC_DEMO")) == "screen";
  if (screen) {
    TextAttr = 0x1F;
    ClrScr();
    GotoXY(3, 2);
    Put("DOOR SCREEN");
  }
  uint16_t result = RunInteractiveShell();
  char line[40];
  std::snprintf(line, sizeof line, "BACK %04X", result);
  if (!screen) {
    DosConsoleWrite((std::string(line) + "\r\n").c_str());
    return;
  }
  GotoXY(3, 4);
  Put(line);
  while (ReadKey() != 'q') {
  }
}

// The door's entry point rather than a check: DISABLED_ keeps it out of ordinary runs, and the
// tests start this binary again with a filter that selects it. std::exit makes the door's status
// that of the process, where the tests read it.
TEST(ExecDemo, DISABLED_Program) {
  if (!std::getenv("TELVIK_EXEC_DEMO")) GTEST_SKIP();
  char name[] = "demo";
  char* argv[] = {name, nullptr};
  std::exit(RunDosProgram(1, argv, environ, DemoBody));
}

// ---- the tests ----

std::string DemoCommand(const std::string& mode) {
  return "TELVIK_EXEC_DEMO=" + mode + " " + TestProgramPath() +
         " --gtest_filter=ExecDemo.DISABLED_Program --gtest_also_run_disabled_tests";
}

struct ShellCase {
  const char* name;
  const char* shell;
};

class TmuxShellTest : public ::testing::TestWithParam<ShellCase> {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
    if (::access(GetParam().shell, X_OK) != 0) GTEST_SKIP() << "no " << GetParam().shell;
    // Set only once both checks pass: TearDown runs after a skip too and takes an empty name to
    // mean there is no server to kill.
    socket_ = "telvik-exec-" + std::to_string(getpid());
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server 2>/dev/null");
  }
  std::string Tmux(const std::string& args) {
    return HostCommandOutput("tmux -L " + socket_ + " " + args);
  }
  std::string Capture() { return Tmux("capture-pane -p -t demo"); }
  // Looks at the screen up to 400 times, 25 ms apart, so for at least 10 s. Giving up records a
  // failure without ending the test, and the caller gets the last screen.
  std::string WaitFor(const std::string& text) {
    std::string screen;
    for (int i = 0; i < 400; ++i) {
      screen = Capture();
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ADD_FAILURE() << "never saw \"" << text << "\" in:\n" << screen;
    return screen;
  }
  void Type(const std::string& text) {
    // -l sends the text as plain characters, not key names, so Enter goes separately. The quoting
    // means text can't contain a single quote.
    Tmux("send-keys -t demo -l '" + text + "'");
    Tmux("send-keys -t demo Enter");
  }

  std::string socket_;
  ScratchDir dir_;
};

TEST_P(TmuxShellTest, InteractiveShellWithTheKitPromptAndBack) {
  // The backslash keeps $? from the shell that runs tmux, so the inner sh expands it to the door's
  // status. The final sleep keeps the pane alive for the last captures.
  std::string script = "cd " + dir_.path() + " && HOME=" + dir_.path() +
                       " SHELL=" + GetParam().shell + " TELVIK_CONSOLE=tty " +
                       DemoCommand("screen") +
                       " >/dev/null 2>&1; echo EXIT=\\$?; stty -a; sleep 60";
  Tmux("new-session -d -x 80 -y 25 -s demo \"sh -c '" + script + "'\"");
  std::string screen = WaitFor(dir_.path() + ">");
  EXPECT_NE(screen.find("Type \"EXIT\" to return to the door...\n" + dir_.path() + ">"),
            std::string::npos)
      << screen;
  Type("echo hello from the shell");
  // The newline tells the command's output from the typed line, which holds the same words after
  // echo.
  WaitFor("\nhello from the shell");
  // Ctrl-C belongs to the shell's command now, not to the door.
  Type("sleep 31.25");
  // Ctrl-C has to wait until the sleep is running, or it would reach the shell at its prompt
  // instead.
  for (int i = 0; i < 400 && HostCommandOutput("pgrep -x -f 'sleep 31.25'").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  Tmux("send-keys -t demo C-c");
  for (int i = 0; i < 400 && !HostCommandOutput("pgrep -x -f 'sleep 31.25'").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  Type("exit");
  // exit gives the status of the last command: the sleep that Ctrl-C ended (130).
  screen = WaitFor("BACK 0082");
  EXPECT_NE(screen.find("DOOR SCREEN"), std::string::npos) << "repainted:\n" << screen;
  EXPECT_EQ(screen.find("hello from the shell"), std::string::npos) << screen;
  Tmux("send-keys -t demo q");
  screen = WaitFor("EXIT=");
  EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
  screen = WaitFor("min = ");
  // stty puts a minus before a flag that is off. The space after the name keeps "-echo" from
  // matching "-echonl".
  for (const char* flag : {"icanon", "echo", "isig"})
    EXPECT_EQ(screen.find(std::string("-") + flag + " "), std::string::npos) << flag << screen;
}

// State Z is a process that has ended but hasn't been reaped yet; it counts as gone.
bool Gone(int pid) {
  std::string state = HostCommandOutput("ps -o stat= -p " + std::to_string(pid));
  return state.empty() || state[0] == 'Z';
}

TEST_P(TmuxShellTest, TerminalThatGoesAwayEndsTheDoor) {
  std::string script = "cd " + dir_.path() + " && HOME=" + dir_.path() +
                       " SHELL=" + GetParam().shell +
                       " TELVIK_CONSOLE=tty TELVIK_EXEC_PIDFILE=" + (dir_ / "pid") + " " +
                       DemoCommand("screen") + " >/dev/null 2>&1";
  Tmux("new-session -d -x 80 -y 25 -s demo \"sh -c '" + script + "'\"");
  WaitFor(dir_.path() + ">");
  int pid = std::stoi(dir_.Read("pid"));
  Tmux("kill-server");
  bool gone = false;
  for (int i = 0; i < 200 && !(gone = Gone(pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(gone) << "the door still runs without its terminal";
  if (!gone) ::kill(pid, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Shells, TmuxShellTest,
                         ::testing::Values(ShellCase{"Sh", "/bin/sh"},
                                           ShellCase{"Bash", "/bin/bash"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeadlessShellTest, ReadsTheDoorsInputUntilItsEnd) {
  HostProcessSetup setup;
  setup.argv = {TestProgramPath(), "--gtest_filter=ExecDemo.DISABLED_Program",
                "--gtest_also_run_disabled_tests"};
  setup.environment = {"TELVIK_EXEC_DEMO=lines", "TELVIK_CONSOLE=none", "SHELL=/bin/sh"};
  setup.inputPipe = true;
  HostProcess door(setup);
  ASSERT_TRUE(door.Started());
  door.WriteInput("echo typed-into-the-shell\n");
  // End of input ends the shell; its last command succeeded, so the door reports 0000.
  door.CloseInput();
  HostExit end = door.Wait(10000);
  ASSERT_TRUE(end.ended) << door.Output();
  EXPECT_EQ(end.code, 0);
  EXPECT_NE(door.Output().find("typed-into-the-shell"), std::string::npos) << door.Output();
  EXPECT_NE(door.Output().find("BACK 0000"), std::string::npos) << door.Output();
}

}  // namespace

namespace {

TEST(HeadlessShellTest, CallerOnTheStandardStreamsNeverReachesTheShell) {
  HostProcessSetup setup;
  setup.argv = {TestProgramPath(), "--gtest_filter=ExecDemo.DISABLED_Program",
                "--gtest_also_run_disabled_tests"};
  setup.environment = {"TELVIK_EXEC_DEMO=lines", "TELVIK_COM1=stdio", "SHELL=/bin/sh"};
  setup.inputPipe = true;
  HostProcess door(setup);
  ASSERT_TRUE(door.Started());
  door.WriteInput("echo typed-by-the-caller\n");
  // The input pipe is still open here: a shell reading from it would run the caller's line and
  // then wait for more, so the door would not end in time.
  HostExit end = door.Wait(10000);
  ASSERT_TRUE(end.ended) << door.Output();
  EXPECT_EQ(end.code, 0);
  EXPECT_EQ(door.Output().find("typed-by-the-caller"), std::string::npos) << door.Output();
  EXPECT_NE(door.Output().find("BACK 0000"), std::string::npos) << door.Output();
}

}  // namespace
