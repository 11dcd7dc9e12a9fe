/*
 * Runs whole ZMODEM transfers over a scripted port against a simulated receiver and checks the
 * outcome code, the frames on the line and the bytes received. The fixture installs PeerStep as
 * the port's abort function, so the receiver gets its turn whenever the sender polls for an abort.
 * A test bends the receiver's behaviour with a hook, which returns true when it has dealt with a
 * frame itself and false to leave it to the peer. Afterwards the sent bytes are decoded into
 * frames again. EscapeByte is also tested alone, without a port.
 */
#include "transfer/zmodem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "comm/port_api.h"
#include "comm/testing/scripted_port_fixture.h"
#include "comm/timers.h"
#include "platform/machine/clock.h"
#include "support/port_error.h"
#include "transfer/protocol_data.h"
#include "transfer/testing/zmodem_peer.h"
#include "transfer/testing/zmodem_wire.h"
#include "transfer/zmodem_frames.h"

namespace {

// The abort function is a plain function that can capture nothing, so the current peer and the
// abort switch are globals. SetUp resets both for each test.
ZPeer* activePeer = nullptr;
bool escapeNow = false;
bool PeerStep() {
  if (activePeer) activePeer->React();
  // True asks the sender to abort. The peer reacts first, so a hook that sets escapeNow takes
  // effect in the same step.
  return escapeNow;
}

// The port error seen at each status call between the first and the last. Tests count codes here
// that the final outcome no longer shows, such as 9930 for a skipped file.
std::vector<uint16_t> statusErrors;
void RecordStatus(FarPtr, bool starting, bool ending) {
  if (!starting && !ending) statusErrors.push_back(GetLastPortError());
}

std::string DosForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string RandomBytes(size_t n, unsigned seed = 7) {
  // The seed is fixed, so each run sends the same bytes and a failure can be repeated. Random
  // content also brings in bytes that need escaping.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen());
  return s;
}

class ZmodemTest : public ScriptedPortTest {
 protected:
  void SetUp() override {
    ScriptedPortTest::SetUp();
    Reopen(4096, 4096);
    // The peer is given the current line, so it is made after Reopen. Tests that reopen the port
    // and then send make a new peer and set the abort function again for the same reason.
    peer = std::make_unique<ZPeer>(line.get());
    activePeer = peer.get();
    escapeNow = false;
    statusErrors.clear();
    PortSetAbortFunc(port, PeerStep);
  }
  void TearDown() override {
    // Cleared first, so that a poll during the closing steps finds no peer. The record is released
    // before the base class takes the port down.
    activePeer = nullptr;
    if (!record.IsNil()) ZmodemDone(record);
    ScriptedPortTest::TearDown();
  }
  // Sends the mask (a name in the scratch directory) and returns the outcome.
  uint16_t Send(const std::string& mask) {
    // The record stays open after the transfer, so tests can read its error count and file state.
    // A test that sends twice must call ZmodemDone in between.
    ZmodemInit(record, port);
    EXPECT_EQ(GetLastPortError(), 0);
    ProtoSetFileMask(record, Str255(DosForm(dir / mask)));
    ProtoSetStatusProc(record, RecordStatus);
    ZmodemTransmit(record);
    return GetLastPortError();
  }
  std::vector<ZFrame> Frames() { return DecodeFrames(line->Sent()); }
  // The subpackets after the last ZDATA header, or after every one.
  std::vector<ZFrame> DataFrames(bool sinceLastZdata = false) {
    std::vector<ZFrame> out;
    // Subpackets also follow ZFILE, where they carry the file information. Only those after a
    // ZDATA header are file data.
    bool inData = false;
    for (const ZFrame& f : Frames()) {
      if (f.kind == ZFrame::Binary) inData = f.type == zwire::ZDATA;
      if (f.kind == ZFrame::Binary && f.type == zwire::ZDATA && sinceLastZdata) out.clear();
      if (f.kind == ZFrame::Data && inData) out.push_back(f);
    }
    return out;
  }

  ScratchDir dir;
  std::unique_ptr<ZPeer> peer;
  FarPtr record;
};

// Types and positions are decimal and the frame end is shown as its character. An empty file gives
// "bin10@0 data(0,h) bin11@0 ": ZDATA, an empty subpacket ending in ZCRCE, ZEOF.
std::string Describe(const std::vector<ZFrame>& frames) {
  std::string s;
  for (const ZFrame& f : frames) {
    if (f.kind == ZFrame::Data) {
      s += "data(" + std::to_string(f.data.size()) + "," + char(f.frameEnd) + ") ";
    } else {
      s += (f.kind == ZFrame::Hex ? "hex" : "bin") + std::to_string(f.type) + "@" +
           std::to_string(f.Position()) + " ";
    }
  }
  return s;
}

}  // namespace

