// Runs telvik-host with a stand-in door, and with drox, and calls it over TCP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/testing/vterm_screen.h"
#include "core/record_layout.h"
#include "platform/testing/host_command.h"
#include "platform/testing/machine_fixture.h"

namespace {

constexpr int WaitMs = 5000;

std::string BuildPath(const std::string& name) {
  const char* build = std::getenv("TELVIK_BUILD_DIR");
  return std::string(build ? build : ".") + "/" + name;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads fd into *text until want appears, the far end closes, or timeoutMs passes.
bool ReadUntil(int fd, std::string* text, const std::string& want, int timeoutMs,
               bool* closed = nullptr) {
  int64_t end = NowMs() + timeoutMs;
  while (text->find(want) == std::string::npos) {
    int64_t left = end - NowMs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      if (closed) *closed = true;
      return text->find(want) != std::string::npos;
    }
    text->append(buf, n);
  }
  return true;
}

// telvik-host with its standard output and error on a pipe.
class HostRun {
 public:
  // In directory when one is given, else in the test's own.
  explicit HostRun(const std::vector<std::string>& args, const std::string& directory = "") {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
      dup2(pipeFds[1], STDOUT_FILENO);
      dup2(pipeFds[1], STDERR_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      std::vector<std::string> all = {BuildPath("tools/telvik-host")};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeFds[1]);
    out_ = pipeFds[0];
  }
  ~HostRun() {
    if (!Ended()) {
      kill(pid_, SIGTERM);
      if (!WaitExit(WaitMs)) kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  bool Expect(const std::string& want) { return ReadUntil(out_, &output_, want, WaitMs); }
  int Port() {
    if (!Expect("listening on 127.0.0.1:")) return -1;
    size_t at = output_.find("listening on 127.0.0.1:") + 23;
    if (!Expect("\n")) return -1;
    return std::atoi(output_.c_str() + at);
  }
  // Waits for the end; true when it came within timeoutMs.
  bool WaitExit(int timeoutMs) {
    int64_t end = NowMs() + timeoutMs;
    while (NowMs() < end) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        // What it wrote just before it ended may still be in the pipe: read to its end.
        ReadUntil(out_, &output_, "\x01", 1000);
        return true;
      }
      ReadUntil(out_, &output_, "\x01", 20);
    }
    return false;
  }
  bool Ended() const { return status_ >= 0; }
  int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  void Signal(int sig) { kill(pid_, sig); }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string output_;
};

class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  bool Expect(const std::string& want, int timeoutMs = WaitMs) {
    return ReadUntil(fd_, &seen_, want, timeoutMs, &closed_);
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // True when the host closed the connection within timeoutMs.
  bool Closed(int timeoutMs) {
    ReadUntil(fd_, &seen_, std::string("\x01\x02\x03"), timeoutMs, &closed_);
    return closed_;
  }
  const std::string& seen() const { return seen_; }

 private:
  int fd_ = -1;
  std::string seen_;
  bool closed_ = false;
};

class TelvikHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ZVXDOOR.DA1.txt", "ZAVRIX.CF1.txt"})
      home.Write(name, ReadFile(BuildPath(std::string("sample/bbs/") + name)));
  }

  static std::string ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    if (!f) return bytes;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
  }

  std::vector<std::string> Args(const std::string& doorArgs, int nodes = 2) {
    return {"--listen", "127.0.0.1:0",
            "--nodes",  std::to_string(nodes),
            "--home",   home.path(),
            "--door",   "'" + BuildPath("tools/host_stand_in_door") + "' " + doorArgs};
  }

  // Calls, logs in with the bytes given and waits for the door's first line.
  static bool LogIn(Client& c, const std::string& typed) {
    if (!c.Expect("Your name (Enter for DEREK HOLLOWAY): ")) return false;
    c.Send(typed);
    return c.Expect("STAND-IN DOOR") && c.Expect(">\r\n");
  }

  ScratchDir home;
};

