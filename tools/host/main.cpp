// telvik-host: a host BBS for trying doors. It listens for telnet callers, gives each a free
// node, writes the node's records from the home directory's templates, starts the door with
// the connection handed over, and reports what the door wrote back.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/host/node_records.h"
#include "tools/host/session.h"

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;
constexpr const char* DefaultListen = "127.0.0.1:2323";
constexpr int DefaultNodes = 4;
// The door's node switch is one digit.
constexpr int MaxNodes = 9;
constexpr int MaxPort = 65535;
constexpr int SendTimeoutS = 10;
// Sessions asked to end get this long (their doors' grace included) before SIGKILL.
constexpr int EndGraceMs = 8000;

struct Options {
  std::string listen = DefaultListen;
  int nodes = DefaultNodes;
  std::string home;
  std::string door;
  std::string term = "auto";
};

void PrintUsage(FILE* to) {
  std::fprintf(
      to,
      "usage: telvik-host [--listen HOST:PORT] [--nodes N] [--term auto|cp437|utf8] --home DIR\n"
      "                   --door 'COMMAND'\n");
}

void PrintHelp() {
  PrintUsage(stdout);
  std::printf(
      "A host BBS for trying a door: takes telnet callers, gives each a free node, writes the\n"
      "node's records from the home directory's templates and starts the door on the caller's\n"
      "connection.\n"
      "  --listen  where callers connect: HOST:PORT or PORT (default %s; port 0 takes\n"
      "            any free port)\n"
      "  --nodes   how many callers at once, on nodes 1..N (default %d, at most %d)\n"
      "  --term    the callers' terminals: asked of each (auto, the default), PC ones\n"
      "            (cp437) or UTF-8 ones (utf8); the door's line is set for it\n"
      "  --home    the BBS home directory with the record templates\n"
      "  --door    the door's shell command; -N<node> is added behind it\n"
      "  -h, --help  this text\n",
      DefaultListen, DefaultNodes, MaxNodes);
}

int Usage(const std::string& error) {
  std::fprintf(stderr, "telvik-host: %s\n", error.c_str());
  PrintUsage(stderr);
  return ExitUsage;
}

int Fail(const std::string& message, int code = ExitUsage) {
  std::fprintf(stderr, "telvik-host: %s\n", message.c_str());
  return code;
}

bool AllDigits(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// HOST:PORT, [V6]:PORT or PORT alone (on the loopback address); the port 0..65535.
bool ParseListen(const std::string& v, std::string* listen, std::string* error) {
  size_t colon = v.rfind(':');
  std::string host = colon == std::string::npos ? "127.0.0.1" : v.substr(0, colon);
  std::string port = colon == std::string::npos ? v : v.substr(colon + 1);
  if (!AllDigits(port) || host.empty()) {
    *error = "--listen " + v + ": give HOST:PORT or a PORT";
    return false;
  }
  if (port.size() > 5 || std::stoi(port) > MaxPort) {
    *error = "--listen " + v + ": the port must be 0..65535";
    return false;
  }
  *listen = host + ":" + port;
  return true;
}

enum class Parsed { Run, Help, Error };

Parsed ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return Parsed::Help;
    if (a != "--listen" && a != "--nodes" && a != "--home" && a != "--door" && a != "--term") {
      *error = a.rfind("-", 0) == 0 ? "unknown option " + a : "unexpected argument " + a;
      return Parsed::Error;
    }
    if (i + 1 >= argc) {
      *error = a + " needs a value";
      return Parsed::Error;
    }
    std::string v = argv[++i];
    if (a == "--listen") {
      if (!ParseListen(v, &o->listen, error)) return Parsed::Error;
    } else if (a == "--nodes") {
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > MaxNodes) {
        *error = "--nodes takes 1.." + std::to_string(MaxNodes) + ", not " + v;
        return Parsed::Error;
      }
      o->nodes = static_cast<int>(n);
    } else if (a == "--home") {
      o->home = v;
    } else if (a == "--term") {
      if (v != "auto" && v != "cp437" && v != "utf8") {
        *error = "--term takes auto, cp437 or utf8, not " + v;
        return Parsed::Error;
      }
      o->term = v;
    } else {
      o->door = v;
    }
  }
  if (o->home.empty()) {
    *error = "--home DIR is needed";
    return Parsed::Error;
  }
  return Parsed::Run;
}

