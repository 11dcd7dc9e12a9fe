// drox ended by the host's signals, as a remote call runs it (no terminal at all) and with the
// sysop's terminal: the records are written back and the terminal is given back every time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/host_process.h"
#include "platform/testing/machine_fixture.h"
#include "platform/testing/pty_caller.h"
#include "platform/testing/spare_terminal.h"
#include "platform/testing/tcp_caller.h"

namespace {

namespace fs = std::filesystem;

// Linux's numbers: the exit code a host sees is 128 and the number.
constexpr int Sighup = 1, Sigint = 2, Sigquit = 3, Sigusr1 = 10, Sigusr2 = 12, Sigpipe = 13,
              Sigterm = 15;
constexpr int StartMs = 30000;  // generous: the sanitizer build starts slowly
constexpr int EndMs = 30000;
constexpr size_t MinutesLeftOffset = 1317;  // a 16-bit count in ZVXDOOR.DA<node>
const fs::file_time_type LongAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);

fs::path BuildDir() {
  if (const char* dir = std::getenv("TELVIK_BUILD_DIR")) return dir;
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

int MinutesLeft(const std::string& doorInfo) {
  return int16_t(uint8_t(doorInfo[MinutesLeftOffset]) | uint8_t(doorInfo[MinutesLeftOffset + 1])
                                                            << 8);
}

class DroxSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path sample = BuildDir() / "sample";
    ASSERT_TRUE(fs::exists(sample / "bbs" / "ZVXDOOR.DA0")) << "build the sample target";
    fs::copy(sample / "bbs", home.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(sample / "door", doorDir.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Stamped long ago, so a write-back shows however fast the call is.
    for (const char* name : {"ZVXDOOR.DA0", "ZAVRIX.CF0"})
      fs::last_write_time(home / name, LongAgo);
    doorInfoBefore = home.Read("ZVXDOOR.DA0");
  }

  HostProcessSetup Drox(const std::vector<std::string>& args,
                        std::vector<std::string> environment) const {
    HostProcessSetup setup;
    setup.argv = {(BuildDir() / "door" / "drox").string()};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    environment.push_back("ZAVRIX=" + home.path());
    setup.environment = environment;
    setup.directory = doorDir.path();
    return setup;
  }

  void ExpectRecordsWrittenBack() const {
    for (const char* name : {"ZVXDOOR.DA0", "ZAVRIX.CF0"})
      EXPECT_TRUE(fs::last_write_time(home / name) > LongAgo) << name << " not written back";
    std::string after = home.Read("ZVXDOOR.DA0");
    ASSERT_EQ(after.size(), doorInfoBefore.size());
    for (size_t i = 0; i < after.size(); ++i) {
      if (i == MinutesLeftOffset || i == MinutesLeftOffset + 1) continue;
      ASSERT_EQ(after[i], doorInfoBefore[i]) << "door information byte " << i;
    }
    int used = MinutesLeft(doorInfoBefore) - MinutesLeft(after);
    EXPECT_GE(used, 0);
    EXPECT_LE(used, 1) << "minutes used in a short call";
  }

  ScratchDir home;
  ScratchDir doorDir;
  std::string doorInfoBefore;
};

struct SignalCase {
  const char* name;
  const char* console;  // TELVIK_CONSOLE, or nullptr for none set
  bool onTerminal;
  bool inputPipe;
  std::vector<int> signals;  // sent back to back
  // 128 + the signal served first. Two signals that are both pending when the door next runs
  // are delivered lowest number first, so either may be.
  std::vector<int> exitCodes;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const SignalCase SignalCases[] = {
    {"TermHeadless", "none", false, false, {Sigterm}, {128 + Sigterm}},
    {"HupThenTermHeadless", "none", false, true, {Sighup, Sigterm}, {128 + Sighup}},
    {"TermThenHupHeadless", "none", false, true, {Sigterm, Sighup}, {128 + Sigterm, 128 + Sighup}},
    {"QuitHeadless", "none", false, false, {Sigquit}, {128 + Sigquit}},
    {"IntWithoutAnyTerminal", nullptr, false, true, {Sigint}, {128 + Sigint}},
    {"HupWithoutAnyTerminal", nullptr, false, false, {Sighup}, {128 + Sighup}},
    {"Usr1Headless", "none", false, false, {Sigusr1}, {128 + Sigusr1}},
    {"PipeIgnoredThenTermHeadless", "none", false, false, {Sigpipe, Sigterm}, {128 + Sigterm}},
    {"TermOnTerminal", "tty", true, false, {Sigterm}, {128 + Sigterm}},
    {"HupThenTermOnTerminal", "tty", true, false, {Sighup, Sigterm}, {128 + Sighup}},
    {"QuitOnTerminal", "tty", true, false, {Sigquit}, {128 + Sigquit}},
    {"Usr2OnTerminal", "tty", true, false, {Sigusr2}, {128 + Sigusr2}},
};

class DroxEndedBySignal : public DroxSignalsTest,
                          public ::testing::WithParamInterface<SignalCase> {};

TEST_P(DroxEndedBySignal, WritesTheRecordsBackAndGivesTheTerminalBack) {
  const SignalCase& c = GetParam();
  std::vector<std::string> environment;
  if (c.console) environment.push_back(std::string("TELVIK_CONSOLE=") + c.console);
  HostProcessSetup setup = Drox({"-L", "-N0"}, environment);
  if (!c.console) setup.environment.push_back("TELVIK_CONSOLE");  // unset below
  setup.onTerminal = c.onTerminal;
  setup.inputPipe = c.inputPipe;
  HostProcess drox(setup);
  ASSERT_TRUE(drox.Started());
  ASSERT_TRUE(drox.WaitUntilIdle(StartMs)) << "never waited for a key:\n" << drox.Output();
  for (int sig : c.signals) drox.Signal(sig);
  HostExit end = drox.Wait(EndMs);
  ASSERT_TRUE(end.ended) << "still running";
  EXPECT_EQ(end.signal, 0) << "killed by the signal";
  EXPECT_THAT(c.exitCodes, ::testing::Contains(end.code));
  ExpectRecordsWrittenBack();
  if (c.onTerminal) {
    EXPECT_TRUE(drox.TerminalCooked()) << "terminal left raw";
    const std::string& shown = drox.Output();
    size_t hidden = shown.rfind("\x1b[?25l");
    ASSERT_NE(hidden, std::string::npos) << "the door hides the cursor";
    size_t restored = shown.rfind("\x1b[?25h");
    EXPECT_TRUE(restored != std::string::npos && restored > hidden) << "cursor left hidden";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, DroxEndedBySignal, ::testing::ValuesIn(SignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A sysop's screen that is not the door's controlling terminal sends no hang-up signal when it
// goes: the door must notice by itself rather than poll the dead terminal at full speed.
TEST_F(DroxSignalsTest, AVanishedSysopTerminalCostsNoProcessorTime) {
  SpareTerminal screen;
  ASSERT_FALSE(screen.Path().empty());
  HostProcess drox(Drox({"-L", "-N0"}, {"TELVIK_CONSOLE=" + screen.Path()}));
  ASSERT_TRUE(drox.Started());
  ASSERT_TRUE(drox.WaitUntilIdle(StartMs)) << "never waited for a key:\n" << drox.Output();
  screen.Drain();
  screen.HangUp();
  ASSERT_TRUE(drox.WaitUntilIdle(StartMs)) << "never waited again";
  double before = drox.CpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(drox.CpuSeconds() - before, 0.2) << "spins on the dead terminal";
  drox.Signal(Sigterm);
  HostExit end = drox.Wait(EndMs);
  ASSERT_TRUE(end.ended) << "still running";
  EXPECT_EQ(end.code, 128 + Sigterm);
  ExpectRecordsWrittenBack();
  EXPECT_THAT(drox.Output(), ::testing::HasSubstr("sysop's terminal has gone"));
}

TEST_F(DroxSignalsTest, ClosedOutputIsNoKill) {
  HostProcessSetup setup = Drox({"-?"}, {"TELVIK_CONSOLE=none"});
  HostProcess drox(setup);
  ASSERT_TRUE(drox.Started());
  drox.CloseOutput();
  HostExit end = drox.Wait(EndMs);
  ASSERT_TRUE(end.ended) << "still running";
  EXPECT_EQ(end.signal, 0) << "killed by signal " << end.signal;
  EXPECT_EQ(end.code, 0);
}

// The way some BBSes run doors: the caller's bytes on standard input, the door's on standard
// output; the end of input is the caller gone.
struct StdioCase {
  const char* name;
  const char* keys;  // none: the input ends
  int exitCode;
};

void PrintTo(const StdioCase& c, std::ostream* os) { *os << c.name; }

class DroxOnStdio : public DroxSignalsTest, public ::testing::WithParamInterface<StdioCase> {};

TEST_P(DroxOnStdio, TalksToTheCallerOnStandardInputAndOutput) {
  fs::last_write_time(home / "ZVXDOOR.DA1", LongAgo);
  HostProcessSetup setup = Drox({"-N1"}, {"TELVIK_COM1=stdio", "TELVIK_CONSOLE=none"});
  setup.inputPipe = true;
  HostProcess drox(setup);
  ASSERT_TRUE(drox.Started());
  ASSERT_TRUE(drox.WaitUntilIdle(StartMs)) << "never waited for a key:\n" << drox.Output();
  for (const char* k = GetParam().keys; *k; ++k) {
    drox.WriteInput(std::string(1, *k));
    drox.WaitUntilIdle(StartMs);
  }
  // After ESC the door ends by itself; with nothing typed the input ends under it.
  if (!*GetParam().keys) drox.CloseInput();
  HostExit end = drox.Wait(EndMs);
  ASSERT_TRUE(end.ended) << "still running";
  EXPECT_EQ(end.code, GetParam().exitCode);
  EXPECT_NE(drox.Output().find("back to the board"), std::string::npos) << "no account screen";
  if (std::string(GetParam().keys).find('C') != std::string::npos) {
    EXPECT_NE(drox.Output().find("CONFS:"), std::string::npos) << "no conference list";
  }
  EXPECT_TRUE(fs::last_write_time(home / "ZVXDOOR.DA1") > LongAgo) << "not written back";
}

INSTANTIATE_TEST_SUITE_P(Stdio, DroxOnStdio,
                         ::testing::Values(StdioCase{"EscEnds", "Cx\x1b", 0},
                                           StdioCase{"EndOfInputIsCarrierLost", "", 99}),
                         [](const auto& info) { return std::string(info.param.name); });

// A door started on a line that waits for its caller (listen:, pty) waits when it opens its port,
// says where to connect, and gets its caller; nobody in the time, or an end asked meanwhile,
// ends it with the records written.
class DroxWaitsForItsCaller : public DroxSignalsTest {
 protected:
  void SetUp() override {
    DroxSignalsTest::SetUp();
    fs::last_write_time(home / "ZVXDOOR.DA1", LongAgo);
  }
  // The port drox listens on, from what it says at start.
  static int ListenPort(HostProcess& drox) {
    for (int i = 0; i < 300 && drox.Output().find("waiting up to") == std::string::npos; ++i)
      drox.WaitUntilIdle(100);
    const std::string& out = drox.Output();
    size_t at = out.find("listening on 127.0.0.1:");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 23));
  }
};

TEST_F(DroxWaitsForItsCaller, ACallerWithinTheWaitGetsTheDoor) {
  HostProcess drox(
      Drox({"-N1"}, {"TELVIK_COM1=listen:127.0.0.1:0,wait=60", "TELVIK_CONSOLE=none"}));
  ASSERT_TRUE(drox.Started());
  int port = ListenPort(drox);
  ASSERT_GT(port, 0) << drox.Output();
  EXPECT_THAT(drox.Output(), ::testing::HasSubstr("waiting up to 60 s for the caller (telnet "
                                                  "127.0.0.1 " +
                                                  std::to_string(port) + ")"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the door waits, it does not end
  TcpCaller caller(port);
  ASSERT_TRUE(caller.Connected());
  EXPECT_TRUE(caller.ReadUntil("back to the board", EndMs)) << drox.Output();
  ASSERT_TRUE(caller.Write("\x1b"));
  HostExit end = drox.Wait(EndMs);
  ASSERT_TRUE(end.ended) << "still running";
  EXPECT_EQ(end.code, 0) << drox.Output();
  EXPECT_TRUE(fs::last_write_time(home / "ZVXDOOR.DA1") > LongAgo) << "not written back";
}

TEST_F(DroxWaitsForItsCaller, NobodyWithinTheWaitIsNoCarrier) {
  HostProcess drox(Drox({"-N1"}, {"TELVIK_COM1=listen:127.0.0.1:0,wait=1", "TELVIK_CONSOLE=none"}));
  ASSERT_TRUE(drox.Started());
  HostExit end = drox.Wait(EndMs);
  ASSERT_TRUE(end.ended) << "still running";
  EXPECT_EQ(end.code, 99);
  EXPECT_THAT(drox.Output(), ::testing::HasSubstr("nobody called within 1 s"));
  EXPECT_THAT(drox.Output(), ::testing::HasSubstr("No carrier..."));
}

TEST_F(DroxWaitsForItsCaller, AnEndAskedDuringTheWaitWritesTheRecords) {
  HostProcess drox(Drox({"-N1"}, {"TELVIK_COM1=listen:127.0.0.1:0", "TELVIK_CONSOLE=none"}));
  ASSERT_TRUE(drox.Started());
  ASSERT_GT(ListenPort(drox), 0) << drox.Output();
  drox.Signal(Sigterm);
  HostExit end = drox.Wait(EndMs);
  ASSERT_TRUE(end.ended) << "still running";
  EXPECT_EQ(end.code, 128 + Sigterm) << drox.Output();
  EXPECT_TRUE(fs::last_write_time(home / "ZVXDOOR.DA1") > LongAgo) << "not written back";
}

TEST_F(DroxWaitsForItsCaller, APtyCallerWithinTheWaitGetsTheDoor) {
  HostProcess drox(Drox({"-N1"}, {"TELVIK_COM1=pty,wait=60", "TELVIK_CONSOLE=none"}));
  ASSERT_TRUE(drox.Started());
  for (int i = 0; i < 300 && drox.Output().find("waiting up to") == std::string::npos; ++i)
    drox.WaitUntilIdle(100);
  const std::string& out = drox.Output();
  size_t at = out.find("minicom -p ");
  ASSERT_NE(at, std::string::npos) << out;
  PtyCaller caller(out.substr(at + 11, out.find(')', at) - at - 11));
  ASSERT_TRUE(caller.IsOpen()) << out;
  EXPECT_TRUE(caller.ReadUntil("back to the board", EndMs)) << drox.Output();
  ASSERT_TRUE(caller.Write("\x1b"));
  HostExit end = drox.Wait(EndMs);
  ASSERT_TRUE(end.ended) << "still running";
  EXPECT_EQ(end.code, 0) << drox.Output();
}

}  // namespace