TEST_F(ZmodemTest, EmptyFileIsZdataAtZeroOneEmptyZcrceAndZeofAtZero) {
  dir.Write("empty.bin", "");
  EXPECT_EQ(Send("empty.bin"), 0);
  // The plain text ahead of the first frame starts the receiving program when the other end is at
  // a command prompt. It is no frame, so the decoded list still begins with ZRQINIT, "hex0@0".
  EXPECT_EQ(line->Sent().substr(0, 3), "rz\r");
  std::string frames = Describe(Frames());
  EXPECT_NE(frames.find("bin4@"), std::string::npos) << frames;
  EXPECT_NE(frames.find("bin10@0 data(0,h) bin11@0 "), std::string::npos) << frames;
  EXPECT_EQ(frames.substr(0, 6), "hex0@0") << frames;
  EXPECT_NE(frames.find("hex8@0"), std::string::npos) << frames;
  for (const ZFrame& f : Frames()) EXPECT_TRUE(f.crcGood) << frames;
}

// The letters are the frame ends: h is ZCRCE, i is ZCRCG, k is ZCRCW. 5000 bytes are 4 * 1024 +
// 904, so five subpackets. A receiver buffer of 2048 is full after two of them, so each second one
// waits with k; with 512 each one does, until the last.
TEST_F(ZmodemTest, SubpacketEndsByFileSizeAndReceiverBuffer) {
  struct Case {
    size_t size;
    uint16_t bufferSize;
    std::string ends;  // frame ends of the data subpackets, 1024 bytes each but the last
  };
  // A multiple of 8192 ends with an empty ZCRCE.
  const Case cases[] = {
      {1024, 0, "h"},       {16384, 0, "iiiiiiiiiiiiiiiih"},
      {5000, 0, "iiiih"},   {5000, 2048, "ikikh"},
      {5000, 512, "kkkkh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, buffer " + std::to_string(c.bufferSize));
    Reopen(4096, 4096);
    peer = std::make_unique<ZPeer>(line.get());
    activePeer = peer.get();
    PortSetAbortFunc(port, PeerStep);
    // Send left the record of the case before open; it is released before a new one is made.
    if (!record.IsNil()) ZmodemDone(record);
    peer->bufferSize = c.bufferSize;
    std::string content = RandomBytes(c.size);
    dir.Write("f.bin", content);
    EXPECT_EQ(Send("f.bin"), 0);
    std::string ends;
    for (const ZFrame& f : DataFrames()) ends += char(f.frameEnd);
    EXPECT_EQ(ends, c.ends) << Describe(Frames());
    EXPECT_TRUE(peer->received == content);
    if (c.size == 16384) {
      // 16384 is 16 * 1024, so sixteen full subpackets carry the whole file and the seventeenth
      // has only the frame end to bring.
      EXPECT_EQ(DataFrames().back().data.size(), 0u);
    }
  }
}

TEST_F(ZmodemTest, FileInformationIsLowerCaseNameSizeAndOctalDate) {
  dir.Write("REPORT.TXT", std::string(1234, 'x'));
  std::tm t{};
  t.tm_year = 2024 - 1900;
  // Months count from 0, so 4 is May. mktime takes the fields as local time, while the expected
  // number is what the same fields give with no zone shift: the date goes out as the wall clock
  // showed it.
  t.tm_mon = 4;
  t.tm_mday = 1;
  t.tm_hour = 10;
  t.tm_isdst = -1;
  dir.SetModified("REPORT.TXT", std::mktime(&t));
  EXPECT_EQ(Send("report.txt"), 0);
  // 2024-05-01 10:00:00 as seconds since 1970: 1714557600, octal 014614411240.
  EXPECT_EQ(peer->fileInfos.at(0), std::string("report.txt\0"
                                               "1234 014614411240\0",
                                               29));
}

TEST_F(ZmodemTest, HandshakeAnswersChallengeAndCommand) {
  int challenges = 0;
  peer->hook = [&](ZPeer& p, const ZFrame& f) {
    // The count moves only for a ZRQINIT, as the tests before it fail for other frames. The first
    // one gets the challenge and the command, and a later one is left to the peer, which lets the
    // handshake go on.
    if (f.kind == ZFrame::Hex && f.type == zwire::ZRQINIT && challenges++ == 0) {
      p.Send(HexHeader(zwire::ZCHALLENGE, 1, 2, 3, 4) + HexHeader(zwire::ZCOMMAND));
      return true;
    }
    return false;
  };
  dir.Write("a.bin", "abc");
  EXPECT_EQ(Send("a.bin"), 0);
  std::vector<ZFrame> frames = Frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[1].kind, ZFrame::Hex);
  EXPECT_EQ(frames[1].type, zwire::ZACK);
  // The ZACK must bring back the challenge's four bytes unchanged. Position reads them low byte
  // first, so 1, 2, 3, 4 become 0x04030201. The command is refused with a ZNAK.
  EXPECT_EQ(frames[1].Position(), 0x04030201u);
  EXPECT_EQ(frames[2].type, zwire::ZNAK);
  EXPECT_EQ(peer->received, "abc");
}

