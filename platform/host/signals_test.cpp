/*
 * Raises real signals at the test process and checks how the machine's signal watch ends a
 * program: the exit code, which exit handlers ran, and how waits behave once an end is asked. Each
 * test starts from default signal dispositions on a booted machine. The bodies capture nothing, so
 * they leave their steps in one shared string, whose order shows where control went and where it
 * stopped. For calls that block, a helper thread sends the signal or releases the block.
 */
#include "platform/host/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/boot.h"
#include "platform/dos/dos_files.h"
#include "platform/host/terminal.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/host_command.h"
#include "platform/testing/machine_fixture.h"

namespace {

// The signals StartSignalWatch installs handlers for; one missing here would keep the runner's
// disposition during the tests.
constexpr int HostSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE};

std::string trace;
ExitProcedure savedExit;
int raisedSignal = 0;

// Puts the previous handler back before anything else, so the exit chain can go on with it.
void RecordingExitHandler() {
  ExitProc = savedExit;
  trace += "exit handler ";
}

void InstallExitHandler(ExitProcedure handler) {
  savedExit = ExitProc;
  ExitProc = handler;
}

// The test runner may have started us with some of them ignored; the machine keeps an ignored
// signal ignored, so the tests start from the defaults and put the runner's back afterwards.
class SignalTest : public MachineTest {
 protected:
  // The defaults must be in place before the machine boots, because Install leaves a signal it
  // finds ignored without a handler.
  void SetUp() override {
    for (size_t i = 0; i < std::size(HostSignals); ++i) {
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      sigaction(HostSignals[i], &byDefault, &saved_[i]);
    }
    trace.clear();
    MachineTest::SetUp();
  }
  // The machine goes first: its Uninstall puts back the defaults it found, which would overwrite
  // the runner's dispositions if those were restored earlier.
  void TearDown() override {
    MachineTest::TearDown();
    for (size_t i = 0; i < std::size(HostSignals); ++i)
      sigaction(HostSignals[i], &saved_[i], nullptr);
  }

 private:
  struct sigaction saved_[std::size(HostSignals)]{};
};

struct EndCase {
  int sig;
  int exitCode;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << "signal " << c.sig; }

class EndSignal : public SignalTest, public ::testing::WithParamInterface<EndCase> {};

// raise returns after OnEndSignal has merely noted the signal, so "raised " is still traced. The
// end comes inside ServiceMachine, which does not return to the body.
TEST_P(EndSignal, HaltsAtTheNextServicePointAndRunsTheExitHandlers) {
  raisedSignal = GetParam().sig;
  int code = RunCaptured(
      [] {
        InstallExitHandler(RecordingExitHandler);
        raise(raisedSignal);
        trace += "raised ";
        ServiceMachine();
        trace += "went on ";
      },
      nullptr);
  EXPECT_EQ(code, GetParam().exitCode);
  EXPECT_EQ(trace, "raised exit handler ");
}

// Each code is 128 plus the signal's Linux number: SIGHUP is 1 and gives 129, SIGUSR1 is 10 and
// gives 138.
INSTANTIATE_TEST_SUITE_P(Signals, EndSignal,
                         ::testing::Values(EndCase{SIGHUP, 129}, EndCase{SIGINT, 130},
                                           EndCase{SIGQUIT, 131}, EndCase{SIGUSR1, 138},
                                           EndCase{SIGUSR2, 140}, EndCase{SIGTERM, 143}));

// The request waits in pendingSignal until the body reaches a service point, so the body does
// start.
TEST_F(SignalTest, AskedBeforeTheBodyRunsEndsItAtItsFirstServicePoint) {
  raise(SIGTERM);
  int code = RunCaptured(
      [] {
        trace += "started ";
        ServiceMachine();
        trace += "went on ";
      },
      nullptr);
  EXPECT_EQ(code, 143);
  EXPECT_EQ(trace, "started ");
}

void HandlerAskedToEnd() {
  ExitProc = savedExit;
  raise(SIGTERM);
  ServiceMachine();
  trace += "written ";
}

