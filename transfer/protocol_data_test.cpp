/*
 * Checks the layer a file transfer stands on: finding files by mask, reading them in blocks,
 * counting bytes, reporting status, and converting dates, octal text and CRCs. The fixture opens a
 * scripted port and hangs a ProtocolData on a record; tests set its fields through D() and then
 * call the Proto functions, which work on that same state. A search needs firstSearch set
 * beforehand, and block reads run between ProtoPrepareRead and ProtoFinishRead while the caller
 * moves filePos. The conversion tests need no port, only a known host time zone.
 */
#include "transfer/protocol_data.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "comm/port_api.h"
#include "comm/testing/scripted_port_fixture.h"
#include "support/port_error.h"

namespace {

std::string DosForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// A protocol record is a pointer to its ProtocolData in its first field.
class ProtocolDataTest : public ScriptedPortTest {
 protected:
  void SetUp() override {
    ScriptedPortTest::SetUp();
    Reopen(4096, 4096);
    ASSERT_TRUE(TryAllocRecord());
    // ProtoInit and ProtoDone take the pointer inside the record; the other calls here take the
    // record itself.
    ProtoInit(*FarAs<FarPtr>(protocol), port, 0);
    ASSERT_EQ(GetLastPortError(), 0);
  }
  void TearDown() override {
    ProtoDone(*FarAs<FarPtr>(protocol));
    ScriptedPortTest::TearDown();
  }
  bool TryAllocRecord();
  ProtocolData& D() { return ProtoData(protocol); }
  std::string Mask(const std::string& name) { return DosForm(dir / name); }

  ScratchDir dir;
  FarPtr protocol;
};

}  // namespace

#include "support/alloc.h"

// Leaves the inner pointer nil, so that ProtoInit does not start from whatever bytes the new block
// holds.
bool ProtocolDataTest::TryAllocRecord() {
  if (!TryAlloc(protocol, sizeof(FarPtr))) return false;
  *FarAs<FarPtr>(protocol) = FarPtr();
  return true;
}

TEST_F(ProtocolDataTest, MaskYieldsItsDirectoryAndEachMatchThenFalseWithoutError) {
  dir.Write("a.zip", "1");
  dir.Write("b.zip", "2");
  dir.Write("c.zip", "3");
  dir.Write("d.txt", "4");
  ProtoSetFileMask(protocol, Str255(Mask("*.ZIP")));
  D().firstSearch = true;
  std::string found;
  Str79 name;
  while (ProtoNextFile(protocol, name)) found += std::string(name.View()) + "|";
  // Running out of matches after some were found is a normal end; a mask that matched nothing at
  // all gives 9906 instead.
  EXPECT_EQ(GetLastPortError(), 0);
  std::string prefix = Mask("");
  EXPECT_EQ(found, prefix + "A.ZIP|" + prefix + "B.ZIP|" + prefix + "C.ZIP|");
}

TEST_F(ProtocolDataTest, MaskErrors) {
  struct Case {
    std::string mask;
    uint16_t error;
  };
  dir.Write("a.bin", "1");
  const Case cases[] = {{"*.none", 9906}, {"nodir/*.*", 9905}, {"", 9916}};
  for (const Case& c : cases) {
    // The last case needs a truly empty string, since Mask("") would name the scratch directory.
    ProtoSetFileMask(protocol, c.mask.empty() ? Str255() : Str255(Mask(c.mask)));
    D().firstSearch = true;
    // Filled beforehand, so that the Empty() check shows the failed search cleared it.
    Str79 name = "x";
    EXPECT_FALSE(ProtoNextFile(protocol, name)) << c.mask;
    EXPECT_EQ(GetLastPortError(), c.error) << c.mask;
    EXPECT_TRUE(name.Empty());
  }
}

// Asked before a transfer, the same search as the transfer's: 8.3 names and DOS's wildcards.
TEST_F(ProtocolDataTest, AMaskMatchesWhatTheFirstSearchWouldFind) {
  dir.Write("a.zip", "1");
  dir.Write("long-name.bin", "2");
  const struct {
    const char* mask;
    bool matches;
  } cases[] = {{"*.ZIP", true},        {"A.ZIP", true},     {"*.NONE", false},
               {"LONG-N~1.BIN", true}, {"*", false},  // no extension: none of them
               {"*.*", true},          {"nodir/*.*", false}};
  for (const auto& c : cases)
    EXPECT_EQ(ProtoMaskMatches(Str255(Mask(c.mask))), c.matches) << c.mask;
  EXPECT_FALSE(ProtoMaskMatches(Str255())) << "an empty mask names nothing";
}