TEST_F(ZmodemTest, NoReceiverEndsWith9934AfterElevenZrqinit) {
  // The hook takes each frame and answers none, which is how a line without a receiver looks to
  // the sender.
  peer->hook = [](ZPeer&, const ZFrame&) { return true; };
  dir.Write("a.bin", "abc");
  int64_t start = LocalNowMs();
  EXPECT_EQ(Send("a.bin"), 9934);
  int zrqinit = 0;
  for (const ZFrame& f : Frames()) zrqinit += f.kind == ZFrame::Hex && f.type == zwire::ZRQINIT;
  EXPECT_EQ(zrqinit, 11);
  int64_t minutes = (LocalNowMs() - start) / 60000;
  // Eleven requests a minute apart span at least ten minutes; the upper bound leaves room for the
  // wait after the last one.
  EXPECT_GE(minutes, 10);
  EXPECT_LE(minutes, 12);
}

TEST_F(ZmodemTest, UppercaseHexDigitCountsAsZero) {
  // ZRINIT whose ZP0 is written "0A": read as 0, the CRC (made for 0) holds and no error counts.
  std::string zero = HexHeader(zwire::ZRINIT, 0, 0, 0, 0x21);
  std::string upper = zero;
  // Two ZPADs, ZDLE and the format letter fill places 0 to 3 and the type 4 and 5, so the first
  // data byte's digits are at 6 and 7.
  upper[6] = '0';
  upper[7] = 'A';
  peer->hook = [&](ZPeer& p, const ZFrame& f) {
    if (f.kind == ZFrame::Hex && f.type == zwire::ZRQINIT) {
      p.Send(upper);
      return true;
    }
    return false;
  };
  dir.Write("a.bin", "abc");
  EXPECT_EQ(Send("a.bin"), 0);
  EXPECT_EQ(ProtoTotalErrors(record), 0);
  // ZP0 is the low byte of the buffer size. Had 'A' counted as ten, this would be 10 and the
  // header's CRC would have failed.
  EXPECT_EQ(ZmodemOf(record).receiverBufferSize, 0);
  EXPECT_EQ(peer->received, "abc");
}

TEST_F(ZmodemTest, RepositioningHalvesTheBlockAndTheFifthAfterwardsIsFullAgain) {
  std::string content = RandomBytes(20000);
  dir.Write("f.bin", content);
  int seen = 0;
  uint32_t asked = 0;
  peer->hook = [&](ZPeer& p, const ZFrame& f) {
    if (f.kind == ZFrame::Data && f.frameEnd == zwire::ZCRCG && ++seen == 3) {
      // The hook takes the third subpacket itself: it adds the bytes and moves the position past
      // them, so the requests ask for the byte that comes next and no data are lost or doubled.
      // With three blocks of 1024 that is 3072.
      p.Rewind(p.position);
      p.received += f.data;
      p.position += uint32_t(f.data.size());
      uint32_t at = asked = p.position;
      p.Send(HexHeaderAt(zwire::ZRPOS, at) + HexHeaderAt(zwire::ZRPOS, at) +
             HexHeaderAt(zwire::ZRPOS, at));
      return true;
    }
    return false;
  };
  EXPECT_EQ(Send("f.bin"), 0);
  // Only what follows the last ZDATA counts, so the full blocks sent before the request stay out.
  // Four blocks of 256 come first, then 1024 again from the fifth on.
  std::vector<size_t> sizes;
  for (const ZFrame& f : DataFrames(true)) sizes.push_back(f.data.size());
  ASSERT_GE(sizes.size(), 6u);
  EXPECT_EQ(std::vector<size_t>(sizes.begin(), sizes.begin() + 6),
            (std::vector<size_t>{256, 256, 256, 256, 1024, 1024}))
      << Describe(Frames());
  EXPECT_TRUE(peer->received == content);
  // Each of the three requests counts as an error, although only the first one makes the sender
  // move.
  EXPECT_EQ(ProtoTotalErrors(record), 3);
  // The requests after the first find the header for that position out with nothing after it:
  // it stays the only one, or the receiver would read a second header as the first one's data.
  int headers = 0;
  for (const ZFrame& f : Frames())
    if (f.kind == ZFrame::Binary && f.type == zwire::ZDATA && f.Position() == asked) ++headers;
  EXPECT_EQ(headers, 1) << Describe(Frames());
}

