/*
 * Exercises the DOS file calls of INT 21h from the program's side: a test loads registers, issues
 * the call through MsDos, then checks the carry flag, the returned registers and often the host
 * files behind the DOS names. The main fixture maps drive C: to a scratch directory, so what goes
 * in through DOS can be checked on the host and the other way round. Its helpers share one scratch
 * segment, where paths, transfer data and the disk transfer area have fixed places that a later
 * call overwrites. Most fold the outcome into one signed number, with failures as the negated DOS
 * error code. The tests on growing the handle table run on the plain machine fixture instead and
 * reach host files through translated paths.
 */
#include "platform/dos/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/drives.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

constexpr uint16_t SegScratch = 0x9000;
constexpr uint16_t OffPath = 0x0000;
constexpr uint16_t OffPath2 = 0x0100;
// The data area runs from 0x0200 up to the DTA at 0x1000, so a transfer of more than 0xE00 (3584)
// bytes would overwrite the search record.
constexpr uint16_t OffData = 0x0200;
constexpr uint16_t OffDta = 0x1000;

class DosFilesTest : public MachineTest {
 protected:
  // The drive mapping is handed over at boot, so the machine is booted a second time once the base
  // fixture is up.
  void SetUp() override {
    MachineTest::SetUp();
    Reboot({}, {"TELVIK_DRIVE_C=" + dir.path()});
  }

  // Writes the path at DS:DX for each call, even one that takes no path: the default "" leaves a
  // lone terminator there and DX at OffPath. An earlier path in the buffer is lost, while
  // OffPath2, the data area and the DTA stay as they were.
  Registers Call(uint16_t ax, const std::string& path = "", uint16_t bx = 0, uint16_t cx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.ds = SegScratch;
    r.dx = OffPath;
    WriteAsciz(FarPtr(SegScratch, OffPath), path);
    MsDos(r);
    return r;
  }
  // AX on success, or minus the DOS error code.
  int Result(const Registers& r) { return r.Carry() ? -int(r.ax) : int(r.ax); }
  // 0 on success, or minus the DOS error code, for calls that return nothing in AX.
  int Status(const Registers& r) { return r.Carry() ? -int(r.ax) : 0; }
  // The mode goes into AL: the low bits choose access (0 read, 2 read and write), the bits from
  // 0x10 up choose sharing. 0x40 lets others open the file too, 0x12 is read and write with
  // everyone else shut out.
  int Open(const std::string& path, uint8_t mode) { return Result(Call(0x3D00 | mode, path)); }
  int Create(const std::string& path, uint16_t attr = 0) {
    return Result(Call(0x3C00, path, 0, attr));
  }
  int Close(int h) { return Status(Call(0x3E00, "", h)); }
  // Returns the count DOS reports as written. An empty string is not a no-op: CX = 0 makes DOS cut
  // the file at the current position.
  int WriteBytes(int h, const std::string& bytes) {
    CopyToMemory(FarPtr(SegScratch, OffData), bytes.data(), bytes.size());
    Registers r;
    r.ax = 0x4000;
    r.bx = h;
    r.cx = bytes.size();
    r.ds = SegScratch;
    r.dx = OffData;
    MsDos(r);
    return Result(r);
  }
  // Gives "" both at end of file and on failure; a caller that must tell them apart passes error,
  // which is 0 on success.
  std::string ReadBytes(int h, uint16_t count, int* error = nullptr) {
    Registers r;
    r.ax = 0x3F00;
    r.bx = h;
    r.cx = count;
    r.ds = SegScratch;
    r.dx = OffData;
    MsDos(r);
    if (error) *error = r.Carry() ? r.ax : 0;
    if (r.Carry()) return "";
    std::string s(r.ax, '\0');
    CopyFromMemory(s.data(), FarPtr(SegScratch, OffData), r.ax);
    return s;
  }
  // Splits the offset over CX:DX and joins the new position from DX:AX. An offset of -5 travels as
  // CX = FFFF, DX = FFFB. The 64-bit result keeps positions of 2 GiB and more positive, so they
  // can't be taken for a negated error code.
  int64_t SeekTo(int h, uint8_t origin, int32_t offset) {
    Registers r;
    r.ax = 0x4200 | origin;
    r.bx = h;
    r.cx = uint32_t(offset) >> 16;
    r.dx = uint32_t(offset) & 0xFFFF;
    MsDos(r);
    return r.Carry() ? -int(r.ax) : int64_t((uint32_t(r.dx) << 16) | r.ax);
  }
  // Points the DTA at the scratch segment first, since each find call leaves its entry there. Find
  // Next takes no pattern and resumes from the record in the DTA, so nothing may write to that
  // area inside the loop. The search has to end with "no more files", also when nothing matched; a
  // bad path or drive would fail the check.
  std::vector<std::string> FindAll(const std::string& pattern, uint16_t attr) {
    Registers r;
    r.ax = 0x1A00;
    r.ds = SegScratch;
    r.dx = OffDta;
    MsDos(r);
    std::vector<std::string> names;
    r = Call(0x4E00, pattern, 0, attr);
    while (!r.Carry()) {
      // The found name is a zero-terminated string 0x1E bytes into the record.
      names.push_back(ReadAsciz(FarPtr(SegScratch, OffDta + 0x1E)));
      r = Registers{};
      r.ax = 0x4F00;
      MsDos(r);
    }
    EXPECT_EQ(r.ax, DosNoMoreFiles);
    return names;
  }

