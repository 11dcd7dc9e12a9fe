// The caller's end of a pty line: the slave side of the pseudo-terminal a COM port's "pty"
// line made, opened by the test as a caller's program would.
#pragma once

#include <functional>
#include <string>

class PtyCaller {
 public:
  // name: the slave device, or a line's note "pty /dev/pts/N".
  explicit PtyCaller(const std::string& name);
  ~PtyCaller();
  PtyCaller(const PtyCaller&) = delete;
  PtyCaller& operator=(const PtyCaller&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Write(const std::string& bytes);
  // Reads until count bytes came or timeoutMs passed, calling serve between reads (the
  // machine must move the bytes while the test waits).
  std::string Read(size_t count, int timeoutMs, const std::function<void()>& serve);
  // Reads until want has come (true), for at most timeoutMs, from a door run as a program.
  bool ReadUntil(const std::string& want, int timeoutMs);
  // The caller goes away: the line loses its carrier.
  void Close();

 private:
  int fd_ = -1;
  std::string seen_;
};