TEST_F(ZmodemTest, RepositioningAfterZeofCountsNoError) {
  std::string content = RandomBytes(3000);
  dir.Write("f.bin", content);
  bool asked = false;
  peer->hook = [&](ZPeer& p, const ZFrame& f) {
    if (f.kind == ZFrame::Binary && f.type == zwire::ZEOF && !asked) {
      asked = true;
      // The peer goes back to 1000 before it asks, so the last 2000 bytes sent again complete the
      // content instead of doubling it. A request in answer to ZEOF leaves the error count at 0,
      // unlike one in the middle of the data.
      p.Rewind(1000);
      p.Send(HexHeaderAt(zwire::ZRPOS, 1000));
      return true;
    }
    return false;
  };
  EXPECT_EQ(Send("f.bin"), 0);
  EXPECT_TRUE(peer->received == content);
  EXPECT_EQ(ProtoTotalErrors(record), 0);
}

TEST_F(ZmodemTest, SkippedFileShows9930OnceAndTheBatchGoesOn) {
  dir.Write("a.bin", "first");
  dir.Write("b.bin", "second");
  bool skipped = false;
  peer->hook = [&](ZPeer& p, const ZFrame& f) {
    // rfind from place 0 tests for a prefix. The file information begins with the name, so this
    // finds the subpacket that announces a.bin. The hook notes it in fileInfos itself, as the peer
    // does not see a frame the hook has taken.
    if (f.kind == ZFrame::Data && !skipped && f.data.rfind("a.bin", 0) == 0) {
      skipped = true;
      p.fileInfos.push_back(f.data);
      p.Send(HexHeader(zwire::ZSKIP));
      return true;
    }
    return false;
  };
  EXPECT_EQ(Send("*.bin"), 0);
  EXPECT_EQ(peer->received, "second");
  ASSERT_EQ(peer->fileInfos.size(), 2u);
  EXPECT_EQ(std::count(statusErrors.begin(), statusErrors.end(), 9930), 1);
}

// A receiver that finds it has the file while the data come answers ZSKIP then: the sender ends
// that file at once and goes on with the next, instead of streaming the rest into nothing.
TEST_F(ZmodemTest, SkipDuringTheDataEndsTheFileAndTheBatchGoesOn) {
  // Large enough that most of the file is still unsent when the skip comes after 8192 bytes.
  std::string big = RandomBytes(200000);
  dir.Write("a.bin", big);
  dir.Write("b.bin", "second");
  bool skipped = false;
  size_t aBytesWhenSkipped = 0;
  peer->hook = [&](ZPeer& p, const ZFrame& f) {
    if (f.kind == ZFrame::Data && !skipped && p.fileInfos.size() == 1 && p.position >= 8192) {
      skipped = true;
      aBytesWhenSkipped = p.position;
      // Drops what came of a.bin, so that received holds just the second file at the end.
      p.Rewind(0);
      p.Send(HexHeader(zwire::ZSKIP));
      return true;
    }
    return false;
  };
  EXPECT_EQ(Send("*.bin"), 0);
  EXPECT_TRUE(skipped);
  EXPECT_EQ(peer->received, "second");
  ASSERT_EQ(peer->fileInfos.size(), 2u);
  EXPECT_EQ(std::count(statusErrors.begin(), statusErrors.end(), 9930), 1);
  // What went out of a.bin after the skip is what was already on its way, not the whole file.
  size_t aData = 0;
  // File information switches the count on for a.bin and off for b.bin; being tested first, it is
  // not counted itself.
  bool inA = false;
  for (const ZFrame& f : Frames()) {
    if (f.kind == ZFrame::Data && f.data.rfind("a.bin", 0) == 0)
      inA = true;
    else if (f.kind == ZFrame::Data && f.data.rfind("b.bin", 0) == 0)
      inA = false;
    else if (f.kind == ZFrame::Data && inA)
      aData += f.data.size();
  }
  // The margin of 32768 covers data already queued or on the line when the skip arrives. Streaming
  // on to the end would give about 200000.
  EXPECT_LT(aData, aBytesWhenSkipped + 32768) << "streamed on after the skip";
  for (const ZFrame& f : Frames())
    EXPECT_FALSE(f.kind == ZFrame::Binary && f.type == zwire::ZEOF && f.Position() == big.size())
        << "a.bin's end was sent";
}