struct LoginCase {
  std::string typed;
  const char* name;
};

class TelvikHostLoginTest : public TelvikHostTest,
                            public ::testing::WithParamInterface<LoginCase> {};

TEST_P(TelvikHostLoginTest, DoorGetsTheCallerOnTheNodeWithRecordsFromTheTemplates) {
  HostRun host(Args("--wait-key --exit 7 --minutes 12 --security 33 --vip --kill"));
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  Client c(port);
  ASSERT_TRUE(LogIn(c, GetParam().typed)) << c.seen();
  EXPECT_NE(c.seen().find(std::string("STAND-IN DOOR node 1 record node 1 COM1=fd:")),
            std::string::npos)
      << c.seen();
  EXPECT_NE(c.seen().find(std::string(",telnet,term=cp437 name <") + GetParam().name + ">"),
            std::string::npos)
      << c.seen();
  std::string info = home.Read("ZVXDOOR.DA1");
  ASSERT_EQ(info.size(), 1704u);
  EXPECT_EQ(info[1316], 1);  // nodeNumber
  EXPECT_EQ(info[1306], 1);  // comPort
  EXPECT_EQ(info[1383], 0);  // localLogin
  EXPECT_EQ(info.substr(31, 10), std::string("\x09"
                                             "Dover, NH"));  // the template's location
  EXPECT_EQ(home.Read("ZAVRIX.CF1"), ReadFile(BuildPath("sample/bbs/ZAVRIX.CF1")));
  // The end of the Enter (LF or NUL) is not a key for the door.
  EXPECT_FALSE(c.Expect("KEY TAKEN", 300)) << c.seen();
  c.Send("x");
  EXPECT_TRUE(c.Expect("KEY TAKEN"));
  EXPECT_TRUE(host.Expect(
      "node 1: door ended with exit code 7; written back: 12 minutes left, security level 33, "
      "VIP yes, kill yes\n"))
      << host.output();
  // No hang-up from the door: the caller stays with the host.
  EXPECT_TRUE(c.Expect("Press Enter to run the door again, or Q to hang up.\r\n")) << c.seen();
  EXPECT_FALSE(c.Closed(300));
  EXPECT_TRUE(host.Expect("node 1: caller still connected\n"));
  c.Send("q");
  EXPECT_TRUE(c.Closed(WaitMs));
  EXPECT_TRUE(host.Expect("node 1: free\n"));
}

INSTANTIATE_TEST_SUITE_P(Names, TelvikHostLoginTest,
                         ::testing::Values(LoginCase{"ann reader\r\n", "ANN READER"},
                                           LoginCase{"\r\n", "DEREK HOLLOWAY"},  // the template's
                                           LoginCase{"  Bo\b\bAl Ek \r", "AL EK"},
                                           LoginCase{std::string("\xff\xfb\x18\xff\xfa\x18x\xff\xf0"
                                                                 "Cy\r\0",
                                                                 13),
                                                     "CY"},  // telnet
                                           LoginCase{"Dee\n", "DEE"}));

TEST_F(TelvikHostTest, DoorHangUpClosesTheConnection) {
  HostRun host(Args("--hangup --exit 0"));
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  Client c(port);
  ASSERT_TRUE(LogIn(c, "\r\n")) << c.seen();
  EXPECT_TRUE(c.Closed(WaitMs));
  EXPECT_EQ(c.seen().find("Press Enter"), std::string::npos) << c.seen();
  EXPECT_TRUE(host.Expect("node 1: the door hung up; connection closed\n")) << host.output();
  EXPECT_TRUE(host.Expect("node 1: free\n"));
}

