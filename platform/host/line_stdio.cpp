// The door's own standard input and output as the line (a door started by inetd, or a pipe).
#include <unistd.h>

#include "platform/host/line_fd.h"

std::unique_ptr<SerialLine> OpenStdioLine() {
  return std::make_unique<FdLine>(STDIN_FILENO, STDOUT_FILENO, false);
}
