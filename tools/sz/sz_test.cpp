// telvik-sz against lrzsz rz, a receiver nobody here wrote, over the kinds of line a door
// meets, through both device layers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/testing/vterm_screen.h"
#include "platform/testing/host_command.h"
#include "platform/testing/machine_fixture.h"
#include "tools/sz/testing/relay.h"
#include "transfer/testing/zmodem_peer.h"
#include "transfer/testing/zmodem_wire.h"
#include "transfer/zmodem.h"

namespace {

// The sender halts with the low byte of its error code, so the tests compare against that byte:
// 9902 gives 174, 2923 gives 107 and 2921 gives 105.
constexpr int ExitCancelled = 9902 & 0xFF;
constexpr int ExitTimedOut = 2923 & 0xFF;
constexpr int ExitNoRoom = 2921 & 0xFF;
constexpr int RunLimitMs = 25000;

std::string SzPath() { return std::string(std::getenv("TELVIK_BUILD_DIR")) + "/tools/telvik-sz"; }

bool HaveRz() { return access("/usr/bin/rz", X_OK) == 0; }

// A steady clock, so that a change of the system time cannot stretch or cut the deadlines built on
// it.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Spawn {
  std::vector<std::string> argv;
  std::string directory;
  // A descriptor left at -1 becomes /dev/null in the child.
  int in = -1, out = -1, err = -1;
  std::vector<std::pair<int, int>> moreFds;  // fd given as target
  // TELVIK_CONSOLE=none keeps the transfer window off, since the sender chooses a console itself
  // when the variable is unset. SzTerminalTest replaces this list to get the window.
  std::vector<std::string> env = {"TZ=UTC", "TELVIK_CONSOLE=none"};
  bool controllingTerminal = false;  // err is a terminal that becomes the controlling one
};

pid_t Start(const Spawn& s) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  // A new session has no controlling terminal, and its leader may take one; TIOCSCTTY below
  // depends on both.
  setsid();
  if (s.controllingTerminal) ioctl(s.err, TIOCSCTTY, 0);
  int devNull = open("/dev/null", O_RDWR);
  dup2(s.in >= 0 ? s.in : devNull, 0);
  dup2(s.out >= 0 ? s.out : devNull, 1);
  dup2(s.err >= 0 ? s.err : devNull, 2);
  // Comes after descriptors 0 to 2 are in place, because dup2 onto 3 closes whatever had that
  // number, which may be one of s.in, s.out or s.err.
  for (auto [from, to] : s.moreFds) dup2(from, to);
  // Closes the inherited copies of pipe and socket ends. A peer sees the end of a line when the
  // last copy is gone, so a copy left open here could hide that the other side has ended.
  for (int fd = 3; fd < 1024; ++fd) {
    bool keep = false;
    for (auto [from, to] : s.moreFds) keep = keep || fd == to;
    if (!keep) close(fd);
  }
  // putenv keeps the pointer it is given, hence the copy, which has to last until execvp.
  for (const std::string& e : s.env) putenv(strdup(e.c_str()));
  if (!s.directory.empty() && chdir(s.directory.c_str()) != 0) _exit(126);
  std::vector<char*> args;
  for (const std::string& a : s.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached when execvp fails. _exit leaves out the exit handlers and stdio buffers copied from
  // the test process; the code 127 then shows up as the child's result.
  _exit(127);
}

