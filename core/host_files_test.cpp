/*
 * Exercises the loading and writing back of the two per-node record files against real files in a
 * scratch directory. A typical test writes the files, points Call.homeDirectory at them, runs a
 * small load or save function through RunCaptured, then compares exit code, captured text and the
 * bytes left on disk. Competing openers are staged either with a handle held here or with a second
 * process that trades Tell and Await with the test. The functions run this way take no arguments,
 * so their inputs come from namespace variables set beforehand.
 */
#include "core/host_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/call_state.h"
#include "core/door_time.h"
#include "core/host_records.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/other_process.h"

namespace {

// The high digit of mode is the DOS sharing, the low digit 2 is read and write access. Others may
// read but not write gives deny-write 0x20, so 0x22; neither allowed gives deny-all 0x10, so 0x12.
struct ShareCase {
  bool othersMayRead, othersMayWrite;
  uint8_t mode;
};

TEST(SetShareModeTest, ReadWriteAccessWithTheSharingAsked) {
  for (ShareCase c : {ShareCase{true, true, 0x42}, ShareCase{true, false, 0x22},
                      ShareCase{false, true, 0x32}, ShareCase{false, false, 0x12}}) {
    SetShareMode(c.othersMayRead, c.othersMayWrite);
    EXPECT_EQ(FileOpenMode, c.mode);
    EXPECT_EQ(FileMode, c.mode) << "the kit's open mode is the run-time's";
  }
  // The mode is shared by the whole program. Without this the last case's 0x12 would stay in force
  // for opens made by later tests.
  FileOpenMode = OpenModeDefault;
}

using HostFilesTest = HostDirTest;

TEST_F(HostFilesTest, FileFoundOnlyForExistingPlainFiles) {
  home.Write("ZVXDOOR.DA0", "x");
  // Gives the SUB case an existing directory, so it is refused for its kind and not for being
  // absent.
  home.Write("SUB/INNER.TXT", "y");
  // The backslash at the end is needed because file names are appended to the home directory as it
  // stands.
  Call.homeDirectory = Str79(home.path() + "\\");
  struct {
    const char* name;
    bool found;
  } cases[] = {{"ZVXDOOR.DA0", true},  {"zvxdoor.da0", true}, {"SUB", false},
               {"ZVXDOOR.DA?", false}, {"*.*", false},        {"ZVXDOOR.DA9", false}};
  for (auto& c : cases) {
    Str79 path = Call.homeDirectory;
    path += c.name;
    EXPECT_EQ(FileFound(path), c.found) << c.name;
  }
  EXPECT_FALSE(FileFound(Str79()));
}

// Loads both records of node 0, moves the clock, writes them back.
void LoadAdvanceSave() {
  LoadDoorInfo();
  LoadHostConfig();
  // Five minutes on the machine's clock, which the write-back must take off the minutes left.
  AdvanceMs(5 * 60 * 1000);
  SaveHostFiles();
}

// Random contents put arbitrary values into every field, so a field that was interpreted and
// rewritten on the way would show up as a changed byte.
TEST_F(HostFilesTest, WriteBackKeepsEveryByteButMinutesLeft) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::string door = RandomBytes(DoorInfoSize, seed);
    std::string config = RandomBytes(HostConfigSize, seed + 100);
    home.Write("ZVXDOOR.DA0", door);
    home.Write("ZAVRIX.CF0", config);
    BootWith({});
    Call.homeDirectory = Str79(home.path() + "\\");
    ASSERT_EQ(RunCaptured(LoadAdvanceSave, nullptr), 0);
    ASSERT_TRUE(Call.doorInfoLoaded && Call.configLoaded);

    std::string after = home.Read("ZVXDOOR.DA0");
    // Fatal on purpose: the copy below fills an array of exactly DoorInfoSize bytes and would run
    // past it if the file had grown.
    ASSERT_EQ(after.size(), door.size());
    // Low byte first. The uint8_t casts keep a char above 127 from being sign-extended into the
    // high byte: 0x2C 0x01 gives 300, and 295 is then expected after the write-back.
    int16_t before = static_cast<int16_t>(uint8_t(door[OffsetMinutesLeft]) |
                                          uint8_t(door[OffsetMinutesLeft + 1]) << 8);
    DoorInfoRecord image;
    std::copy(after.begin(), after.end(), image.bytes);
    // The count stops at the lowest 16-bit value instead of wrapping: -32766 less 5 is expected as
    // -32768.
    int32_t expected = std::max<int32_t>(INT16_MIN, before - 5);
    EXPECT_EQ(image.I16(OffsetMinutesLeft), expected);
    // Puts the old two bytes back, so one comparison covers all the rest of the record.
    after.replace(OffsetMinutesLeft, 2, door.substr(OffsetMinutesLeft, 2));
    EXPECT_TRUE(after == door) << "seed " << seed;
    EXPECT_TRUE(home.Read("ZAVRIX.CF0") == config) << "seed " << seed;
  }
}

