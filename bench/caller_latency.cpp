// Latency for a remote caller: drox on a copy of the sample board behind telvik-host, called over
// loopback TCP; each C is timed to the first byte of the conference list, then any key goes
// back. An echo of one byte over loopback TCP, in the same run, is the floor.
//
//   caller_latency [--keys N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_child.h"

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int AnswerTimeoutMs = 2000;
constexpr int SettledMs = 60;

// Reads until want has come (or the time is up); what came is kept in seen.
bool ReadUntil(int fd, std::string& seen, const std::string& want, int timeoutMs) {
  auto start = BenchClock::now();
  char buffer[4096];
  while (seen.find(want) == std::string::npos) {
    int left = timeoutMs - int(MsSince(start));
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) <= 0) return false;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, size_t(n));
  }
  return true;
}

int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Milliseconds from each byte of keys written to the first byte that answers it.
std::vector<double> Measure(int fd, int count, const std::string& keys) {
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    char key = keys[size_t(i) % keys.size()];
    auto start = BenchClock::now();
    if (::write(fd, &key, 1) != 1) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, AnswerTimeoutMs) <= 0) break;
    if (key != ' ') times.push_back(MsSince(start));
    ReadUntilSettled(fd, 0, SettledMs);
  }
  return times;
}

void Report(const char* name, std::vector<double> times) {
  if (times.empty()) {
    std::printf("%-22s no figures\n", name);
    return;
  }
  double median = Quantile(times, 0.5), p99 = Quantile(times, 0.99);
  std::printf("%-22s %4zu keys  median %8.3f ms  p99 %8.3f ms\n", name, times.size(), median, p99);
}

// The floor: a loopback TCP echo of one byte at a time.
std::vector<double> EchoFloor(int count) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener, 1) != 0)
    return {};
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size);
  std::thread echo([listener] {
    int fd = ::accept(listener, nullptr, nullptr);
    char c;
    while (::read(fd, &c, 1) == 1)
      if (::write(fd, &c, 1) != 1) break;
    ::close(fd);
  });
  int fd = Connect(ntohs(a.sin_port));
  std::vector<double> times = Measure(fd, count, "x");
  ::close(fd);
  echo.join();
  ::close(listener);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  int keys = 200;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--keys") keys = std::atoi(argv[i + 1]);
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<double> floor = EchoFloor(keys);

  std::string board = ScratchCopy(BENCH_SAMPLE, "caller-latency");
  int out[2];
  if (::pipe(out) != 0) return 1;
  pid_t host = ::fork();
  if (host == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    std::string door = "cd '" + board + "/door' && exec '" + std::string(BENCH_DROX) + "'";
    ::execl(BENCH_HOST, BENCH_HOST, "--listen", "127.0.0.1:0", "--nodes", "1", "--home",
            (board + "/bbs").c_str(), "--door", door.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  std::string said;
  int status = 1;
  if (ReadUntil(out[0], said, "listening on 127.0.0.1:", StartTimeoutMs) &&
      ReadUntil(out[0], said, "\n", StartTimeoutMs)) {
    int port = std::atoi(said.c_str() + said.find("listening on 127.0.0.1:") + 23);
    int caller = Connect(port);
    std::string seen;
    if (caller >= 0 && ReadUntil(caller, seen, "): ", StartTimeoutMs)) {
      (void)!::write(caller, "\r\n", 2);
      if (ReadUntil(caller, seen, " back to the board", StartTimeoutMs)) {
        ReadUntilSettled(caller, 0, 300);
        // C shows the conference list, any key goes back to the account screen.
        std::vector<double> times = Measure(caller, 2 * keys, "C ");
        Report("loopback echo (floor)", floor);
        Report("drox, remote caller", times);
        status = times.size() == size_t(keys) ? 0 : 1;
        (void)!::write(caller, "\x1bq", 2);
      }
    }
    if (status != 0) std::fprintf(stderr, "the call did not reach the account screen\n");
    if (caller >= 0) ::close(caller);
  }
  ::kill(host, SIGTERM);
  ::waitpid(host, nullptr, 0);
  RemoveScratch(board);
  return status;
}
