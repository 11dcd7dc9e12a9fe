/*
 * Keeps the one character device behind the DOS console, through which console text is written.
 * Until another is set, it is the process's standard input and output.
 */
#include "platform/dos_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

class HostStdio final : public CharDevice {
 public:
  size_t Write(const uint8_t* bytes, size_t count) override {
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::write(STDOUT_FILENO, bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += n;
    }
    return count;  // CON never reports a short write
  }
  size_t Read(uint8_t* bytes, size_t count) override {
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      // A failed read returns 0 bytes, just as end of input does.
      return n < 0 ? 0 : n;
    }
  }
};

std::unique_ptr<CharDevice>& Current() {
  static std::unique_ptr<CharDevice> device = std::make_unique<HostStdio>();
  return device;
}

}  // namespace

CharDevice& ConsoleDevice() { return *Current(); }

void SetConsoleDevice(std::unique_ptr<CharDevice> device) {
  // Null brings back the host's standard streams. The old device is destroyed here, so references
  // from ConsoleDevice() must not outlive this call.
  Current() = device ? std::move(device) : std::make_unique<HostStdio>();
}

void DosConsoleWrite(const char* text) {
  ConsoleDevice().Write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}
