// Another process (another node) for tests of what two processes do to the same files at once:
// a fork of the test process, which has the booted machine too, running one function.
#pragma once

#include <functional>

class OtherProcess {
 public:
  // Starts body in a fork of this process; the child ends with body's result as exit code.
  explicit OtherProcess(const std::function<int(OtherProcess&)>& body);
  // Waits for the child (see Wait).
  ~OtherProcess();
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // A word to the other side, from either side.
  void Tell();
  // Waits for a word from the other side; false when it is gone.
  bool Await();
  // Tells the child that no more words come (its Await answers false), waits for it to end and
  // gives its exit code; -1 when it did not end normally.
  int Wait();

 private:
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
  int pid_ = -1;
  bool inChild_ = false;
  bool ended_ = false;
  int exitCode_ = -1;
};
