/*
 * Runs shell commands through a pipe for tests, reading their output to its end before collecting
 * the exit status, and finds the test process's own id and executable path.
 */
#include "platform/testing/host_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

CommandResult RunHostCommand(const std::string& command) {
  CommandResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) r.output.append(buffer, n);
  int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string HostCommandOutput(const std::string& command) { return RunHostCommand(command).output; }

int HostProcessId() { return static_cast<int>(::getpid()); }

std::string TestProgramPath() {
  char path[4096];
  // readlink adds no terminating zero, so the length comes from its result.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}
