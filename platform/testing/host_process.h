// A program started the way a host BBS starts a door, for tests that signal it and watch how it
// ends: a session of its own with no controlling terminal, or a pseudo-terminal of its own as
// the controlling terminal (the sysop's); the end signals at their defaults, whatever the test
// runner set.
#pragma once

#include <string>
#include <vector>

struct HostProcessSetup {
  std::vector<std::string> argv;
  std::vector<std::string> environment;  // NAME=value on top of the test's own; NAME unsets
  std::string directory;                 // the current directory
  bool inputPipe = false;   // standard input a pipe the test holds open, else /dev/null
  bool onTerminal = false;  // standard input and output the terminal, else output a pipe
};

struct HostExit {
  bool ended = false;  // false: still running when the wait ran out (then killed)
  int code = -1;       // exit code, when it exited
  int signal = 0;      // the signal that killed it, when one did
};

class HostProcess {
 public:
  explicit HostProcess(const HostProcessSetup& setup);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  // Waits until the program sleeps in poll(), waiting for input, for at most timeoutMs.
  bool WaitUntilIdle(int timeoutMs);
  void Signal(int sig);
  // Processor time it has used so far (user and system), in seconds.
  double CpuSeconds() const;
  // Closes the reading end of its output, so its next write finds the pipe closed.
  void CloseOutput();
  // With inputPipe: writes to its standard input; closes it (end of input).
  void WriteInput(const std::string& bytes);
  void CloseInput();
  // Waits for the end for at most timeoutMs, reading its output meanwhile; kills it after.
  HostExit Wait(int timeoutMs);
  // Everything it wrote so far (to the pipe or the terminal).
  const std::string& Output() const { return output_; }
  // With a terminal: true when it is in the cooked mode a new terminal starts in (line editing,
  // echo, signal keys, output processing, CR read as NL).
  bool TerminalCooked() const;

 private:
  void ReadOutput(int timeoutMs);
  void NoteEnd(int status);

  int pid_ = -1;
  int outputFd_ = -1;    // the pipe's reading end, or the terminal's master side
  int inputFd_ = -1;     // the writing end of the input pipe
  int terminalFd_ = -1;  // the terminal's slave side, kept to read its mode
  std::string output_;
  bool reaped_ = false;
  HostExit exit_;
};

// Asks this very process to end, as a host does (SIGTERM), for tests of what follows in process.
void AskThisProcessToEnd();
