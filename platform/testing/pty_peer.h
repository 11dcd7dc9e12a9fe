// The far end of a COM port's pty line, run in a thread of its own: it sends a stream, reads
// what the door sends, pauses in the middle, and with XON/XOFF obeys and sends flow
// characters the way a terminal does.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class PtyPeer {
 public:
  // Puts a fresh pty line on COM comIndex and opens its other side.
  explicit PtyPeer(int comIndex);
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  // Sends send and reads want bytes; after pauseAfter bytes it stops reading for pauseMs
  // (around the pause it sends XOFF and XON when xonXoff). With xonXoff, 11h and 13h from the
  // door hold and release its sending and are not data.
  void Start(std::string send, size_t want, size_t pauseAfter, int pauseMs, bool xonXoff);
  // Waits for the thread (at most a minute of work) and answers what arrived.
  std::string Finish();
  bool opened() const { return slave_ >= 0; }
  // The caller goes away: the other side of the pty is closed.
  void Close();
  // The thread has ended: everything wanted arrived, or it gave up.
  bool done() const { return done_; }

 private:
  void Run();

  int slave_ = -1;
  std::string send_;
  std::string received_;
  size_t want_ = 0, pauseAfter_ = 0;
  int pauseMs_ = 0;
  bool xonXoff_ = false;
  std::atomic<bool> done_{false};
  std::thread thread_;
};
