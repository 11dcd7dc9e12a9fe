// A real serial port through termios: DCD, CTS, DSR and RI in, DTR and RTS out, the UART's
// divisor and framing as the port's speed and character format.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line_fd.h"
#include "platform/machine/clock.h"

namespace {

constexpr int64_t ModemPollUs = 1000;
constexpr int64_t ModemPollMs = 10;

struct Speed {
  int32_t rate;
  speed_t code;
};
constexpr Speed Speeds[] = {{50, B50},         {75, B75},        {110, B110},     {134, B134},
                            {150, B150},       {200, B200},      {300, B300},     {600, B600},
                            {1200, B1200},     {1800, B1800},    {2400, B2400},   {4800, B4800},
                            {9600, B9600},     {19200, B19200},  {38400, B38400}, {57600, B57600},
                            {115200, B115200}, {230400, B230400}};

speed_t NearestSpeed(int32_t rate) {
  speed_t best = B9600;
  int32_t bestGap = INT32_MAX;
  for (const Speed& s : Speeds) {
    int32_t gap = s.rate > rate ? s.rate - rate : rate - s.rate;
    if (gap < bestGap) {
      bestGap = gap;
      best = s.code;
    }
  }
  return best;
}

class TtyLine final : public FdLine {
 public:
  TtyLine(int fd, bool owned) : FdLine(fd, fd, owned) {
    int bits;
    modemCapable_ = ioctl(fd, TIOCMGET, &bits) == 0;
    if (modemCapable_) modemBits_ = bits;
  }

  void Pump() override {
    int64_t now = NowUs();
    if (modemCapable_ && connected() && now - lastModemPollUs_ >= ModemPollUs) {
      lastModemPollUs_ = now;
      int bits;
      if (ioctl(readFd(), TIOCMGET, &bits) == 0) modemBits_ = bits;
    }
    FdLine::Pump();
  }

  uint8_t ModemInputs() override {
    uint8_t lines = FdLine::ModemInputs();
    if (!modemCapable_ || !lines) return lines;
    // A port with modem lines reports them as they are; the buffer's CTS still holds off a
    // transmitter the host cannot keep up with.
    uint8_t cts = lines & LineCts;
    lines = 0;
    if ((modemBits_ & TIOCM_CTS) && cts) lines |= LineCts;
    if (modemBits_ & TIOCM_DSR) lines |= LineDsr;
    if (modemBits_ & TIOCM_RI) lines |= LineRi;
    if (modemBits_ & TIOCM_CD) lines |= LineDcd;
    return lines;
  }

  void SetModemOutputs(bool dtr, bool rts) override {
    if (!modemCapable_) {
      // A terminal without modem lines cannot be hung up by DTR; RTS still holds input.
      FdLine::SetModemOutputs(true, rts);
      return;
    }
    int set = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int clear = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (set) ioctl(readFd(), TIOCMBIS, &set);
    if (clear) ioctl(readFd(), TIOCMBIC, &clear);
    // The modem hangs up on DTR and carrier drops through DCD: no hang-up of our own.
    FdLine::SetModemOutputs(true, rts);
  }

  void SetBreak(bool on) override { ioctl(readFd(), on ? TIOCSBRK : TIOCCBRK); }

  void SetLineSettings(const LineSettings& s) override {
    termios t;
    if (tcgetattr(readFd(), &t) != 0) return;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    static constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= Sizes[s.dataBits - 5];
    if (s.parity != 'N') t.c_cflag |= PARENB;
    if (s.parity == 'O' || s.parity == 'M') t.c_cflag |= PARODD;
    if (s.parity == 'M' || s.parity == 'S') t.c_cflag |= CMSPAR;
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    speed_t speed = NearestSpeed(s.bitRate);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(readFd(), TCSANOW, &t);
  }

  int64_t NextDeadlineMs() override {
    // DCD changes do not wake a poll: they are looked at by deadline.
    return modemCapable_ && connected() ? LocalNowMs() + ModemPollMs : INT64_MAX;
  }

 private:
  bool modemCapable_ = false;
  int modemBits_ = 0;
  int64_t lastModemPollUs_ = 0;
};

}  // namespace

std::unique_ptr<SerialLine> OpenTtyLine(const std::string& device, std::string* error) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = device + ": " + std::strerror(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    *error = device + ": not a terminal";
    close(fd);
    return nullptr;
  }
  return std::make_unique<TtyLine>(fd, true);
}

std::unique_ptr<SerialLine> OpenTtyFdLine(int fd) { return std::make_unique<TtyLine>(fd, false); }
