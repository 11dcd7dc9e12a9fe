// A host program run as a child process of the door, for EXEC: its standard handles given, no
// other descriptor inherited, waited for without spinning, the sysop's terminal handed to it.
#pragma once

#include <string>
#include <vector>

struct HostChildSetup {
  std::string program;            // host path, run as it is (no PATH search)
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> environment;
  std::string directory;  // its current directory; "" leaves the door's
  // Host descriptors for its standard input, output and error; -1 gives it /dev/null.
  int standard[3] = {-1, -1, -1};
  // The sysop's terminal while it is lent to the child, else -1. When it is the door's
  // controlling terminal and the door is in its foreground, the child runs in a process group of
  // its own that is made the foreground (so Ctrl-C at the terminal reaches the child, not the
  // door), and the door's group is put back afterwards.
  int terminal = -1;
  // Text the child can read on descriptor 3 (a start-up file for a shell); "" for none.
  std::string descriptor3Text;
};

struct HostChildEnd {
  bool started = false;
  int startErrno = 0;  // why it could not be started
  bool exited = false;
  int code = 0;    // exit code when it exited
  int signal = 0;  // the signal that ended it otherwise
};

// Runs the child to its end. An end the host asks of the door meanwhile is passed on to the
// child (SIGTERM and SIGHUP, which ends an interactive shell as well); a second one, or a child
// still there ForwardGraceMs after the first, gets SIGKILL. The request stays pending for the
// door, which ends at its next service point.
constexpr int ForwardGraceMs = 5000;
HostChildEnd RunHostChild(const HostChildSetup& setup);
