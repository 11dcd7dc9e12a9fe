/*
 * Runs a ZMODEM sender against arbitrary receiver bytes and judges how it ends. Each run boots a
 * machine, writes a small file, opens a port on a scripted line and installs FeedAChunk as the
 * port's abort function, so that input reaches the line between the sender's steps. The feed and
 * the display depth are globals because the callbacks carry no context; they are reset before each
 * transfer. The corpus supplies fixed starting inputs in the same chunk layout.
 */
#include "transfer/testing/zmodem_header_fuzz_body.h"

#include <fstream>
#include <memory>
#include <random>
#include <set>

#include "comm/port_api.h"
#include "comm/port_registry.h"
#include "comm/testing/scripted_line.h"
#include "comm/testing/scripted_port_fixture.h"
#include "comm/uart_layer.h"
#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "support/port_error.h"
#include "transfer/protocol_data.h"
#include "transfer/testing/zmodem_peer.h"
#include "transfer/testing/zmodem_wire.h"
#include "transfer/zmodem.h"

namespace {

constexpr size_t FileBytes = 3000;
constexpr uint8_t ChunkMask = 0x3F;
// Far more steps than any ending by the sender's own time-outs takes.
constexpr long StepLimit = 5000000;
constexpr uint16_t ShortWaitTicks = 18;

// The bytes and the line are borrowed from the running call. at is the next unread input byte,
// steps the number of abort tests so far.
struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  long steps = 0;
  ScriptedLine* line = nullptr;
};
Feed feed;

bool FeedAChunk() {
  // Returning true aborts the transfer, which gets a sender that would go on for ever out of its
  // loop.
  if (++feed.steps > StepLimit) return true;
  if (feed.at >= feed.size) return false;
  size_t n = feed.data[feed.at++] & ChunkMask;
  // The last chunk may promise more than there is: 0x45 asks for 5 bytes, but with 2 left it
  // delivers 2. A length of 0 is a step in which nothing arrives.
  n = std::min(n, feed.size - feed.at);
  feed.line->Receive(std::string_view(reinterpret_cast<const char*>(feed.data + feed.at), n));
  feed.at += n;
  return false;
}

// Openings less closings of the status display; 0 after a transfer means they were balanced.
int depth = 0;
void TrackDisplay(FarPtr, bool starting, bool ending) {
  if (starting) ++depth;
  if (ending) --depth;
}

}  // namespace

std::string RunZmodemHeaderFuzzInput(const uint8_t* data, size_t size, const std::string& home) {
  MachineConfig config;
  config.manualClock = true;
  config.manualStart = DateTime{2026, 12, 21, 10, 15, 0, 0, 0};
  config.console = "none";
  // The home as drive C: with the host's root as C:, booting named the fuzzer's working directory
  // in DOS terms, reading every directory above it, and that was half of each input.
  config.environment = {"TELVIK_DRIVE_C=" + home};
  BootMachine(config);
  // The sender's waits end by the clock, and a manual clock that stood still would never let them
  // run out.
  SetManualClockAdvancesWhenIdle(true);
  InitPortRegistry();
  UartLayerStartup();
  {
    // The block closes the file, so its bytes are on disk before the sender opens it.
    std::ofstream f(home + "/send.bin", std::ios::binary);
    for (size_t i = 0; i < FileBytes; ++i) f.put(char(i * 31));
  }
  auto line = std::make_unique<ScriptedLine>(0);
  FarPtr port;
  if (!OpenPortAsSetUp(port, 0, 4096, 4096)) return "the port did not open";
  // Set before the abort function is installed, since that function uses the feed from its first
  // call.
  feed = Feed{data, size, 0, 0, line.get()};
  depth = 0;
  PortSetAbortFunc(port, FeedAChunk);
  FarPtr record;
  ZmodemInit(record, port);
  if (record.IsNil()) return "ZmodemInit failed";
  const char* mask = "C:\\SEND.BIN";
  // The sender's own waits run out as they would, only in a second instead of a minute: the
  // fuzzer's time goes to the receiver's bytes, not to the clock's ticks.
  ProtoData(record).handshakeWait = ShortWaitTicks;
  ProtoData(record).dataWait = ShortWaitTicks;
  ZmodemOf(record).finWait = ShortWaitTicks;
  ProtoSetFileMask(record, Str255(mask));
  ProtoSetStatusProc(record, TrackDisplay);
  ZmodemTransmit(record);
  uint16_t outcome = GetLastPortError();
  std::string fault;
  static const std::set<uint16_t> outcomes = {0, 2921, 2923, 9902, 9915, 9934, 9906, 8};
  // The step limit is tested first: an abort ends with 9902, which is among the accepted outcomes
  // and would hide an endless sender.
  if (feed.steps > StepLimit)
    fault = "the sender did not end";
  else if (!outcomes.count(outcome))
    fault = "ended with " + std::to_string(outcome);
  else if (ProtoData(record).fileOpen)
    fault = "the file stayed open";
  else if (depth != 0)
    fault = "the display stayed open";
  else if (PortRecord(port).stripErrorClass)
    fault = "the port still strips error classes";
  // Taken down from the top: record, port, the line beneath it, then the machine.
  ZmodemDone(record);
  PortClose(port);
  line.reset();
  ShutdownMachine();
  return fault;
}

