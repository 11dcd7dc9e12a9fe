// Host commands for tests that drive real programs (drox, tmux, the tools).
#pragma once

#include <string>

struct CommandResult {
  std::string output;  // standard output
  int exitCode = -1;   // -1 when the command did not end normally
};

// Runs command through the host shell and collects its standard output.
CommandResult RunHostCommand(const std::string& command);
// The same, for when only the output matters.
std::string HostCommandOutput(const std::string& command);
// The test program's own path, to start it again as a child (a demo run under tmux).
std::string TestProgramPath();
// The test process's id, to make names (tmux sockets, files) no other run uses.
int HostProcessId();
