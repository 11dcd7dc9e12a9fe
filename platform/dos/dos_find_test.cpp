#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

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
  bool FindNext() {
    Registers r;
    r.ax = 0x4F00;
    MsDos(r);
    return !r.Carry();
  }
  // Every name a search finds, as DOS gives it.
  std::vector<std::string> Found(const std::string& pattern) {
    std::vector<std::string> names;
    for (bool more = FindFirst(pattern); more; more = FindNext())
      names.push_back(ReadAsciz(FarPtr(SegScratch, OffDta + 0x1E), 13));
    return names;
  }
  // The long form of a path (INT 21h AX=7160h CL=02h), or "" with the error in *error.
  std::string LongPath(const std::string& path, uint16_t* error = nullptr) {
    Registers r;
    r.ax = 0x7160;
    r.SetCl(0x02);
    r.ds = SegScratch;
    r.si = OffPath;
    r.es = SegScratch;
    r.di = 0x2000;
    WriteAsciz(FarPtr(SegScratch, OffPath), path);
    MsDos(r);
    if (error) *error = r.Carry() ? r.ax : 0;
    return r.Carry() ? "" : ReadAsciz(FarPtr(SegScratch, 0x2000), 261);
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

// A host file that DOS knows by an alias is found by its own name too, and asked for its long
// name DOS gives that; an 8.3 pattern keeps DOS's own matching.
TEST_F(DosFindTest, LongNamesAreFoundAndGivenBack) {
  for (const char* name : {"name with spaces.txt", "verylongfilename.bin", "two.dots.txt",
                           "a b.txt", "SHORT.TXT", "abcdefghijk.txt"})
    dir.Write(name, "x");
  struct Case {
    const char* pattern;
    std::vector<std::string> found;  // the DOS names, aliases for the long ones
  } cases[] = {
      {"C:\\name with spaces.txt", {"NAMEWI~1.TXT"}},
      {"C:\\NAME WITH SPACES.TXT", {"NAMEWI~1.TXT"}},
      {"C:\\verylongfilename.bin", {"VERYLO~1.BIN"}},
      {"C:\\two.dots.txt", {"TWODOT~1.TXT"}},
      {"C:\\a b.txt", {"AB~1.TXT"}},
      {"C:\\name*.txt", {"NAMEWI~1.TXT"}},
      // 8.3 patterns match the 8.3 names, as DOS does: "ABC*" has no extension.
      {"C:\\ABC*", {}},
      {"C:\\SHORT.TXT", {"SHORT.TXT"}},
      {"C:\\nothing here.txt", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.pattern), c.found) << c.pattern;
  EXPECT_EQ(LongPath("C:\\NAMEWI~1.TXT"), "C:\\name with spaces.txt");
  EXPECT_EQ(LongPath("c:\\two.dots.txt"), "c:\\two.dots.txt");
  EXPECT_EQ(LongPath("C:\\SHORT.TXT"), "C:\\SHORT.TXT");
  uint16_t error = 0;
  EXPECT_EQ(LongPath("C:\\MISSING.TXT", &error), "");
  EXPECT_EQ(error, 2);
}

}  // namespace