TEST_F(TelvikHostTest, CallersAtOnceGetTheirOwnNodesAndOneTooManyIsTurnedAway) {
  HostRun host(Args("--wait-key", 2));
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  Client a(port), b(port);
  ASSERT_TRUE(LogIn(a, "ann\r\n")) << a.seen();
  ASSERT_TRUE(LogIn(b, "bob\r\n")) << b.seen();
  EXPECT_NE(a.seen().find("node 1 record node 1 COM1="), std::string::npos) << a.seen();
  EXPECT_NE(b.seen().find("node 2 record node 2 COM1="), std::string::npos) << b.seen();
  EXPECT_NE(home.Read("ZVXDOOR.DA2")
                .find("\x03"
                      "BOB"),
            std::string::npos);
  {
    Client c(port);
    EXPECT_TRUE(c.Expect("All nodes are busy; please call again later.\r\n")) << c.seen();
    EXPECT_TRUE(c.Closed(WaitMs));
  }
  a.Send("xq");
  EXPECT_TRUE(a.Closed(WaitMs));
  ASSERT_TRUE(host.Expect("node 1: free\n"));
  Client d(port);
  ASSERT_TRUE(LogIn(d, "dee\r\n")) << d.seen();
  EXPECT_NE(d.seen().find("node 1 record node 1"), std::string::npos) << d.seen();
}

TEST_F(TelvikHostTest, EndSignalHangsUpRunningDoorsAndEnds) {
  HostRun host(Args("--wait-key"));
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  Client c(port);
  ASSERT_TRUE(LogIn(c, "\r\n")) << c.seen();
  host.Signal(SIGTERM);
  ASSERT_TRUE(host.WaitExit(WaitMs)) << host.output();
  EXPECT_EQ(host.ExitCode(), 0);
  EXPECT_NE(host.output().find("node 1: door ended by signal 1 "), std::string::npos)
      << host.output();
  EXPECT_TRUE(c.Closed(WaitMs));
}

struct DoorCommandCase {
  const char* name;
  const char* before;  // shell text in front of the door's own command
};

void PrintTo(const DoorCommandCase& c, std::ostream* os) { *os << c.name; }

class TelvikHostDoorEndTest : public TelvikHostTest,
                              public ::testing::WithParamInterface<DoorCommandCase> {};

// At shutdown the door gets SIGHUP and ends in its own time: the log gives the door's own exit
// code and the records it wrote while it ended, whatever shell text starts it.
TEST_P(TelvikHostDoorEndTest, AtShutdownTheDoorsOwnEndIsReported) {
  HostRun host({"--listen", "127.0.0.1:0", "--nodes", "1", "--home", home.path(), "--door",
                std::string(GetParam().before) + "'" + BuildPath("tools/host_stand_in_door") +
                    "' --wait-key --security 44 --sighup-exit 129"});
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  Client c(port);
  ASSERT_TRUE(LogIn(c, "\r\n")) << c.seen();
  host.Signal(SIGTERM);
  ASSERT_TRUE(host.WaitExit(WaitMs)) << host.output();
  EXPECT_NE(host.output().find("node 1: door ended with exit code 129; written back: 47 minutes "
                               "left, security level 44,"),
            std::string::npos)
      << host.output();
}

INSTANTIATE_TEST_SUITE_P(Commands, TelvikHostDoorEndTest,
                         ::testing::Values(DoorCommandCase{"Plain", ""},
                                           DoorCommandCase{"WithASetting", "TELVIK_X=1 "},
                                           DoorCommandCase{"InAList", "cd / && "}),
                         [](const ::testing::TestParamInfo<DoorCommandCase>& info) {
                           return std::string(info.param.name);
                         });

struct BadSetupCase {
  const char* home;  // relative to the scratch home; "/..." absolute
  const char* door;
  const char* message;
};

class TelvikHostSetupTest : public TelvikHostTest,
                            public ::testing::WithParamInterface<BadSetupCase> {};

