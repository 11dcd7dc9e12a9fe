// A pseudo-terminal made for the line: the door holds the master side, whoever opens the slave
// is the caller. Carrier is up while someone has the slave open.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/host/line_fd.h"
#include "platform/machine/clock.h"

namespace {

constexpr int64_t CarrierPollUs = 1000;
constexpr int64_t CarrierPollMs = 20;

class PtyLine final : public FdLine {
 public:
  PtyLine(int master, std::string where, int waitSeconds)
      : FdLine(master, master, true), where_(std::move(where)), waitSeconds_(waitSeconds) {
    SetConnected(false);
  }

  bool AwaitCaller() override {
    if (hungUp_) return false;
    // The master gives no sign when the slave is opened: it is looked at now and then.
    return WaitForCaller(where_, waitSeconds_, -1, CarrierPollMs, [this] {
      if (!connected() && SlaveOpen()) SetConnected(true);
      return connected();
    });
  }

  void Pump() override {
    if (hungUp_) return;
    if (!connected()) {
      int64_t now = NowUs();
      if (now - lastPollUs_ < CarrierPollUs) return;
      lastPollUs_ = now;
      if (!SlaveOpen()) return;
      SetConnected(true);
    }
    FdLine::Pump();
  }

  void AddHostWaits(std::vector<ServicedDevice::HostWait>& waits) override {
    // While nobody is there the master would wake every wait; it is looked at by deadline.
    if (connected()) FdLine::AddHostWaits(waits);
  }

  int64_t NextDeadlineMs() override {
    return hungUp_ || connected() ? INT64_MAX : LocalNowMs() + CarrierPollMs;
  }

 protected:
  void HangUp() override {
    // Closing the master is the pty's hang-up: the slave side reads end of file.
    hungUp_ = true;
    CloseDescriptors();
  }

 private:
  // The master reports a hang-up for as long as nobody has the slave open.
  bool SlaveOpen() {
    pollfd p{readFd(), POLLIN, 0};
    return poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
  }

  std::string where_;
  int waitSeconds_;
  bool hungUp_ = false;
  int64_t lastPollUs_ = 0;
};

}  // namespace

std::unique_ptr<SerialLine> OpenPtyLine(std::string* slaveName, std::string* error,
                                        int waitSeconds) {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    *error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return nullptr;
  }
  const char* name = ptsname(master);
  *slaveName = name ? name : "";
  // Raw from the start, so the caller's program gets every byte as it was sent.
  int slave = open(slaveName->c_str(), O_RDWR | O_NOCTTY);
  if (slave >= 0) {
    termios t;
    if (tcgetattr(slave, &t) == 0) {
      cfmakeraw(&t);
      tcsetattr(slave, TCSANOW, &t);
    }
    close(slave);
  }
  std::string where = "minicom -p " + *slaveName;
  return std::make_unique<PtyLine>(master, where, waitSeconds);
}