TEST_F(ZmodemTest, CrcRequestIsAnsweredWithTheWholeFilesCrcInHex) {
  dir.Write("a.bin", "abc");
  bool asked = false;
  peer->hook = [&](ZPeer& p, const ZFrame& f) {
    if (f.kind == ZFrame::Data && !asked) {
      // The first subpacket is the file information. The ZCRC request answers it in place of a
      // ZRPOS, and the ZRPOS follows once the sender has given its CRC, so the data start only
      // then.
      asked = true;
      p.Send(HexHeaderAt(zwire::ZCRC, 3));
      return true;
    }
    if (f.kind == ZFrame::Hex && f.type == zwire::ZCRC) {
      p.Send(HexHeaderAt(zwire::ZRPOS, 0));
      return true;
    }
    return false;
  };
  EXPECT_EQ(Send("a.bin"), 0);
  bool found = false;
  for (const ZFrame& f : Frames()) {
    // The CRC-32 of "abc" is usually written 0x352441C2. The header carries the register before
    // the last inversion, which is 0xCADBBE3D.
    if (f.kind == ZFrame::Hex && f.type == zwire::ZCRC) found = f.Position() == 0xCADBBE3Du;
  }
  EXPECT_TRUE(found) << Describe(Frames());
  EXPECT_EQ(peer->received, "abc");
}

TEST_F(ZmodemTest, EscapeInTheDataPhaseSendsTheCancelAndEnds9902) {
  std::string content = RandomBytes(50000);
  dir.Write("f.bin", content);
  peer->hook = [&](ZPeer&, const ZFrame& f) {
    // Set at the first ZCRCG, when most of the 50000 bytes are still to come, so the abort falls
    // within the data phase.
    if (f.kind == ZFrame::Data && f.frameEnd == zwire::ZCRCG) escapeNow = true;
    return false;
  };
  EXPECT_EQ(Send("f.bin"), 9902);
  std::string cancel = std::string(8, '\x18') + std::string(10, '\x08');
  const std::string& sent = line->Sent();
  ASSERT_GE(sent.size(), cancel.size());
  // Eight CANs and ten backspaces must be the very end of what was sent: no frame may follow the
  // cancel.
  EXPECT_EQ(sent.substr(sent.size() - cancel.size()), cancel);
  EXPECT_FALSE(ProtoData(record).fileOpen);
}

TEST_F(ZmodemTest, FiveCansInTheHandshakeEnd9902WithoutACancelOfItsOwn) {
  peer->hook = [](ZPeer& p, const ZFrame& f) {
    // Five in a row are the limit ReceiveHeader keeps while it looks for a header. A shorter run
    // would be passed over.
    if (f.kind == ZFrame::Hex && f.type == zwire::ZRQINIT) p.Send(std::string(5, '\x18'));
    return true;
  };
  dir.Write("a.bin", "abc");
  EXPECT_EQ(Send("a.bin"), 9902);
  EXPECT_EQ(line->Sent().find(std::string(8, '\x18')), std::string::npos);
}

TEST_F(ZmodemTest, AMaskThatMatchesNothingStillHandshakesAndEnds9906) {
  // No file is offered, but the session is still opened and closed in order, so the receiver sees
  // a ZFIN and is not left waiting.
  EXPECT_EQ(Send("*.none"), 9906);
  EXPECT_TRUE(peer->sawFin);
}

// Each row gives the byte sent before, the byte to send and what must go out. The high bit counts
// on neither side of the CR rule: 0x8D after 0xC0 becomes 0xCD. "\x18\x41" is written in two
// escapes because the A of "\x18A" would be read as a hex digit.
TEST(ZmodemEscape, RulesInOrder) {
  struct Case {
    bool escapeControls;
    uint8_t last;
    uint8_t b;
    std::string out;
  };
  const Case cases[] = {
      {false, 'A', 0x41, "A"},         {false, 'A', 0x18, "\x18X"},
      {false, 'A', 0x10, "\x18P"},     {false, 'A', 0x11, "\x18Q"},
      {false, 'A', 0x13, "\x18S"},     {false, 'A', 0x90, "\x18\xD0"},
      {false, 'A', 0x91, "\x18\xD1"},  {false, 'A', 0x93, "\x18\xD3"},
      {false, 'A', 0x0D, "\x0D"},      {false, '@', 0x0D, "\x18M"},
      {false, 0xC0, 0x8D, "\x18\xCD"}, {false, 'A', 0x7F, "\x7F"},
      {false, 'A', 0xFF, "\xFF"},      {false, 'A', 0x01, "\x01"},
      {true, 'A', 0x01, "\x18\x41"},   {true, 'A', 0x81, "\x18\xC1"},
      {true, 'A', 0x21, "\x21"},
  };
  for (const Case& c : cases) {
    ZmodemRecord z;
    z.escapeControls = c.escapeControls;
    z.lastSent = c.last;
    uint8_t out[2];
    int n = EscapeByte(z, c.b, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.out) << int(c.b);
    // lastSent has to be the last byte on the line, which after an escape is the changed byte and
    // not c.b.
    EXPECT_EQ(z.lastSent, out[n - 1]);
  }
}