TEST_P(TelvikHostSetupTest, IsRefusedWithAClearMessage) {
  home.Write("empty/.keep", "");
  std::string dir = GetParam().home[0] == '/' ? GetParam().home : home / GetParam().home;
  HostRun host({"--listen", "127.0.0.1:0", "--home", dir, "--door", GetParam().door});
  ASSERT_TRUE(host.WaitExit(WaitMs));
  EXPECT_EQ(host.ExitCode(), 2);
  EXPECT_NE(host.output().find(std::string("telvik-host: ") + GetParam().message),
            std::string::npos)
      << host.output();
  EXPECT_EQ(host.output().find("listening"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelvikHostSetupTest,
    ::testing::Values(BadSetupCase{"/no/such/home", "true",
                                   "--home /no/such/home: no such directory"},
                      BadSetupCase{"empty", "true", "no ZVXDOOR.DA1 template in "},
                      BadSetupCase{".", "", "--door needs a command"},
                      BadSetupCase{".", "X=1 no-such-door-program -N",
                                   "--door: no program \"no-such-door-program\""},
                      BadSetupCase{".", "./missing/door", "--door: no program \"./missing/door\""},
                      BadSetupCase{".", "if then", "--door \"if then\" is not a shell command"}));

// Each mistake on the command line is named, with exit code 2, before anything listens.
TEST_F(TelvikHostTest, CommandLineMistakesAreNamed) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--listne", "127.0.0.1:0"}, "telvik-host: unknown option --listne\nusage: telvik-host"},
      {{"--home"}, "telvik-host: --home needs a value\n"},
      {{"--listen", "127.0.0.1:70000"}, "--listen 127.0.0.1:70000: the port must be 0..65535\n"},
      {{"--listen", "99999"}, "--listen 99999: the port must be 0..65535\n"},
      {{"--listen", "localhost"}, "--listen localhost: give HOST:PORT or a PORT\n"},
      {{"--listen", "127.0.0.1:telnet"}, "--listen 127.0.0.1:telnet: give HOST:PORT or a PORT\n"},
      {{"--nodes", "12"}, "--nodes takes 1..9, not 12\n"},
      {{"--door", "true"}, "--home DIR is needed\n"},
      {{"extra"}, "unexpected argument extra\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (std::string(c.message).find("--home") == std::string::npos &&
        std::find(args.begin(), args.end(), "--home") == args.end())
      args.insert(args.end(), {"--home", home.path(), "--door", "true"});
    HostRun host(args);
    ASSERT_TRUE(host.WaitExit(WaitMs));
    EXPECT_EQ(host.ExitCode(), 2) << c.message;
    EXPECT_NE(host.output().find(c.message), std::string::npos) << host.output();
    EXPECT_EQ(host.output().find("listening"), std::string::npos);
  }
}

TEST_F(TelvikHostTest, ListenTakesAPortAloneOrAHostName) {
  for (const char* listen : {"0", "localhost:0", "127.0.0.1:0"}) {
    HostRun host({"--listen", listen, "--home", home.path(), "--door", "true"});
    EXPECT_GT(host.Port(), 0) << listen << ": " << host.output();
  }
}

TEST_F(TelvikHostTest, HelpGoesToStandardOutput) {
  HostRun host({"--help"});
  ASSERT_TRUE(host.WaitExit(WaitMs));
  EXPECT_EQ(host.ExitCode(), 0);
  EXPECT_EQ(host.output().rfind("usage: telvik-host [--listen HOST:PORT]", 0), 0u) << host.output();
}

// Ctrl-C in the sysop's terminal leaves ^C on the line: the host's notes start below it.
TEST_F(TelvikHostTest, NotesAfterACtrlCStartALineOfTheirOwn) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  std::string socket = "telvik-host-" + std::to_string(getpid());
  auto tmux = [&](const std::string& args) {
    return RunHostCommand("tmux -L " + socket + " " + args).output;
  };
  // The shell outlives the Ctrl-C to show the exit code.
  home.Write("run.sh", "trap : INT\n'" + BuildPath("tools/telvik-host") + "' --listen 0 --home '" +
                           home.path() + "' --door true; echo EXIT=$?; sleep 30\n");
  tmux("-f /dev/null new-session -d -x 100 -y 30 -s host 'sh " + (home / "run.sh") + "'");
  auto waitFor = [&](const std::string& text) {
    std::string screen;
    for (int i = 0; i < 200 && screen.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      screen = tmux("capture-pane -p -t host");
    }
    return screen;
  };
  waitFor("listening on");
  tmux("send-keys -t host C-c");
  std::string screen = waitFor("EXIT=");
  tmux("kill-server");
  EXPECT_NE(screen.find("\n^C\ntelvik-host: ending\nEXIT=0\n"), std::string::npos) << screen;
}

}  // namespace

