/*
 * Plays the caller on a pseudo-terminal: opens the device, writes to it and reads within a time
 * limit.
 */
#include "platform/testing/pty_caller.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

PtyCaller::PtyCaller(const std::string& name) {
  std::string device = name.rfind("pty ", 0) == 0 ? name.substr(4) : name;
  fd_ = open(device.c_str(), O_RDWR | O_NOCTTY);
}

PtyCaller::~PtyCaller() { Close(); }

bool PtyCaller::Write(const std::string& bytes) {
  return fd_ >= 0 && write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

std::string PtyCaller::Read(size_t count, int timeoutMs, const std::function<void()>& serve) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (fd_ >= 0 && got.size() < count && std::chrono::steady_clock::now() < end) {
    // Runs on each pass, so a test can keep the other end working in this same thread; the 5 ms
    // poll keeps the passes short.
    if (serve) serve();
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5) != 1) continue;
    char buf[256];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, n);
  }
  return got;
}

bool PtyCaller::ReadUntil(const std::string& want, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (seen_.find(want) == std::string::npos) {
    if (fd_ < 0 || std::chrono::steady_clock::now() >= end) return false;
    // The count is out of reach, so each turn gathers for about 50 ms unless a read fails; seen_
    // keeps earlier output, so text split between turns is still found.
    seen_ += Read(SIZE_MAX, 50, nullptr);
  }
  return true;
}

void PtyCaller::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
