/*
 * Received bytes take one path: Fill polls and receives once, Feed takes them one at a time
 * through a telnet state machine into data, and Answer replies from inside Feed. ReadAtLeast,
 * ReadUntil and Settle are loops around Fill, and what they read stays in data until Take removes
 * it. The parser's state is kept in members, so a command cut in two by a receive goes on with the
 * next one. Open has to come first; after closed is set, by the far end or by Drop, Fill and Send
 * do nothing.
 */
#include "bench/soak_conn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "bench/soak_board.h"
#include "platform/text/control_chars.h"

namespace {

constexpr uint8_t Iac = 255, Sb = 250, Se = 240, Will = 251, Do = 253;
constexpr uint8_t OptBinary = 0, OptEcho = 1, OptSga = 3;
// A write to a caller's socket that the door stopped reading gives up after this long.
constexpr int SendTimeoutS = 10;

}  // namespace

SoakConn::~SoakConn() {
  if (fd_ >= 0) close(fd_);
}

bool SoakConn::Open(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  timeval timeout{SendTimeoutS, 0};
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  return true;
}

int SoakConn::LocalPort() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

void SoakConn::Send(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size() && !closed) {
    // send may accept only part of the bytes, so the loop goes on from at. MSG_NOSIGNAL turns a
    // write to a hung-up peer into an error; without it SIGPIPE could end the whole process.
    ssize_t n = send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += size_t(n);
  }
}

void SoakConn::SendKeys(const std::string& keys) {
  std::string out;
  for (char k : keys) {
    out += k;
    if (uint8_t(k) == Iac) out += k;
  }
  Send(out);
}

bool SoakConn::Fill(int timeoutMs) {
  if (closed) return false;
  pollfd p{fd_, POLLIN, 0};
  // The callers pass what is left until their deadline, which can be negative by now; poll would
  // take a negative timeout as waiting forever.
  if (poll(&p, 1, std::max(timeoutMs, 0)) <= 0) return false;
  char buf[16384];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    closed = true;
    return false;
  }
  Feed(buf, size_t(n));
  return true;
}

bool SoakConn::ReadAtLeast(size_t count, int timeoutMs) {
  int64_t end = SoakNowMs() + timeoutMs;
  // Fill also returns false when its wait merely ran out, so only a closed connection or a passed
  // deadline gives up. Bytes already in data count even after a close.
  while (data.size() < count)
    if (!Fill(int(end - SoakNowMs())) && (closed || SoakNowMs() >= end)) return false;
  return true;
}

bool SoakConn::ReadUntil(const std::string& marker, int timeoutMs) {
  int64_t end = SoakNowMs() + timeoutMs;
  while (data.find(marker) == std::string::npos)
    if (!Fill(int(end - SoakNowMs())) && (closed || SoakNowMs() >= end)) return false;
  return true;
}

void SoakConn::Settle(int quietMs, int timeoutMs) {
  int64_t end = SoakNowMs() + timeoutMs;
  while (SoakNowMs() < end && Fill(quietMs)) {
  }
}

std::string SoakConn::Take(size_t count) {
  std::string head = data.substr(0, count);
  data.erase(0, head.size());
  return head;
}

void SoakConn::Drop(bool reset) {
  if (reset) {
    // Lingering for zero seconds makes close discard unsent data and send a reset instead of the
    // orderly end.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  close(fd_);
  // Keeps the destructor from closing the same number again, which may belong to another
  // descriptor by then.
  fd_ = -1;
  closed = true;
}

void SoakConn::Feed(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t b = uint8_t(bytes[i]);
    switch (state_) {
      case State::Data:
        if (b == Iac) {
          state_ = State::Iac;
        } else if (!(afterCr_ && b == Nul)) {
          data += char(b);
        }
        afterCr_ = b == Cr;
        break;
      case State::Iac:
        state_ = b == Sb ? State::Sub : State::Data;
        if (b == Iac) data += char(b);
        if (b >= Will) {
          verb_ = b;
          state_ = State::Option;
        }
        break;
      case State::Option:
        state_ = State::Data;
        Answer(verb_, b);
        break;
      case State::Sub:
        if (b == Iac) state_ = State::SubIac;
        break;
      case State::SubIac:
        // Only IAC SE ends a subnegotiation; after IAC and another byte the skipping goes on.
        state_ = b == Se ? State::Data : State::Sub;
        break;
    }
  }
}

void SoakConn::Answer(uint8_t verb, uint8_t opt) {
  // One reply per option keeps the two ends from answering each other without end. For example 255
  // 251 1 gets 255 253 1, and a repeat gets nothing.
  if (!answerOffers_ || answered_[opt]) return;
  if ((verb == Will && (opt == OptEcho || opt == OptSga || opt == OptBinary)) ||
      (verb == Do && opt == OptBinary)) {
    answered_[opt] = true;
    Send(std::string{char(Iac), char(verb == Will ? Do : Will), char(opt)});
  }
}