namespace {

// What a telnet client shows: the stream without the telnet commands (IAC IAC is one 0xFF).
std::string WithoutTelnet(const std::string& stream) {
  constexpr char Iac = '\xff', Sb = '\xfa', Se = '\xf0';
  std::string out;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream[i] != Iac) {
      out += stream[i];
    } else if (i + 1 < stream.size() && stream[i + 1] == Iac) {
      out += Iac;
      ++i;
    } else if (i + 1 < stream.size() && stream[i + 1] == Sb) {
      size_t end = stream.find(std::string{Iac, Se}, i);
      i = end == std::string::npos ? stream.size() : end + 1;
    } else {
      i += (i + 1 < stream.size() && stream[i + 1] >= '\xfb') ? 2 : 1;
    }
  }
  return out;
}

// A BBS caller's terminal homes the cursor when it clears the screen, as ANSI.SYS does; libvterm
// leaves it where it was.
std::string AsBbsTerminal(std::string stream) {
  const std::string clear = "\x1b[2J";
  for (size_t at = stream.find(clear); at != std::string::npos; at = stream.find(clear, at + 1))
    stream.insert(at + clear.size(), "\x1b[H");
  return stream;
}

// What shows: a blank's colour is only its background.
Screen Visible(Screen s) {
  for (size_t i = 0; i < s.chars.size(); ++i)
    if (s.chars[i] == ' ') s.attrs[i] &= 0x70;
  return s;
}

// A pseudo-terminal of 80x25 standing in for the sysop's screen of the node.
class SysopScreen {
 public:
  SysopScreen() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    name_ = ptsname(master_);
  }
  ~SysopScreen() { close(master_); }
  const std::string& name() const { return name_; }
  // Keys typed on the sysop's terminal, as the terminal sends them.
  void Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) != ssize_t(keys.size())) ADD_FAILURE() << "typed";
  }
  // Everything drawn so far.
  const std::string& Drawn() {
    ReadUntil(master_, &drawn_, std::string("\x01\x02\x03"), 200);
    return drawn_;
  }

 private:
  int master_ = -1;
  std::string name_, drawn_;
};

struct DroxCallCase {
  const char* name;
  int commDriver;  // 3: the FOSSIL driver; anything else: the UART
};

// drox itself on a call from a telnet caller: the caller sees what the sysop sees, ESC hands the
// caller back to the host with the records written, and a caller who vanishes ends the door.
class DroxHomeTest : public TelvikHostTest {
 protected:
  // The sample board and drox's files, with the record's port on the driver given.
  void SetUpDrox(int commDriver) {
    std::string info = home.Read("ZVXDOOR.DA1.txt");
    size_t at = info.find("commDriver = ");
    ASSERT_NE(at, std::string::npos);
    info.replace(at, info.find('\n', at) - at, "commDriver = " + std::to_string(commDriver));
    home.Write("ZVXDOOR.DA1.txt", info);
    for (const char* name : {"BBS.DAT", "CONFER.CFG", "SCREENS/TIMEOUT.ANS", "SCREENS/TIMEOUT.ASC"})
      home.Write(name, ReadFile(BuildPath(std::string("sample/bbs/") + name)));
    for (const char* name :
         {"DROX!PRO.DAT", "DROX!SP1.ANS", "DROX!SP1.ASC", "DROX!ST2.ANS", "DROX!ST2.ASC"})
      door.Write(name, ReadFile(BuildPath(std::string("sample/door/") + name)));
  }
  std::vector<std::string> DroxArgs(int nodes = 2) {
    return {"--listen", "127.0.0.1:0",
            "--nodes",  std::to_string(nodes),
            "--home",   home.path(),
            "--door",   "cd '" + door.path() + "' && exec '" + BuildPath("door/drox") + "'"};
  }
  ScratchDir door;
};