// Leaves the clock alone between load and save, so the minutes left are expected back unchanged
// and whole files can be compared.
void LoadAndSave() {
  LoadDoorInfo();
  LoadHostConfig();
  SaveHostFiles();
}

// The file is 77 bytes longer than a record; the write-back must replace the first record without
// cutting the file there. No configuration file exists here, which must not disturb the exit code.
TEST_F(HostFilesTest, BytesBehindTheFirstRecordStay) {
  std::string door = RandomBytes(DoorInfoSize + 77, 7);
  home.Write("ZVXDOOR.DA0", door);
  Call.homeDirectory = Str79(home.path() + "\\");
  ASSERT_EQ(RunCaptured(LoadAndSave, nullptr), 0);
  EXPECT_TRUE(Call.doorInfoLoaded);
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == door);
}

// The sizes are an empty file, a single byte and 1703 bytes, one less than a record. The
// configuration is one byte short as well, so neither file may be touched at exit.
TEST_F(HostFilesTest, ShortOrMissingFilesAreNotLoadedNorWritten) {
  for (size_t size : {size_t(0), size_t(1), size_t(DoorInfoSize - 1)}) {
    std::string door = RandomBytes(size, 3);
    std::string config = RandomBytes(HostConfigSize - 1, 4);
    home.Write("ZVXDOOR.DA0", door);
    home.Write("ZAVRIX.CF0", config);
    BootWith({});
    Call.homeDirectory = Str79(home.path() + "\\");
    ASSERT_EQ(RunCaptured(LoadAndSave, nullptr), 0);
    EXPECT_FALSE(Call.doorInfoLoaded);
    EXPECT_FALSE(Call.configLoaded);
    EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == door) << size;
    EXPECT_TRUE(home.Read("ZAVRIX.CF0") == config);
    EXPECT_EQ(DoorInfo.I16(OffsetMinutesLeft), 0) << "a short read leaves the image empty";
  }
}

// Only builds paths and opens nothing, so the directory need not exist.
TEST_F(HostFilesTest, NodeNumberNamesTheFiles) {
  Call.homeDirectory = "C:\\BBS\\";
  Call.node = 7;
  EXPECT_EQ(DoorInfoPath(), "C:\\BBS\\ZVXDOOR.DA7");
  EXPECT_EQ(HostConfigPath(), "C:\\BBS\\ZAVRIX.CF7");
  EXPECT_EQ(BbsCountersPath(), "C:\\BBS\\BBS.DAT");
  Call.homeDirectory = "";
  Call.node = 0;
  EXPECT_EQ(DoorInfoPath(), "ZVXDOOR.DA0");
  EXPECT_EQ(BbsCountersPath(), "BBS.DAT") << "no home directory: the current directory";
}

}  // namespace

namespace {

// The competing open made by the test itself. It must outlast the run under test and be closed by
// the test afterwards.
uint16_t heldHandle = 0;

std::string HostDosPath(const ScratchDir& home, const std::string& name) {
  return home.path() + "\\" + name;
}

struct LockCase {
  uint8_t heldMode;  // open mode of the other holder
  bool loaded;
};

class HostFileLockTest : public HostDirTest, public ::testing::WithParamInterface<LockCase> {};

void Load() {
  LoadDoorInfo();
  LoadHostConfig();
}

// Only the door information is held; the configuration is free and must load whatever happened to
// the file before it.
TEST_P(HostFileLockTest, HeldByAnotherOpener) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  WriteRecord("ZAVRIX.CF0", Config(0));
  std::string before = home.Read("ZVXDOOR.DA0");
  Call.homeDirectory = Str79(home.path() + "\\");
  ASSERT_EQ(DosOpen(HostDosPath(home, "ZVXDOOR.DA0"), GetParam().heldMode, &heldHandle), 0);
  std::string out;
  EXPECT_EQ(RunCaptured(Load, &out), 0);
  DosClose(heldHandle);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Call.doorInfoLoaded, GetParam().loaded);
  EXPECT_TRUE(Call.configLoaded);
  if (!GetParam().loaded) {
    // The count belongs to the latest RetryOpen alone, so the 21 refused attempts on the first
    // file no longer show here.
    EXPECT_EQ(LastOpenAttempts(), 1) << "the configuration opened at once";
    EXPECT_TRUE(Call.localMode);
  }
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == before);
}

