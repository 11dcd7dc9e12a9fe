#include "tools/host/session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/term_probe.h"
#include "platform/text/control_chars.h"

namespace {

constexpr int PromptTimeoutMs = 5 * 60 * 1000;
// A telnet client sends Enter as CR LF or CR NUL, usually in one packet.
constexpr int EnterTailMs = 100;
// A door asked to end with SIGHUP gets this long before SIGKILL.
constexpr int DoorEndGraceMs = 5000;
constexpr size_t NameCapacity = 30;
constexpr uint8_t Iac = 255, Sb = 250, Se = 240, Will = 251, Dont = 254;
constexpr uint8_t OptEcho = 1, OptSga = 3;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Log(int node, const std::string& text) {
  std::printf("node %d: %s\n", node, text.c_str());
  std::fflush(stdout);
}

// Telnet commands never count as the caller's input. The host offers to echo and to suppress
// go-ahead, so a client types a character at a time (its terminal's answers to the host's
// questions come at once, not at the next Enter); it answers nothing: the rest of the
// negotiation is the door's (its line's telnet option).
class TelnetFilter {
 public:
  bool IsData(uint8_t b) {
    switch (state_) {
      case State::Data:
        if (b != Iac) return true;
        state_ = State::Iac;
        return false;
      case State::Iac:
        state_ = b == Iac                 ? State::Data
                 : b == Sb                ? State::Sub
                 : b >= Will && b <= Dont ? State::Option
                                          : State::Data;
        return b == Iac;
      case State::Option:
        state_ = State::Data;
        return false;
      case State::Sub:
        if (b == Iac) state_ = State::SubIac;
        return false;
      case State::SubIac:
        state_ = b == Se ? State::Data : State::Sub;
        return false;
    }
    return false;
  }

 private:
  enum class State { Data, Iac, Option, Sub, SubIac } state_ = State::Data;
};

enum : int { Gone = -1, TimedOut = -2, Ended = -3 };

class Caller {
 public:
  explicit Caller(const SessionSetup& s) : s_(s) {}