class DroxCallTest : public DroxHomeTest, public ::testing::WithParamInterface<DroxCallCase> {
 protected:
  void SetUp() override {
    DroxHomeTest::SetUp();
    SetUpDrox(GetParam().commDriver);
  }
};

TEST_P(DroxCallTest, CallerSeesTheSysopsScreenAndIsHandedBack) {
  SysopScreen sysop;
  setenv("TELVIK_CONSOLE", sysop.name().c_str(), 1);
  HostRun host(DroxArgs());
  unsetenv("TELVIK_CONSOLE");
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  Client c(port);
  ASSERT_TRUE(c.Expect("Your name (Enter for DEREK HOLLOWAY): "));
  size_t doorFrom = c.seen().size();
  c.Send("Ada Lovelace\r\n");
  ASSERT_TRUE(c.Expect(" back to the board")) << host.output();
  ASSERT_TRUE(host.Expect("door started"));
  auto same = [&](const char* what) {
    // Both screens settle, the caller's line and the sysop's redraw, however slow the build.
    std::string difference;
    for (int64_t end = NowMs() + 10000; NowMs() < end;) {
      c.Expect("\x01\x02\x03", 100);
      Screen caller =
          Visible(TerminalScreen(AsBbsTerminal(WithoutTelnet(c.seen().substr(doorFrom))), true));
      Screen local = Visible(TerminalScreen(sysop.Drawn(), false));
      difference = Difference(local, caller, false);
      if (difference.empty()) break;
    }
    EXPECT_EQ(difference, "") << what;
  };
  same("the account screen");
  c.Send("C");
  ASSERT_TRUE(c.Expect("CONFS:"));
  same("the conference list");
  c.Send("x\x1b");
  EXPECT_TRUE(host.Expect("node 1: door ended with exit code 0; written back: ")) << host.output();
  EXPECT_TRUE(host.Expect("node 1: caller still connected\n")) << host.output();
  EXPECT_FALSE(c.Closed(300));
  EXPECT_NE(home.Read("ZVXDOOR.DA1")
                .find("\x0c"
                      "ADA LOVELACE"),
            std::string::npos);
}

// A caller on a UTF-8 VT terminal (libvterm, as live as tmux: it answers the cursor-position
// question), with everything the host and the door send drawn on it from the connect on.
class VtCaller {
 public:
  explicit VtCaller(int port) : c_(port) {}
  // Reads, draws and answers until the screen's text has want, or timeoutMs pass.
  bool Expect(const std::string& want, int timeoutMs = WaitMs) {
    for (int64_t end = NowMs() + timeoutMs;;) {
      c_.Expect("\x01\x02\x03", 20);
      std::string drawn = WithoutTelnet(c_.seen());
      if (drawn.size() > fed_) {
        std::string answers = terminal_.Write(drawn.substr(fed_));
        fed_ = drawn.size();
        if (!answers.empty()) c_.Send(answers);
      }
      if (drawn.find(want) != std::string::npos) return true;
      if (NowMs() >= end) return false;
    }
  }
  void Send(const std::string& keys) { c_.Send(keys); }
  Screen Shown() const { return terminal_.Shown(); }

 private:
  Client c_;
  LiveTerminal terminal_;
  size_t fed_ = 0;
};

struct TermCase {
  const char* term;
  const char* logged;  // what the host says it found
};

class DroxOnUtf8TerminalTest : public DroxHomeTest, public ::testing::WithParamInterface<TermCase> {
 protected:
  void SetUp() override {
    DroxHomeTest::SetUp();
    SetUpDrox(0);
  }
};

