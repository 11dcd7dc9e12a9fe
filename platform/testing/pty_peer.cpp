/*
 * Puts one end of a fresh pseudo-terminal on a COM port and plays the caller at the other end from
 * a worker thread. Start stores the settings in members before the thread begins, Run moves the
 * bytes, and Finish joins the thread before it reads received_, so these members need no lock.
 * done_ is the one value meant to be polled while the thread runs.
 */
#include "platform/testing/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "platform/hardware/board.h"

namespace {

constexpr char Xon = 0x11, Xoff = 0x13;
constexpr size_t Chunk = 256;
constexpr auto MaxRun = std::chrono::seconds(60);

}  // namespace

PtyPeer::PtyPeer(int comIndex) {
  std::string name, error;
  std::unique_ptr<SerialLine> line = OpenPtyLine(&name, &error);
  if (!line) return;
  AttachComLine(comIndex, std::move(line), false);
  // O_NONBLOCK keeps a read or write from stalling Run's loop; O_NOCTTY keeps the line from
  // becoming the test's controlling terminal.
  slave_ = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (slave_ < 0) return;
  termios t;
  tcgetattr(slave_, &t);
  // Raw mode passes bytes through unchanged; otherwise the terminal driver could echo them,
  // translate line ends or act on 11h and 13h itself.
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
}

PtyPeer::~PtyPeer() {
  if (thread_.joinable()) thread_.join();
  if (slave_ >= 0) close(slave_);
}

void PtyPeer::Close() {
  if (thread_.joinable()) thread_.join();
  if (slave_ >= 0) close(slave_);
  slave_ = -1;
}

void PtyPeer::Start(std::string send, size_t want, size_t pauseAfter, int pauseMs, bool xonXoff) {
  send_ = std::move(send);
  want_ = want;
  pauseAfter_ = pauseAfter;
  pauseMs_ = pauseMs;
  xonXoff_ = xonXoff;
  thread_ = std::thread([this] {
    Run();
    done_ = true;
  });
}

std::string PtyPeer::Finish() {
  if (thread_.joinable()) thread_.join();
  return received_;
}

void PtyPeer::Run() {
  using Clock = std::chrono::steady_clock;
  auto end = Clock::now() + MaxRun;
  size_t sent = 0;
  bool held = false, paused = false, pauseDone = false;
  Clock::time_point resume;
  while (Clock::now() < end && (sent < send_.size() || received_.size() < want_)) {
    if (paused && Clock::now() >= resume) {
      paused = false;
      pauseDone = true;
      if (xonXoff_) write(slave_, &Xon, 1);
    }
    short events = 0;
    // With XON/XOFF it keeps listening after the last byte it wanted: an XON may follow.
    if (!paused && (received_.size() < want_ || xonXoff_)) events |= POLLIN;
    if (!held && sent < send_.size()) events |= POLLOUT;
    pollfd p{slave_, events, 0};
    // The 5 ms limit lets the loop notice the end of a pause or of MaxRun though no byte moves.
    if (poll(&p, 1, 5) < 0) break;
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = read(slave_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (xonXoff_ && (buf[i] == Xon || buf[i] == Xoff)) {
          held = buf[i] == Xoff;
          continue;
        }
        received_.push_back(buf[i]);
      }
      // pauseDone keeps the pause to one per run.
      if (!pauseDone && !paused && received_.size() >= pauseAfter_) {
        paused = true;
        resume = Clock::now() + std::chrono::milliseconds(pauseMs_);
        if (xonXoff_) write(slave_, &Xoff, 1);
      }
    }
    if ((p.revents & POLLOUT) && !held) {
      size_t n = std::min(Chunk, send_.size() - sent);
      ssize_t w = write(slave_, send_.data() + sent, n);
      // After a short write the next chunk starts where this one stopped; a refused write is
      // simply tried again.
      if (w > 0) sent += w;
      // A terminal at the far end reacts to XOFF between characters, not after a whole
      // buffer: the sender gives the door's flow characters time to arrive.
      if (xonXoff_) usleep(200);
    }
  }
}
