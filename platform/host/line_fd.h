// A line over host descriptors (a socket, a pty, a tty, standard I/O): buffered both ways, so
// bytes cross the host boundary in blocks, never one system call per byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/serial_line.h"

class FdLine : public SerialLine {
 public:
  // readFd and writeFd may be the same descriptor. Owned descriptors are closed at the end;
  // the others get their file status flags back (a handed-over socket stays as the host left
  // it).
  FdLine(int readFd, int writeFd, bool owned);
  ~FdLine() override;
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  void Pump() override;
  size_t Read(uint8_t* bytes, size_t count) override;
  size_t Write(const uint8_t* bytes, size_t count) override;
  size_t Room() override;
  uint8_t ModemInputs() override;
  void SetModemOutputs(bool dtr, bool rts) override;
  void Flush() override;
  void AddHostWaits(std::vector<ServicedDevice::HostWait>& waits) override;
  void HostReady(const std::vector<ServicedDevice::HostWait>& waits) override;
  int64_t NextDeadlineMs() override;

  bool connected() const { return connected_; }
  // The host's monotonic clock, as the lines time their own work.
  static int64_t NowUs();

 protected:
  // DTR dropped: end the connection so the peer sees it, even when another process holds a
  // copy of the socket.
  virtual void HangUp();
  // The peer went away: no carrier from now on.
  void Lost();
  // A subclass that waits for its peer (a listener, a pty nobody opened) says when one is there.
  void SetConnected(bool on);
  // Closes the descriptors now (owned or not); the line is dead afterwards.
  void CloseDescriptors();
  // Takes over a descriptor that has just been connected (an accepted caller).
  void Adopt(int fd);
  int readFd() const { return readFd_; }
  int writeFd() const { return writeFd_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }

 private:
  void ReadHost(int64_t nowUs);
  void WriteHost(int64_t nowUs);

  int readFd_;
  int writeFd_;
  bool owned_;
  int savedReadFlags_ = -1;
  int savedWriteFlags_ = -1;
  bool connected_ = true;
  bool dtr_ = true;
  bool rts_ = true;
  std::vector<uint8_t> in_;
  size_t inStart_ = 0, inEnd_ = 0;
  std::vector<uint8_t> out_;
  size_t outStart_ = 0, outEnd_ = 0;
  bool tryRead_ = true;
  // The last time the host said there was nothing to read: a read that found nothing, or an
  // idle wait's poll that did not report the descriptor.
  int64_t lastEmptyReadUs_ = 0;
  bool tryWrite_ = false;
  int64_t oldestOutUs_ = 0;
  int64_t lastWriteUs_ = INT64_MIN / 2;  // of the last bytes the host took
  bool writeBlocked_ = false;
};

// How long a line that waits for its first caller (listen:, pty) waits unless told (wait=).
constexpr int DefaultCallerWaitSeconds = 300;

// Waits for a line's first caller when the door opens its port, and tells the sysop where to
// connect: until ready() says one came, waitSeconds pass, the host asks the program to end, or
// the sysop gives up with Ctrl-C or Esc on the local terminal. A readable wakeFd (or -1) ends
// a sleep; ready() is asked at least every pollMs. True when a caller came.
bool WaitForCaller(const std::string& where, int waitSeconds, int wakeFd, int pollMs,
                   const std::function<bool()>& ready);