  // Constructed before SetUp and destroyed after TearDown, so the directory exists for both.
  ScratchDir dir;
};

TEST_F(DosFilesTest, CreateWriteSeekReadRoundTrip) {
  int h = Create("C:\\DATA.BIN");
  // Handles 0 to 2 are already taken by the standard ones.
  ASSERT_GE(h, 3);
  EXPECT_EQ(WriteBytes(h, "hello world"), 11);
  EXPECT_EQ(SeekTo(h, 0, 6), 6);
  EXPECT_EQ(ReadBytes(h, 100), "world");
  // Eleven bytes less five from the end is position 6; two back from there is 4, and reading three
  // bytes gives "o w" and leaves the position at 7.
  EXPECT_EQ(SeekTo(h, 2, -5), 6);
  EXPECT_EQ(SeekTo(h, 1, -2), 4);
  EXPECT_EQ(ReadBytes(h, 3), "o w");
  // 7 - 100 would lie before the start of the file, which is seek error 25.
  EXPECT_EQ(SeekTo(h, 1, -100), -25);
  EXPECT_EQ(SeekTo(h, 0, 5), 5);
  EXPECT_EQ(WriteBytes(h, ""), 0);  // writing nothing truncates here
  EXPECT_EQ(Close(h), 0);
  EXPECT_EQ(dir.Read("DATA.BIN"), "hello");
}

TEST_F(DosFilesTest, StandardHandlesAreConsoleAndStandardError) {
  for (int h = 0; h < 3; ++h) {
    Registers r = Call(0x4400, "", h);
    ASSERT_FALSE(r.Carry());
    EXPECT_TRUE(r.dx & DevInfoDevice) << h;
    // Handle 2 is a device too but not the console, because its output goes to standard error.
    EXPECT_EQ((r.dx & DevInfoConsoleOut) != 0, h < 2) << h;
  }
  {
    ErrorCapture errors;
    uint16_t done = 0;
    // Writes through handle 2 and through DosErrorWrite must reach the same stream, in order and
    // with their line ends unchanged.
    EXPECT_EQ(DosWrite(2, "oops\r\n", 6, &done), 0);
    EXPECT_EQ(done, 6);
    DosErrorWrite("again\r\n");
    EXPECT_EQ(errors.Text(), "oops\r\nagain\r\n");
  }
  int h = Create("C:\\F.TXT");
  Registers r = Call(0x4400, "", h);
  // For a file the word holds the zero-based drive number, plus a flag that stays set until the
  // first write; after "x" is written only the drive is left.
  EXPECT_EQ(r.dx, DriveC | DevInfoNotWritten);
  WriteBytes(h, "x");
  EXPECT_EQ(Call(0x4400, "", h).dx, DriveC);
  r = Call(0x440A, "", h);
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(r.dx & HandleInfoRemote, 0);
}

