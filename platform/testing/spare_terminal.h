// A pseudo-terminal the test holds by its master side, to hand a program as a terminal that is
// not its controlling one (TELVIK_CONSOLE=<path>) and to hang up under it.
#pragma once

#include <string>

class SpareTerminal {
 public:
  SpareTerminal();
  ~SpareTerminal();
  SpareTerminal(const SpareTerminal&) = delete;
  SpareTerminal& operator=(const SpareTerminal&) = delete;

  const std::string& Path() const { return path_; }
  // What the program drew so far, without waiting.
  std::string Drain();
  // The terminal hangs up: the master side is closed.
  void HangUp();

 private:
  int master_ = -1;
  std::string path_;
};