// Sharing must suit both sides. The load asks to read and denies writing, which agrees with
// holders 0x20 and 0x40, as they only read and let others read. Holder 0x12 denies everything.
INSTANTIATE_TEST_SUITE_P(Modes, HostFileLockTest,
                         ::testing::Values(LockCase{0x12, false},   // deny all
                                           LockCase{0x20, true},    // a reader, deny write
                                           LockCase{0x40, true}));  // deny none

// Leaves the configuration out, so the attempt count and the DOS result are still those of the
// door information.
void LoadDoorInfoOnly() { LoadDoorInfo(); }

TEST_F(HostFilesTest, DenyAllCostsTwentyOneAttempts) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  Call.homeDirectory = Str79(home.path() + "\\");
  ASSERT_EQ(DosOpen(HostDosPath(home, "ZVXDOOR.DA0"), 0x12, &heldHandle), 0);
  EXPECT_EQ(RunCaptured(LoadDoorInfoOnly, nullptr), 0);
  DosClose(heldHandle);
  EXPECT_FALSE(Call.doorInfoLoaded);
  EXPECT_EQ(LastOpenAttempts(), 21);
  EXPECT_EQ(Call.lastOpenResult, 32) << "sharing violation";
}

// Loads both records, changes the caller's security level and writes them back.
void LoadChangeAndSave() {
  LoadDoorInfo();
  LoadHostConfig();
  // A mark made in memory only: 255 in the file afterwards proves the write-back happened, while
  // the record as set up holds 0.
  DoorInfo.SetU16(OffsetSecurityLevel, 255);
  SaveHostFiles();
}

// Looks at the low byte of the 16-bit level, enough to tell 0 from 255. The cast matters where
// char is signed, since 255 would otherwise read as -1.
uint8_t SecurityLevelIn(const std::string& record) { return uint8_t(record[OffsetSecurityLevel]); }

class WriteBackTest : public HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
    WriteRecord("ZAVRIX.CF0", Config(0));
    Call.homeDirectory = Str79(home.path() + "\\");
  }
  // The whole expected line, with the path in its DOS form and then in the host's form. Joining
  // two of these also checks the order of the reports.
  std::string Report(const char* file, const char* error) {
    return "TELViK: " + Call.homeDirectory.ToStdString() + file + " (" + home.path() + "/" + file +
           ") not written back: " + error + "\r\n";
  }
};

// Another node holding the caller's record in each of these ways for longer than the write-back
// tries keeps it out: only an exclusive write-back is refused by all of them.
class HeldRecordTest : public WriteBackTest, public ::testing::WithParamInterface<uint8_t> {};

// Points at a local object of the running test, so it is valid only until that test returns.
OtherProcess* holdingNode = nullptr;

void LoadThenHeldAtWriteBack() {
  LoadDoorInfo();
  LoadHostConfig();
  DoorInfo.SetU16(OffsetSecurityLevel, 255);
  // The record is loaded while still free. This lets the node open it, and the Await returns once
  // the node has it, so the write-back surely meets a held file.
  holdingNode->Tell();
  holdingNode->Await();
  SaveHostFiles();
}

TEST_P(HeldRecordTest, IsNotWrittenAndSaidOnStandardError) {
  std::string before = home.Read("ZVXDOOR.DA0");
  std::string path = HostDosPath(home, "ZVXDOOR.DA0");
  uint8_t mode = GetParam();
  OtherProcess node([&](OtherProcess& self) {
    uint16_t h = 0;
    // A failed open makes the process return 1, which the test sees through Wait.
    if (!self.Await() || DosOpen(path, mode, &h) != 0) return 1;
    self.Tell();
    self.Await();
    DosClose(h);
    return 0;
  });
  holdingNode = &node;
  std::string out, errors;
  EXPECT_EQ(RunCaptured(LoadThenHeldAtWriteBack, &out, &errors), 0);
  // Ends the node's second Await so it can close the file and exit; Wait would otherwise not
  // return.
  node.Tell();
  EXPECT_EQ(node.Wait(), 0);
  EXPECT_TRUE(Call.doorInfoLoaded);
  EXPECT_EQ(out, "");
  EXPECT_EQ(errors, Report("ZVXDOOR.DA0", "error 32 (Sharing violation)"));
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == before);
  EXPECT_EQ(LastOpenAttempts(), 1) << "the configuration after it, at once";
}

