#include "platform/console_host.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/crt.h"
#include "platform/dos_console.h"

namespace {

// CON while headless: the screen gets the text, and so does the host's standard output.
class HeadlessCon final : public CharDevice {
 public:
  size_t Write(const uint8_t* bytes, size_t count) override {
    CrtWrite(bytes, int(count));
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::write(STDOUT_FILENO, bytes + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
    return count;
  }
  size_t Read(uint8_t* bytes, size_t count) override {
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? 0 : size_t(n);
    }
  }
};

}  // namespace

void StartConsoleHost(const MachineConfig&) { SetConsoleDevice(std::make_unique<HeadlessCon>()); }

void StopConsoleHost() { SetConsoleDevice(nullptr); }

bool ConsoleTerminalAttached() { return false; }

void FeedTerminalInput(const uint8_t*, size_t) {}
