// Throughput of the UART layer: bytes per second the door sends through COM1 (ring, interrupt
// handler, UART model, host line) to a pty and to a socket, unpaced, against `cat` of the same
// bytes on the same kind of line in the same run.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_registry.h"
#include "comm/uart_hardware.h"
#include "comm/uart_layer.h"
#include "platform/boot.h"
#include "platform/hardware/board.h"
#include "platform/host/serial_line.h"
#include "platform/machine/machine.h"
#include "support/port_error.h"

namespace {

constexpr size_t StreamBytes = 4 << 20;
using Clock = std::chrono::steady_clock;

std::string Stream() {
  std::string s(StreamBytes, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// Reads fd until want bytes came (or a minute passed); sets done.
void Drain(int fd, size_t want, std::atomic<bool>& done, std::atomic<size_t>& got) {
  char buf[65536];
  auto limit = Clock::now() + std::chrono::minutes(1);
  while (got < want && Clock::now() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got += n;
  }
  done = true;
}

void MakeRaw(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return;
  cfmakeraw(&t);
  tcsetattr(fd, TCSANOW, &t);
}

// The door's side: the whole stream through PortPutBlock, waiting as the kit's writes do.
double ThroughUart(const std::string& data, int readFd) {
  FarPtr port;
  PortOpen(port, 0, 5000, 5000);
  if (GetLastPortError() != 0) {
    std::fprintf(stderr, "PortOpen: %u\n", GetLastPortError());
    return 0;
  }
  SetUartFifo(ComBaseTable[0], true, 8);
  PortSetModemControl(port, true, true);
  PortHardwareFlowOn(port, 4000, 500, 0x0A);
  std::atomic<bool> done{false};
  std::atomic<size_t> got{0};
  auto start = Clock::now();
  std::thread reader(Drain, readFd, data.size(), std::ref(done), std::ref(got));
  size_t sent = 0;
  while (!done) {
    if (sent < data.size()) {
      uint16_t n = static_cast<uint16_t>(std::min<size_t>(PortOutFree(port), data.size() - sent));
      uint16_t written = 0;
      if (n > 0)
        PortPutBlock(port, reinterpret_cast<const uint8_t*>(data.data()) + sent, n, written);
      sent += written;
      if (written > 0) continue;
    }
    PortIdle();
    // The time-slice release may hold interrupts off: a service point with them on.
    ServiceMachine();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  reader.join();
  PortClearOptions(port, OptDropOnClose);
  PortClose(port);
  return got == data.size() ? data.size() / seconds : 0;
}

// `cat FILE` with its standard output on writeFd.
double ThroughCat(const std::string& file, size_t size, int writeFd, int readFd) {
  std::atomic<bool> done{false};
  std::atomic<size_t> got{0};
  auto start = Clock::now();
  std::thread reader(Drain, readFd, size, std::ref(done), std::ref(got));
  pid_t pid = fork();
  if (pid == 0) {
    dup2(writeFd, 1);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  reader.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  waitpid(pid, nullptr, 0);
  return got == size ? size / seconds : 0;
}

void Report(const char* line, double uart, double cat) {
  std::printf("%-7s UART layer %8.2f MB/s   cat %8.2f MB/s   ratio %.3f\n", line, uart / 1e6,
              cat / 1e6, cat > 0 ? uart / cat : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  MachineConfig config;
  config.programPath = argv[0];
  config.args.assign(argv + 1, argv + argc);
  config.console = "none";
  BootMachine(config);
  InitPortRegistry();
  UartLayerStartup();
  std::string data = Stream();
  char file[] = "/tmp/line_throughput_XXXXXX";
  int fileFd = mkstemp(file);
  if (fileFd < 0 || write(fileFd, data.data(), data.size()) != ssize_t(data.size())) return 1;
  close(fileFd);

  // Pty: the door holds the master, the reader the slave; cat writes a slave, the reader the
  // master.
  {
    std::string slaveName, error;
    std::unique_ptr<SerialLine> line = OpenPtyLine(&slaveName, &error);
    if (!line) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    AttachComLine(0, std::move(line), false);
    int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    MakeRaw(slave);
    double uart = ThroughUart(data, slave);
    AttachComLine(0, nullptr, false);
    close(slave);

    int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    int catSlave = open(ptsname(master), O_RDWR | O_NOCTTY);
    MakeRaw(catSlave);
    double cat = ThroughCat(file, data.size(), catSlave, master);
    close(catSlave);
    close(master);
    Report("pty", uart, cat);
  }
  // Socket: a connected pair, as a host BBS hands one over.
  {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
    AttachComLine(0, OpenSocketFdLine(fds[0]), false);
    double uart = ThroughUart(data, fds[1]);
    AttachComLine(0, nullptr, false);
    close(fds[0]);
    close(fds[1]);
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
    double cat = ThroughCat(file, data.size(), fds[0], fds[1]);
    close(fds[0]);
    close(fds[1]);
    Report("socket", uart, cat);
  }
  unlink(file);
  ShutdownMachine();
  return 0;
}