TEST_F(ProtocolDataTest, ReadAheadGivesBlocksTheEndAndRefillsWhenTheReceiverGoesBack) {
  std::string content;
  // i * 7 alone would repeat every 256 bytes; i / 256 shifts each such stretch by one (byte 0 is
  // 0, byte 256 is 1), so a block read from the wrong offset shows.
  for (int i = 0; i < 13000; ++i) content += char(i * 7 + i / 256);
  dir.Write("f.bin", content);
  D().pathName = Str79(Mask("f.bin"));
  ProtoPrepareRead(protocol);
  ASSERT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(D().fileSize, 13000);
  uint8_t block[1024];
  std::string got;
  bool end = false;
  D().filePos = 0;
  while (!end && D().filePos < 12000) {
    // count goes in as the bytes wanted and comes back as the bytes delivered, so it is set anew
    // for each call. The read leaves filePos alone; the caller adds count to it.
    uint16_t count = 1000;
    end = ProtoReadBlock(protocol, block, count);
    got.append(reinterpret_cast<char*>(block), count);
    D().filePos += count;
  }
  EXPECT_EQ(got, content.substr(0, 12000));
  // The receiver asks for an earlier place: the buffer has to be filled again from exactly there,
  // which bufStart shows.
  D().filePos = 10000;
  uint16_t count = 1024;
  EXPECT_FALSE(ProtoReadBlock(protocol, block, count));
  EXPECT_EQ(D().bufStart, 10000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 1024), content.substr(10000, 1024));
  // Only 13000 - 12500 = 500 bytes are left, so the end is reported together with the short block.
  D().filePos = 12500;
  count = 1024;
  EXPECT_TRUE(ProtoReadBlock(protocol, block, count));
  EXPECT_EQ(count, 500);
  EXPECT_EQ(ProtoFinishRead(protocol), 0);
  EXPECT_FALSE(D().fileOpen);
}

// Four blocks make 4096 bytes and leave 904. The short block itself carries the end, so no empty
// block follows it.
TEST_F(ProtocolDataTest, FiveThousandBytesInBlocksOf1024EndWith904) {
  dir.Write("f.bin", std::string(5000, 'q'));
  D().pathName = Str79(Mask("f.bin"));
  ProtoPrepareRead(protocol);
  uint8_t block[1024];
  std::vector<int> counts;
  bool end = false;
  while (!end) {
    uint16_t count = 1024;
    end = ProtoReadBlock(protocol, block, count);
    counts.push_back(count);
    D().filePos += count;
  }
  EXPECT_EQ(counts, (std::vector<int>{1024, 1024, 1024, 1024, 904}));
  ProtoFinishRead(protocol);
}

TEST_F(ProtocolDataTest, BytesTransferredTakesOffWhatIsQueuedLessWholeBlocksFraming) {
  line->HoldTransmit(true);
  // Two of them go on to wait in the UART; 3000 stay queued in the ring.
  std::string queued(3002, 'x');
  uint16_t written = 0;
  PortPutBlock(port, reinterpret_cast<const uint8_t*>(queued.data()), 3002, written);
  ASSERT_EQ(written, 3002);
  PortIdle();
  ASSERT_EQ(PortOutCount(port), 3000);
  D().bytesSent = 10000;
  D().blockSize = 1024;
  D().blockOverhead = 20;
  D().fileSize = 20000;
  // The 3000 queued bytes hold 3000 / 1024 = 2 whole blocks with 2 * 20 = 40 bytes of framing, so
  // 2960 file bytes still wait and 7040 have gone.
  EXPECT_EQ(ProtoBytesTransferred(protocol), 10000 - 2960);
  EXPECT_EQ(ProtoBytesRemaining(protocol), 20000 - 7040);
  // 100 - 2960 would fall below zero; the count stops at 0.
  D().bytesSent = 100;
  EXPECT_EQ(ProtoBytesTransferred(protocol), 0);
}