// ServiceMachine has to return inside the exit handler, and the code stays the 5 given to Halt
// instead of becoming 143.
TEST_F(SignalTest, AskedDuringTheExitChainDoesNotCutAHandlerShort) {
  int code = RunCaptured(
      [] {
        InstallExitHandler(HandlerAskedToEnd);
        Halt(5);
      },
      nullptr);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(trace, "written ");
}

bool askedTwice = false;
int64_t delayedMs = -1;

// Raises the second signal, if the case has one, before the delay, and measures on the machine's
// clock how much of the 1000 ms passes.
void HandlerThatDelays() {
  ExitProc = savedExit;
  if (raisedSignal) raise(raisedSignal);
  askedTwice = EndRequestedTwice();
  int64_t before = LocalNowMs();
  Delay(1000);
  delayedMs = LocalNowMs() - before;
  trace += "written ";
}

struct SecondCase {
  int second;  // raised in the exit handler, or 0
  bool twice;
  int64_t delayedMs;  // on the manual clock
};

void PrintTo(const SecondCase& c, std::ostream* os) { *os << "then signal " << c.second; }

class SecondSignal : public SignalTest, public ::testing::WithParamInterface<SecondCase> {};

// The code stays 129 whatever comes second, because OnEndSignal records a signal in pendingSignal
// just when endRequests is 0. The second one raises the count to 2, even if it is SIGHUP again,
// and that cuts the delay from 1000 ms to 0.
TEST_P(SecondSignal, CutsTheDelaysLeftButNotTheExitHandlers) {
  raisedSignal = GetParam().second;
  int code = RunCaptured(
      [] {
        InstallExitHandler(HandlerThatDelays);
        raise(SIGHUP);
        ServiceMachine();
        trace += "went on ";
      },
      nullptr);
  EXPECT_EQ(code, 129);
  EXPECT_EQ(trace, "written ");
  EXPECT_EQ(askedTwice, GetParam().twice);
  EXPECT_EQ(delayedMs, GetParam().delayedMs);
}

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignal,
                         ::testing::Values(SecondCase{0, false, 1000}, SecondCase{SIGTERM, true, 0},
                                           SecondCase{SIGHUP, true, 0}));

// One request leaves the 55 ms wait whole; at two, the watch's NextDeadlineMs gives the present
// time, so the wait is over at once. The count must start from 0 in each case, which
// StopSignalWatch sees to at shutdown.
TEST_F(SignalTest, IdleWaitsReturnAtOnceWhenAskedTwice) {
  // The manual clock moves by the time an idle wait would have slept.
  struct Case {
    int asks;
    int64_t leastMs, mostMs;
  };
  for (Case c : {Case{0, 55, 55}, Case{1, 55, 55}, Case{2, 0, 1}}) {
    Reboot();
    for (int i = 0; i < c.asks; ++i) raise(SIGTERM);
    int64_t before = LocalNowMs();
    IdleWait(55);
    int64_t slept = LocalNowMs() - before;
    EXPECT_GE(slept, c.leastMs) << c.asks << " asked";
    EXPECT_LE(slept, c.mostMs) << c.asks << " asked";
  }
}

