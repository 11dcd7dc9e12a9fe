#include "platform/testing/socket_peer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/hardware/board.h"

SocketPeer::SocketPeer(int comIndex) : comIndex_(comIndex) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
  door_ = fds[0];
  peer_ = fds[1];
  fcntl(peer_, F_SETFL, fcntl(peer_, F_GETFL) | O_NONBLOCK);
  std::unique_ptr<SerialLine> line = OpenSocketFdLine(door_);
  line_ = line.get();
  AttachComLine(comIndex, std::move(line), false);
}

SocketPeer::~SocketPeer() {
  Close();
  if (door_ < 0) return;
  // The line leaves a handed-over descriptor open for the host, with its flags as they were:
  // it goes first, or it would reset the flags of whatever later gets the same number.
  if (ComLine(comIndex_) == line_) AttachComLine(comIndex_, nullptr, false);
  close(door_);
}

void SocketPeer::Send(const std::string& bytes) {
  size_t done = 0;
  while (peer_ >= 0 && done < bytes.size()) {
    ssize_t n = write(peer_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += n;
  }
}

std::string SocketPeer::Receive() {
  std::string got;
  char buf[4096];
  ssize_t n;
  while (peer_ >= 0 && (n = read(peer_, buf, sizeof buf)) > 0) got.append(buf, n);
  if (peer_ >= 0 && n == 0) hungUp_ = true;
  return got;
}

bool SocketPeer::HungUp() {
  Receive();
  return hungUp_;
}

void SocketPeer::Close() {
  if (peer_ >= 0) close(peer_);
  peer_ = -1;
}
