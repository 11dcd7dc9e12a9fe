// One door call per fuzz input, for the fuzz bodies of the door's inputs: a machine booted
// afresh over a scratch home, a caller on a scripted line when the body wants one, and the check
// that the local screen shows what the caller was sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/testing/scripted_line.h"
#include "console/local_ansi.h"

class FuzzCall {
 public:
  // Boots with the manual clock at 2026-12-21 10:15:00, moving only while the door idles; the
  // host directory home as drive C: and the current directory (so "C:\" names it); args as the
  // command line and env as the environment. The kit's state and records start afresh, the port
  // registry and the device layers are started as the kit starts them, DOS standard output is
  // captured, and the local screen is cleared and remembered.
  FuzzCall(const std::string& home, std::vector<std::string> args, std::vector<std::string> env);
  ~FuzzCall();
  FuzzCall(const FuzzCall&) = delete;
  FuzzCall& operator=(const FuzzCall&) = delete;

  // A caller on a scripted COM1, carrier up: the call becomes remote with the carrier watched,
  // the port opened through the UART layer as the port set-up leaves it (rings of ringSize bytes
  // each way). False when the port did not open.
  bool OpenCallerLine(uint16_t ringSize);
  // Nil until OpenCallerLine.
  ScriptedLine* line() const { return line_.get(); }
  // The carrier drops once the caller has been sent this many bytes.
  void DropCarrierAfter(size_t bytes);
  bool CarrierDropped() const;
  // Everything the caller has been sent, once the transmit ring has drained (without idling,
  // so the clock stays where it is).
  std::string Sent();
  // What DOS standard output received.
  const std::string& ConsoleOutput() const { return console_; }

  // "" when the cursor is inside the window, the window and the video mode are as at the start
  // and nothing was written into video memory behind the screen; else what went wrong.
  std::string CheckScreenBounds() const;
  // Keeps the local screen as it is now (cursor, attribute, the emulator's modes) with stream,
  // the bytes the caller was sent, for CheckKeptScreen.
  void KeepScreen(const std::string& stream);
  // "" when the kept screen kept its bounds and is what its stream draws from the screen the
  // call began with; else the first difference. The replay rings the stream's bells, so the
  // clock may move.
  std::string CheckKeptScreen();
  // Both at once.
  std::string CheckScreenShows(const std::string& stream);

 private:
  struct Screen {
    std::vector<uint8_t> cells;
    int x = 1, y = 1;
    uint8_t attr = 0;
    LocalAnsiModes modes;
    uint8_t parserState = 0;
  };
  class CarrierDrop;
  static Screen TakeScreen();
  static std::string Difference(const Screen& door, const Screen& replay);

  std::string console_;
  std::unique_ptr<ScriptedLine> line_;
  std::unique_ptr<CarrierDrop> drop_;
  Screen start_;
  uint16_t startMode_ = 0, startWindMin_ = 0, startWindMax_ = 0;
  Screen kept_;
  std::string keptStream_;
  std::string keptBounds_;
};

// The files of a fuzz home by host path inside it ("HOME/FILE"), and their bytes.
using HomeFiles = std::map<std::string, std::string>;
// Leaves the host directory holding exactly the files (and their directories), byte for byte:
// what is already there as wanted stays, everything else is removed or written.
void WriteHome(const std::string& home, const HomeFiles& files);
HomeFiles ReadHome(const std::string& home);
// "" when the home holds exactly the expected files, byte for byte; else the first difference.
std::string CompareHome(const HomeFiles& expected, const HomeFiles& actual);

// The input of a fuzz body read front to back; zero once it runs out.
class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return pos_ < size_ ? data_[pos_++] : 0; }
  // Up to n bytes, fewer at the end.
  std::string Take(size_t n);
  std::string Rest() const;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A fuzz target's small fixed corpus: replayed by its unit test, and the fuzzer's seeds.
using FuzzCorpus = std::vector<std::vector<uint8_t>>;
// With TELVIK_FUZZ_SEED_DIR set, writes the corpus into that directory (seed-0, seed-1, ...).
void WriteFuzzSeeds(const FuzzCorpus& corpus);

// A body that runs one input in a BBS home directory; "" or the fault it found.
using HomeFuzzBody = std::string (*)(const uint8_t* data, size_t size, const std::string& home);
// One input of a libFuzzer target, in a scratch home that lasts as long as the fuzzer: a fault
// is reported under the target's name and aborts, as the fuzzer wants.
int RunHomeFuzzTarget(const char* name, HomeFuzzBody body, const uint8_t* data, size_t size);
