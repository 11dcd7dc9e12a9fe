#include "platform/host/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

namespace {

constexpr int EndSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};
constexpr size_t EndSignalCount = std::size(EndSignals);

// Written by the handlers, which never nest: each blocks all the others while it runs.
volatile sig_atomic_t pendingSignal = 0;  // the first end signal, until it is served
volatile sig_atomic_t endRequests = 0;    // counts to two
// The handlers write a byte here, so a poll() that began just before a signal still wakes.
int wakeRead = -1;
int wakeWrite = -1;
// Set with each byte written: every service point looks here, only a woken one reads the pipe.
volatile sig_atomic_t woken = 0;

struct Installed {
  bool active = false;
  struct sigaction previous {};
};
Installed endHandlers[EndSignalCount];
Installed pipeHandler;

void Wake() {
  if (wakeWrite < 0) return;
  woken = 1;
  char byte = 0;
  ssize_t n = ::write(wakeWrite, &byte, 1);
  (void)n;  // a full pipe wakes as well
}

void OnEndSignal(int sig) {
  int savedErrno = errno;
  if (endRequests == 0) pendingSignal = sig;
  if (endRequests < 2) endRequests = endRequests + 1;
  Wake();
  errno = savedErrno;
}

// Caught rather than ignored: an ignored SIGPIPE would stay ignored in the programs the door
// starts, while a caught one is reset to the default by exec.
void OnBrokenPipe(int) {}

void OpenWakePipe() {
  if (wakeRead >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
  wakeRead = fds[0];
  wakeWrite = fds[1];
}

void DrainWakePipe() {
  if (wakeRead < 0 || !woken) return;
  woken = 0;  // before the read: a signal in between leaves its byte for the next drain
  char bytes[64];
  while (::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

void Install(int sig, void (*handler)(int), Installed& slot) {
  if (slot.active) return;
  struct sigaction current {};
  if (::sigaction(sig, nullptr, &current) != 0) return;
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  // No SA_RESTART: a read or write blocked on a stalled pipe returns, so it can give up.
  sigemptyset(&action.sa_mask);
  for (int s : EndSignals) sigaddset(&action.sa_mask, s);
  if (::sigaction(sig, &action, &slot.previous) == 0) slot.active = true;
}

void Uninstall(int sig, Installed& slot) {
  if (!slot.active) return;
  ::sigaction(sig, &slot.previous, nullptr);
  slot.active = false;
}

EndRequestServer server = nullptr;

// An end asked from outside is served here, at a service point of the program's body.
void ServeEndRequest() {
  DrainWakePipe();
  int sig = pendingSignal;
  if (sig == 0 || !server) return;
  // Taken before the server runs: it ends the body by unwinding.
  pendingSignal = 0;
  if (!server(sig) && pendingSignal == 0) pendingSignal = sig;
}

class SignalWatch final : public ServicedDevice {
 public:
  void CatchUp() override { ServeEndRequest(); }
  int64_t NextDeadlineMs() override { return EndRequestedTwice() ? LocalNowMs() : INT64_MAX; }
  void AddHostWaits(std::vector<HostWait>& waits) override {
    // On the manual clock an idle wait hardly sleeps, so nothing needs waking.
    if (wakeRead >= 0 && !ManualClockInUse()) waits.push_back(HostWait{wakeRead, true, false});
  }
};

SignalWatch watch;

}  // namespace

void SetEndRequestServer(EndRequestServer serve) { server = serve; }

void StartSignalWatch() {
  OpenWakePipe();
  for (size_t i = 0; i < EndSignalCount; ++i) Install(EndSignals[i], OnEndSignal, endHandlers[i]);
  Install(SIGPIPE, OnBrokenPipe, pipeHandler);
  AddServicedDevice(&watch);
}

void StopSignalWatch() {
  RemoveServicedDevice(&watch);
  for (size_t i = 0; i < EndSignalCount; ++i) Uninstall(EndSignals[i], endHandlers[i]);
  Uninstall(SIGPIPE, pipeHandler);
  pendingSignal = 0;
  endRequests = 0;
  DrainWakePipe();
}

bool EndRequested() { return endRequests > 0; }

bool EndRequestedTwice() { return endRequests > 1; }

bool WaitReadableOrEnd(int fd) {
  for (;;) {
    if (EndRequested()) return false;
    pollfd fds[] = {{fd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int n = ::poll(fds, std::size(fds), -1);
    if (n < 0 && errno == EINTR) continue;
    // An error or a closed descriptor is for the read to report.
    if (n < 0 || fds[0].revents != 0) return true;
  }
}

int EndRequestCount() { return endRequests; }

bool WaitReadableOrNewEnd(int fd, int timeoutMs, int* requestsSeen) {
  return WaitAnyReadableOrNewEnd(&fd, 1, timeoutMs, requestsSeen) == 0;
}

int WaitAnyReadableOrNewEnd(const int* fds, int count, int timeoutMs, int* requestsSeen) {
  constexpr int MaxWaited = 8;
  for (;;) {
    if (endRequests > *requestsSeen) {
      *requestsSeen = endRequests;
      return EndAsked;
    }
    pollfd p[MaxWaited + 1];
    int n = std::min(count, MaxWaited);
    for (int i = 0; i < n; ++i) p[i] = {fds[i], POLLIN, 0};
    p[n] = {wakeRead, POLLIN, 0};
    int ready = ::poll(p, nfds_t(n + 1), timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return NoneReadable;
    for (int i = 0; i < n; ++i)
      if (ready < 0 || p[i].revents != 0) return i;
    // Only the wake byte: emptied here so the next poll sleeps; the request itself is kept.
    DrainWakePipe();
  }
}
