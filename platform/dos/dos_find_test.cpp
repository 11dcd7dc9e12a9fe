#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

constexpr uint16_t SegScratch = 0x9000;
constexpr uint16_t OffPath = 0x0000;
constexpr uint16_t OffDta = 0x1000;

class DosFindTest : public MachineTest {
 protected:
  // A zone away from UTC, so the host's local time and UTC differ by hours and minutes.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "XST-5:30", 1);
    ::tzset();
    MachineTest::SetUp();
    Reboot({}, {"TELVIK_DRIVE_C=" + dir.path()});
    Registers r;
    r.ax = 0x1A00;
    r.ds = SegScratch;
    r.dx = OffDta;
    MsDos(r);
  }
  // Gives the file the host's local date and time (seconds since the minute).
  void SetModified(const std::string& name, int year, int month, int day, int hour, int minute,
                   int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    timespec times[2] = {{std::mktime(&t), 0}, {std::mktime(&t), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  }
  bool FindFirst(const std::string& pattern) {
    Registers r;
    r.ax = 0x4E00;
    r.cx = 0;
    r.ds = SegScratch;
    r.dx = OffPath;
    WriteAsciz(FarPtr(SegScratch, OffPath), pattern);
    MsDos(r);
    return !r.Carry();
  }
  void TearDown() override {
    MachineTest::TearDown();
    if (savedTz_)
      ::setenv("TZ", savedTz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  uint16_t FoundTime() { return PeekW(FarPtr(SegScratch, OffDta + 0x16)); }
  uint16_t FoundDate() { return PeekW(FarPtr(SegScratch, OffDta + 0x18)); }

  ScratchDir dir;

 private:
  std::optional<std::string> savedTz_;
};

// DOS packs a time as hours << 11 | minutes << 5 | seconds / 2, a date as (year - 1980) << 9 |
// month << 5 | day.
TEST_F(DosFindTest, FoundEntryCarriesTheFilesLocalDateAndTime) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint16_t date, time;
  } cases[] = {
      {2023, 7, 14, 13, 45, 58, 0x56EE, 0x6DBD},  // 43 << 9 | 7 << 5 | 14; 13 << 11 | 45 << 5 | 29
      {2023, 7, 14, 13, 45, 59, 0x56EE, 0x6DBD},  // an odd second counts as the one before
      {1999, 12, 31, 23, 59, 59, 0x279F, 0xBF7D}, {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {2000, 2, 29, 6, 7, 8, 0x285D, 0x30E4},     {2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
  };
  dir.Write("FILE.TXT", "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute) + ":" + std::to_string(c.second));
    SetModified("FILE.TXT", c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_TRUE(FindFirst("C:\\FILE.TXT"));
    EXPECT_EQ(FoundDate(), c.date);
    EXPECT_EQ(FoundTime(), c.time);
  }
}

// Dates DOS cannot hold are brought to the nearest it can: 1980-01-01 00:00:00 and
// 2107-12-31 23:59:58.
TEST_F(DosFindTest, DatesOutsideDosRangeAreHeldAtItsEnds) {
  dir.Write("OLD.TXT", "x");
  dir.Write("NEW.TXT", "x");
  SetModified("OLD.TXT", 1975, 5, 5, 12, 0, 0);
  SetModified("NEW.TXT", 2110, 3, 4, 5, 6, 7);
  ASSERT_TRUE(FindFirst("C:\\OLD.TXT"));
  EXPECT_EQ(FoundDate(), 0x0021);
  EXPECT_EQ(FoundTime(), 0x0000);
  ASSERT_TRUE(FindFirst("C:\\NEW.TXT"));
  EXPECT_EQ(FoundDate(), 0xFF9F);
  EXPECT_EQ(FoundTime(), 0xBF7D);
}

}  // namespace