namespace {

// The tick count at which each header of a type first reached the line.
class HeaderClock {
 public:
  explicit HeaderClock(uint8_t type) : type_(type) {}
  void See(const ZFrame& f) {
    // Hex and binary headers both count. A data subpacket is left out, as it is no header and its
    // type means nothing.
    if (f.kind != ZFrame::Data && f.type == type_) ticks.push_back(CurrentTick());
  }
  std::vector<int32_t> Gaps() const {
    std::vector<int32_t> gaps;
    for (size_t i = 1; i < ticks.size(); ++i) gaps.push_back(ticks[i] - ticks[i - 1]);
    return gaps;
  }
  // Each wait of a timer started for waitTicks: it runs out at the first tick past them, and
  // the step that sees it comes within the next one.
  bool EachGapWaited(int32_t waitTicks) const {
    // For 1092 ticks a gap of 1093 or 1094 passes. An empty list passes as well, so the tests
    // check the number of ticks beside it.
    for (int32_t gap : Gaps())
      if (gap < waitTicks + 1 || gap > waitTicks + 2) return false;
    return true;
  }
  std::vector<int32_t> ticks;

 private:
  uint8_t type_;
};

std::string Show(const std::vector<int32_t>& v) {
  std::string s;
  for (int32_t x : v) s += std::to_string(x) + " ";
  return s;
}

}  // namespace

// A receiver that cannot take CRC-32 gets CRC-16 in every binary header and subpacket, and
// the file still arrives whole; hex headers are CRC-16 whatever was agreed.
TEST_F(ZmodemTest, TheReceiversCrcChoiceHoldsForEveryFrame) {
  struct Case {
    uint8_t flags;
    bool crc32;
  };
  // The first receiver leaves out CANFC32 and must get CRC-16, the second offers it and must get
  // CRC-32.
  for (Case c : {Case{zwire::CANFDX, false}, Case{zwire::CANFDX | zwire::CANFC32, true}}) {
    SCOPED_TRACE(int(c.flags));
    Reopen(4096, 4096);
    peer = std::make_unique<ZPeer>(line.get());
    activePeer = peer.get();
    PortSetAbortFunc(port, PeerStep);
    if (!record.IsNil()) ZmodemDone(record);
    peer->flags = c.flags;
    std::string content = RandomBytes(5000, 3);
    dir.Write("f.bin", content);
    dir.Write("g.bin", "second");
    EXPECT_EQ(Send("?.bin"), 0);
    int binary = 0, data = 0;
    for (const ZFrame& f : Frames()) {
      EXPECT_TRUE(f.crcGood) << Describe(Frames());
      if (f.kind == ZFrame::Hex) continue;
      EXPECT_EQ(f.crc32, c.crc32) << Describe(Frames());
      (f.kind == ZFrame::Binary ? binary : data) += 1;
    }
    EXPECT_GE(binary, 6) << "two ZFILE, two ZDATA, two ZEOF";
    // Two subpackets of file information, five for the 5000 bytes of f.bin and one for g.bin make
    // eight.
    EXPECT_GE(data, 8);
    EXPECT_EQ(peer->fileInfos.size(), 2u);
    EXPECT_EQ(peer->received, "second");
  }
}

// Without a ZRINIT the handshake sends ZRQINIT eleven times, 1092 ticks apart.
TEST_F(ZmodemTest, HandshakeWaitsAreSixtySecondsEach) {
  HeaderClock clock(zwire::ZRQINIT);
  peer->hook = [&](ZPeer&, const ZFrame& f) {
    clock.See(f);
    return true;
  };
  dir.Write("a.bin", "abc");
  EXPECT_EQ(Send("a.bin"), 9934);
  // Eleven sends leave ten gaps to measure; the wait after the last one shows only in the outcome.
  EXPECT_EQ(clock.ticks.size(), 11u);
  EXPECT_TRUE(clock.EachGapWaited(1092)) << Show(clock.Gaps());
}