// The door command must parse, and the program it starts with must be found (a shell builtin
// such as cd counts).
bool CheckDoor(const std::string& door, std::string* error) {
  if (door.find_first_not_of(" \t") == std::string::npos) {
    *error = "--door needs a command";
    return false;
  }
  // With -n the inner shell only parses. The command travels as $1, so its quotes can't alter this
  // line.
  std::string check = "exec /bin/sh -n -c \"$1\" 2>/dev/null";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", check.c_str(), "sh", door.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    *error = "--door \"" + door + "\" is not a shell command (/bin/sh -n rejects it)";
    return false;
  }
  // The first word, past any NAME=value settings, unless quoting or expansion makes it more.
  size_t at = 0;
  std::string word;
  for (;;) {
    at = door.find_first_not_of(" \t", at);
    size_t end = door.find_first_of(" \t", at);
    word = door.substr(at, end - at);
    size_t eq = word.find('=');
    // For A=1 B=2 prog -x the words A=1 and B=2 are stepped over and the loop stops at prog. A
    // word starting with = isn't a setting.
    if (eq == std::string::npos || eq == 0 || end == std::string::npos) break;
    at = end;
  }
  if (word.find_first_of("'\"$`\\(){}<>|;&*?[~=") != std::string::npos) return true;
  std::string find = "command -v -- \"$1\" >/dev/null 2>&1";
  pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", find.c_str(), "sh", word.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    *error = "--door: no program \"" + word + "\" (not a path to a program, nor on PATH)";
    return false;
  }
  return true;
}

int Listen(const std::string& target, std::string* address, std::string* error) {
  size_t colon = target.rfind(':');
  std::string host = target.substr(0, colon), port = target.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
  if (rc != 0) {
    *error = "--listen " + target + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  std::string why = "no address";
  // IPv4 first: "localhost" then takes the 127.0.0.1 that the README's telnet command calls.
  std::vector<addrinfo*> order;
  for (addrinfo* a = list; a; a = a->ai_next)
    if (a->ai_family == AF_INET) order.push_back(a);
  for (addrinfo* a = list; a; a = a->ai_next)
    if (a->ai_family != AF_INET) order.push_back(a);
  for (size_t k = 0; k < order.size() && fd < 0; ++k) {
    addrinfo* a = order[k];
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 16) == 0) break;
    why = std::strerror(errno);
    close(fd);
    fd = -1;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    *error = "cannot listen on " + target + ": " + why;
    return -1;
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char h[NI_MAXHOST], p[NI_MAXSERV];
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, h, sizeof h, p, sizeof p,
              NI_NUMERICHOST | NI_NUMERICSERV);
  *address = (addr.ss_family == AF_INET6 ? "[" + std::string(h) + "]" : std::string(h)) + ":" + p;
  return fd;
}

