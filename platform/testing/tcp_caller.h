// A caller that dials a door listening on this machine (TELVIK_COMn=listen:127.0.0.1:PORT), as a
// telnet client would, for tests that run the door as a program.
#pragma once

#include <string>

class TcpCaller {
 public:
  explicit TcpCaller(int port);
  ~TcpCaller();
  TcpCaller(const TcpCaller&) = delete;
  TcpCaller& operator=(const TcpCaller&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Write(const std::string& bytes);
  // Reads until want has come (true) or timeoutMs passed or the door hung up (false).
  bool ReadUntil(const std::string& want, int timeoutMs);
  const std::string& seen() const { return seen_; }

 private:
  int fd_ = -1;
  std::string seen_;
};
