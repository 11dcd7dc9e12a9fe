#include "bench/pacing_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace {

// The bucket holds this much line time: what a modem's buffer smooths. The relay reads when a
// couple of milliseconds' worth of characters may pass, so it wakes about 500 times a second on
// a full line, not once a character.
constexpr double BucketSeconds = 0.004;
constexpr double ChunkSeconds = 0.002;
constexpr size_t BufferBytes = 65536;
// What is still held when a side has closed gets this long to go out.
constexpr int FinalFlushMs = 1000;

double Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Direction {
  int from = -1, to = -1;
  double tokens = 0;
  std::vector<uint8_t> held;  // read, not yet taken by the other side
  size_t heldStart = 0;
  bool closed = false;
  uint64_t carried = 0;
  double first = -1, last = 0;

  bool Holding() const { return heldStart < held.size(); }
  void Push() {
    while (Holding()) {
      ssize_t n = write(to, held.data() + heldStart, held.size() - heldStart);
      if (n > 0) {
        heldStart += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      closed = true;  // the other side is gone: nothing more can pass this way
      held.clear();
      heldStart = 0;
      return;
    }
    held.clear();
    heldStart = 0;
  }
};

[[noreturn]] void Run(int a, int b, int32_t bitRate, int charBits, int report) {
  fcntl(a, F_SETFL, fcntl(a, F_GETFL) | O_NONBLOCK);
  fcntl(b, F_SETFL, fcntl(b, F_GETFL) | O_NONBLOCK);
  double cps = double(bitRate) / charBits;
  double depth = std::max(1.0, cps * BucketSeconds);
  double chunk = std::max(1.0, std::min(depth, cps * ChunkSeconds));
  Direction dirs[2];
  dirs[0].from = dirs[1].to = a;
  dirs[0].to = dirs[1].from = b;
  for (Direction& d : dirs) d.tokens = depth;
  double start = Now(), last = start;
  std::vector<uint8_t> buffer(BufferBytes);
  for (;;) {
    double now = Now();
    for (Direction& d : dirs) d.tokens = std::min(depth, d.tokens + (now - last) * cps);
    last = now;
    if ((dirs[0].closed && !dirs[0].Holding()) || (dirs[1].closed && !dirs[1].Holding())) break;
    pollfd fds[4];
    int count = 0, waitMs = -1;
    int slot[2][2] = {{-1, -1}, {-1, -1}};  // [direction][0 read, 1 write]
    for (int i = 0; i < 2; ++i) {
      Direction& d = dirs[i];
      if (d.Holding()) {
        slot[i][1] = count;
        fds[count++] = pollfd{d.to, POLLOUT, 0};
      } else if (!d.closed && d.tokens >= chunk) {
        slot[i][0] = count;
        fds[count++] = pollfd{d.from, POLLIN, 0};
      } else if (!d.closed) {
        int ms = int(std::ceil((chunk - d.tokens) / cps * 1000));
        waitMs = waitMs < 0 ? ms : std::min(waitMs, ms);
      }
    }
    int ready = poll(fds, nfds_t(count), waitMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      Direction& d = dirs[i];
      if (slot[i][1] >= 0 && fds[slot[i][1]].revents) d.Push();
      if (slot[i][0] < 0 || !fds[slot[i][0]].revents) continue;
      size_t want = std::min(buffer.size(), size_t(d.tokens));
      ssize_t n = read(d.from, buffer.data(), want);
      if (n > 0) {
        d.tokens -= double(n);
        d.carried += uint64_t(n);
        double at = Now() - start;
        if (d.first < 0) d.first = at;
        d.last = at;
        d.held.assign(buffer.begin(), buffer.begin() + n);
        d.heldStart = 0;
        d.Push();
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        d.closed = true;  // end of file, or a pty whose other side went (EIO)
      }
    }
  }
  // What either way still holds goes out, for a while.
  double until = Now() + FinalFlushMs / 1000.0;
  for (Direction& d : dirs) {
    while (d.Holding() && Now() < until) {
      pollfd p{d.to, POLLOUT, 0};
      poll(&p, 1, 10);
      d.Push();
    }
  }
  RelayFigures f;
  f.forward = dirs[0].carried;
  f.back = dirs[1].carried;
  f.firstSeconds = std::max(0.0, dirs[0].first);
  f.lastSeconds = dirs[0].last;
  f.ok = true;
  (void)!write(report, &f, sizeof f);
  _exit(0);
}

}  // namespace

PacingRelay StartPacingRelay(int a, int b, int32_t bitRate, int charBits) {
  int pipeFds[2];
  PacingRelay relay;
  if (pipe(pipeFds) != 0) return relay;
  relay.pid = fork();
  if (relay.pid == 0) {
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != a && fd != b && fd != pipeFds[1]) close(fd);
    Run(a, b, bitRate, charBits, pipeFds[1]);
  }
  close(pipeFds[1]);
  relay.report = pipeFds[0];
  return relay;
}

RelayFigures EndPacingRelay(PacingRelay& relay) {
  RelayFigures f;
  if (relay.pid < 0) return f;
  if (read(relay.report, &f, sizeof f) != ssize_t(sizeof f)) f = RelayFigures{};
  close(relay.report);
  rusage u{};
  int status = 0;
  wait4(relay.pid, &status, 0, &u);
  f.cpuSeconds = double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6 +
                 double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6;
  relay.pid = -1;
  return f;
}