TEST_P(DroxOnUtf8TerminalTest, CallerSeesTheSysopsScreenCellForCell) {
  SysopScreen sysop;
  setenv("TELVIK_CONSOLE", sysop.name().c_str(), 1);
  std::vector<std::string> args = DroxArgs();
  args.insert(args.begin(), {"--term", GetParam().term});
  HostRun host(args);
  unsetenv("TELVIK_CONSOLE");
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  VtCaller c(port);
  // The host's banner and prompt leave the cursor far from home when the door starts.
  ASSERT_TRUE(c.Expect("Your name (Enter for DEREK HOLLOWAY): "));
  c.Send("Ada Lovelace\r\n");
  ASSERT_TRUE(c.Expect(" back to the board")) << host.output();
  EXPECT_TRUE(host.Expect(GetParam().logged)) << host.output();
  auto same = [&](const char* what) {
    std::string difference;
    for (int64_t end = NowMs() + 10000; NowMs() < end;) {
      c.Expect("\x01\x02\x03", 100);
      difference =
          Difference(Visible(TerminalScreen(sysop.Drawn(), false)), Visible(c.Shown()), false);
      if (difference.empty()) break;
    }
    EXPECT_EQ(difference, "") << what;
  };
  same("the account screen");
  c.Send("C");
  ASSERT_TRUE(c.Expect("CONFS:"));
  same("the conference list");
  c.Send("x\x1b");
  EXPECT_TRUE(host.Expect("node 1: door ended with exit code 0; written back: ")) << host.output();
}

INSTANTIATE_TEST_SUITE_P(
    Terms, DroxOnUtf8TerminalTest,
    ::testing::Values(TermCase{"utf8", "door started (pid "},
                      TermCase{"auto", "node 1: terminal utf8 (its terminal answered)"}),
    [](const auto& info) { return std::string(info.param.term); });