// Even the holders with 0x40 and 0x41, which let everyone in, stand in the way: the write-back
// denies all access to others, which cannot be granted while somebody has the file open.
INSTANTIATE_TEST_SUITE_P(Holders, HeldRecordTest,
                         ::testing::Values(0x12,    // deny all
                                           0x20,    // a reader, deny write
                                           0x40,    // a reader letting everyone in
                                           0x41));  // a writer letting everyone in

// The other node lets the record go once the machine's clock has moved on by releaseMs.
class ReleaseAfter final : public ServicedDevice {
 public:
  // The delay counts from construction, before the records are loaded, and not from the first
  // refused write-back attempt.
  ReleaseAfter(OtherProcess& node, int64_t releaseMs)
      : node_(node), releaseAtMs_(LocalNowMs() + releaseMs) {
    AddServicedDevice(this);
  }
  // The machine keeps a pointer to this object, which lives on the test's stack, so it has to be
  // taken off the list before it goes.
  ~ReleaseAfter() override { RemoveServicedDevice(this); }
  void CatchUp() override {
    if (released_ || LocalNowMs() < releaseAtMs_) return;
    // Set before the handshake so that a later service point cannot signal the node a second time.
    released_ = true;
    node_.Tell();
    // Waits for the node's answer that the file is closed, so the next attempt after the release
    // time cannot still find it held.
    node_.Await();
  }

 private:
  OtherProcess& node_;
  int64_t releaseAtMs_;
  bool released_ = false;
};

// Twenty pauses of 100 ms span 2000 ms, so each release time falls before the last attempt. The
// node holds the file with 0x20, which lets the load through and refuses only the write-back.
TEST_F(WriteBackTest, ARecordReadForAMomentIsStillWritten) {
  std::string path = HostDosPath(home, "ZVXDOOR.DA0");
  for (int64_t releaseMs : {100, 1000, 1900}) {
    OtherProcess node([&](OtherProcess& self) {
      uint16_t h = 0;
      if (DosOpen(path, 0x20, &h) != 0) return 1;
      self.Tell();
      self.Await();
      DosClose(h);
      self.Tell();
      return 0;
    });
    // The node must have the file before the door starts, or the first attempt might succeed and
    // no retry would be tested.
    ASSERT_TRUE(node.Await());
    std::string errors;
    {
      ReleaseAfter release(node, releaseMs);
      EXPECT_EQ(RunCaptured(LoadChangeAndSave, nullptr, &errors), 0);
    }
    EXPECT_EQ(node.Wait(), 0);
    EXPECT_EQ(errors, "") << releaseMs;
    EXPECT_EQ(SecurityLevelIn(home.Read("ZVXDOOR.DA0")), 255) << releaseMs;
    // Sets the level back to 0, so that 255 in the next round comes from that round's write.
    WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  }
}

TEST_F(WriteBackTest, AReadOnlyHomeIsSaidForEachRecord) {
  namespace fs = std::filesystem;
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* name : {"ZVXDOOR.DA0", "ZAVRIX.CF0"}) fs::permissions(home / name, readOnly);
  // Execute permission stays on, as names inside a directory cannot be looked up without it.
  fs::permissions(home.path(), readOnly | fs::perms::owner_exec | fs::perms::group_exec |
                                   fs::perms::others_exec);
  std::string out, errors;
  int64_t startMs = LocalNowMs();
  EXPECT_EQ(RunCaptured(LoadChangeAndSave, &out, &errors), 0);
  // Error 5 is neither a sharing nor a lock violation, and only those two are worth a pause.
  EXPECT_EQ(LocalNowMs() - startMs, 0) << "no pause: waiting changes nothing";
  // Without write permission on the directory its files could not be removed afterwards.
  fs::permissions(home.path(), fs::perms::owner_all);
  EXPECT_TRUE(Call.doorInfoLoaded && Call.configLoaded) << "read-only files are read";
  EXPECT_EQ(out, "");
  EXPECT_EQ(errors, Report("ZVXDOOR.DA0", "error 5 (File access denied)") +
                        Report("ZAVRIX.CF0", "error 5 (File access denied)"));
  EXPECT_EQ(SecurityLevelIn(home.Read("ZVXDOOR.DA0")), 0);
}

