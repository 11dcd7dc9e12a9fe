/*
 * Drives the device through the runtime's own Reset, Rewrite, Append, ReadLn, Write and Close, so
 * the functions hooked into the record are reached the way a program reaches them. Drive C is a
 * scratch directory, which lets the tests prepare files and compare their contents directly.
 */
#include "console/shared_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/host_files.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/machine_fixture.h"

namespace {

constexpr uint16_t SharingViolation = 32;

class SharedTextTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Reboot({}, {"TELVIK_DRIVE_C=" + dir.path()});
    // With checking off, a failed operation leaves its code for IOResult instead of stopping the
    // run.
    SetIoChecking(false);
  }
  ScratchDir dir;
};

TEST_F(SharedTextTest, AssignSetsShareModeAndPreparesTheRecord) {
  struct Case {
    bool read, write;
    // The high digit is the DOS sharing mode: 4 denies nothing, 2 writing, 3 reading and 1 both.
    // The low digit 2 is read-write access, which the open later replaces.
    uint8_t fileOpenMode;
  } cases[] = {{true, true, 0x42}, {true, false, 0x22}, {false, true, 0x32}, {false, false, 0x12}};
  for (const Case& c : cases) {
    SharedTextFile f;
    AssignShared(f, "C:\\SCREEN.ANS", c.read, c.write);
    EXPECT_EQ(FileOpenMode, c.fileOpenMode);
    EXPECT_EQ(f.handle, SharedNoHandle);
    EXPECT_EQ(f.mode, FileModeClosed);
    EXPECT_EQ(f.bufSize, 128);
    EXPECT_EQ(f.bufPtr, f.buffer);
    EXPECT_STREQ(f.name, "C:\\SCREEN.ANS");
  }
}

TEST_F(SharedTextTest, ReadsLinesWithTheAccessOfEachOpenInItsMode) {
  // The first line is longer than a Str255 holds; ReadLn must drop its last 45 characters, or the
  // next call would not return "second".
  dir.Write("TEXT.TXT", std::string(300, 'x') + "\r\nsecond\r\n");
  SharedTextFile f;
  AssignShared(f, "C:\\TEXT.TXT", true, false);
  Reset(f);
  ASSERT_EQ(IOResult(), 0);
  EXPECT_EQ(SharedDosOpenMode(f), 0x20);
  EXPECT_EQ(ReadLn(f).Length(), 255);  // read across three buffer fills
  EXPECT_EQ(ReadLn(f).ToStdString(), "second");
  EXPECT_TRUE(Eof(f));
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(f.mode, FileModeClosed);

  // Denying both gives sharing 0x10; Rewrite adds write access for 0x11 and Append read-write
  // access for 0x12.
  AssignShared(f, "C:\\TEXT.TXT", false, false);
  Rewrite(f);
  EXPECT_EQ(SharedDosOpenMode(f), 0x11);
  WriteLn(f, "new");
  Close(f);
  Append(f);
  EXPECT_EQ(SharedDosOpenMode(f), 0x12);
  EXPECT_EQ(f.mode, FileModeOutput);
  WriteLn(f, "more");
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(dir.Read("TEXT.TXT"), "new\r\nmore\r\n");
}

TEST_F(SharedTextTest, AppendCreatesAMissingFile) {
  SharedTextFile f;
  AssignShared(f, "C:\\LOG.TXT", true, true);
  // The first open fails, so the device creates the file empty and opens it again; seeking to the
  // end then lands at 0.
  Append(f);
  ASSERT_EQ(IOResult(), 0);
  Write(f, "first");
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(dir.Read("LOG.TXT"), "first");
}

TEST_F(SharedTextTest, AShortWriteIsADiskWriteError) {
  SharedTextFile f;
  AssignShared(f, "C:\\FULL.TXT", true, true);
  Rewrite(f);
  ASSERT_EQ(IOResult(), 0);
  {
    FileSizeLimit disk(10);  // the disk fills after ten bytes
    // Ten of the hundred bytes get written. The short count must surface as 101, the runtime's
    // disk write error, and still stand after Close.
    Write(f, Str255(std::string(100, 'x')));
    Close(f);
  }
  EXPECT_EQ(IOResult(), 101);
  EXPECT_EQ(dir.Read("FULL.TXT"), std::string(10, 'x'));
}

TEST_F(SharedTextTest, ReadingIsStoppedOnlyByADenyAllHolder) {
  dir.Write("SHARED.ANS", "art");
  struct Case {
    // The holders have read access and differ in sharing: 0x10 denies all, 0x20 denies writers,
    // 0x40 denies nobody. A read-only open therefore conflicts with the first alone.
    uint8_t holderMode;
    int result;
  } cases[] = {{0x10, SharingViolation}, {0x20, 0}, {0x40, 0}};
  for (const Case& c : cases) {
    uint16_t holder = 0;
    ASSERT_EQ(DosOpen("C:\\SHARED.ANS", c.holderMode, &holder), 0);
    SharedTextFile f;
    AssignShared(f, "C:\\SHARED.ANS", true, true);
    Reset(f);
    EXPECT_EQ(IOResult(), c.result) << int(c.holderMode);
    if (c.result == 0) {
      EXPECT_EQ(ReadLn(f).ToStdString(), "art");
      Close(f);
    } else {
      EXPECT_EQ(f.mode, FileModeClosed);
    }
    // Released in each round, or its sharing mode would still apply to the next case.
    DosClose(holder);
  }
}

TEST_F(SharedTextTest, OpenErrorsAreTheirDosCodes) {
  SharedTextFile f;
  AssignShared(f, "C:\\NONE.TXT", true, true);
  // Reset does not create a file, so a missing one gives 2, file not found. Rewrite does create,
  // but without the directory it gets 3, path not found.
  Reset(f);
  EXPECT_EQ(IOResult(), 2);
  EXPECT_EQ(f.mode, FileModeClosed);
  AssignShared(f, "C:\\NODIR\\NEW.TXT", true, true);
  Rewrite(f);
  EXPECT_EQ(IOResult(), 3);
}

}  // namespace