// Shut down before SIGHUP is set to ignored: a later shutdown would put the saved default back
// over it, and the next boot would find nothing to respect.
TEST_F(SignalTest, OneTheHostIgnoredStaysIgnored) {
  ShutdownMachine();
  signal(SIGHUP, SIG_IGN);
  Reboot();
  int code = RunCaptured(
      [] {
        raise(SIGHUP);
        ServiceMachine();
        trace += "went on ";
      },
      nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(trace, "went on ");
  EXPECT_FALSE(EndRequested());
}

TEST_F(SignalTest, BrokenPipeIsNoKillButProgramsStartedGetTheirDefault) {
  int code = RunCaptured(
      [] {
        raise(SIGPIPE);
        ServiceMachine();
        trace += "went on ";
      },
      nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(trace, "went on ");
  // The shell sends itself SIGPIPE. Had it inherited an ignored one, it would live on and print
  // "survived"; empty output means the default killed it.
  EXPECT_EQ(HostCommandOutput("sh -c 'kill -PIPE $$; echo survived'"), "");
}

// Acts from another thread while the program is blocked (a signal, say); when nothing has
// ended the block after a while, releases it, so the test fails instead of hanging.
class Meanwhile {
 public:
  // Waits 50 ms so the main thread can block, acts, then allows about 5 s (500 times 10 ms) before
  // calling release, which gets done_ so it can tell when to stop.
  Meanwhile(std::function<void()> act, std::function<void(const std::atomic<bool>&)> release)
      : thread_([this, act, release] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          act();
          for (int i = 0; i < 500 && !done_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          if (!done_) release(done_);
        }) {}
  ~Meanwhile() {
    done_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_, so it is initialized before the thread that reads it starts.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(SignalTest, WakesAConsoleReadBlockedWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int savedStdin = dup(STDIN_FILENO);
  // The write end stays open and empty, so a read of standard input finds neither data nor end of
  // file and blocks.
  dup2(fds[0], STDIN_FILENO);
  int code;
  {
    // kill addresses the process, so either thread may run the handler; the byte Wake writes ends
    // a poll on the wake pipe in both cases. If release had to write its "x", the trace would show
    // a read.
    Meanwhile signal([] { kill(getpid(), SIGTERM); },
                     [&](const std::atomic<bool>&) { EXPECT_EQ(write(fds[1], "x", 1), 1); });
    code = RunProgram([] {
      uint8_t bytes[16];
      uint16_t done = 0;
      DosRead(0, bytes, sizeof bytes, &done);
      trace += "read " + std::to_string(done) + " ";
    });
  }
  dup2(savedStdin, STDIN_FILENO);
  for (int fd : {savedStdin, fds[0], fds[1]}) close(fd);
  EXPECT_EQ(code, 143);
  EXPECT_EQ(trace, "");
}

TEST_F(SignalTest, StalledTerminalIsGivenUpOnceAskedToEnd) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::unique_ptr<HostTerminal> terminal = HostTerminal::Open(ptsname(master));
  ASSERT_TRUE(terminal);
  terminal->EnterRawMode();
  raise(SIGTERM);
  ASSERT_TRUE(EndRequested());
  bool written;
  {
    auto drain = [master](const std::atomic<bool>& done) {
      char bytes[4096];
      while (!done && read(master, bytes, sizeof bytes) > 0) {
      }
    };
    Meanwhile reader([] {}, drain);
    // Nobody reads the terminal: far more than it holds stays unwritten.
    written = terminal->Write(std::string(1 << 20, 'x'));
    // Restored while the reader still exists, so a block here would be released too.
    terminal->Restore("");
  }
  EXPECT_FALSE(written);
  close(master);
}

// Reports vector 0x0C once for each time pending is set, then -1 for nothing.
class OneRequest final : public InterruptSource {
 public:
  bool pending = false;
  int AcknowledgePending() override {
    if (!pending) return -1;
    pending = false;
    return 0x0C;
  }
};

// A hardware interrupt's handler is not cut short: the end comes at the program's next service
// point once the handler is done.
TEST_F(SignalTest, AnEndAskedDuringAnInterruptHandlerWaitsForItsEnd) {
  int code = RunCaptured(
      [] {
        InstallExitHandler(RecordingExitHandler);
        SetIntVec(
            0x0C, +[](Registers&) {
              raise(SIGTERM);
              ServiceMachine();  // the handler reads its device
              trace += "handler done ";
            });
        // Static, so it outlives the body, which an end request leaves by unwinding while the
        // machine may still hold the pointer.
        static OneRequest pic;
        pic.pending = true;
        SetInterruptSource(&pic);
        // Runs the 0x0C handler, whose own ServiceMachine returns with SIGTERM still pending. This
        // call returns as well, and the next one ends the program.
        ServiceMachine();
        SetInterruptSource(nullptr);
        trace += "back in the program ";
        ServiceMachine();
        trace += "went on ";
      },
      nullptr);
  // Repeated for a body that ended before it could detach the source itself.
  SetInterruptSource(nullptr);
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_EQ(trace, "handler done back in the program exit handler ");
}

}  // namespace
