// Runs telvik-host with a stand-in door and calls it over TCP.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/record_layout.h"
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
  explicit HostRun(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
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
        return true;
      }
      std::string more;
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
  EXPECT_NE(c.seen().find(std::string(",telnet name <") + GetParam().name + ">"), std::string::npos)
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

}  // namespace
