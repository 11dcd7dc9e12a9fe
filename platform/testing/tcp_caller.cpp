/*
 * Connects to a port on the loopback address and exchanges bytes with the program listening there.
 * A failed connect leaves fd_ at -1, which Write answers with false.
 */
#include "platform/testing/tcp_caller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

TcpCaller::TcpCaller(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

TcpCaller::~TcpCaller() {
  if (fd_ >= 0) close(fd_);
}

bool TcpCaller::Write(const std::string& bytes) {
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test.
  return fd_ >= 0 && send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

bool TcpCaller::ReadUntil(const std::string& want, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // seen_ keeps its bytes between calls, so text split over two reads is still found.
  while (seen_.find(want) == std::string::npos) {
    if (fd_ < 0 || std::chrono::steady_clock::now() >= end) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    seen_.append(buf, size_t(n));
  }
  return true;
}