FuzzCorpus ZmodemHeaderFuzzCorpus() {
  // Turns a byte string into the input layout, 40 bytes to a chunk, which fits the six-bit length.
  // 100 bytes become chunks of 40, 40 and 20, or 103 bytes in all.
  auto chunked = [](const std::string& s) {
    std::vector<uint8_t> v;
    for (size_t i = 0; i < s.size(); i += 40) {
      size_t n = std::min<size_t>(40, s.size() - i);
      v.push_back(uint8_t(n));
      v.insert(v.end(), s.begin() + i, s.begin() + i + n);
    }
    return v;
  };
  FuzzCorpus corpus;
  // A receiver that never says anything.
  corpus.push_back({});
  std::string good = HexHeader(zwire::ZRINIT, 0, 0, 0, 0x23);
  corpus.push_back(chunked(good + HexHeaderAt(zwire::ZRPOS, 0)));
  // Position 5000 lies beyond the end of the 3000-byte file.
  corpus.push_back(chunked(good + HexHeaderAt(zwire::ZRPOS, 100) + HexHeaderAt(zwire::ZRPOS, 5000) +
                           BinaryHeader32(zwire::ZRPOS, 7) + HexHeader(zwire::ZACK) +
                           HexHeader(zwire::ZSKIP)));
  corpus.push_back(chunked(good + HexHeader(zwire::ZCRC) + std::string(5, '\x18')));
  corpus.push_back(chunked(HexHeader(zwire::ZCHALLENGE, 9, 9, 9, 9) + HexHeader(zwire::ZCOMMAND) +
                           good + HexHeaderAt(zwire::ZRPOS, 0) + BinaryHeader32(zwire::ZCAN, 0)));
  // A 32-bit header broken off by a frame end, a run of CANs, then a 16-bit header holding flow
  // control bytes with the high bit set. The literals are split because "C" and "A" would
  // otherwise be read as further digits of \x18.
  corpus.push_back(
      chunked("*\x18"
              "C\x18h\x18\x18\x18\x18\x18\x18"
              "*\x18"
              "A\x91\x93\x18l"));
  // substr(6) cuts "**", ZDLE, "B" and the two type digits, which the literals put back by hand.
  corpus.push_back(chunked(good +
                           "**\x18"
                           "B09" +
                           HexHeaderAt(zwire::ZRPOS, 2000).substr(6)));
  std::mt19937 gen(17);
  for (int k = 0; k < 4; ++k) {
    // These bytes are not passed through chunked, so random values serve as chunk lengths too.
    std::vector<uint8_t> v(200 + 100 * k);
    for (uint8_t& b : v) b = uint8_t(gen());
    corpus.push_back(v);
  }
  return corpus;
}
