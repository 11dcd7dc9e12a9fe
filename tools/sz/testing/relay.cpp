/*
 * Moves bytes both ways between a sender's and a receiver's descriptor on one thread per Relay,
 * until a side ends, a write fails or the destructor sets stop_. In Pass, sender bytes are
 * stripped of telnet, recorded in fromSender_, damaged as asked and then written on; receiver
 * bytes go through ZrinitFilter if asked, then get their 0xFF doubled. Run then drains what the
 * receiver still has waiting and shuts both lines down. fromSender_ is a plain string filled by
 * that thread, so read it after Join; damaged_ and stop_ are atomic.
 */
#include "tools/sz/testing/relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr uint8_t Iac = 255, Sb = 250, Se = 240, Will = 251, Wont = 252, Do = 253, Dont = 254;
constexpr uint8_t OptBinary = 0;

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n) {
    // Both ends are sockets; a peer that is gone must not kill the test with SIGPIPE.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    // send refuses a descriptor that is no socket, such as a pipe, with ENOTSOCK; write then takes
    // the same bytes, and the tests below judge its result instead.
    if (w < 0 && errno == ENOTSOCK) w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

constexpr char HexDigits[] = "0123456789abcdef";
constexpr uint8_t Canfc32 = 0x20;
constexpr uint8_t Zrinit = 1;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// CRC-16 with polynomial 0x1021, start value 0, high bit first; the single byte 0x01 gives 0x1021.
uint16_t Crc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

}  // namespace

// held_ carries an unfinished header from one call to the next, so a header may arrive split at
// any byte. Bytes before at have already gone to out.
void ZrinitFilter::Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out) {
  // "**", ZDLE, 'B', then seven bytes as fourteen hex digits: type, ZP0-ZP3 (ZF0 last), CRC.
  static const std::string start =
      "*\x18"
      "B";
  constexpr size_t HeaderSize = 3 + 14;
  held_.append(reinterpret_cast<const char*>(bytes), count);
  size_t at = 0;
  for (;;) {
    size_t found = held_.find(start, at);
    if (found == std::string::npos) {
      // A '*' or "*ZDLE" at the very end may be a header's start.
      size_t keep = 0;
      // Tries both proper prefixes of the mark and keeps the longer match; the bound on k stops it
      // from holding back bytes already passed on.
      for (size_t k = 1; k < start.size() && k <= held_.size() - at; ++k)
        if (held_.compare(held_.size() - k, k, start, 0, k) == 0) keep = k;
      out.insert(out.end(), held_.begin() + at, held_.end() - keep);
      held_.erase(0, held_.size() - keep);
      return;
    }
    if (held_.size() - found < HeaderSize) {
      out.insert(out.end(), held_.begin() + at, held_.begin() + found);
      held_.erase(0, found);
      return;
    }
    uint8_t b[7];
    bool hex = true;
    for (int k = 0; k < 7; ++k) {
      int hi = HexValue(held_[found + 3 + 2 * k]), lo = HexValue(held_[found + 4 + 2 * k]);
      hex = hex && hi >= 0 && lo >= 0;
      b[k] = uint8_t(hi * 16 + lo);
    }
    // For example 0100000023be50 becomes 01000000039a32: 0x23 loses bit 0x20, and the CRC is taken
    // again over the first five bytes. Headers of another type, without the bit or with a bad
    // digit pass unchanged.
    if (hex && b[0] == Zrinit && (b[4] & Canfc32)) {
      b[4] &= ~Canfc32;
      uint16_t crc = Crc16(b, 5);
      b[5] = uint8_t(crc >> 8);
      b[6] = uint8_t(crc);
      for (int k = 0; k < 7; ++k) {
        held_[found + 3 + 2 * k] = HexDigits[b[k] >> 4];
        held_[found + 4 + 2 * k] = HexDigits[b[k] & 15];
      }
    }
    out.insert(out.end(), held_.begin() + at, held_.begin() + found + HeaderSize);
    at = found + HeaderSize;
  }
}

Relay::Relay(int senderFd, int receiverFd, bool telnet, RelayFaults faults)
    : senderFd_(senderFd), receiverFd_(receiverFd), telnet_(telnet), faults_(faults) {
  // Started in the body, when all members the thread uses have been initialised.
  thread_ = std::thread([this] { Run(); });
}

Relay::~Relay() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Closed after the join, since Run uses both descriptors to its end.
  close(senderFd_);
  close(receiverFd_);
}

void Relay::Join() {
  if (thread_.joinable()) thread_.join();
}

std::string Relay::FromSender() const { return fromSender_; }