// A ZFILE that gets no answer goes out again after each wait, eleven in all; then 2923.
TEST_F(ZmodemTest, AZfileWithoutAnAnswerEnds2923AfterEleven) {
  HeaderClock clock(zwire::ZFILE);
  peer->hook = [&](ZPeer&, const ZFrame& f) {
    clock.See(f);
    // Both the ZFILE header and its file information are taken, or the peer would answer the
    // second. Other frames are left to it, so the handshake succeeds and the silence starts at
    // ZFILE.
    return f.kind == ZFrame::Data || f.type == zwire::ZFILE;
  };
  dir.Write("a.bin", "abc");
  EXPECT_EQ(Send("a.bin"), 2923);
  EXPECT_EQ(clock.ticks.size(), 11u);
  EXPECT_TRUE(clock.EachGapWaited(1092)) << Show(clock.Gaps());
  int infos = 0;
  // The information must go out again with each ZFILE, not just the header, as the receiver may
  // have missed both.
  for (const ZFrame& f : Frames()) infos += f.kind == ZFrame::Data && f.data.rfind("a.bin", 0) == 0;
  EXPECT_EQ(infos, 11) << "each ZFILE with its file information";
  EXPECT_FALSE(ProtoData(record).fileOpen);
}

// After ZEOF each wait is 364 ticks; the 21st timeout or damaged answer ends the transfer with
// its own code.
TEST_F(ZmodemTest, AZeofWithoutAUsableAnswerEndsAfterTwentyOne) {
  struct Case {
    const char* what;
    std::string answer;
    uint16_t outcome;
  };
  std::string damaged = HexHeader(zwire::ZRINIT);
  // Flipping the lowest bit changes the digit's value, so the header arrives complete but fails
  // its CRC.
  damaged[damaged.size() - 3] ^= 1;  // the CRC's last digit
  for (const Case& c : {Case{"no answer", "", 2923}, Case{"damaged answers", damaged, 9915}}) {
    SCOPED_TRACE(c.what);
    Reopen(4096, 4096);
    peer = std::make_unique<ZPeer>(line.get());
    activePeer = peer.get();
    PortSetAbortFunc(port, PeerStep);
    if (!record.IsNil()) ZmodemDone(record);
    HeaderClock clock(zwire::ZEOF);
    peer->hook = [&](ZPeer& p, const ZFrame& f) {
      clock.See(f);
      if (f.kind != ZFrame::Binary || f.type != zwire::ZEOF) return false;
      if (!c.answer.empty()) p.Send(c.answer);
      return true;
    };
    dir.Write("a.bin", "abc");
    EXPECT_EQ(Send("a.bin"), c.outcome);
    ASSERT_EQ(clock.ticks.size(), 21u);
    // The gaps say something about the wait only when nothing comes back; a damaged answer arrives
    // before the timer has run out.
    if (c.answer.empty()) {
      EXPECT_TRUE(clock.EachGapWaited(364)) << Show(clock.Gaps());
    }
    EXPECT_FALSE(ProtoData(record).fileOpen);
  }
}

// A line that takes nothing: a file larger than the ring waits for room and ends 2921 once
// dataWait has passed without it; a small one fits, and the drain after ZEOF ends 2923.
TEST_F(ZmodemTest, NoRoomForASubpacketIs2921AndADrainThatNeverEndsIs2923) {
  struct Case {
    size_t size;
    uint16_t outcome;
  };
  for (Case c : {Case{50000, 2921}, Case{100, 2923}}) {
    SCOPED_TRACE(c.size);
    Reopen(4096, 4096);
    peer = std::make_unique<ZPeer>(line.get());
    activePeer = peer.get();
    PortSetAbortFunc(port, PeerStep);
    if (!record.IsNil()) ZmodemDone(record);
    peer->hook = [&](ZPeer&, const ZFrame& f) {
      // The line stops as ZDATA comes out, so the handshake and the file information are through
      // and only the data are stuck. 50000 bytes cannot fit in a ring of 4096, while 100 can.
      if (f.kind == ZFrame::Binary && f.type == zwire::ZDATA) line->HoldTransmit(true);
      return false;
    };
    dir.Write("f.bin", RandomBytes(c.size));
    int32_t start = CurrentTick();
    EXPECT_EQ(Send("f.bin"), c.outcome);
    EXPECT_GE(CurrentTick() - start, 1092) << "after dataWait";
    for (const ZFrame& f : Frames()) EXPECT_NE(f.type, zwire::ZEOF) << "the ZEOF never left";
    // Released again, so the closing of the record and the port does not meet a held line.
    line->HoldTransmit(false);
  }
}