std::string PeerName(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  char h[NI_MAXHOST], p[NI_MAXSERV];
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, h, sizeof h, p, sizeof p,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return std::string(h) + ":" + p;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Host {
 public:
  Host(const Options& o, std::vector<NodeTemplates> templates, int listenFd, int signalFd)
      : o_(o),
        templates_(std::move(templates)),
        listenFd_(listenFd),
        signalFd_(signalFd),
        sessions_(o.nodes, 0) {}

  // Serves callers until an end signal.
  void Run() {
    for (;;) {
      pollfd p[2] = {{listenFd_, POLLIN, 0}, {signalFd_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) break;
      // Signals go first: a node whose session has just ended is free again before Accept looks
      // for one, and an end signal leaves a waiting caller unaccepted.
      if (p[1].revents && TakeSignals()) break;
      if (p[0].revents) Accept();
    }
    End();
  }

 private:
  // Reaps ended sessions; true when an end signal came.
  bool TakeSignals() {
    bool end = false;
    signalfd_siginfo info;
    while (read(signalFd_, &info, sizeof info) == sizeof info)
      if (info.ssi_signo != SIGCHLD) {
        end = true;
        if (!endSignal_) endSignal_ = static_cast<int>(info.ssi_signo);
      }
    int status;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0)
      for (int n = 0; n < o_.nodes; ++n)
        if (sessions_[n] == pid) {
          sessions_[n] = 0;
          std::printf("node %d: free\n", n + 1);
        }
    std::fflush(stdout);
    return end;
  }

  void Accept() {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval sendTimeout{SendTimeoutS, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    int node = 0;
    while (node < o_.nodes && sessions_[node] != 0) ++node;
    if (node == o_.nodes) {
      std::printf("caller from %s: all nodes busy\n", PeerName(fd).c_str());
      std::fflush(stdout);
      const char text[] = "\r\nAll nodes are busy; please call again later.\r\n";
      send(fd, text, sizeof text - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      return;
    }
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGHUP);
      close(listenFd_);
      SessionSetup s;
      s.socketFd = fd;
      s.signalFd = signalFd_;
      s.node = node + 1;
      s.peer = PeerName(fd);
      s.home = o_.home;
      s.door = o_.door;
      s.term = o_.term;
      s.templates = &templates_[node];
      RunSession(s);
      std::fflush(stdout);
      _exit(0);
    }
    close(fd);
    if (pid > 0) sessions_[node] = pid;
  }

  // Stops listening, asks each session to end (its door gets SIGHUP) and waits for them.
  void End() {
    close(listenFd_);
    // The terminal has just echoed the Ctrl-C as ^C: the notes start on the next line.
    termios mode{};
    if (endSignal_ == SIGINT && tcgetattr(STDOUT_FILENO, &mode) == 0 && (mode.c_lflag & ECHO) &&
        (mode.c_lflag & ECHOCTL))
      std::printf("\n");
    std::printf("telvik-host: ending\n");
    std::fflush(stdout);
    for (pid_t pid : sessions_)
      if (pid) kill(pid, SIGHUP);
    int64_t killAt = NowMs() + EndGraceMs;
    for (;;) {
      TakeSignals();
      bool any = false;
      for (pid_t pid : sessions_) any = any || pid != 0;
      if (!any) return;
      int64_t left = killAt - NowMs();
      if (left <= 0) {
        for (pid_t pid : sessions_)
          if (pid) kill(pid, SIGKILL);
        killAt = INT64_MAX;
        left = -1;
      }
      pollfd p{signalFd_, POLLIN, 0};
      poll(&p, 1, left < 0 ? -1 : static_cast<int>(left));
    }
  }

  const Options& o_;
  std::vector<NodeTemplates> templates_;
  int listenFd_;
  int signalFd_;
  std::vector<pid_t> sessions_;  // by node - 1; 0 when the node is free
  int endSignal_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  switch (ParseOptions(argc, argv, &o, &error)) {
    case Parsed::Help:
      PrintHelp();
      return std::fflush(stdout) == 0 ? 0 : ExitFailure;
    case Parsed::Error:
      return Usage(error);
    case Parsed::Run:
      break;
  }
  struct stat st;
  if (stat(o.home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Fail("--home " + o.home + ": no such directory");
  // The doors get it in ZAVRIX whatever their current directory.
  if (char* full = realpath(o.home.c_str(), nullptr)) {
    o.home = full;
    std::free(full);
  }
  std::vector<NodeTemplates> templates;
  if (!LoadTemplates(o.home, o.nodes, &templates, &error)) return Fail(error);
  if (!CheckDoor(o.door, &error)) return Fail(error);

  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGCHLD, SIGHUP, SIGINT, SIGTERM}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signalFd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd < 0) return Fail(std::string("signalfd: ") + std::strerror(errno), ExitFailure);

  std::string address;
  int listenFd = Listen(o.listen, &address, &error);
  if (listenFd < 0) return Fail(error, ExitFailure);
  std::printf("telvik-host: %d node%s, home %s, door: %s\n", o.nodes, o.nodes == 1 ? "" : "s",
              o.home.c_str(), o.door.c_str());
  for (int n = 1; n <= o.nodes; ++n)
    std::printf("node %d: templates %s, %s\n", n, templates[n - 1].doorInfoFrom.c_str(),
                templates[n - 1].configFrom.c_str());
  std::printf("telvik-host: listening on %s\n", address.c_str());
  std::fflush(stdout);
  Host(o, std::move(templates), listenFd, signalFd).Run();
  return 0;
}