void Relay::Run() {
  Pass();
  // What the receiver said last (lrzsz's cancel on SIGTERM) still reaches the sender; then the
  // sender sees the line drop, as a real relay gives it.
  std::vector<uint8_t> buf(65536), out;
  for (;;) {
    pollfd p{receiverFd_, POLLIN, 0};
    // A timeout of 0 takes what is already waiting and does not wait for more.
    if (poll(&p, 1, 0) <= 0) break;
    ssize_t n = read(receiverFd_, buf.data(), buf.size());
    if (n <= 0) break;
    out.clear();
    for (ssize_t i = 0; i < n; ++i) {
      out.push_back(buf[i]);
      if (telnet_ && buf[i] == Iac) out.push_back(Iac);
    }
    if (!WriteAll(senderFd_, out.data(), out.size())) break;
  }
  shutdown(senderFd_, SHUT_RDWR);
  shutdown(receiverFd_, SHUT_RDWR);
}

void Relay::Pass() {
  // The state lives outside the read loop, so a telnet sequence may be split between two reads.
  enum class Telnet { Data, Iac, Option, Sub, SubIac } state = Telnet::Data;
  uint8_t verb = 0;
  // Until the sender's side sends binary, its bare CR comes as CR NUL.
  bool senderBinary = false, afterCr = false;
  size_t count = 0;
  std::vector<uint8_t> buf(65536), out;
  out.reserve(2 * buf.size());
  while (!stop_) {
    pollfd p[2] = {{senderFd_, POLLIN, 0}, {receiverFd_, POLLIN, 0}};
    // The 100 ms limit lets the loop notice stop_ on a quiet line.
    int rc = poll(p, 2, 100);
    if (rc < 0 && errno != EINTR) return;
    if (rc <= 0) continue;
    if (p[0].revents) {
      ssize_t n = read(senderFd_, buf.data(), buf.size());
      if (n <= 0) return;
      out.clear();
      for (ssize_t i = 0; i < n; ++i) {
        uint8_t b = buf[i];
        if (telnet_) {
          switch (state) {
            case Telnet::Data:
              if (b == Iac) {
                state = Telnet::Iac;
                continue;
              }
              break;
            case Telnet::Iac:
              // IAC IAC is one data byte 255 and goes on to the code below the switch. 251 to 254
              // wait for their option byte; other commands are dropped.
              state = b == Iac                 ? Telnet::Data
                      : b == Sb                ? Telnet::Sub
                      : b >= Will && b <= Dont ? Telnet::Option
                                               : Telnet::Data;
              verb = b;
              if (b != Iac) continue;
              break;
            case Telnet::Option: {
              state = Telnet::Data;
              // A client that agrees to binary both ways and declines the rest.
              uint8_t answer[3] = {Iac, 0, b};
              // WILL 0 is answered with DO 0, and DO 24 with WONT 24. WONT and DONT leave
              // answer[1] at 0, so nothing is sent for them.
              if (verb == Will) answer[1] = b == OptBinary || b == 3 ? Do : Dont;
              if (verb == Do) answer[1] = b == OptBinary || b == 3 ? Will : Wont;
              if (verb == Will && b == OptBinary) senderBinary = true;
              if (answer[1] && !WriteAll(senderFd_, answer, 3)) return;
              continue;
            }
            case Telnet::Sub:
              if (b == Iac) state = Telnet::SubIac;
              continue;
            case Telnet::SubIac:
              // IAC SE ends the subnegotiation; after IAC and another byte the skipping goes on.
              state = b == Se ? Telnet::Data : Telnet::Sub;
              continue;
          }
        }
        if (telnet_ && afterCr && b == 0 && !senderBinary) {
          afterCr = false;
          continue;
        }
        afterCr = b == '\r';
        fromSender_ += char(b);
        ++count;
        // count starts at 1 and counts decoded bytes. With dropEvery 50, startAfter 100 and
        // stopAfter 200 just byte 150 is lost, as both limits are exclusive. A byte due for both
        // faults is dropped, not flipped.
        if (count > faults_.startAfter && count < faults_.stopAfter) {
          if (faults_.dropEvery && count % faults_.dropEvery == 0) {
            ++damaged_;
            continue;
          }
          if (faults_.flipEvery && count % faults_.flipEvery == 0) {
            ++damaged_;
            b ^= 0x04;
          }
        }
        out.push_back(b);
      }
      if (!WriteAll(receiverFd_, out.data(), out.size())) return;
    }
    if (p[1].revents) {
      ssize_t n = read(receiverFd_, buf.data(), buf.size());
      if (n <= 0) return;
      std::vector<uint8_t> passed;
      // The filter runs before 0xFF is doubled, so it sees the receiver's own bytes. It may hold
      // everything back; the write of zero bytes then succeeds.
      if (faults_.receiverWithoutCrc32)
        zrinit_.Feed(buf.data(), size_t(n), passed);
      else
        passed.assign(buf.begin(), buf.begin() + n);
      out.clear();
      for (uint8_t b : passed) {
        out.push_back(b);
        if (telnet_ && b == Iac) out.push_back(Iac);
      }
      if (!WriteAll(senderFd_, out.data(), out.size())) return;
    }
  }
}