// The receiver's cancel in the data phase or after ZEOF ends the transfer with 9902, and the
// sender sends no cancel of its own.
TEST_F(ZmodemTest, TheReceiversZcanOrZabortEnds9902) {
  struct Case {
    uint8_t after;  // the header the receiver answers
    uint8_t answer;
  };
  for (Case c : {Case{zwire::ZDATA, zwire::ZCAN}, Case{zwire::ZDATA, zwire::ZABORT},
                 Case{zwire::ZEOF, zwire::ZCAN}, Case{zwire::ZEOF, zwire::ZABORT}}) {
    // The header and the answer in one number: ZDATA, 10, answered by ZABORT, 7, shows as 1007.
    SCOPED_TRACE(int(c.after) * 100 + c.answer);
    Reopen(4096, 4096);
    peer = std::make_unique<ZPeer>(line.get());
    activePeer = peer.get();
    PortSetAbortFunc(port, PeerStep);
    if (!record.IsNil()) ZmodemDone(record);
    bool answered = false;
    peer->hook = [&](ZPeer& p, const ZFrame& f) {
      // The answer is given once; after it the peer goes on as usual, so the end of the transfer
      // comes from this one header.
      if (answered || f.kind != ZFrame::Binary || f.type != c.after) return false;
      answered = true;
      p.Send(HexHeader(c.answer));
      return true;
    };
    dir.Write("f.bin", RandomBytes(20000));
    EXPECT_EQ(Send("f.bin"), 9902);
    EXPECT_EQ(line->Sent().find(std::string(8, '\x18')), std::string::npos);
    EXPECT_FALSE(ProtoData(record).fileOpen);
  }
}

// The escape buffer's 2048 bytes and 30 spare need a transmit ring of 2078 on a port with its
// own rings; a driver's port has none to check.
TEST_F(ZmodemTest, TheTransmitRingAZmodemPortNeeds) {
  struct Case {
    uint16_t outSize;
    PortLayer layer;
    uint16_t error;
  };
  // 2077 is one byte short and 2078 just enough. The 100 of the third case passes because the
  // layer is not Uart.
  for (Case c : {Case{2077, PortLayer::Uart, 19936}, Case{2078, PortLayer::Uart, 0},
                 Case{100, PortLayer::Fossil, 0}}) {
    Reopen(4096, c.outSize, c.layer);
    if (!record.IsNil()) ZmodemDone(record);
    ZmodemInit(record, port);
    EXPECT_EQ(GetLastPortError(), c.error) << c.outSize;
    // A refused port must leave no record behind, and an accepted one must give a record.
    EXPECT_EQ(record.IsNil(), c.error != 0);
  }
}

// A receiver that asks for ESCCTL gets every control character of the data phase escaped; the
// others get only the ZMODEM set (and CR after '@').
TEST_F(ZmodemTest, EscctlInTheZrinitEscapesEveryControlCharacter) {
  struct Case {
    uint8_t flags;
    bool controlsOnTheLine;
  };
  std::string content;
  // Each byte value once, so that all control characters occur in both halves of the range.
  for (int i = 0; i < 256; ++i) content += char(i);
  for (Case c : {Case{zwire::CANFDX | zwire::CANFC32, true},
                 Case{zwire::CANFDX | zwire::CANFC32 | zwire::ESCCTL, false}}) {
    SCOPED_TRACE(int(c.flags));
    Reopen(4096, 4096);
    peer = std::make_unique<ZPeer>(line.get());
    activePeer = peer.get();
    PortSetAbortFunc(port, PeerStep);
    if (!record.IsNil()) ZmodemDone(record);
    peer->flags = c.flags;
    dir.Write("all.bin", content);
    EXPECT_EQ(Send("all.bin"), 0);
    EXPECT_TRUE(peer->received == content);
    // From the ZDATA header to the ZEOF header: its subpackets and nothing else. The types
    // are control characters too, escaped or not.
    const std::string& sent = line->Sent();
    // Split because C is a hex digit and would be read as part of \x18. It marks a binary header
    // with CRC-32, which both receivers here accept.
    const std::string start =
        "*\x18"
        "C";
    auto header = [&](char type, size_t at) {
      // Looks for the type plain and escaped, 0x0A or ZDLE and 0x4A, and takes the earlier one.
      // npos is the largest value, so a form that does not occur loses to the one that does.
      return std::min(sent.find(start + type, at),
                      sent.find(start + '\x18' + char(type ^ 0x40), at));
    };
    size_t from = header(0x0A, 0);
    ASSERT_NE(from, std::string::npos);
    size_t eof = header(0x0B, from);
    ASSERT_NE(eof, std::string::npos);
    int controls = 0;
    // Skips the three lead-in bytes and the type, or the ZDLE in front of it. 0x18 is not counted,
    // since the escapes themselves put it on the line.
    for (size_t i = from + 4; i < eof; ++i)
      controls += (uint8_t(sent[i]) & 0x60) == 0 && uint8_t(sent[i]) != 0x18;
    EXPECT_EQ(controls > 0, c.controlsOnTheLine) << controls;
  }
}