// The exit code, or -1 when it did not end in time (it is killed then), -2 - signal.
int WaitFor(pid_t pid, int timeoutMs) {
  int64_t end = NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // Exit codes are 0 to 255 and signals start at 1, so the results cannot be confused: SIGTERM
    // (15) gives -17, while -1 stays free for the timeout.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2 - WTERMSIG(status);
    if (NowMs() > end) {
      kill(pid, SIGKILL);
      // Reaps the killed child, so that no zombie is left behind.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string RandomBytes(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

time_t MtimeOf(const std::string& path) {
  struct stat st;
  // A missing file gives 0, which differs from the dates the tests set.
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

void SetMtime(const std::string& path, time_t t) {
  utimbuf times{t, t};
  utime(path.c_str(), &times);
}

enum class LineKind { Pipes, SocketPair, Pty, Telnet, TelnetUtf8 };

struct Outcome {
  int sz = -1;
  int rz = -1;
  std::string sent;  // the sender's bytes, when a relay saw them
};

class SzInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveRz()) GTEST_SKIP() << "lrzsz rz is not installed";
    src = std::make_unique<ScratchDir>();
    dst = std::make_unique<ScratchDir>();
  }

  // Writes name with content and an even-second date (DOS keeps two-second steps).
  void Make(const std::string& name, const std::string& content, time_t when) {
    src->Write(name, content);
    SetMtime(*src / name, when);
  }

  // Sends the masks (in the source directory) to rz in the destination directory.
  Outcome Run(LineKind kind, bool fossil, std::vector<std::string> masks, RelayFaults faults = {},
              std::function<void(pid_t sz, pid_t rz)> during = nullptr,
              std::vector<std::string> rzArgs = {"rz", "-y"}) {
    Outcome o;
    Spawn sz, rz;
    sz.env[0] = rz.env[0] = "TZ=" + zone;
    sz.argv = {SzPath()};
    if (fossil) sz.argv.push_back("--fossil");
    for (const std::string& m : masks) sz.argv.push_back(m);
    rz.argv = rzArgs;
    rz.directory = dst->path();
    std::vector<int> toClose;
    std::unique_ptr<Relay> relay;
    int ptyErr[2] = {-1, -1};
    switch (kind) {
      case LineKind::Pipes: {
        int a[2], b[2];
        EXPECT_EQ(pipe(a), 0);
        EXPECT_EQ(pipe(b), 0);
        sz.out = a[1];
        rz.in = a[0];
        rz.out = b[1];
        sz.in = b[0];
        toClose = {a[0], a[1], b[0], b[1]};
        break;
      }
      case LineKind::SocketPair:
      case LineKind::Telnet:
      case LineKind::TelnetUtf8: {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        if (kind == LineKind::SocketPair && faults.dropEvery == 0 && faults.flipEvery == 0 &&
            !faults.receiverWithoutCrc32 && lineOptions.empty()) {
          sz.moreFds = {{sv[0], 3}};
          sz.argv.insert(sz.argv.begin() + 1, {"--line", "fd:3"});
          rz.in = rz.out = sv[1];
          toClose = {sv[0], sv[1]};
          break;
        }
        // Through the relay: the sender on a TCP connection (telnet) or a socket pair.
        int senderSide = -1;
        if (kind == LineKind::Telnet || kind == LineKind::TelnetUtf8) {
          int listener = socket(AF_INET, SOCK_STREAM, 0);
          sockaddr_in addr{};
          addr.sin_family = AF_INET;
          addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
          EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
          listen(listener, 1);
          socklen_t len = sizeof addr;
          getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
          sz.argv.insert(
              sz.argv.begin() + 1,
              {"--line", "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + ",telnet" +
                             (kind == LineKind::TelnetUtf8 ? ",term=utf8" : "")});
          pid_t pid = Start(sz);
          senderSide = accept(listener, nullptr, nullptr);
          close(listener);
          relay = std::make_unique<Relay>(senderSide, sv[0], true, faults);
          rz.in = rz.out = sv[1];
          pid_t rzPid = Start(rz);
          close(sv[1]);
          return Finish(o, pid, rzPid, relay.get(), during);
        }
        int sp[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
        sz.moreFds = {{sp[1], 3}};
        sz.argv.insert(sz.argv.begin() + 1, {"--line", "fd:3" + lineOptions});
        relay = std::make_unique<Relay>(sp[0], sv[0], false, faults);
        rz.in = rz.out = sv[1];
        pid_t pid = Start(sz);
        pid_t rzPid = Start(rz);
        close(sp[1]);
        close(sv[1]);
        return Finish(o, pid, rzPid, relay.get(), during);
      }
      case LineKind::Pty: {
        // The sender makes the pseudo-terminal and names it on standard error.
        EXPECT_EQ(pipe(ptyErr), 0);
        sz.err = ptyErr[1];
        sz.argv.insert(sz.argv.begin() + 1, {"--line", "pty"});
        pid_t pid = Start(sz);
        close(ptyErr[1]);
        std::string note;
        int64_t end = NowMs() + 5000;
        while (note.find('\n') == std::string::npos && NowMs() < end) {
          pollfd p{ptyErr[0], POLLIN, 0};
          if (poll(&p, 1, 100) > 0) {
            char c;
            if (read(ptyErr[0], &c, 1) != 1) break;
            note += c;
          }
        }
        size_t at = note.find("/dev/");
        EXPECT_NE(at, std::string::npos) << note;
        std::string slave = note.substr(at, note.find('\n') - at);
        int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0) << slave << ": " << strerror(errno) << " note: " << note;
        rz.in = rz.out = fd;
        pid_t rzPid = Start(rz);
        close(fd);
        o = Finish(o, pid, rzPid, nullptr, during);
        close(ptyErr[0]);
        return o;
      }
    }
    pid_t pid = Start(sz);
    pid_t rzPid = Start(rz);
    for (int fd : toClose) close(fd);
    return Finish(o, pid, rzPid, relay.get(), during);
  }

  Outcome Finish(Outcome o, pid_t sz, pid_t rz, Relay* relay,
                 const std::function<void(pid_t, pid_t)>& during) {
    // The hook runs while both programs are alive, before the first wait.
    if (during) during(sz, rz);
    o.sz = WaitFor(sz, RunLimitMs);
    // rz gets a shorter limit because by now the sender has ended or been killed, so little is
    // left for it to do.
    o.rz = WaitFor(rz, 5000);
    if (relay) {
      // The relay is joined before its record is read, so that o.sent is complete.
      relay->Join();
      o.sent = relay->FromSender();
    }
    return o;
  }

  void ExpectArrived(const std::string& name) {
    EXPECT_TRUE(dst->Exists(name)) << name;
    if (!dst->Exists(name)) return;
    // Compares inside EXPECT_TRUE because EXPECT_EQ would print both contents on a failure, up to
    // megabytes of random bytes.
    EXPECT_TRUE(dst->Read(name) == src->Read(name)) << name << " differs";
    EXPECT_EQ(MtimeOf(*dst / name), MtimeOf(*src / name)) << name;
  }

  std::unique_ptr<ScratchDir> src, dst;
  std::string zone = "UTC";  // the host's time zone, for both programs
  std::string lineOptions;   // after the socket pair's fd:3 (",baud"), sent through the relay
};

