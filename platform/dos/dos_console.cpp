#include "platform/dos/dos_console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/host_note.h"

namespace {

constexpr size_t MaxPendingLine = 4096;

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

// Each whole line is a note for the host (the console keeps it readable while it draws); the
// start of a line waits for its end.
class HostStderr final : public CharDevice {
 public:
  ~HostStderr() override {
    // At the process's end, past the console: as it is.
    WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
  }
  size_t Write(const uint8_t* bytes, size_t count) override {
    for (size_t i = 0; i < count; ++i) {
      char c = char(bytes[i]);
      if (c == '\n') {
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        HostNote(pending_);
        pending_.clear();
      } else if (pending_.size() < MaxPendingLine) {
        pending_ += c;
      } else {
        // A line without end is not a note: it goes as it is.
        WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(pending_.data()), pending_.size());
        pending_.assign(1, c);
      }
    }
    return count;
  }
  size_t Read(uint8_t*, size_t) override { return 0; }

 private:
  std::string pending_;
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
