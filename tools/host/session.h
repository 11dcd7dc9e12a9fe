// One caller on one node, from the login prompt to the hang-up, run in a process of its own.
#pragma once

#include <string>

#include "tools/host/node_records.h"

struct SessionSetup {
  int socketFd = -1;  // the caller's connection; the session owns it
  int signalFd = -1;  // SIGCHLD, SIGHUP, SIGINT and SIGTERM, blocked and read here
  int node = 0;
  std::string peer;  // the caller's address, for the log
  std::string home;
  std::string door;  // the shell command; the node switch is added behind it
  std::string term;  // auto (ask the caller's terminal), cp437 or utf8
  const NodeTemplates* templates = nullptr;
};

// Runs the call; returns when the caller or the door hung up, the caller left the host, waited
// too long at a prompt, or an end signal came (then a running door gets SIGHUP first).
void RunSession(const SessionSetup& setup);
