/*
 * Creates a pseudo-terminal pair and keeps the master side, non-blocking so that Drain stops when
 * nothing is waiting.
 */
#include "platform/testing/spare_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

SpareTerminal::SpareTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Reached only when every step above worked; otherwise the path stays empty.
  path_ = ::ptsname(master_);
}

SpareTerminal::~SpareTerminal() { HangUp(); }

std::string SpareTerminal::Drain() {
  std::string out;
  char buffer[4096];
  ssize_t n;
  while (master_ >= 0 && (n = ::read(master_, buffer, sizeof buffer)) > 0) out.append(buffer, n);
  return out;
}

void SpareTerminal::HangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}