struct LineCase {
  LineKind kind;
  bool fossil;
  const char* name;
};

class SzLineTest : public SzInteropTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SzLineTest, EverySizeArrivesByteIdenticalWithItsDate) {
  // An empty file, a single byte, and sizes one below, at and one above the 1024-byte subpacket,
  // then multiples of it and a large file that is not one.
  const size_t sizes[] = {0, 1, 1023, 1024, 1025, 8192, 16384, 1000000};
  time_t when = 1700000000;
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string name = "f" + std::to_string(sizes[i]) + ".bin";
    // Dates lie two hours apart, so a date given to the wrong file shows up. Seeds differ as well,
    // and with them the contents.
    Make(name, RandomBytes(sizes[i], unsigned(i + 1)), when + time_t(2 * i * 3600));
    names.push_back(name);
  }
  // No shell is involved, so "*.bin" reaches the sender unexpanded and its own file search is
  // tested too.
  Outcome o = Run(GetParam().kind, GetParam().fossil, {*src / "*.bin"});
  EXPECT_EQ(o.sz, 0);
  EXPECT_EQ(o.rz, 0);
  for (const std::string& name : names) ExpectArrived(name);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SzLineTest,
    ::testing::Values(LineCase{LineKind::Pipes, false, "PipesUart"},
                      LineCase{LineKind::SocketPair, false, "SocketPairUart"},
                      LineCase{LineKind::SocketPair, true, "SocketPairFossil"},
                      LineCase{LineKind::Pty, false, "PtyUart"},
                      LineCase{LineKind::Pty, true, "PtyFossil"},
                      LineCase{LineKind::Telnet, false, "TelnetUart"},
                      LineCase{LineKind::Telnet, true, "TelnetFossil"},
                      // A UTF-8 caller's line passes the transfer untouched.
                      LineCase{LineKind::TelnetUtf8, false, "TelnetUtf8Uart"},
                      LineCase{LineKind::TelnetUtf8, true, "TelnetUtf8Fossil"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// The sender's last bytes answer the receiver's ZFIN just before it ends; a paced line still
// holds them in the UART then.
TEST_F(SzInteropTest, APacedLineCarriesTheLastOverAndOut) {
  Make("small.bin", RandomBytes(3000, 7), 1700000000);
  lineOptions = ",baud";
  Outcome o = Run(LineKind::SocketPair, false, {*src / "small.bin"});
  EXPECT_EQ(o.sz, 0);
  EXPECT_EQ(o.rz, 0);
  ExpectArrived("small.bin");
  ASSERT_GE(o.sent.size(), 2u);
  EXPECT_EQ(o.sent.substr(o.sent.size() - 2), "OO");
}

// 20 MiB through the emulated port take about 5 s in an optimised build; an unoptimised one
// moves a fifth as much in the same time, and sends 4 MiB.
#ifdef NDEBUG
constexpr size_t BigFileBytes = 20 << 20;
#else
constexpr size_t BigFileBytes = 4 << 20;
#endif

TEST_F(SzInteropTest, TwentyMebibytesOfRandomDataArriveIdentical) {
  Make("big.bin", RandomBytes(BigFileBytes, 99), 1600000000);
  Outcome o = Run(LineKind::SocketPair, true, {*src / "big.bin"});
  EXPECT_EQ(o.sz, 0);
  EXPECT_EQ(o.rz, 0);
  ExpectArrived("big.bin");
}

// Files the host names beyond 8.3 are found by those names, whole or by a wildcard, and the
// receiver writes them under them, not under their DOS aliases.
TEST_F(SzInteropTest, LongNamesArriveUnderTheirOwnNames) {
  const char* names[] = {"name with spaces.txt", "verylongfilename.bin", "two.dots.txt", "a b.txt",
                         "longer name.dat"};
  for (size_t i = 0; i < std::size(names); ++i)
    Make(names[i], RandomBytes(1000 + i, unsigned(i + 7)), 1700000000);
  Outcome o =
      Run(LineKind::SocketPair, false,
          {*src / "name with spaces.txt", *src / "verylongfilename.bin", *src / "two.dots.txt",
           *src / "a b.txt", *src / "longer*.dat", *src / "missing file.txt"});
  // One name matched nothing: the rest went, and the code says so.
  EXPECT_EQ(o.sz, 178);
  EXPECT_EQ(o.rz, 0);
  for (const char* name : names) ExpectArrived(name);
}

// On a host away from UTC the receiver still dates a file as the sender's host has it.
TEST_F(SzInteropTest, DatesHoldOnAHostAwayFromUtc) {
  for (const char* tz : {"America/New_York", "Asia/Kolkata"}) {
    zone = tz;
    std::string name = std::string(tz[0] == 'A' && tz[1] == 'm' ? "ny" : "in") + ".txt";
    Make(name, "dated", 1700000000);               // November: no daylight saving in New York
    Make("summer-" + name, "summer", 1720000000);  // July: daylight saving
    Outcome o = Run(LineKind::SocketPair, false, {*src / name, *src / ("summer-" + name)});
    EXPECT_EQ(o.sz, 0) << tz;
    ExpectArrived(name);
    ExpectArrived("summer-" + name);
  }
}

TEST_F(SzInteropTest, SeveralMasksAndANewerFileTheReceiverHasIsSkipped) {
  Make("a.txt", "alpha", 1700000000);
  Make("b.txt", "bravo", 1700000000);
  Make("c.dat", "charlie", 1700000000);
  // The receiver's b.txt is newer: it answers ZSKIP and keeps its own.
  dst->Write("b.txt", "mine");
  // The date is later than the sender's 1700000000, and rz runs without -y here so that it keeps
  // the newer file. A skipped file still counts as success, so the sender must end with 0.
  SetMtime(*dst / "b.txt", 1800000000);
  Outcome o =
      Run(LineKind::SocketPair, false, {*src / "*.txt", *src / "c.dat"}, {}, nullptr, {"rz"});
  EXPECT_EQ(o.sz, 0);
  ExpectArrived("a.txt");
  ExpectArrived("c.dat");
  EXPECT_EQ(dst->Read("b.txt"), "mine");
}

// rz with CANFC32 taken out of its ZRINIT: the sender's binary headers and subpackets are all
// CRC-16, and rz takes every file whole, with its date, through both device layers.
TEST_F(SzInteropTest, AReceiverWithoutCrc32GetsCrc16EndToEnd) {
  for (bool fossil : {false, true}) {
    SCOPED_TRACE(fossil ? "FOSSIL" : "UART");
    src = std::make_unique<ScratchDir>();
    dst = std::make_unique<ScratchDir>();
    const size_t sizes[] = {0, 1024, 8192, 300000};
    std::vector<std::string> names;
    for (size_t i = 0; i < std::size(sizes); ++i) {
      names.push_back("c" + std::to_string(sizes[i]) + ".bin");
      Make(names.back(), RandomBytes(sizes[i], unsigned(40 + i)), 1700000000 + time_t(i * 7200));
    }
    Outcome o =
        Run(LineKind::SocketPair, fossil, {*src / "c*.bin"}, {.receiverWithoutCrc32 = true});
    EXPECT_EQ(o.sz, 0);
    EXPECT_EQ(o.rz, 0);
    for (const std::string& name : names) ExpectArrived(name);
    int binary = 0, data = 0, crc32 = 0;
    for (const ZFrame& f : DecodeFrames(o.sent)) {
      if (f.kind == ZFrame::Hex) continue;
      (f.kind == ZFrame::Binary ? binary : data) += 1;
      crc32 += f.crc32;
      EXPECT_TRUE(f.crcGood);
    }
    EXPECT_GE(binary, 12) << "a ZFILE, a ZDATA and a ZEOF for each file";
    EXPECT_GT(data, 300) << "the subpackets";
    EXPECT_EQ(crc32, 0);
  }
}

TEST_F(SzInteropTest, DroppedAndFlippedBytesAreRecoveredThroughZrpos) {
  struct Case {
    RelayFaults faults;
    const char* what;
  };
  const Case cases[] = {{{.dropEvery = 150001, .startAfter = 20000, .stopAfter = 700000}, "drop"},
                        {{.flipEvery = 130003, .startAfter = 20000, .stopAfter = 700000}, "flip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dst = std::make_unique<ScratchDir>();
    src = std::make_unique<ScratchDir>();
    Make("data.bin", RandomBytes(1000000, 11), 1700000000);
    Outcome o = Run(LineKind::SocketPair, false, {*src / "data.bin"}, c.faults);
    EXPECT_EQ(o.sz, 0);
    ExpectArrived("data.bin");
    // Each damage costs a ZRPOS: after the new ZDATA header the subpackets are half as long,
    // and full again from the fifth.
    std::vector<std::vector<size_t>> runs;
    for (const ZFrame& f : DecodeFrames(o.sent)) {
      if (f.kind == ZFrame::Binary && f.type == zwire::ZDATA) runs.emplace_back();
      if (f.kind == ZFrame::Data && !runs.empty()) runs.back().push_back(f.data.size());
    }
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[0].front(), 1024u);
    // The first run after the damage that gets back to full size shows the rule: four shorter
    // subpackets, then full ones. Under load the receiver asks more than once for one damage
    // (a run cut short, or the block halved once more), so the shorter size is 512 or 256.
    auto run = std::find_if(runs.begin() + 1, runs.end(), [](const std::vector<size_t>& r) {
      return std::find(r.begin(), r.end(), 1024u) != r.end();
    });
    ASSERT_NE(run, runs.end());
    ASSERT_GE(run->size(), 5u);
    size_t shrunk = run->front();
    EXPECT_TRUE(shrunk == 512 || shrunk == 256) << shrunk;
    EXPECT_EQ(std::vector<size_t>(run->begin(), run->begin() + 5),
              (std::vector<size_t>{shrunk, shrunk, shrunk, shrunk, 1024}));
  }
}

// telvik-sz with its window on a terminal of its own (the test holds the master side), on a
// socket pair through the relay to rz.
class SzTerminalTest : public SzInteropTest {
 protected:
  // Hides the free function of the same name, which is why the children are started with ::Start.
  void Start(const std::string& file) {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    winsize ws{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
    int sp[2], sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sp), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // No faults are passed; the relay is here to record what the sender sends, which the cancel
    // test looks into.
    relay = std::make_unique<Relay>(sp[0], sv[0], false);
    Spawn sz, rz;
    sz.argv = {SzPath(), "--line", "fd:3", file};
    sz.moreFds = {{sp[1], 3}};
    sz.err = slave;
    sz.controllingTerminal = true;
    // TELVIK_CONSOLE is left out, so the sender picks the terminal on its standard error, and the
    // line on descriptor 3 does not stand in the way.
    sz.env = {"TZ=UTC", "TERM=xterm"};
    rz.argv = {"rz", "-y"};
    rz.directory = dst->path();
    rz.in = rz.out = sv[1];
    szPid = ::Start(sz);
    rzPid = ::Start(rz);
    close(sp[1]);
    close(sv[1]);
  }
  void TearDown() override {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    SzInteropTest::TearDown();
  }
  // Collects what the sender draws for about ms milliseconds. Besides feeding the checks, this
  // empties the terminal's buffer, which would otherwise fill up and block the sender's writes.
  void ReadTerminal(int ms) {
    int64_t end = NowMs() + ms;
    char buf[4096];
    while (NowMs() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, size_t(n));
    }
  }
  bool WindowShown() {
    int64_t end = NowMs() + 10000;
    while (screen.find("DownLoading") == std::string::npos && NowMs() < end) ReadTerminal(20);
    return screen.find("DownLoading") != std::string::npos;
  }
  // The sender's exit code, reading the terminal meanwhile.
  int WaitForSender() {
    int code = -1;
    // The wait runs on a second thread so that this one can go on reading the terminal while the
    // sender cleans up. code is read after the join, so the two threads do not race on it.
    std::thread waiter([&] { code = WaitFor(szPid, RunLimitMs); });
    ReadTerminal(3000);
    waiter.join();
    WaitFor(rzPid, 5000);
    relay->Join();
    return code;
  }
  // The terminal is back in its cooked mode and no longer shows the window.
  void ExpectTerminalBack() {
    // The test has kept the slave side open, so its settings can still be read after the sender
    // has ended.
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    // The raw bytes still contain the title from when the window was drawn, so the search has to
    // be made on the screen they leave behind.
    Screen after = TerminalScreen(screen, false);
    std::string text;
    for (uint32_t c : after.chars) text += c < 128 ? char(c) : '#';
    EXPECT_EQ(text.find("DownLoading"), std::string::npos);
  }

  int master = -1, slave = -1;
  std::unique_ptr<Relay> relay;
  pid_t szPid = -1, rzPid = -1;
  std::string screen;
};

TEST_F(SzTerminalTest, EscapeOnTheTerminalSendsTheCancelAndPutsTheTerminalBack) {
  // 4 MiB keep the transfer running long enough for the key to arrive in the middle of it.
  Make("big.bin", RandomBytes(4 << 20, 3), 1700000000);
  Start(*src / "big.bin");
  ASSERT_TRUE(WindowShown());
  ASSERT_EQ(write(master, "\x1b", 1), 1);
  EXPECT_EQ(WaitForSender(), ExitCancelled);
  // Eight CAN bytes and ten backspaces are ZMODEM's cancel sequence; finding them proves that the
  // receiver was told, not just that the sender stopped.
  EXPECT_NE(relay->FromSender().find(std::string(8, '\x18') + std::string(10, '\x08')),
            std::string::npos);
  ExpectTerminalBack();
}

TEST_F(SzTerminalTest, ReceiverKilledMidTransferEndsCancelledOrTimedOutWithTheTerminalBack) {
  Make("big.bin", RandomBytes(4 << 20, 5), 1700000000);
  Start(*src / "big.bin");
  ASSERT_TRUE(WindowShown());
  kill(rzPid, SIGTERM);
  int code = WaitForSender();
  // How the sender notices the loss depends on the moment rz dies, so three exit codes are
  // accepted. The terminal must be restored in each case.
  EXPECT_TRUE(code == ExitCancelled || code == ExitTimedOut || code == ExitNoRoom) << code;
  ExpectTerminalBack();
}

}  // namespace

