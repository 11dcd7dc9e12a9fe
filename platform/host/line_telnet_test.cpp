/*
 * Drives the telnet layer from both ends and compares exact bytes. The fixture opens a listening
 * line on a loopback port and calls it through a plain socket, socat or the telnet client; the
 * flood cases wrap an in-memory line instead, whose far end can stop taking bytes. The line runs
 * in the test's own thread, so its side has to be pumped and flushed between the peer's steps.
 * Commands and doubled 0xFF bytes belong to the wire side, while the door's side is checked for
 * plain data.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "platform/host/serial_line.h"
#include "platform/testing/memory_line.h"

namespace {

const std::string Iac = "\xFF";
// Both bytes are appended as single chars, so option 0 stays in the string: Cmd(Do, 0) is FF FD
// 00, where a C string would end before the zero.
std::string Cmd(uint8_t verb, uint8_t opt) { return Iac + char(verb) + char(opt); }
constexpr uint8_t Will = 251, Wont = 252, Do = 253, Dont = 254;
const std::string SubBegin = Iac + "\xFA", SubEnd = Iac + "\xF0";

// Long byte strings compared with a short report: the lengths and the first offset that differs.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // When one string is the beginning of the other, the offset is the shorter length: "ab" against
  // "abc" reports 2.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were due; the first difference at offset " << at;
}

// A door-side telnet line on 127.0.0.1 and the test as its caller.
class TelnetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error, note;
    LineSetting setting;
    ASSERT_TRUE(ParseLineSetting("listen:127.0.0.1:0,telnet", setting, &error)) << error;
    line = OpenLine(setting, &error, &note);
    ASSERT_TRUE(line) << error;
    // The setting asks for port 0, which lets the system pick a free one. The number is taken from
    // behind the last colon of the note.
    port = std::stoi(note.substr(note.rfind(':') + 1));
  }
  void TearDown() override {
    line.reset();
    if (peer >= 0) close(peer);
  }
  void Connect() {
    peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The kernel can complete connect() before the line has accepted the call, so the line is
    // pumped until it shows carrier.
    ASSERT_TRUE(Serve([&] { return line->ModemInputs() & LineDcd; }));
  }
  // Runs the line for up to 4000 turns with at least 250 µs between them, about a second or more,
  // and returns false if pred stays false. Pred runs once a turn, after Pump, and may itself read
  // or write. Success returns before that turn's Flush, so a pred that writes needs a Flush
  // afterwards.
  template <class Pred>
  bool Serve(Pred pred) {
    for (int i = 0; i < 4000; ++i) {
      line->Pump();
      if (pred()) return true;
      std::vector<ServicedDevice::HostWait> waits;
      line->Flush();
      line->AddHostWaits(waits);
      usleep(250);
    }
    return false;
  }
  // May return more than asked, or less after a time-out, which the caller's comparison then
  // shows. With want 0 it makes one turn and one read: enough to take in waiting commands or catch
  // a stray byte.
  std::string DoorRead(size_t want) {
    std::string got;
    Serve([&] {
      uint8_t buf[1024];
      size_t n = line->Read(buf, sizeof buf);
      got.append(reinterpret_cast<char*>(buf), n);
      return got.size() >= want;
    });
    return got;
  }
  // Write may take a part, so done marks where the next turn goes on.
  void DoorWrite(const std::string& s) {
    size_t done = 0;
    Serve([&] {
      done += line->Write(reinterpret_cast<const uint8_t*>(s.data()) + done, s.size() - done);
      return done == s.size();
    });
    line->Flush();
  }
  // Does not pump the line: what is expected must have been flushed before. Two seconds of
  // silence, end of stream or an error end the wait with what has come so far.
  std::string PeerRead(size_t want) {
    std::string got;
    while (got.size() < want) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 2000) != 1) break;
      char buf[4096];
      ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, n);
    }
    return got;
  }
  void PeerWrite(const std::string& s) {
    ASSERT_EQ(write(peer, s.data(), s.size()), ssize_t(s.size()));
  }

  std::unique_ptr<SerialLine> line;
  int port = 0;
  int peer = -1;
};

const std::string Offer = Cmd(Will, 1) + Cmd(Will, 3) + Cmd(Will, 0) + Cmd(Do, 0);

TEST_F(TelnetTest, OffersEchoSgaAndBinaryAndRefusesTheRest) {
  Connect();
  line->Flush();
  EXPECT_EQ(PeerRead(Offer.size()), Offer);
  // Acknowledgements get no answer; other options are refused; commands are not data.
  PeerWrite(Cmd(Do, 1) + Cmd(Do, 3) + Cmd(Do, 0) + Cmd(Will, 0) + Cmd(Will, 31) + Cmd(Do, 24) +
            "a" + Iac + "\xF1" + Iac + "\xF6" + "b" + Iac + "\xFA\x1F\x00\x50\xFF\xFF\x00\x18" +
            Iac + "\xF0" + "c");
  EXPECT_EQ(DoorRead(3), "abc");
  // WILL 31 is refused with DONT and DO 24 with WONT. An answer to one of the four
  // acknowledgements before them would come first and break the comparison.
  std::string refusals = Cmd(Dont, 31) + Cmd(Wont, 24);
  line->Flush();
  EXPECT_EQ(PeerRead(refusals.size()), refusals);
}

TEST_F(TelnetTest, AllByteValuesPassBothWaysInBinary) {
  Connect();
  PeerWrite(Cmd(Do, 0) + Cmd(Will, 0));
  std::string all, doubled;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<char>(i));
    doubled.push_back(static_cast<char>(i));
    if (i == 255) doubled.push_back('\xFF');
  }
  // This turn takes in the client's consent to binary before the door writes, and shows that the
  // commands yield no data.
  EXPECT_EQ(DoorRead(0), "");
  DoorWrite(all);
  // The offer was not read earlier, so it leads. The 256 values follow as 257 bytes, with 0xFF
  // doubled and no NUL put after the CR.
  EXPECT_EQ(PeerRead(Offer.size() + doubled.size()), Offer + doubled);
  PeerWrite(doubled + doubled);
  EXPECT_EQ(DoorRead(512), all + all);
}

// The same through socat, a TCP peer nobody here wrote: its standard input and output are the
// test's pipes.
TEST_F(TelnetTest, AllByteValuesPassBothWaysThroughSocat) {
  if (access("/usr/bin/socat", X_OK) != 0) GTEST_SKIP() << "no socat";
  int toSocat[2], fromSocat[2];
  ASSERT_EQ(pipe(toSocat), 0);
  ASSERT_EQ(pipe(fromSocat), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(toSocat[0], 0);
    dup2(fromSocat[1], 1);
    // Socat would see no end of its input while it held this write end itself.
    close(toSocat[1]);
    close(fromSocat[0]);
    std::string target = "TCP:127.0.0.1:" + std::to_string(port);
    execl("/usr/bin/socat", "socat", "-", target.c_str(), nullptr);
    _exit(127);
  }
  close(toSocat[0]);
  close(fromSocat[1]);
  ASSERT_TRUE(Serve([&] { return line->ModemInputs() & LineDcd; }));
  std::string all, doubled;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<char>(i));
    doubled.push_back(static_cast<char>(i));
    if (i == 255) doubled.push_back('\xFF');
  }
  std::string input = Cmd(Do, 0) + Cmd(Will, 0) + doubled + doubled;
  ASSERT_EQ(write(toSocat[1], input.data(), input.size()), ssize_t(input.size()));
  // Reading first also takes in the two option commands ahead of the data, so binary is agreed
  // before the door writes.
  EXPECT_EQ(DoorRead(512), all + all);
  DoorWrite(all);
  std::string want = Offer + doubled, got;
  while (got.size() < want.size()) {
    line->Pump();
    line->Flush();
    pollfd p{fromSocat[0], POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) break;
    char buf[4096];
    ssize_t n = read(fromSocat[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, n);
  }
  EXPECT_EQ(got, want);
  close(toSocat[1]);
  close(fromSocat[0]);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

TEST_F(TelnetTest, EnterFromAnNvtClientIsOneCr) {
  Connect();
  // Three forms of Enter: CR LF, CR NUL and a bare CR. Nothing follows the last one, so it has to
  // reach the door without waiting for another byte. The NUL is added as a string of its own
  // because a literal would end there.
  PeerWrite("a\r\nb\r" + std::string(1, '\0') + "c\r");
  EXPECT_EQ(DoorRead(6), "a\rb\rc\r");
}

TEST_F(TelnetTest, EnterFromTheTelnetClientIsOneCr) {
  if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "no telnet client";
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl("/usr/bin/telnet", "telnet", "127.0.0.1", std::to_string(port).c_str(), nullptr);
    _exit(127);
  }
  ASSERT_TRUE(Serve([&] { return line->ModemInputs() & LineDcd; }));
  // Let the negotiation settle, then type a line.
  DoorWrite("ready\r\n");
  std::string screen;
  // The client prints messages of its own on this screen, so the text is searched for, not
  // compared.
  for (int i = 0; i < 200 && screen.find("ready") == std::string::npos; ++i) {
    line->Pump();
    line->Flush();
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) == 1) {
      char buf[512];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) screen.append(buf, n);
    }
  }
  ASSERT_NE(screen.find("ready"), std::string::npos) << screen;
  ASSERT_EQ(write(master, "hi\r", 3), 3);
  std::string got = DoorRead(3);
  // One more turn, to catch an LF or NUL that came through behind the CR.
  EXPECT_EQ(DoorRead(0), "");
  EXPECT_EQ(got, "hi\r");
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  close(master);
}

// A burst of requests far beyond what one read brings: every answer goes out whole and in
// order, and the door's own bytes follow them intact.
TEST_F(TelnetTest, ABurstOfRequestsIsAnsweredWhole) {
  Connect();
  line->Flush();
  ASSERT_EQ(PeerRead(Offer.size()), Offer);
  std::string burst, answers;
  for (int i = 0; i < 1000; ++i) {
    // Options run from 24 to 223, clear of the offered 0, 1 and 3. Each of the 200 comes five
    // times and is owed an answer every time, 3000 bytes in total; the changing numbers show up a
    // wrong order.
    uint8_t opt = static_cast<uint8_t>(24 + i % 200);
    bool asDo = i % 2 == 0;
    burst += Cmd(asDo ? Do : Will, opt);
    answers += Cmd(asDo ? Wont : Dont, opt);
  }
  PeerWrite(burst + "x");
  EXPECT_EQ(DoorRead(1), "x");
  DoorWrite("\x1b[2J");
  EXPECT_TRUE(SameBytes(PeerRead(answers.size() + 4), answers + "\x1b[2J"));
}

// A subnegotiation longer than any buffer on the way: the door sees the key after it as soon as
// the bytes are there, waking on the line like any idle door does, never on a time-out.
TEST_F(TelnetTest, ALongSubnegotiationIsReadAsItComes) {
  Connect();
  std::string sub = SubBegin + "\x18" + std::string(100000, 'a') + SubEnd + "x";
  std::atomic<bool> written = false;
  // The peer's write blocks once the socket buffers are full, so it needs its own thread while
  // this one reads.
  std::thread writer([&] {
    PeerWrite(sub);
    written = true;
  });
  std::string got;
  bool askedNoWait = false;
  for (int i = 0; i < 1000 && got.empty() && !askedNoWait; ++i) {
    line->Pump();
    uint8_t buf[64];
    got.append(reinterpret_cast<char*>(buf), line->Read(buf, sizeof buf));
    if (!got.empty()) break;
    line->Flush();
    std::vector<ServicedDevice::HostWait> waits;
    line->AddHostWaits(waits);
    std::vector<pollfd> fds;
    for (const auto& w : waits)
      if (w.read) fds.push_back(pollfd{w.fd, POLLIN, 0});
    // With no descriptor to wait on, poll would sleep its full two seconds although bytes are
    // arriving; the loop ends and the test fails on this flag.
    askedNoWait = fds.empty();
    poll(fds.data(), fds.size(), 2000);
  }
  // If the loop gave up early, the writer may still be blocked. Reading on lets it finish, or join
  // would hang.
  Serve([&] {
    uint8_t buf[4096];
    line->Read(buf, sizeof buf);
    return written.load();
  });
  writer.join();
  EXPECT_FALSE(askedNoWait) << "input is on its way, and the line asks for no wait on it";
  EXPECT_EQ(got, "x");
}

struct FloodCase {
  const char* name;
  int requests;  // answered with three bytes each
  bool hostile;  // the answers owed pass 64 KiB
};

// GoogleTest finds this through the argument's namespace and prints the name instead of the
// struct's raw bytes.
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class TelnetFloodTest : public ::testing::TestWithParam<FloodCase> {};

// A caller who sends requests and never reads their answers: up to a sane amount they all wait
// for it; past 64 KiB owed it is hung up on, and the door sees the carrier drop.
TEST_P(TelnetFloodTest, UnreadAnswersAreOwedUpToABound) {
  auto owned = std::make_unique<MemoryLine>();
  MemoryLine* far = owned.get();
  std::unique_ptr<SerialLine> line = WrapTelnet(std::move(owned));
  line->Pump();
  // The wrapper owns the memory line, so this pointer holds as long as line does.
  far->takeLimit = far->taken.size();  // the offer, and then nothing
  std::string burst, answers;
  for (int i = 0; i < GetParam().requests; ++i) {
    burst += Cmd(Do, 24);
    answers += Cmd(Wont, 24);
  }
  far->Send(burst + "x");
  std::string got;
  for (int i = 0; i < 100; ++i) {
    line->Pump();
    uint8_t buf[64];
    got.append(reinterpret_cast<char*>(buf), line->Read(buf, sizeof buf));
  }
  // Where the answers will begin in taken, once the far end accepts bytes again.
  size_t offered = far->taken.size();
  if (GetParam().hostile) {
    EXPECT_EQ(line->ModemInputs() & LineDcd, 0);
    EXPECT_EQ(far->dtrDrops, 1) << "hung up";
    return;
  }
  EXPECT_EQ(got, "x");
  EXPECT_NE(line->ModemInputs() & LineDcd, 0);
  // The far end takes bytes again, and a single Flush has to deliver the whole debt: 20000 answers
  // of three bytes, 60000 in total and below the 65536 bound. The other case owes 90000.
  far->takeLimit = SIZE_MAX;
  line->Flush();
  EXPECT_TRUE(SameBytes(far->taken.substr(offered), answers));
  EXPECT_EQ(far->dtrDrops, 0);
}

INSTANTIATE_TEST_SUITE_P(Floods, TelnetFloodTest,
                         ::testing::Values(FloodCase{"Owed60000Bytes", 20000, false},
                                           FloodCase{"Owed90000Bytes", 30000, true}),
                         [](const ::testing::TestParamInfo<FloodCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
