/*
 * Starts a child program on a pseudo-terminal or on pipes and lets a test watch it, feed it,
 * signal it and collect its end. The constructor prepares arguments and descriptors, then forks;
 * the waiting methods poll in short slices, gathering output while they check whether the child
 * has ended. The reaped flag guards the process id: once the child has been waited for, the id may
 * belong to another process and must not be signalled.
 */
#include "platform/testing/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <iterator>
#include <sstream>
#include <string>

extern char** environ;

namespace {

constexpr int SliceMs = 10;
constexpr int DefaultSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGPIPE};
constexpr tcflag_t LocalModes = ICANON | ECHO | ISIG;

using Clock = std::chrono::steady_clock;

// Later entries win by name, and an entry without an equals sign removes the variable: with A=1
// inherited, an extra A=2 replaces it and a bare A drops it.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> byName;
  auto add = [&](const std::string& entry) {
    size_t equals = entry.find('=');
    if (equals == std::string::npos)
      byName.erase(entry);
    else
      byName[entry.substr(0, equals)] = entry;
  };
  for (char** e = environ; e && *e; ++e) add(*e);
  for (const std::string& entry : extra) add(entry);
  std::vector<std::string> merged;
  for (auto& [name, entry] : byName) merged.push_back(entry);
  return merged;
}

// The pointers refer into texts, which must stay alive and unchanged until exec; the closing null
// is what execve needs to find the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

HostProcess::HostProcess(const HostProcessSetup& setup) {
  std::vector<std::string> args = setup.argv;
  std::vector<std::string> env = MergedEnvironment(setup.environment);
  // Built before the fork, so that the child need not allocate memory between fork and exec.
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  if (args.empty()) return;

  int childOut = -1;
  std::string terminalName;
  if (setup.onTerminal) {
    outputFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (outputFd_ < 0 || ::grantpt(outputFd_) != 0 || ::unlockpt(outputFd_) != 0) return;
    terminalName = ::ptsname(outputFd_);
    // The parent keeps this side open too, so the terminal's mode can still be read after the
    // child has gone.
    terminalFd_ = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminalFd_ < 0) return;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(terminalFd_, TIOCSWINSZ, &size);
  } else {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    outputFd_ = fds[0];
    childOut = fds[1];
  }
  int childIn = -1;
  if (setup.inputPipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    childIn = fds[0];
    inputFd_ = fds[1];
  }

  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    // Ignored signals and the blocked mask survive exec, so without this the child would inherit
    // the test process's settings.
    for (int sig : DefaultSignals) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (setup.onTerminal) {
      // Opened by the session leader without O_NOCTTY: it becomes the controlling terminal.
      int tty = ::open(terminalName.c_str(), O_RDWR);
      if (tty < 0) ::_exit(126);
      ::dup2(tty, 0);
      ::dup2(tty, 1);
      ::dup2(tty, 2);
    } else {
      int in = childIn >= 0 ? childIn : ::open("/dev/null", O_RDONLY);
      ::dup2(in, 0);
      ::dup2(childOut, 1);
      ::dup2(childOut, 2);
    }
    if (!setup.directory.empty() && ::chdir(setup.directory.c_str()) != 0) ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
  }
  // While the parent held this writing end, reading the output pipe would never reach end of file.
  if (childOut >= 0) ::close(childOut);
  if (childIn >= 0) ::close(childIn);
  ::fcntl(outputFd_, F_SETFL, ::fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
}

HostProcess::~HostProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {outputFd_, inputFd_, terminalFd_})
    if (fd >= 0) ::close(fd);
}

void HostProcess::NoteEnd(int status) {
  reaped_ = true;
  exit_.ended = true;
  exit_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  exit_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void HostProcess::ReadOutput(int timeoutMs) {
  if (outputFd_ < 0) {
    // With no output left, the timeout still passes as a sleep, so loops that call this do not
    // spin.
    if (timeoutMs > 0) ::poll(nullptr, 0, timeoutMs);
    return;
  }
  pollfd p{outputFd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return;
  char buffer[4096];
  // Drains everything at hand; the descriptor is non-blocking, so the read that finds nothing ends
  // the loop instead of hanging.
  for (;;) {
    ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      // The writing end is closed for good: nothing more to read.
      ::close(outputFd_);
      outputFd_ = -1;
    }
    return;
  }
}

// Idle means the kernel function the child sleeps in has "poll" in its name. False covers a child
// that ended, which is recorded here, as well as a timeout.
bool HostProcess::WaitUntilIdle(int timeoutMs) {
  if (!Started()) return false;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string wchanPath = "/proc/" + std::to_string(pid_) + "/wchan";
  while (Clock::now() < end) {
    ReadOutput(SliceMs);
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      NoteEnd(status);
      return false;
    }
    std::ifstream wchan(wchanPath);
    std::stringstream where;
    where << wchan.rdbuf();
    if (where.str().find("poll") != std::string::npos) return true;
  }
  return false;
}

double HostProcess::CpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  // The command name may itself contain spaces or parentheses, so fields are counted from the last
  // closing one.
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  // The times are in clock ticks: at 100 ticks a second, 120 user and 30 system ticks give 1.5.
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

void HostProcess::Signal(int sig) {
  if (Started() && !reaped_) ::kill(pid_, sig);
}

void HostProcess::CloseOutput() {
  if (outputFd_ >= 0) ::close(outputFd_);
  outputFd_ = -1;
}

HostExit HostProcess::Wait(int timeoutMs) {
  if (!Started() || reaped_) return exit_;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status;
    // Checked before the deadline, so a child that has just ended in time is reported with its
    // real status, even with a timeout of 0.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      NoteEnd(status);
      // Picks up what the child wrote between the last read and its end.
      ReadOutput(0);
      return exit_;
    }
    if (Clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      // A child killed for running late yields a default HostExit, not the status of the kill.
      reaped_ = true;
      exit_ = HostExit{};
      return exit_;
    }
    // Reading while waiting keeps a talkative child from blocking on a full pipe and never ending.
    ReadOutput(SliceMs);
  }
}

bool HostProcess::TerminalCooked() const {
  if (terminalFd_ < 0) return false;
  termios mode{};
  if (::tcgetattr(terminalFd_, &mode) != 0) return false;
  // The local modes must all be set together; a single one missing counts as not cooked.
  return (mode.c_lflag & LocalModes) == LocalModes && (mode.c_oflag & OPOST) &&
         (mode.c_iflag & ICRNL);
}

void HostProcess::WriteInput(const std::string& bytes) {
  if (inputFd_ >= 0) (void)!::write(inputFd_, bytes.data(), bytes.size());
}

// Closing the writing end is what lets the child read end of file on its input.
void HostProcess::CloseInput() {
  if (inputFd_ < 0) return;
  ::close(inputFd_);
  inputFd_ = -1;
}

void AskThisProcessToEnd() { ::raise(SIGTERM); }
