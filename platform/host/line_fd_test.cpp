/*
 * Drives socket, pseudo-terminal and terminal lines through the SerialLine interface while the
 * test plays the peer on the other descriptor. A line moves bytes only inside the calls a test
 * makes, so PumpUntil serves it in rounds until the expected state shows, and PeerRead drains the
 * far side. The socket tests share a fixture that holds both ends of a socket pair; the last test
 * checks the error of a failed TCP open.
 */
#include "platform/host/line_fd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

// Serves a line the way the machine does until pred holds; bounded.
template <class Pred>
bool PumpUntil(SerialLine& line, Pred pred) {
  // With 500 microseconds of sleep a round, 2000 rounds give the line at least one second to reach
  // the state.
  for (int i = 0; i < 2000; ++i) {
    line.Pump();
    if (pred()) return true;
    std::vector<ServicedDevice::HostWait> waits;
    line.Flush();
    // The waits are gathered but not polled; the sleep below stands in for the idle wait.
    line.AddHostWaits(waits);
    usleep(500);
  }
  return false;
}

std::string ReadAll(SerialLine& line, size_t want) {
  std::string got;
  // A timeout is not reported here: it leaves got short, and the caller's comparison fails. The
  // result can also be longer than want.
  PumpUntil(line, [&] {
    uint8_t buf[4096];
    size_t n = line.Read(buf, sizeof buf);
    got.append(reinterpret_cast<char*>(buf), n);
    return got.size() >= want;
  });
  return got;
}

std::string PeerRead(int fd, size_t want) {
  std::string got;
  for (int i = 0; i < 2000 && got.size() < want; ++i) {
    pollfd p{fd, POLLIN, 0};
    // Polling first keeps read from blocking; a silent peer costs 2000 rounds of 5 ms, about ten
    // seconds.
    if (poll(&p, 1, 5) != 1) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, n);
  }
  return got;
}

class SocketLineTest : public ::testing::Test {
 protected:
  void Make(int type) {
    ASSERT_EQ(socketpair(AF_UNIX, type, 0, fds), 0);
    line = OpenSocketFdLine(fds[0]);
  }
  ~SocketLineTest() override {
    // The line goes first: it gives fds[0] its file status flags back and needs the descriptor
    // open for that. It does not own it, so the fixture closes it.
    line.reset();
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
  int fds[2] = {-1, -1};
  std::unique_ptr<SerialLine> line;
};

TEST_F(SocketLineTest, BytesWrittenOneByOneLeaveInFewSystemCalls) {
  // Every write() of a packet socket is one packet, so the packets count the system calls.
  Make(SOCK_SEQPACKET);
  for (int i = 0; i < 3000; ++i) {
    uint8_t b = i & 0xFF;
    ASSERT_EQ(line->Write(&b, 1), 1u);
    line->Pump();
  }
  line->Flush();
  int packets = 0;
  size_t bytes = 0;
  char buf[65536];
  for (;;) {
    pollfd p{fds[1], POLLIN, 0};
    if (poll(&p, 1, 100) != 1) break;
    ssize_t n = read(fds[1], buf, sizeof buf);
    if (n <= 0) break;
    ++packets;
    bytes += n;
  }
  EXPECT_EQ(bytes, 3000u);
  // Fewer than 30 packets for 3000 bytes means more than 100 bytes a packet on average.
  EXPECT_LT(packets, 30);
}

// The answer to a key after a quiet line: its first byte leaves with the write itself, not at
// the next service point; the rest of the burst is gathered.
TEST_F(SocketLineTest, TheFirstByteAfterAQuietSpellLeavesAtOnce) {
  Make(SOCK_SEQPACKET);
  const uint8_t answer[] = {'C', 'O', 'N'};
  ASSERT_EQ(line->Write(answer, 1), 1u);
  ASSERT_EQ(line->Write(answer + 1, 2), 2u);
  char buf[16];
  pollfd p{fds[1], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 0), 1) << "the first byte waited";
  EXPECT_EQ(read(fds[1], buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], 'C');
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the rest of the burst went out byte by byte";
  line->Flush();
  EXPECT_EQ(read(fds[1], buf, sizeof buf), 2);
}

TEST_F(SocketLineTest, BytesArriveInOrderAndCarrierDropsWhenThePeerCloses) {
  Make(SOCK_STREAM);
  EXPECT_EQ(line->ModemInputs() & LineDcd, LineDcd);
  std::string data;
  // Multiples of 7 run through all 256 byte values before repeating, so a lost or swapped byte
  // shows in the comparison.
  for (int i = 0; i < 50000; ++i) data.push_back(static_cast<char>(i * 7));
  ASSERT_EQ(write(fds[1], data.data(), data.size()), ssize_t(data.size()));
  EXPECT_EQ(ReadAll(*line, data.size()), data);
  close(fds[1]);
  fds[1] = -1;
  EXPECT_TRUE(PumpUntil(*line, [&] { return !(line->ModemInputs() & LineDcd); }));
}