TEST_F(WriteBackTest, AWriteBackPausesBetweenItsTwentyOneAttempts) {
  std::string path = HostDosPath(home, "ZVXDOOR.DA0");
  // Loaded in a run of its own, before the file is held, since deny-all would refuse the load too.
  // The record stays in memory for the second run. The configuration is never loaded, so it is not
  // written back and cannot overwrite the attempt count.
  RunCaptured(LoadDoorInfoOnly, nullptr);
  ASSERT_EQ(DosOpen(path, 0x12, &heldHandle), 0);
  int64_t startMs = LocalNowMs();
  ErrorCapture errors;
  RunCaptured(SaveHostFiles, nullptr);
  DosClose(heldHandle);
  EXPECT_EQ(LastOpenAttempts(), 21);
  EXPECT_EQ(LocalNowMs() - startMs, 2000) << "twenty pauses of 100 ms on the machine's clock";
  EXPECT_EQ(errors.Text(), Report("ZVXDOOR.DA0", "error 32 (Sharing violation)"));
}

struct FailedWriteCase {
  const char* name;
  size_t doorInfoBytesAtWriteBack;  // the file as it stands when the door ends
};

// GoogleTest picks this up to show the case by name in its messages.
void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.name; }

class FailedWriteTest : public WriteBackTest,
                        public ::testing::WithParamInterface<FailedWriteCase> {};

size_t shortenTo = 0;
std::string shortenPath;

void LoadShortenAndSave() {
  LoadDoorInfo();
  LoadHostConfig();
  DoorInfo.SetU16(OffsetSecurityLevel, 255);
  // Done after the loads, so a whole record is in memory while the file underneath has shrunk.
  // With 1704 the size does not change.
  std::filesystem::resize_file(shortenPath, shortenTo);
  SaveHostFiles();
}

// A write that fails after the open (no room for the whole record, as on a full disk or past a
// quota) leaves each file as it stood, says so for each record and ends nothing.
TEST_P(FailedWriteTest, LeavesTheOldRecordsWholeAndGoesOn) {
  shortenPath = home / "ZVXDOOR.DA0";
  shortenTo = GetParam().doorInfoBytesAtWriteBack;
  // What must be left is the file as shortened: all 1704 bytes, none, or the first 600.
  std::string doorInfoBefore = home.Read("ZVXDOOR.DA0").substr(0, shortenTo);
  std::string configBefore = home.Read("ZAVRIX.CF0");
  std::string out, errors;
  int code;
  {
    // Neither record, of 1704 and 15211 bytes, fits under 1000. A file cut to 600 still has room
    // for 400 more, so a partly written record must not remain. The limit ends with this block,
    // before the files are checked.
    FileSizeLimit limit(1000);
    code = RunCaptured(LoadShortenAndSave, &out, &errors);
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(errors, Report("ZVXDOOR.DA0", "error 101 (Disk write error)") +
                        Report("ZAVRIX.CF0", "error 101 (Disk write error)"));
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == doorInfoBefore);
  EXPECT_TRUE(home.Read("ZAVRIX.CF0") == configBefore);
}

INSTANTIATE_TEST_SUITE_P(Files, FailedWriteTest,
                         ::testing::Values(FailedWriteCase{"Whole", 1704},
                                           FailedWriteCase{"TruncatedUnderTheDoor", 0},
                                           FailedWriteCase{"CutShortUnderTheDoor", 600}),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so case
                           // names must have no spaces.
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

TEST_F(HostFilesTest, ADirectoryInPlaceOfTheRecordIsNotLoaded) {
  // Writing a file beneath the record's name makes that name a directory.
  home.Write("ZVXDOOR.DA0/inside", "x");
  home.Write("ZAVRIX.CF0/inside", "y");
  Call.homeDirectory = Str79(home.path() + "\\");
  EXPECT_EQ(RunCaptured(LoadAndSave, nullptr), 0);
  EXPECT_FALSE(Call.doorInfoLoaded);
  EXPECT_FALSE(Call.configLoaded);
  EXPECT_EQ(home.Read("ZVXDOOR.DA0/inside"), "x");
}

}  // namespace