TEST_F(ProtocolDataTest, StatusOpensOnceAndClosesOnce) {
  // Static so that the procedure can reach it without a capture, and cleared because a repeated
  // run in one process would find the old letters.
  static std::string calls;
  calls.clear();
  ProtoSetStatusProc(protocol, [](FarPtr, bool starting, bool ending) {
    calls += starting ? "S" : ending ? "E" : "r";
  });
  ProtoShowFirstStatus(protocol);
  ProtoShowFirstStatus(protocol);
  // Showing the status must not disturb an error already recorded.
  SetLastPortError(9938);
  ProtoShowStatus(protocol, false, false);
  EXPECT_EQ(GetLastPortError(), 9938);
  ProtoShowLastStatus(protocol);
  ProtoShowLastStatus(protocol);
  ProtoShowLastStatus(protocol);
  EXPECT_EQ(calls, "SrrrE");
}

TEST_F(ProtocolDataTest, FileCrcOfAbcIsTheUninvertedCrc32) {
  dir.Write("abc.txt", "abc");
  EXPECT_EQ(FileCrc32(protocol, Str79(Mask("abc.txt")), 0), 0xCADBBE3Du);
  // The last argument limits how many bytes are read: 1 covers only "a", while 0 above takes the
  // whole file. Inverting the result gives the usual CRC-32 of "a".
  EXPECT_EQ(FileCrc32(protocol, Str79(Mask("abc.txt")), 1) ^ 0xFFFFFFFFu, 0xE8B7BE43u);
  // A missing file reports DOS error 2, file not found, on top of 10000.
  FileCrc32(protocol, Str79(Mask("none.txt")), 0);
  EXPECT_EQ(GetLastPortError(), 10000 + 2);
}

// The host's zone for one test: DOS times are the host's local time.
class HostZone {
 public:
  explicit HostZone(const char* tz) {
    const char* was = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer getenv gave. An unset TZ is kept
    // apart from an empty one, so the destructor can unset it again.
    saved_ = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~HostZone() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Packs the date into the high word and the time into the low one. Seconds are stored halved, so
// an odd second is lost; 15 January 2026 12:00:00 gives 0x5C2F6000.
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  return uint32_t(((year - 1980) << 9) | (month << 5) | day) << 16 |
         uint32_t((hour << 11) | (minute << 5) | (second / 2));
}

// A file's date goes out as the moment it is, whatever the host's zone: a receiver's "newer
// file" decision must not be off by hours.
TEST(ProtocolConversions, UnixTimeIsTheLocalTimesMoment) {
  struct Case {
    const char* tz;
    uint32_t dosTime;
    uint32_t unix;
  } cases[] = {
      {"UTC0", DosTime(2026, 1, 15, 12, 0, 0), 1768478400u},
      // New York in winter is five hours behind, in summer four.
      {"EST5EDT,M3.2.0,M11.1.0", DosTime(2026, 1, 15, 7, 0, 0), 1768478400u},
      {"EST5EDT,M3.2.0,M11.1.0", DosTime(2026, 7, 15, 8, 0, 0), 1784116800u},
      // Five and a half hours ahead.
      {"IST-5:30", DosTime(2026, 1, 15, 17, 30, 0), 1768478400u},
      {"IST-5:30", DosTime(1980, 1, 1, 5, 30, 0), 315532800u},
  };
  for (const Case& c : cases) {
    // Lives for one pass, so each case starts from the zone the host had. In these POSIX strings
    // the sign counts westward: "IST-5:30" is ahead of UTC.
    HostZone zone(c.tz);
    EXPECT_EQ(DosTimeToUnix(c.dosTime), c.unix) << c.tz;
  }
}

TEST(ProtocolConversions, OctalAndUnixTime) {
  HostZone zone("UTC0");
  EXPECT_EQ(std::string(OctalText12(8).View()), "000000000010");
  // The largest value needs eleven octal digits, so one leading zero still pads it to twelve.
  EXPECT_EQ(std::string(OctalText12(0xFFFFFFFF).View()), "037777777777");
  // 1 January 1980 00:00:00 packs as date 0x0021, time 0.
  EXPECT_EQ(DosTimeToUnix(0x00210000), 315532800u);
  // 31 December 2000 23:59:58: date (20 << 9) | (12 << 5) | 31, time (23 << 11) | (59 << 5) | 29.
  EXPECT_EQ(
      DosTimeToUnix((uint32_t((20 << 9) | (12 << 5) | 31) << 16) | ((23 << 11) | (59 << 5) | 29)),
      978307198u);
}