  void Send(const std::string& text) {
    // The send time-out (set at accept) ends a write to a caller who stopped reading.
    size_t at = 0;
    while (at < text.size()) {
      ssize_t n = send(s_.socketFd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      at += n;
    }
  }

  // The next byte of data, or Gone, TimedOut (deadlineMs passed) or Ended (an end signal).
  int NextByte(int64_t deadlineMs, bool peekOnly = false) {
    for (;;) {
      int64_t left = deadlineMs - NowMs();
      if (left <= 0) return TimedOut;
      pollfd p[2] = {{s_.socketFd, POLLIN, 0}, {s_.signalFd, POLLIN, 0}};
      int rc = poll(p, 2, static_cast<int>(left));
      if (rc < 0 && errno != EINTR) return Gone;
      if (rc <= 0) continue;
      if (p[1].revents && EndSignalled()) return Ended;
      if (!p[0].revents) continue;
      uint8_t b;
      ssize_t n = recv(s_.socketFd, &b, 1, peekOnly ? MSG_PEEK : 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Gone;
      if (peekOnly) return b;
      if (telnet_.IsData(b)) return b;
    }
  }

  // Takes the LF or NUL a client sends behind an Enter's CR, so the door does not get it.
  void SkipEnterTail() {
    int b = NextByte(NowMs() + EnterTailMs, true);
    if (b == Lf || b == Nul) NextByte(NowMs() + EnterTailMs);
  }

  // A line of printable text, edited with backspace and echoed (the client leaves the echo to
  // the host); the number ends (Gone, ...) otherwise. Typed holds what came before the prompt.
  int ReadLine(std::string* line, int64_t deadlineMs, std::string typed = "") {
    bool inSequence = false;
    for (size_t at = 0;;) {
      int b = at < typed.size() ? uint8_t(typed[at++]) : NextByte(deadlineMs);
      if (b < 0) return b;
      // A cursor key, or a terminal's answer that came late: no part of a name.
      if (b == Esc || inSequence) {
        inSequence = b == Esc || b == '[' || (b >= '0' && b <= '9') || b == ';';
        continue;
      }
      if (b == Cr && at >= typed.size()) SkipEnterTail();
      if (b == Cr || b == Lf) return 0;
      if ((b == Bs || b == Del) && !line->empty()) {
        line->pop_back();
        Send("\b \b");
      }
      if (b >= ' ' && b < Del && line->size() < NameCapacity) {
        line->push_back(static_cast<char>(b));
        Send(std::string(1, static_cast<char>(b)));
      }
    }
  }

  // Asks the caller's terminal what it is; keys typed meanwhile are appended to typed.
  TermKind ProbeTerminal(std::string* typed, std::string* how) {
    TermProbe probe;
    Send(probe.Start());
    int64_t deadline = NowMs() + TermProbe::AnswerWaitMs;
    while (!probe.Done()) {
      std::string send;
      int b = NextByte(deadline);
      if (b == TimedOut) {
        probe.TimedOut(send);
      } else if (b < 0) {
        break;
      } else {
        probe.Feed(static_cast<uint8_t>(b), *typed, send);
        if (!send.empty()) deadline = NowMs() + TermProbe::AnswerWaitMs;
      }
      Send(send);
    }
    probe.Flush(*typed);
    *how = probe.Column() > 0 ? "its terminal answered" : "its terminal did not answer";
    return probe.Kind();
  }

  // Drains the signal descriptor; true when an end signal was among what came.
  bool EndSignalled() {
    signalfd_siginfo info;
    while (read(s_.signalFd, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo != SIGCHLD) ended_ = true;
    }
    return ended_;
  }

  bool ended() const { return ended_; }

 private:
  const SessionSetup& s_;
  TelnetFilter telnet_;
  bool ended_ = false;
};

std::string Trimmed(const std::string& text) {
  size_t a = text.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  size_t b = text.find_last_not_of(' ');
  std::string out = text.substr(a, b - a + 1);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool IsAssignment(const std::string& word) {
  size_t eq = word.find('=');
  if (eq == 0 || eq == std::string::npos) return false;
  if (!std::isalpha(static_cast<unsigned char>(word[0])) && word[0] != '_') return false;
  for (size_t i = 1; i < eq; ++i)
    if (!std::isalnum(static_cast<unsigned char>(word[i])) && word[i] != '_') return false;
  return true;
}

// The door's command as the shell runs it, so that the door itself is the process the host
// signals and waits for: its exit code (129 after the host's SIGHUP) and its end, after its
// records are written. A simple command is exec'd by the shell. A list or a compound command
// keeps its shell, which then waits for the door whatever the host sends (a trapped signal
// waits for the command in the foreground) and ends with the door's status.
std::string DoorScript(const std::string& door) {
  const std::string args = " \"$@\"";
  if (door.find_first_of(";&|()`\n") == std::string::npos && door.find("$(") == std::string::npos) {
    size_t at = 0;
    for (;;) {
      at = door.find_first_not_of(" \t", at);
      if (at == std::string::npos) break;
      size_t end = door.find_first_of(" \t", at);
      std::string word = door.substr(at, end - at);
      if (!IsAssignment(word)) {
        bool plain = word.find('=') == std::string::npos && word != "!" && word != "{";
        if (plain) return door.substr(0, at) + "exec " + door.substr(at) + args;
        break;
      }
      if (word.find_first_of("'\"\\$") != std::string::npos || end == std::string::npos) break;
      at = end;
    }
  }
  return "trap : HUP INT TERM; " + door + args;
}

[[noreturn]] void ExecDoor(const SessionSetup& s, int comPort, const std::string& term) {
  setpgid(0, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  // The ends the host and the sysop ask of a door, even when the host itself ignores them (as
  // under nohup): a door keeps an ignored signal ignored, and would only be killed at the end.
  signal(SIGHUP, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  int null = open("/dev/null", O_RDONLY);
  if (null >= 0) dup2(null, STDIN_FILENO);
  if (null > STDIN_FILENO) close(null);
  fcntl(s.socketFd, F_SETFD, 0);  // the one descriptor the door inherits on purpose
  for (int n = 1; n <= 8; ++n) unsetenv(("TELVIK_COM" + std::to_string(n)).c_str());
  std::string line = "fd:" + std::to_string(s.socketFd) + ",telnet,term=" + term;
  setenv(("TELVIK_COM" + std::to_string(comPort)).c_str(), line.c_str(), 1);
  setenv("ZAVRIX", s.home.c_str(), 1);
  // Several doors at once cannot share one terminal as their local screen.
  setenv("TELVIK_CONSOLE", "none", 0);
  std::string script = DoorScript(s.door);
  std::string nodeSwitch = "-N" + std::to_string(s.node);
  execl("/bin/sh", "sh", "-c", script.c_str(), "sh", nodeSwitch.c_str(),
        static_cast<char*>(nullptr));
  std::perror("telvik-host: /bin/sh");
  _exit(127);
}

// Runs the door and waits for it; the status as waitpid gives it, or -1 when it did not start.
int RunDoor(const SessionSetup& s, Caller& caller, int comPort, const std::string& term) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) ExecDoor(s, comPort, term);
  setpgid(pid, pid);
  Log(s.node, "door started (pid " + std::to_string(pid) + "), TELVIK_COM" +
                  std::to_string(comPort) + "=fd:" + std::to_string(s.socketFd) +
                  ",telnet,term=" + term);
  bool hungUp = caller.ended();
  int64_t killAtMs = INT64_MAX;
  for (;;) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    if (caller.ended() && !hungUp) {
      hungUp = true;
      kill(-pid, SIGHUP);
      killAtMs = NowMs() + DoorEndGraceMs;
    }
    int64_t now = NowMs();
    if (now >= killAtMs) {
      kill(-pid, SIGKILL);
      killAtMs = INT64_MAX;
    }
    pollfd p{s.signalFd, POLLIN, 0};
    int timeout = killAtMs == INT64_MAX ? -1 : static_cast<int>(killAtMs - now);
    if (poll(&p, 1, timeout) > 0) caller.EndSignalled();
  }
}

std::string DescribeEnd(int status) {
  if (status < 0) return "the door could not be started";
  if (WIFSIGNALED(status))
    return "door ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  int code = WEXITSTATUS(status);
  std::string text = "door ended with exit code " + std::to_string(code);
  if (code == 127) text += " (the shell found no such command)";
  return text;
}

enum class Line { Open, DoorHungUp, CallerLeft };

Line LineState(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  poll(&p, 1, 0);
  // Both directions shut: the door's hang-up (shutdown) on the socket we share.
  if (p.revents & POLLHUP) return Line::DoorHungUp;
  if (p.revents & (POLLRDHUP | POLLERR)) return Line::CallerLeft;
  return Line::Open;
}

}  // namespace

void RunSession(const SessionSetup& s) {
  Caller caller(s);
  const NodeTemplates& t = *s.templates;
  std::string templateName = UserNameOf(t.doorInfo);
  Log(s.node, "caller from " + s.peer);
  caller.Send(
      std::string{char(Iac), char(Will), char(OptEcho), char(Iac), char(Will), char(OptSga)} +
      "\r\n" + BoardNameOf(t.config) + ", node " + std::to_string(s.node) + " (telvik-host)\r\n");
  // Asked on the empty line under the banner, where the probe's blanks cover nothing.
  std::string early, term = s.term;
  if (term == "auto") {
    std::string how;
    term = TermKindName(caller.ProbeTerminal(&early, &how));
    Log(s.node, "terminal " + term + " (" + how + ")");
  }
  caller.Send("\r\nYour name (Enter for " + templateName + "): ");
  std::string typed;
  int got = caller.ReadLine(&typed, NowMs() + PromptTimeoutMs, early);
  std::string name = Trimmed(typed);
  if (got == TimedOut) caller.Send("\r\nNo name given; goodbye.\r\n");
  if (got < 0) {
    Log(s.node, got == Gone ? "caller left at the login prompt" : "ended at the login prompt");
    close(s.socketFd);
    return;
  }
  Log(s.node, (name.empty() ? templateName : name) + " logged in");
  for (;;) {
    std::string doorInfo = MakeDoorInfo(t, s.node, name);
    std::string error;
    if (!WriteNodeRecords(s.home, s.node, doorInfo, t.config, &error)) {
      Log(s.node, error);
      caller.Send("\r\nThe door cannot run now; goodbye.\r\n");
      break;
    }
    caller.Send("\r\n");
    int status = RunDoor(s, caller, ComPortOf(doorInfo), term);
    std::string report = DescribeEnd(status);
    WrittenBack back;
    if (ReadWrittenBack(s.home, s.node, &back, &error)) {
      report += "; written back: " + std::to_string(back.minutesLeft) +
                " minutes left, security level " + std::to_string(back.securityLevel) + ", VIP " +
                (back.vip ? "yes" : "no") + ", kill " + (back.kill ? "yes" : "no");
    } else {
      report += "; " + error;
    }
    Log(s.node, report);
    Line line = LineState(s.socketFd);
    if (line != Line::Open || caller.ended()) {
      Log(s.node, line == Line::DoorHungUp   ? "the door hung up; connection closed"
                  : line == Line::CallerLeft ? "the caller left"
                                             : "telvik-host is ending; connection closed");
      break;
    }
    Log(s.node, "caller still connected");
    caller.Send("\r\n[telvik-host] " + DescribeEnd(status) +
                ".\r\nPress Enter to run the door again, or Q to hang up.\r\n");
    int key = 0;
    while (key != Cr && key != Lf && key != 'q' && key != 'Q' && key >= 0)
      key = caller.NextByte(NowMs() + PromptTimeoutMs);
    if (key == Cr) caller.SkipEnterTail();
    if (key != Cr && key != Lf) {
      if (key != Gone) caller.Send("\r\nGoodbye.\r\n");
      Log(s.node, key == Gone ? "the caller left" : "hung up by telvik-host");
      break;
    }
  }
  close(s.socketFd);
}