namespace {

// What telvik-sz can tell without a receiver it tells at once: a line it cannot use (2), no
// file to send (178), a command line it cannot read (2); its words name --line as the user
// gave it. The shell's timeout would end a run that waits for a receiver (a minute) with 124.
TEST(SzAnswersTest, AtOnceWhenItCan) {
  ScratchDir dir;
  dir.Write("NEWS.TXT", "news\r\n");
  const struct {
    std::string args;
    int code;
    std::string err;
  } cases[] = {
      {"--line bogus NEWS.TXT", 2,
       "telvik-sz: --line bogus: unknown line \"bogus\" (fd:N, tcp:HOST:PORT, listen:HOST:PORT, "
       "pty, tty:DEVICE, stdio)\nusage: telvik-sz"},
      {"--line tty:/dev/telvik-no-such-port NEWS.TXT", 2,
       "telvik-sz: --line tty:/dev/telvik-no-such-port: /dev/telvik-no-such-port: No such file "
       "or directory\n"},
      {"--line pty NOTHERE.ZIP", 178, "telvik-sz: no file matches NOTHERE.ZIP\n"},
      {"--line listen:127.0.0.1:0 'NO*.ZIP'", 178, "telvik-sz: no file matches NO*.ZIP\n"},
      {"NOTHERE.ZIP </dev/null", 178, "telvik-sz: no file matches NOTHERE.ZIP\n"},
      {"--baud fast NEWS.TXT", 2, "telvik-sz: --baud takes a bit rate, not fast\nusage:"},
      {"--line", 2, "telvik-sz: --line needs a value\nusage:"},
      {"--listne NEWS.TXT", 2, "telvik-sz: unknown option --listne\nusage:"},
      {"", 2, "telvik-sz: no FILE or MASK given\nusage:"},
  };
  for (const auto& c : cases) {
    CommandResult r = RunHostCommand("cd " + dir.path() + " && TELVIK_CONSOLE=none timeout 20 " +
                                     SzPath() + " " + c.args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.exitCode, c.code) << c.args << ": " << r.output;
    EXPECT_EQ(r.output.substr(0, c.err.size()), c.err) << c.args;
  }
}

}  // namespace
