#include "platform/dos/dos_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

void WriteAll(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
}

class HostStdio final : public CharDevice {
 public:
  size_t Write(const uint8_t* bytes, size_t count) override {
    WriteAll(STDOUT_FILENO, bytes, count);
    return count;  // CON never reports a short write
  }
  size_t Read(uint8_t* bytes, size_t count) override {
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? 0 : n;
    }
  }
};

class HostStderr final : public CharDevice {
 public:
  size_t Write(const uint8_t* bytes, size_t count) override {
    WriteAll(STDERR_FILENO, bytes, count);
    return count;
  }
  size_t Read(uint8_t*, size_t) override { return 0; }
};

std::unique_ptr<CharDevice>& Current() {
  static std::unique_ptr<CharDevice> device = std::make_unique<HostStdio>();
  return device;
}

std::unique_ptr<CharDevice>& CurrentError() {
  static std::unique_ptr<CharDevice> device = std::make_unique<HostStderr>();
  return device;
}

}  // namespace

CharDevice& ConsoleDevice() { return *Current(); }

void SetConsoleDevice(std::unique_ptr<CharDevice> device) {
  Current() = device ? std::move(device) : std::make_unique<HostStdio>();
}

void DosConsoleWrite(const char* text) {
  ConsoleDevice().Write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

CharDevice& ErrorDevice() { return *CurrentError(); }

void SetErrorDevice(std::unique_ptr<CharDevice> device) {
  CurrentError() = device ? std::move(device) : std::make_unique<HostStderr>();
}
