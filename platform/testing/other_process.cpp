/*
 * Forks a child that runs the body, with one pipe each way carrying single bytes as words. Words
 * queue in the pipe, so a Tell may come before its Await.
 */
#include "platform/testing/other_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr char Word = 'w';

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

OtherProcess::OtherProcess(const std::function<int(OtherProcess&)>& body) {
  if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) std::abort();
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) {
    inChild_ = true;
    // Each side closes the ends it does not use; a leftover writing end would keep Await from
    // seeing end of file.
    CloseFd(toChild_[1]);
    CloseFd(toParent_[0]);
    int code = body(*this);
    // No exit handlers and no test framework teardown in the copy.
    ::_exit(code);
  }
  CloseFd(toChild_[0]);
  CloseFd(toParent_[1]);
}

OtherProcess::~OtherProcess() {
  Wait();
  CloseFd(toParent_[0]);
}

void OtherProcess::Tell() {
  int fd = inChild_ ? toParent_[1] : toChild_[1];
  while (::write(fd, &Word, 1) < 0 && errno == EINTR) {
  }
}

bool OtherProcess::Await() {
  int fd = inChild_ ? toChild_[0] : toParent_[0];
  char c = 0;
  for (;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1;
  }
}

int OtherProcess::Wait() {
  if (inChild_ || ended_) return exitCode_;
  // This must precede waitpid: a child blocked in Await gets end of file and can finish, instead
  // of both sides waiting forever.
  CloseFd(toChild_[1]);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitCode_;
}
