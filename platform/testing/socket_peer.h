// The far end of a COM port's socket line, as a host BBS hands one over (fd:N): the test holds
// the other end of a connected socket pair.
#pragma once

#include <string>

class SerialLine;

class SocketPeer {
 public:
  // Puts the line on COM comIndex.
  explicit SocketPeer(int comIndex);
  ~SocketPeer();
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  bool opened() const { return peer_ >= 0; }
  void Send(const std::string& bytes);
  // What has arrived so far, without waiting.
  std::string Receive();
  // The door's side has ended the connection (end of file on the peer's side).
  bool HungUp();
  // The caller goes away.
  void Close();

 private:
  int comIndex_;
  SerialLine* line_ = nullptr;
  int door_ = -1;
  int peer_ = -1;
  bool hungUp_ = false;
};
