#include "core/host_files.h"

#include <gtest/gtest.h>

#include "core/call_state.h"
#include "core/door_time.h"
#include "core/host_records.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/dos_files.h"
#include "platform/runtime.h"

namespace {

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
  FileOpenMode = OpenModeDefault;
}

using HostFilesTest = HostDirTest;

TEST_F(HostFilesTest, FileFoundOnlyForExistingPlainFiles) {
  home.Write("ZVXDOOR.DA0", "x");
  home.Write("SUB/INNER.TXT", "y");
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
  AdvanceMs(5 * 60 * 1000);
  SaveHostFiles();
}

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
    ASSERT_EQ(after.size(), door.size());
    int16_t before = static_cast<int16_t>(uint8_t(door[OffsetMinutesLeft]) |
                                          uint8_t(door[OffsetMinutesLeft + 1]) << 8);
    DoorInfoRecord image;
    std::copy(after.begin(), after.end(), image.bytes);
    int32_t expected = std::max<int32_t>(INT16_MIN, before - 5);
    EXPECT_EQ(image.I16(OffsetMinutesLeft), expected);
    after.replace(OffsetMinutesLeft, 2, door.substr(OffsetMinutesLeft, 2));
    EXPECT_TRUE(after == door) << "seed " << seed;
    EXPECT_TRUE(home.Read("ZAVRIX.CF0") == config) << "seed " << seed;
  }
}

void LoadAndSave() {
  LoadDoorInfo();
  LoadHostConfig();
  SaveHostFiles();
}

TEST_F(HostFilesTest, BytesBehindTheFirstRecordStay) {
  std::string door = RandomBytes(DoorInfoSize + 77, 7);
  home.Write("ZVXDOOR.DA0", door);
  Call.homeDirectory = Str79(home.path() + "\\");
  ASSERT_EQ(RunCaptured(LoadAndSave, nullptr), 0);
  EXPECT_TRUE(Call.doorInfoLoaded);
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == door);
}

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
    EXPECT_EQ(LastOpenAttempts(), 1) << "the configuration opened at once";
    EXPECT_TRUE(Call.localMode);
  }
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == before);
}

INSTANTIATE_TEST_SUITE_P(Modes, HostFileLockTest,
                         ::testing::Values(LockCase{0x12, false},   // deny all
                                           LockCase{0x20, true},    // a reader, deny write
                                           LockCase{0x40, true}));  // deny none

void LoadDoorInfoOnly() { LoadDoorInfo(); }

TEST_F(HostFilesTest, DenyAllCostsTwentyOneAttempts) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  Call.homeDirectory = Str79(home.path() + "\\");
  ASSERT_EQ(DosOpen(HostDosPath(home, "ZVXDOOR.DA0"), 0x12, &heldHandle), 0);
  EXPECT_EQ(RunCaptured(LoadDoorInfoOnly, nullptr), 0);
  DosClose(heldHandle);
  EXPECT_FALSE(Call.doorInfoLoaded);
  EXPECT_EQ(LastOpenAttempts(), OpenAttempts);
  EXPECT_EQ(Call.lastOpenResult, 32) << "sharing violation";
}

std::string lockPath;

void LoadThenLockedAtWriteBack() {
  LoadDoorInfo();
  LoadHostConfig();
  DoorInfo.SetU16(OffsetSecurityLevel, 255);
  ASSERT_EQ(DosOpen(lockPath, 0x12, &heldHandle), 0);
  SaveHostFiles();
  DosClose(heldHandle);
}

TEST_F(HostFilesTest, WriteBackSkipsALockedFileSilently) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  HostConfigRecord config = Config(0);
  WriteRecord("ZAVRIX.CF0", config);
  std::string before = home.Read("ZVXDOOR.DA0");
  Call.homeDirectory = Str79(home.path() + "\\");
  lockPath = HostDosPath(home, "ZVXDOOR.DA0");
  std::string out;
  EXPECT_EQ(RunCaptured(LoadThenLockedAtWriteBack, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == before);
  EXPECT_EQ(LastOpenAttempts(), 1) << "the configuration after it was written";
}

}  // namespace

namespace {

TEST_F(HostFilesTest, ADirectoryInPlaceOfTheRecordIsNotLoaded) {
  home.Write("ZVXDOOR.DA0/inside", "x");
  home.Write("ZAVRIX.CF0/inside", "y");
  Call.homeDirectory = Str79(home.path() + "\\");
  EXPECT_EQ(RunCaptured(LoadAndSave, nullptr), 0);
  EXPECT_FALSE(Call.doorInfoLoaded);
  EXPECT_FALSE(Call.configLoaded);
  EXPECT_EQ(home.Read("ZVXDOOR.DA0/inside"), "x");
}

}  // namespace