// Row r (1-based) of a screen as text, trailing blanks dropped (ASCII only).
std::string ScreenRow(const Screen& s, int r) {
  std::string row;
  for (int col = 0; col < 80; ++col) {
    uint32_t c = s.chars[size_t((r - 1) * 80 + col)];
    row += c < 0x80 ? char(c) : '?';
  }
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST_P(DroxCallTest, SysopKeysActOnTheCallAndTheBarStaysOnTheSysopsScreen) {
  SysopScreen sysop;
  setenv("TELVIK_CONSOLE", sysop.name().c_str(), 1);
  HostRun host(DroxArgs());
  unsetenv("TELVIK_CONSOLE");
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  Client c(port);
  ASSERT_TRUE(c.Expect("Your name (Enter for DEREK HOLLOWAY): "));
  c.Send("\r\n");
  // The account screen ends with the cursor put on the prompt row.
  ASSERT_TRUE(c.Expect("\x1b[22;2H")) << host.output();
  size_t doorFrom = c.seen().size();
  // F2, then Shift+PgUp and Shift+Right as xterm sends them: level 20 + 5, minutes + 5.
  sysop.Type("\x1bOQ");
  sysop.Type("\x1b[5;2~");
  sysop.Type("\x1b[1;2C");
  std::string row1, row2;
  for (int64_t end = NowMs() + 10000; NowMs() < end;) {
    Screen local = TerminalScreen(sysop.Drawn(), false);
    row1 = ScreenRow(local, 1);
    row2 = ScreenRow(local, 2);
    if (row1.rfind(" LvL [ 25]", 0) == 0 && row2.find("Kill User") != std::string::npos) break;
  }
  EXPECT_EQ(row1.substr(0, 10), " LvL [ 25]");
  EXPECT_EQ(row2.substr(0, 5), " Min ");
  // The first Alt-G of the run: the caller gets exactly these, and nothing of the bar.
  sysop.Type("\x1bg");
  ASSERT_TRUE(c.Expect("\x27\xE0\x4D\x5D\xB6\x67\x44\x73")) << host.output();
  EXPECT_EQ(WithoutTelnet(c.seen().substr(doorFrom)), "\x27\xE0\x4D\x5D\xB6\x67\x44\x73");
  c.Send("\x1b");
  EXPECT_TRUE(host.Expect(" minutes left, security level 25")) << host.output();
  // 47 + 5, less one when a minute boundary passed during the call.
  EXPECT_TRUE(host.output().find("written back: 52 minutes") != std::string::npos ||
              host.output().find("written back: 51 minutes") != std::string::npos)
      << host.output();
}

TEST_P(DroxCallTest, ACallerWhoVanishesEndsTheDoorWithItsRecordsWritten) {
  HostRun host(DroxArgs());
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  {
    Client c(port);
    ASSERT_TRUE(c.Expect("Your name (Enter for DEREK HOLLOWAY): "));
    c.Send("\r\n");
    ASSERT_TRUE(c.Expect(" back to the board")) << host.output();
  }  // the caller hangs up while the door waits for a key
  int64_t gone = NowMs();
  EXPECT_TRUE(host.Expect("node 1: door ended with exit code 99; written back: ")) << host.output();
  EXPECT_LT(NowMs() - gone, 1000);
  // Whether the host saw the caller leave or the door hang up first is a race; the node is free.
  EXPECT_TRUE(host.Expect("node 1: free\n")) << host.output();
}

// Eight callers at once, each on a node of their own with their own records.
TEST_P(DroxCallTest, EightCallersAtOnce) {
  constexpr int Callers = 8;
  HostRun host(DroxArgs(Callers));
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  std::vector<std::unique_ptr<Client>> callers;
  for (int i = 0; i < Callers; ++i) {
    callers.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(callers.back()->Expect("Your name (Enter for DEREK HOLLOWAY): "));
    callers.back()->Send("caller " + std::string(1, char('a' + i)) + "\r\n");
  }
  for (int i = 0; i < Callers; ++i) {
    Client& c = *callers[i];
    ASSERT_TRUE(c.Expect(" back to the board", 20000)) << i << host.output();
    std::string name = "CALLER " + std::string(1, char('A' + i));
    // The fields are filled in after the screen is drawn.
    EXPECT_TRUE(c.Expect(name, 20000)) << i;
  }
  for (auto& c : callers) c->Send("\x1b");
  for (int n = 1; n <= Callers; ++n) {
    EXPECT_TRUE(host.Expect("node " + std::to_string(n) + ": door ended with exit code 0"))
        << host.output();
    std::string info = home.Read("ZVXDOOR.DA" + std::to_string(n));
    EXPECT_NE(info.find("\x08"
                        "CALLER "),
              std::string::npos)
        << n;
  }
}

// drox run as the plain command the README shows, ended by the host's shutdown: the log has
// drox's own exit code for SIGHUP and the records it wrote on the way out, also when the host
// was started ignoring SIGHUP (nohup), which a door would keep.
TEST_P(DroxCallTest, AtShutdownTheHostReportsDroxsOwnEnd) {
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &saved);
  HostRun host({"--listen", "127.0.0.1:0", "--nodes", "1", "--home", home.path(), "--door",
                BuildPath("door/drox")},
               door.path());
  sigaction(SIGHUP, &saved, nullptr);
  int port = host.Port();
  ASSERT_GT(port, 0) << host.output();
  Client c(port);
  ASSERT_TRUE(c.Expect("Your name (Enter for DEREK HOLLOWAY): "));
  c.Send("Ada Lovelace\r\n");
  ASSERT_TRUE(c.Expect(" back to the board")) << host.output();
  host.Signal(SIGTERM);
  ASSERT_TRUE(host.WaitExit(WaitMs)) << host.output();
  EXPECT_NE(host.output().find("node 1: door ended with exit code 129; written back: "),
            std::string::npos)
      << host.output();
  EXPECT_NE(home.Read("ZVXDOOR.DA1")
                .find("\x0c"
                      "ADA LOVELACE"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DroxCallTest,
                         ::testing::Values(DroxCallCase{"Uart", 0}, DroxCallCase{"Fossil", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