TEST_F(DosFilesTest, ErrorsAreDosCodes) {
  // The file exists, so the open cases that name it fail for their mode and not for a missing
  // file. A missing last name gives 2, while a missing directory or an ill-formed or overlong name
  // gives 3.
  dir.Write("BBS/FILE.TXT", "x");
  struct Case {
    // AH is the function and AL its argument: 3D07h asks for access mode 7 and 3D50h for sharing
    // mode 5, neither of which DOS defines.
    uint16_t ax;
    std::string path;
    int expected;
  } cases[] = {
      {0x3D00, "Q:\\FILE.TXT", -15},
      {0x3D00, "1:\\FILE.TXT", -15},
      {0x3D00, "C:\\NODIR\\FILE.TXT", -3},
      {0x3D00, "C:\\BBS\\MISSING.TXT", -2},
      {0x3D00, "C:\\BBS\\FI?E.TXT", -2},
      {0x3D00, "C:\\BB|S\\FILE.TXT", -3},
      {0x3D00, "C:\\BBS\\" + std::string(70, 'A'), -3},
      {0x3D00, "C:\\" + std::string(150, 'B'), -3},
      {0x3D00, "C:\\BBS", -5},
      {0x3D07, "C:\\BBS\\FILE.TXT", -12},
      {0x3D50, "C:\\BBS\\FILE.TXT", -12},
      {0x3C00, "C:\\BBS\\A+B.TXT", -3},
      {0x3C00, "C:\\NODIR\\NEW.TXT", -3},
      {0x4100, "C:\\BBS\\MISSING.TXT", -2},
      {0x4300, "C:\\NODIR\\X", -3},
      {0x3B00, "C:\\BBS\\FILE.TXT", -3},
      {0x3A00, "C:\\BBS\\NOTHERE", -3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Status(Call(c.ax, c.path)), c.expected) << std::hex << c.ax << " " << c.path;
}

TEST_F(DosFilesTest, HandleErrors) {
  EXPECT_EQ(Close(7), -6);
  // An unused slot and a number beyond the table get the same error 6.
  EXPECT_EQ(Close(200), -6);
  EXPECT_EQ(Result(Call(0x4400, "", 9)), -6);
  EXPECT_EQ(Result(Call(0x4500, "", 12)), -6);
  EXPECT_EQ(ReadBytes(42, 1).size(), 0u);
  dir.Write("F.TXT", "x");
  int h = Open("F.TXT", 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(WriteBytes(h, "y"), -5);  // opened for reading only
  EXPECT_EQ(Close(h), 0);
  EXPECT_EQ(Close(h), -6);
}

TEST_F(DosFilesTest, FullHandleTableIsError4) {
  dir.Write("F.TXT", "x");
  std::vector<int> handles;
  // Opened with sharing 0x40 so that the file can be open many times over. The loop stops at the
  // first error of whatever kind, so the next line checks that it was 4.
  for (int h; (h = Open("C:\\F.TXT", 0x40)) >= 0;) handles.push_back(h);
  EXPECT_EQ(Open("C:\\F.TXT", 0x40), -4);
  EXPECT_EQ(handles.size(), size_t(kDefaultHandles - 3));
  // A duplicate needs a free slot as much as an open does.
  EXPECT_EQ(Result(Call(0x4500, "", 0)), -4);
  EXPECT_EQ(Close(handles.back()), 0);
  EXPECT_GE(Open("C:\\F.TXT", 0x40), 0);
}

TEST_F(DosFilesTest, DuplicateSharesThePosition) {
  dir.Write("F.TXT", "abcdef");
  int h = Open("F.TXT", 2);
  int d = Result(Call(0x4500, "", h));
  ASSERT_GT(d, h);
  EXPECT_EQ(ReadBytes(h, 2), "ab");
  // Both handles refer to one open file, so d goes on at position 2 where h stopped, and still
  // works after h is closed.
  EXPECT_EQ(ReadBytes(d, 2), "cd");
  EXPECT_EQ(Close(h), 0);
  EXPECT_EQ(ReadBytes(d, 2), "ef");
  // Force the file onto standard output, then put the console back.
  int saved = Result(Call(0x4500, "", 1));
  // Handle 1 now stands for the file behind d. The console was duplicated into saved beforehand,
  // as nothing else here would lead back to it. The reads left the shared position at 6, so "Z"
  // lands after "abcdef".
  EXPECT_FALSE(Call(0x4600, "", d, 1).Carry());
  EXPECT_EQ(WriteBytes(1, "Z"), 1);
  EXPECT_FALSE(Call(0x4600, "", saved, 1).Carry());
  // Handles count from 0, so kDefaultHandles is the first number outside the table.
  EXPECT_EQ(Status(Call(0x4600, "", d, kDefaultHandles)), -6);
  EXPECT_TRUE(Call(0x4400, "", 1).dx & DevInfoDevice);
  Close(d);
  Close(saved);
  EXPECT_EQ(dir.Read("F.TXT"), "abcdefZ");
}

TEST_F(DosFilesTest, AttributesFollowHostPermissions) {
  dir.Write("F.TXT", "x");
  EXPECT_EQ(Call(0x4300, "C:\\F.TXT").cx, AttrArchive);
  EXPECT_FALSE(Call(0x4301, "C:\\F.TXT", 0, AttrReadOnly | AttrArchive).Carry());
  EXPECT_EQ(Call(0x4300, "C:\\F.TXT").cx, AttrReadOnly | AttrArchive);
  struct stat st;
  ASSERT_EQ(::stat((dir / "F.TXT").c_str(), &st), 0);
  // Read-only takes the write bit from owner, group and others alike.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(Open("C:\\F.TXT", 2), -5);
  EXPECT_EQ(Create("C:\\F.TXT"), -5);
  // The host would decide on a deletion by the directory's permissions, so DOS's refusal has to
  // come from the file's own attribute.
  EXPECT_EQ(Status(Call(0x4100, "C:\\F.TXT")), -5);
  EXPECT_FALSE(Call(0x4301, "C:\\F.TXT", 0, 0).Carry());
  // Attributes were set to 0, yet a plain file still reads back as archive: only the read-only bit
  // is kept, in the host's permissions.
  EXPECT_EQ(Call(0x4300, "C:\\F.TXT").cx, AttrArchive);
  EXPECT_GE(Open("C:\\F.TXT", 2), 0);
  dir.Write("SUB/X", "");
  EXPECT_EQ(Call(0x4300, "C:\\SUB").cx, AttrDirectory);
  EXPECT_EQ(Result(Call(0x4301, "C:\\F.TXT", 0, AttrDirectory)), -5);
}

TEST_F(DosFilesTest, RenameDeleteAndDirectories) {
  dir.Write("OLD.TXT", "x");
  Registers r;
  // Rename takes two paths, the old at DS:DX and the new at ES:DI, which Call can't pass.
  r.ax = 0x5600;
  r.ds = r.es = SegScratch;
  r.dx = OffPath;
  r.di = OffPath2;
  WriteAsciz(FarPtr(SegScratch, OffPath), "C:\\OLD.TXT");
  WriteAsciz(FarPtr(SegScratch, OffPath2), "C:\\NEW.TXT");
  MsDos(r);
  EXPECT_FALSE(r.Carry());
  EXPECT_TRUE(dir.Exists("NEW.TXT"));
  EXPECT_FALSE(dir.Exists("OLD.TXT"));
  EXPECT_EQ(Status(Call(0x3900, "C:\\NEWDIR")), 0);
  EXPECT_EQ(Status(Call(0x3900, "C:\\NEWDIR")), -5);
  EXPECT_EQ(Status(Call(0x3B00, "C:\\NEWDIR")), 0);
  // The current directory can't be removed (error 16); changing to the root first makes the same
  // call succeed.
  EXPECT_EQ(Status(Call(0x3A00, "C:\\NEWDIR")), -16);
  EXPECT_EQ(Status(Call(0x3B00, "\\")), 0);
  EXPECT_EQ(Status(Call(0x3A00, "C:\\NEWDIR")), 0);
  EXPECT_FALSE(dir.Exists("NEWDIR"));
  EXPECT_EQ(Status(Call(0x4100, "C:\\NEW.TXT")), 0);
  EXPECT_FALSE(dir.Exists("NEW.TXT"));
}

TEST_F(DosFilesTest, CurrentDriveAndDirectory) {
  dir.Write("BBS/Files/a.txt", "a");
  EXPECT_EQ(Call(0x1900).al(), DriveC);
  // Forward slashes and any letter case must lead to the host's "BBS/Files". The name read back is
  // in upper case, without drive or leading backslash.
  EXPECT_EQ(Status(Call(0x3B00, "C:/bbs/files")), 0);
  Registers r;
  r.ax = 0x4700;
  r.SetDl(0);
  r.ds = SegScratch;
  r.si = OffPath2;
  MsDos(r);
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(ReadAsciz(FarPtr(SegScratch, OffPath2)), "BBS\\FILES");
  EXPECT_GE(Open("A.TXT", 0), 0);  // relative to the current directory
  EXPECT_GE(Open("..\\FILES\\a.txt", 0), 0);
  r = Registers{};
  r.ax = 0x4700;
  // Function 47h counts drives from 1, with 0 for the current one, so Q: is 17 here; function 0Eh
  // below counts from 0 and takes 16 for the same drive.
  r.SetDl(17);  // Q:
  MsDos(r);
  EXPECT_EQ(Result(r), -15);
  r = Registers{};
  r.ax = 0x0E00;
  r.SetDl(16);  // Q: does not exist: stays on C:
  MsDos(r);
  EXPECT_EQ(Call(0x1900).al(), DriveC);
}

TEST_F(DosFilesTest, CreateUniqueCompletesThePath) {
  Registers r;
  r.ax = 0x5A00;
  r.ds = SegScratch;
  r.dx = OffPath;
  WriteAsciz(FarPtr(SegScratch, OffPath), "C:\\");
  MsDos(r);
  ASSERT_FALSE(r.Carry());
  std::string full = ReadAsciz(FarPtr(SegScratch, OffPath));
  // DOS adds the made-up name to the caller's buffer: "C:\" is 3 characters and the name 8, with
  // no extension.
  ASSERT_EQ(full.size(), 3u + 8u);
  EXPECT_TRUE(dir.Exists(full.substr(3)));
  uint16_t first = r.ax;
  // The buffer now holds the first file's full name, so the bare directory has to be put back
  // before the second call.
  WriteAsciz(FarPtr(SegScratch, OffPath), "C:\\");
  r = Registers{};
  r.ax = 0x5A00;
  r.ds = SegScratch;
  r.dx = OffPath;
  MsDos(r);
  ASSERT_FALSE(r.Carry());
  // The first file is still open, so the handles must differ as well as the names.
  EXPECT_NE(r.ax, first);
  EXPECT_NE(ReadAsciz(FarPtr(SegScratch, OffPath)), full);
}

TEST_F(DosFilesTest, FindListsShortUpperCaseNamesInOrder) {
  dir.Write("BBS/readme.txt", "1234");
  dir.Write("BBS/Zebra.Dat", "");
  dir.Write("BBS/bbs-files-area.list", "");
  dir.Write("BBS/bbs-files-other.list", "");
  dir.Write("BBS/Sub/x", "");
  dir.Write("BBS/.hidden", "");
  std::vector<std::string> all = {"BBS-FI~1.LIS", "BBS-FI~2.LIS", "README.TXT", "ZEBRA.DAT"};
  EXPECT_EQ(FindAll("C:\\BBS\\*.*", 0), all);
  EXPECT_EQ(FindAll("C:/BBS/*.*", 0), all);
  std::vector<std::string> withDirs = {".",          "..",  "BBS-FI~1.LIS", "BBS-FI~2.LIS",
                                       "README.TXT", "SUB", "ZEBRA.DAT"};
  EXPECT_EQ(FindAll("C:\\BBS\\*.*", AttrDirectory), withDirs);
  // The four plain files plus ".hidden"; SUB stays out because directories weren't asked for.
  EXPECT_EQ(FindAll("C:\\BBS\\*.*", AttrHidden).size(), 5u);
  EXPECT_EQ(FindAll("C:\\BBS\\R?ADME.*", 0), std::vector<std::string>{"README.TXT"});
  // A "*" without a dot matches only names that have no extension, which leaves out all the files
  // here.
  EXPECT_EQ(FindAll("C:\\BBS\\*", AttrDirectory), (std::vector<std::string>{".", "..", "SUB"}));
  EXPECT_EQ(FindAll("C:\\BBS\\*.X", 0).size(), 0u);
  EXPECT_EQ(Result(Call(0x4E00, "C:\\NODIR\\*.*")), -3);
  EXPECT_EQ(Result(Call(0x4E00, "R:\\*.*")), -15);
  // The entry as DOS lays it out in the disk transfer area.
  FindAll("C:\\BBS\\README.TXT", 0);
  // The DTA set by FindAll stays in force, so this search fills the same record, now read field by
  // field: attribute at 0x15, date at 0x18, size at 0x1A.
  Call(0x4E00, "C:\\BBS\\README.TXT");
  EXPECT_EQ(PeekB(FarPtr(SegScratch, OffDta + 0x15)), AttrArchive);
  EXPECT_EQ(PeekD(FarPtr(SegScratch, OffDta + 0x1A)), 4u);
  // The year takes the top seven bits of the date, counted from 1980, so 40 means 2020.
  EXPECT_GE(PeekW(FarPtr(SegScratch, OffDta + 0x18)) >> 9, 40);  // 2020 or later
  Registers r;
  r.ax = 0x2F00;
  MsDos(r);
  EXPECT_EQ(FarPtr(r.es, r.bx), FarPtr(SegScratch, OffDta));
}

TEST_F(DosFilesTest, LongNameAndAliasOpenTheSameFile) {
  dir.Write("BBS/bbs-files-area.list", "long");
  dir.Write("BBS/Mixed.Txt", "mixed");
  for (const char* path :
       {"C:\\BBS\\BBS-FI~1.LIS", "C:\\bbs\\bbs-files-area.list", "c:/Bbs/BBS-FILES-AREA.LIST"}) {
    int h = Open(path, 0);
    ASSERT_GE(h, 0) << path;
    EXPECT_EQ(ReadBytes(h, 10), "long") << path;
    Close(h);
  }
  int h = Open("C:\\BBS\\MIXED.TXT", 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(ReadBytes(h, 10), "mixed");
  // Creating through a DOS name rewrites the host file that carries it.
  h = Create("C:\\BBS\\mixed.TXT");
  ASSERT_GE(h, 0);
  WriteBytes(h, "new");
  Close(h);
  EXPECT_EQ(dir.Read("BBS/Mixed.Txt"), "new");
  // On a host that tells case apart, a second file under the DOS spelling would show up here.
  EXPECT_FALSE(dir.Exists("BBS/MIXED.TXT"));
}

TEST_F(DosFilesTest, NulAndConAreDevices) {
  // The name alone makes it a device: C:\ANY doesn't exist and the open still succeeds. Writes
  // report their full count and reads are at end of file at once.
  int h = Open("C:\\ANY\\NUL", 2);
  ASSERT_GE(h, 0);
  EXPECT_EQ(WriteBytes(h, "gone"), 4);
  EXPECT_EQ(ReadBytes(h, 4), "");
  EXPECT_TRUE(Call(0x4400, "", h).dx & DevInfoNul);
  int c = Open("CON", 2);
  EXPECT_TRUE(Call(0x4400, "", c).dx & DevInfoConsoleOut);
}

TEST_F(DosFilesTest, ShutdownClosesHostDescriptors) {
  dir.Write("F.TXT", "x");
  int h = Open("F.TXT", 0x12);
  // The host descriptor is fetched while the DOS handle is still valid.
  int fd = HostDescriptorOf(h);
  ASSERT_GE(fd, 0);
  ShutdownMachine();
  struct stat st;
  // fstat fails on a closed descriptor. Nothing may open a file between the shutdown and this
  // check, since the host could hand out the same number again.
  EXPECT_NE(::fstat(fd, &st), 0);
  Reboot({}, {"TELVIK_DRIVE_C=" + dir.path()});
  EXPECT_GE(Open("F.TXT", 0x12), 0);  // the exclusive open is gone with it
}

}  // namespace

namespace {

class HandleCountTest : public MachineTest {};

TEST_F(HandleCountTest, MoreHandlesMoveTheTableOutOfThePsp) {
  ScratchDir dir;
  uint16_t psp = CurrentPsp();
  uint16_t most = 0;
  // Sets the program's block to 0x2000 paragraphs (128 KiB); the larger handle table has to be
  // placed in memory outside that program's PSP.
  ASSERT_EQ(ArenaResize(psp, 0x2000, &most), 0);
  Registers r;
  r.SetAh(0x67);
  r.bx = 30;
  MsDos(r);
  ASSERT_FALSE(r.Carry()) << r.ax;
  FarPtr table = FarPtr::FromPacked(PeekD(Linear(psp, PspHandleTablePtr)));
  EXPECT_NE(table, FarPtr(psp, PspHandleTable));
  EXPECT_EQ(PeekW(Linear(psp, PspHandleCount)), 30);
  EXPECT_EQ(PeekB(Linear(table) + 1), 1) << "the standard handles come along";
  std::vector<uint16_t> handles;
  // Thirty handles less the three standard ones leave 27, numbered 3 to 29, so one more create
  // must fail.
  for (int i = 0; i < 27; ++i) {
    uint16_t h = 0;
    ASSERT_EQ(DosCreate(HostToDosPath(dir.path()) + "\\F" + std::to_string(i), 0, &h), 0) << i;
    handles.push_back(h);
  }
  EXPECT_EQ(handles.back(), 29);
  uint16_t h = 0;
  EXPECT_EQ(DosCreate(HostToDosPath(dir.path()) + "\\MORE", 0, &h), DosTooManyOpenFiles);
  // Back to 20 only once the handles above 20 are closed.
  r.SetAh(0x67);
  r.bx = 20;
  MsDos(r);
  EXPECT_TRUE(r.Carry());
  // Handles 20 to 29 have no slot in a table of 20; 3 to 19 stay open across the move back into
  // the PSP.
  for (uint16_t k : handles)
    if (k >= 20) DosClose(k);
  r.SetAh(0x67);
  r.bx = 20;
  MsDos(r);
  EXPECT_FALSE(r.Carry());
  EXPECT_EQ(FarPtr::FromPacked(PeekD(Linear(psp, PspHandleTablePtr))), FarPtr(psp, PspHandleTable));
  uint16_t done = 0;
  EXPECT_EQ(DosWrite(handles[0], "x", 1, &done), 0) << "the low handles still work";
}

}  // namespace
TEST_F(DosFilesTest, FileDateAndTimeArePackedFromTheModificationTime) {
  struct Case {
    int year, month, day, hour, minute, second;
    uint16_t date, time;
  };
  // Local time as DOS packs it: two-second steps, years 1980-2107 (earlier ones at 1980-01-01).
  const Case cases[] = {
      {2024, 5, 1, 10, 0, 0, (44 << 9) | (5 << 5) | 1, 10 << 11},
      {1999, 12, 31, 23, 59, 59, (19 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
      {1975, 6, 1, 12, 0, 0, (0 << 9) | (1 << 5) | 1, 0},
  };
  for (const Case& c : cases) {
    dir.Write("dated.txt", "x");
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    // Lets mktime work out whether summer time applies on that date. With 0, a zone on summer time
    // would store 10:00 on 1 May as 11:00.
    t.tm_isdst = -1;
    dir.SetModified("dated.txt", std::mktime(&t));
    int h = Open("C:\\DATED.TXT", 0);
    ASSERT_GE(h, 0);
    Registers r = Call(0x5700, "", uint16_t(h));
    EXPECT_FALSE(r.Carry());
    EXPECT_EQ(r.dx, c.date) << c.year;
    EXPECT_EQ(r.cx, c.time) << c.year;
    Close(h);
  }
  EXPECT_EQ(Status(Call(0x5700, "", 99)), -int(DosInvalidHandle));
  EXPECT_EQ(Status(Call(0x5701, "", 0)), -int(DosInvalidFunction));
}

namespace {

class DosFilesPrivateTest : public DosFilesTest {};

TEST_F(DosFilesPrivateTest, AFileWithAMadeUpNameIsTheOwnersAlone) {
  uint16_t h = 0;
  std::string name;
  ASSERT_EQ(DosCreateUnique("C:\\", 0, &h, &name), 0);
  struct stat st;
  ASSERT_EQ(stat((dir / name).c_str(), &st), 0);
  // The made-up name's file gives access to its owner alone, unlike the one created by name below.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(DosClose(h), 0);
  ASSERT_GE(Create("C:\\NAMED.TXT"), 0);
  ASSERT_EQ(stat((dir / "NAMED.TXT").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0044, 0u) << "a file named by its program keeps the usual mode";
}

TEST_F(DosFilesPrivateTest, ReadsAndWritesFollowTheAddressSpaceAroundOneMegabyte) {
  int h = Create("C:\\WRAP.BIN");
  ASSERT_GE(h, 0);
  // FFFF:0008 is 8 bytes below 1 MiB: the next 8 come from 0000:0000.
  for (int i = 0; i < 16; ++i) PokeB(Linear(FarPtr(0xFFFF, 0x0008)) + i, uint8_t('a' + i));
  Registers r;
  r.ax = 0x4000;
  r.bx = h;
  r.cx = 16;
  r.ds = 0xFFFF;
  r.dx = 0x0008;
  MsDos(r);
  EXPECT_EQ(Result(r), 16);
  EXPECT_EQ(Close(h), 0);
  EXPECT_EQ(dir.Read("WRAP.BIN"), "abcdefghijklmnop");
  // Clears the sixteen bytes so that letters found after the read can only have come from the
  // file.
  for (int i = 0; i < 16; ++i) PokeB(Linear(FarPtr(0xFFFF, 0x0008)) + i, 0);
  h = Open("C:\\WRAP.BIN", 0);
  r = Registers();
  r.ax = 0x3F00;
  r.bx = h;
  r.cx = 16;
  r.ds = 0xFFFF;
  r.dx = 0x0008;
  MsDos(r);
  EXPECT_EQ(Result(r), 16);
  // The start is linear 0xFFFF8, so the eighth letter fills the last byte below 1 MiB, the ninth
  // lands at 0 and the sixteenth at 7.
  EXPECT_EQ(PeekB(0xFFFFF), 'h');
  EXPECT_EQ(PeekB(0x00000), 'i');
  EXPECT_EQ(PeekB(0x00007), 'p');
  Close(h);
}

TEST_F(DosFilesPrivateTest, ADirectoryWithoutWritePermissionIsReadOnly) {
  std::filesystem::create_directories(dir / "RO");
  std::filesystem::create_directories(dir / "RW");
  // 0555 leaves no write bit; RW keeps its own, to show that the attribute follows the permission
  // and isn't given to every directory.
  ASSERT_EQ(chmod((dir / "RO").c_str(), 0555), 0);
  uint16_t a = 0;
  ASSERT_EQ(DosGetAttributes("C:\\RO", &a), 0);
  EXPECT_EQ(a, AttrDirectory | AttrReadOnly);
  ASSERT_EQ(DosGetAttributes("C:\\RW", &a), 0);
  EXPECT_EQ(a, AttrDirectory);
  // The directory search says the same.
  Registers r;
  r.SetAh(0x1A);
  r.ds = SegScratch;
  r.dx = OffDta;
  MsDos(r);
  // Without AttrDirectory in the search mask the directory would be passed over.
  r = Call(0x4E00, "C:\\RO", 0, AttrDirectory);
  ASSERT_FALSE(r.Carry());
  EXPECT_EQ(PeekB(FarPtr(SegScratch, OffDta + 0x15)), AttrDirectory | AttrReadOnly);
}

}  // namespace