TEST_F(SocketLineTest, DroppingDtrShutsTheConnectionEvenWithACopyHeld) {
  Make(SOCK_STREAM);
  int hostCopy = dup(fds[0]);  // the host BBS keeps its descriptor
  line->SetModemOutputs(true, true);
  line->SetModemOutputs(false, true);
  EXPECT_EQ(line->ModemInputs() & LineDcd, 0);
  char c;
  pollfd p{fds[1], POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  // While hostCopy is open, closing fds[0] alone would not end the connection, so end of file here
  // proves that the socket itself was shut down.
  EXPECT_EQ(read(fds[1], &c, 1), 0) << "the peer sees the hang-up";
  close(hostCopy);
}

TEST_F(SocketLineTest, EndingWithoutHangUpLeavesAHandedOverConnectionOpen) {
  Make(SOCK_STREAM);
  int flags = fcntl(fds[0], F_GETFL);
  uint8_t b = 'x';
  line->Write(&b, 1);
  line.reset();
  // The flags were read after the line took the descriptor, so O_NONBLOCK is masked out of the
  // expected value; a new socket pair starts without it.
  EXPECT_EQ(fcntl(fds[0], F_GETFL), flags & ~O_NONBLOCK) << "flags as the host left them";
  EXPECT_EQ(PeerRead(fds[1], 1), "x");
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
}

TEST_F(SocketLineTest, CtsFollowsWhetherTheHostSideTakesBytes) {
  Make(SOCK_STREAM);
  int small = 4096;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string sent;
  // The peer reads nothing: the kernel's buffers fill, then the line's, and CTS drops.
  for (int i = 0; i < 200000 && (line->ModemInputs() & LineCts); ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    // Only bytes the line accepted are recorded, so the final comparison covers exactly what it
    // owes the peer.
    if (line->Write(&b, 1)) sent.push_back(static_cast<char>(b));
    line->Pump();
  }
  ASSERT_EQ(line->ModemInputs() & LineCts, 0);
  EXPECT_EQ(line->ModemInputs() & LineDcd, LineDcd);
  std::string got;
  EXPECT_TRUE(PumpUntil(*line, [&] {
    char buf[4096];
    ssize_t n = read(fds[1], buf, sizeof buf);
    if (n > 0) got.append(buf, n);
    // CTS can return while bytes are still buffered, so the sizes must match too before the order
    // is checked.
    return (line->ModemInputs() & LineCts) && got.size() == sent.size();
  }));
  EXPECT_EQ(got, sent);
}

TEST(PtyLineTest, CarrierFollowsTheOtherSideAndDtrHangsItUp) {
  std::string name, error;
  std::unique_ptr<SerialLine> line = OpenPtyLine(&name, &error);
  ASSERT_TRUE(line) << error;
  line->Pump();
  EXPECT_EQ(line->ModemInputs() & LineDcd, 0) << "nobody has the other side open";
  int slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->ModemInputs() & LineDcd; }));
  std::string all;
  // Every byte value is sent, control characters included: a slave not in raw mode would translate
  // or act on some of them.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  ASSERT_EQ(write(slave, all.data(), all.size()), 256);
  EXPECT_EQ(ReadAll(*line, 256), all);
  line->Write(reinterpret_cast<const uint8_t*>(all.data()), all.size());
  line->Flush();
  EXPECT_EQ(PeerRead(slave, 256), all);
  close(slave);
  EXPECT_TRUE(PumpUntil(*line, [&] { return !(line->ModemInputs() & LineDcd); }));
  slave = open(name.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  ASSERT_TRUE(PumpUntil(*line, [&] { return line->ModemInputs() & LineDcd; }));
  line->SetModemOutputs(false, true);
  char c;
  pollfd p{slave, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  // Both end of file (0) and an error (-1) count as a hang-up.
  EXPECT_LE(read(slave, &c, 1), 0) << "the other side sees the hang-up";
  close(slave);
}

TEST(TtyLineTest, CarrierDropsWhenTheTerminalHangsUp) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string error;
  std::unique_ptr<SerialLine> line = OpenTtyLine(ptsname(master), &error);
  ASSERT_TRUE(line) << error;
  line->SetLineSettings(LineSettings{});
  ASSERT_EQ(write(master, "hello", 5), 5);
  // The text has no newline, so it arrives only if the terminal does not hold input back until a
  // line is complete.
  EXPECT_EQ(ReadAll(*line, 5), "hello");
  EXPECT_EQ(line->ModemInputs() & LineDcd, LineDcd);
  close(master);
  EXPECT_TRUE(PumpUntil(*line, [&] { return !(line->ModemInputs() & LineDcd); }));
}

TEST(LineOpenTest, RefusedConnectionIsAClearError) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is 0, so the kernel picks a free one; getsockname learns which, and closing the
  // socket leaves it without a listener.
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);  // a port nobody listens on
  std::string error;
  auto line = OpenTcpLine("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), &error);
  EXPECT_FALSE(line);
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
}

}  // namespace
