// TELVIK_COMn: which host line is at the end of a COM port.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/host/line_fd.h"
#include "platform/host/serial_line.h"

namespace {

// Gives at least one part, an empty one for empty text, so parts[0] exists for the caller. Empty
// fields are kept: "a,,b" makes three parts.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(sep, start);
    // At the last part at is npos, and substr cuts the oversized length down to the end of the
    // text.
    parts.push_back(text.substr(start, at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Accepts the text only if strtol used all of it: "3e8" is 0x3E8 in base 16 but fails in base 10,
// where reading stops at the e. Empty text needs its own check, as it would otherwise pass as 0.
bool ParseNumber(const std::string& text, int base, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, base);
  return *end == '\0';
}

}  // namespace

// On failure setting may be partly filled and only the error text counts; error must not be null.
bool ParseLineSetting(const std::string& text, LineSetting& setting, std::string* error) {
  setting = LineSetting{};
  std::vector<std::string> parts = Split(text, ',');
  const std::string& line = parts[0];
  size_t colon = line.find(':');
  setting.kind = line.substr(0, colon);
  if (colon != std::string::npos) setting.target = line.substr(colon + 1);
  bool needsTarget = setting.kind == "fd" || setting.kind == "tcp" || setting.kind == "listen" ||
                     setting.kind == "tty";
  bool noTarget = setting.kind == "pty" || setting.kind == "stdio";
  if (!needsTarget && !noTarget) {
    *error = "unknown line \"" + setting.kind +
             "\" (fd:N, tcp:HOST:PORT, listen:HOST:PORT, pty, "
             "tty:DEVICE, stdio)";
    return false;
  }
  if (needsTarget && setting.target.empty()) {
    *error = setting.kind + " needs a target after the colon";
    return false;
  }
  // Tests the colon and not the target, so "pty:" is refused as well.
  if (noTarget && colon != std::string::npos) {
    *error = setting.kind + " takes nothing after a colon";
    return false;
  }
  long n;
  if (setting.kind == "fd" && (!ParseNumber(setting.target, 10, n) || n < 0)) {
    *error = "fd:" + setting.target + " is not a descriptor number";
    return false;
  }
  // Options may come in any order; when one is repeated, the last wins.
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& opt = parts[i];
    if (opt == "telnet") {
      setting.telnet = true;
    } else if (opt == "baud") {
      setting.paced = true;
    } else if (opt.rfind("wait=", 0) == 0 && ParseNumber(opt.substr(5), 10, n) && n >= 0 &&
               n <= 86400) {
      setting.waitSeconds = int(n);
    } else if (opt == "term=cp437" || opt == "term=utf8" || opt == "term=auto") {
      setting.term = opt.substr(5);
    } else if (opt.rfind("base=", 0) == 0 && ParseNumber(opt.substr(5), 16, n) && n > 0 &&
               n <= 0xFFF8) {
      // Read as hex with no prefix needed. The upper limit 0xFFF8 leaves room for a UART's eight
      // ports, up to 0xFFFF.
      setting.base = n;
    } else if (opt.rfind("irq=", 0) == 0 && ParseNumber(opt.substr(4), 10, n) && n >= 0 &&
               n <= 15) {
      setting.irq = n;
    } else if (opt == "uart=8250b" || opt == "uart=16450" || opt == "uart=16550" ||
               opt == "uart=16550a") {
      setting.uart = opt.substr(5);
    } else {
      *error = "unknown option \"" + opt +
               "\" (telnet, baud, term=cp437|utf8|auto, wait=SECONDS, "
               "base=HEX, irq=N, uart=TYPE)";
      return false;
    }
  }
  return true;
}

std::unique_ptr<SerialLine> OpenLine(const LineSetting& setting, std::string* error,
                                     std::string* note) {
  std::unique_ptr<SerialLine> line;
  // A negative value means that no wait was given; 0 is a real setting and is kept.
  int wait = setting.waitSeconds < 0 ? DefaultCallerWaitSeconds : setting.waitSeconds;
  if (setting.kind == "fd") {
    int fd = std::atoi(setting.target.c_str());
    // Asking for the descriptor flags changes nothing and fails if the number is not an open
    // descriptor.
    if (fcntl(fd, F_GETFD) < 0) {
      *error = "fd:" + setting.target + " is not open";
      return nullptr;
    }
    line = isatty(fd) ? OpenTtyFdLine(fd) : OpenSocketFdLine(fd);
  } else if (setting.kind == "tcp") {
    line = OpenTcpLine(setting.target, error);
  } else if (setting.kind == "listen") {
    line = OpenListenLine(setting.target, error, note, wait);
  } else if (setting.kind == "pty") {
    std::string name;
    line = OpenPtyLine(&name, error, wait);
    if (line) *note = "pty " + name;
  } else if (setting.kind == "tty") {
    line = OpenTtyLine(setting.target, error);
  } else {
    // Takes whatever kind is left, relying on ParseLineSetting having refused unknown ones.
    line = OpenStdioLine();
  }
  if (line && setting.telnet) line = WrapTelnet(std::move(line));
  // Wraps outside the telnet layer, so the order of these two steps decides which layer is nearer
  // the host. Any other term value adds no layer.
  if (line && (setting.term == "utf8" || setting.term == "auto"))
    line = WrapTerm(std::move(line), setting.term == "auto");
  return line;
}
