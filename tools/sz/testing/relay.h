// A relay between the sender's line and a receiver, for the interop tests: it may speak telnet
// on the sender's side (undoing IAC doubling towards the receiver, doubling 0xFF back) and may
// damage the sender's bytes (drop one, flip a bit) at set intervals.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

struct RelayFaults {
  size_t dropEvery = 0;  // drop one sender byte every so many (0: never)
  size_t flipEvery = 0;  // flip a bit of one sender byte every so many
  size_t startAfter = 0;
  size_t stopAfter = SIZE_MAX;  // sender bytes after which no more damage is done
  // The receiver's ZRINIT loses CANFC32 on its way: the sender meets a receiver without CRC-32.
  bool receiverWithoutCrc32 = false;
};

// Clears CANFC32 in the hex ZRINIT headers of a byte stream, with the header's CRC made again;
// holds back the start of a header until it is whole.
class ZrinitFilter {
 public:
  void Feed(const uint8_t* bytes, size_t count, std::vector<uint8_t>& out);

 private:
  std::string held_;
};

class Relay {
 public:
  // senderFd: the sender's connection; receiverFd: the receiver's. The relay owns both.
  Relay(int senderFd, int receiverFd, bool telnet, RelayFaults faults = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  // Waits until either side closed (at most timeoutMs), then stops.
  void Join();
  // The sender's data bytes as they came (telnet undone), before any damage.
  std::string FromSender() const;
  size_t damaged() const { return damaged_; }

 private:
  void Run();
  void Pass();
  int senderFd_, receiverFd_;
  bool telnet_;
  RelayFaults faults_;
  ZrinitFilter zrinit_;
  std::string fromSender_;
  std::atomic<size_t> damaged_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
