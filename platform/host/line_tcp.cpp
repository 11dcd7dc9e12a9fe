// Socket lines: a connection handed over by the host BBS, one made to a host and port, or the
// first caller on a listening socket.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host/line_fd.h"

namespace {

// Each address gets this long, so a name with two silent addresses can take 20 seconds to fail.
constexpr int ConnectTimeoutMs = 10000;
constexpr int64_t AcceptRetryUs = 1000;
// The listener itself wakes the wait for a caller; this only bounds a missed wake.
constexpr int CallerWaitPollMs = 1000;

bool SplitHostPort(const std::string& target, std::string& host, std::string& port) {
  // The last colon splits, so "[::1]:23" gives host "::1" and port "23"; an empty host or port is
  // refused.
  size_t colon = target.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == target.size()) return false;
  host = target.substr(0, colon);
  port = target.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  return true;
}

// A returned list belongs to the caller, who frees it with freeaddrinfo; null means *error has
// been set.
addrinfo* Resolve(const std::string& target, bool passive, std::string* error) {
  std::string host, port;
  if (!SplitHostPort(target, host, port)) {
    *error = "expected HOST:PORT, got \"" + target + "\"";
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    *error = target + ": " + gai_strerror(rc);
    return nullptr;
  }
  return list;
}

// The line gathers bytes into blocks itself, so Nagle's algorithm would only hold small answers
// back. A failure costs delay, not the connection, and is ignored.
void NoDelay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Starts with a listener and no connection. An open listenFd_ means still waiting; once it is -1,
// either Accept has handed the caller to FdLine, which serves it from then on, or the line was
// hung up and stays dead.
class ListenLine final : public FdLine {
 public:
  ListenLine(int listenFd, std::string where, int waitSeconds)
      : FdLine(-1, -1, true),
        listenFd_(listenFd),
        where_(std::move(where)),
        waitSeconds_(waitSeconds) {
    SetConnected(false);
  }
  ~ListenLine() override {
    if (listenFd_ >= 0) close(listenFd_);
  }

  void Pump() override {
    if (listenFd_ >= 0) {
      int64_t now = NowUs();
      // Tries at once on the first call and after a wait has been set up, otherwise at most once a
      // millisecond, so frequent pumping does not cost a system call each time.
      if (tryAccept_ || now - lastAcceptUs_ >= AcceptRetryUs) {
        tryAccept_ = false;
        lastAcceptUs_ = now;
        Accept();
      }
      return;
    }
    FdLine::Pump();
  }

  // True once the caller is there.
  bool Accept() {
    // With the listener gone, connected() tells an answered call from a line hung up before one.
    if (listenFd_ < 0) return connected();
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    // The listener is non-blocking: with nobody there accept4 fails at once, and the listener
    // stays for the next try.
    if (fd < 0) return false;
    // One caller: nobody else gets in after it.
    close(listenFd_);
    listenFd_ = -1;
    NoDelay(fd);
    Adopt(fd);
    return true;
  }

  void AddHostWaits(std::vector<ServicedDevice::HostWait>& waits) override {
    if (listenFd_ >= 0) {
      tryAccept_ = true;
      waits.push_back({listenFd_, true, false});
      return;
    }
    FdLine::AddHostWaits(waits);
  }

  bool AwaitCaller() override {
    return WaitForCaller(where_, waitSeconds_, listenFd_, CallerWaitPollMs,
                         [this] { return Accept(); });
  }

  void SetModemOutputs(bool dtr, bool rts) override {
    // FdLine::dtr() still gives the old state before the base call below, so only a drop from on
    // to off counts.
    if (listenFd_ >= 0 && !dtr && FdLine::dtr()) {
      // Hung up before anyone called: the line stays dead.
      close(listenFd_);
      listenFd_ = -1;
    }
    FdLine::SetModemOutputs(dtr, rts);
  }
 private:
  int listenFd_;
  std::string where_;
  int waitSeconds_;
  bool tryAccept_ = true;
  int64_t lastAcceptUs_ = 0;
};

}  // namespace

std::unique_ptr<SerialLine> OpenTcpLine(const std::string& target, std::string* error) {
  addrinfo* list = Resolve(target, false, error);
  if (!list) return nullptr;
  int fd = -1;
  std::string why = "no address";
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, a->ai_addr, a->ai_addrlen) == 0) break;
    if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      // Writable means the attempt is over, not that it succeeded; SO_ERROR holds the result. When
      // the time runs out err stays 0, hence "timed out".
      if (poll(&p, 1, ConnectTimeoutMs) == 1 &&
          getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        break;
      why = err ? std::strerror(err) : "timed out";
    } else {
      why = std::strerror(errno);
    }
    close(fd);
    // Lets the loop go on to the next address; why ends up naming only the last failure.
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    *error = "cannot connect to " + target + ": " + why;
    return nullptr;
  }
  NoDelay(fd);
  return std::make_unique<FdLine>(fd, fd, true);
}

std::unique_ptr<SerialLine> OpenListenLine(const std::string& target, std::string* error,
                                           std::string* note, int waitSeconds) {
  addrinfo* list = Resolve(target, true, error);
  if (!list) return nullptr;
  int fd = -1;
  std::string why = "no address";
  for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    // Without this a restarted door could fail to bind while old connections on the port sit in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 1) == 0) break;
    why = std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    *error = "cannot listen on " + target + ": " + why;
    return nullptr;
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char host[NI_MAXHOST], port[NI_MAXSERV];
  // The socket itself is asked, since port 0 in target lets the kernel choose the port.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
      getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0)
    *note = std::string("listening on ") + host + ":" + port;
  std::string where = std::string("telnet ") + host + " " + port;
  return std::make_unique<ListenLine>(fd, where, waitSeconds);
}

// The descriptor is not owned: it stays open when the line ends.
std::unique_ptr<SerialLine> OpenSocketFdLine(int fd) {
  return std::make_unique<FdLine>(fd, fd, false);
}
