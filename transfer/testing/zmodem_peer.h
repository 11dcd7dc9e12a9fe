// The receiving side for the sender's tests: decodes what the sender put on a scripted line
// into frames, and a scripted receiver that answers them from the port's abort test (called
// at every step of the sender).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/testing/scripted_line.h"
#include "platform/machine/machine.h"

struct ZFrame {
  enum Kind { Hex, Binary, Data } kind = Hex;
  uint8_t type = 0;       // headers
  uint8_t bytes[4] = {};  // ZP0..ZP3
  bool crc32 = false;
  bool crcGood = false;
  std::string data;      // subpackets
  uint8_t frameEnd = 0;  // subpackets
  uint32_t Position() const;
};

// Every complete frame in the bytes a sender wrote.
std::vector<ZFrame> DecodeFrames(const std::string& sent);
// What a receiver sends.
std::string HexHeader(uint8_t type, uint8_t p0 = 0, uint8_t p1 = 0, uint8_t p2 = 0, uint8_t p3 = 0,
                      bool upperCase = false);
std::string HexHeaderAt(uint8_t type, uint32_t position);
std::string BinaryHeader32(uint8_t type, uint32_t position);

// Answers the sender like a receiver that writes the file into `received`. Each hook may
// replace the standard answer: it returns true when it answered itself.
class ZPeer {
 public:
  explicit ZPeer(ScriptedLine* line) : line_(line) {}
  // To be called at every sender step (from the port's abort function), or by Attach's device.
  void React();
  // Answers at every service point of the machine from now on.
  void Attach();
  ~ZPeer();

  uint16_t bufferSize = 0;
  uint8_t flags = 0x20 | 0x01;  // CANFC32 | CANFDX
  std::function<bool(ZPeer&, const ZFrame&)> hook;
  std::string fileInfo;
  std::string received;
  std::vector<ZFrame> frames;  // everything decoded so far
  std::vector<std::string> fileInfos;
  bool sawFin = false;
  void Send(const std::string& bytes) { line_->Receive(bytes); }
  // Takes the file back to pos, as after asking for it again.
  void Rewind(uint32_t pos) {
    received.resize(pos);
    position = pos;
  }
  uint32_t position = 0;

 private:
  class Device final : public ServicedDevice {
   public:
    explicit Device(ZPeer* peer) : peer_(peer) {}
    void CatchUp() override;

   private:
    ZPeer* peer_;
    bool busy_ = false;
  };
  ScriptedLine* line_;
  std::unique_ptr<Device> device_;
  size_t handled_ = 0;
};
