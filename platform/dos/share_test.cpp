#include "platform/dos/share.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/testing/machine_fixture.h"

namespace {

// DOS's table as its reference gives it: rows the first open, columns the second, each in the
// order compatibility, deny all, deny write, deny read, deny none, with read, write and
// read-write access. Y succeeds, N and C fail, 1 and 2 succeed on a read-only file only.
const char* const ReferenceTable[15] = {
    "YYYNNN1NNNNN1NN", "YYYNNNNNNNNNNNN", "YYYNNNNNNNNNNNN",  // compatibility
    "CCCNNNNNNNNNNNN", "CCCNNNNNNNNNNNN", "CCCNNNNNNNNNNNN",  // deny all
    "2CCNNNYNNNNNYNN", "CCCNNNNNNYNNYNN", "CCCNNNNNNNNNYNN",  // deny write
    "CCCNNNNYNNNNNYN", "CCCNNNNNNNYNNYN", "CCCNNNNNNNNNNYN",  // deny read
    "2CCNNNYYYNNNYYY", "CCCNNNNNNYYYYYY", "CCCNNNNNNNNNYYY",  // deny none
};

uint8_t ModeByte(int kind) { return uint8_t(((kind / 3) << OpenShareShift) | (kind % 3)); }

// Between processes, compatibility mode after compatibility mode is refused unless the file is
// read-only.
bool Expected(int holder, int opener, bool readOnly) {
  char c = ReferenceTable[holder][opener];
  if (holder < 3 && opener < 3) return readOnly;
  return c == 'Y' || ((c == '1' || c == '2') && readOnly);
}

class ShareTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Reboot({}, {"TELVIK_DRIVE_C=" + dir.path()});
    dir.Write("NODE.DAT", "shared");
  }

  // Opens path with each mode in another process, closing after each; the DOS result of each.
  std::vector<int> OpenInChild(const std::vector<uint8_t>& modes) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      for (uint8_t mode : modes) {
        uint16_t h = 0;
        uint8_t e = static_cast<uint8_t>(DosOpen("C:\\NODE.DAT", mode, &h));
        if (e == 0) DosClose(h);
        if (::write(fds[1], &e, 1) != 1) ::_exit(1);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    std::vector<int> results;
    uint8_t e;
    while (::read(fds[0], &e, 1) == 1) results.push_back(e);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return results;
  }
  int OpenInChild(uint8_t mode) { return OpenInChild(std::vector<uint8_t>{mode}).at(0); }

  ScratchDir dir;
};

TEST_F(ShareTest, DenyWriteHolderLetsReadersInButNotWriters) {
  uint16_t h = 0;
  ASSERT_EQ(DosOpen("C:\\NODE.DAT", 0x22, &h), 0);
  EXPECT_EQ(OpenInChild(0x40), 0);                    // read, deny none
  EXPECT_EQ(OpenInChild(0x20), DosSharingViolation);  // read, deny write
  EXPECT_EQ(OpenInChild(0x42), DosSharingViolation);  // read-write, deny none
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(OpenInChild(0x20), 0);
}

TEST_F(ShareTest, DenyAllHolderShutsEveryoneOutUntilItCloses) {
  uint16_t h = 0;
  ASSERT_EQ(DosOpen("C:\\NODE.DAT", 0x12, &h), 0);
  std::vector<uint8_t> all;
  for (int k = 0; k < 15; ++k) all.push_back(ModeByte(k));
  for (int e : OpenInChild(all)) EXPECT_EQ(e, DosSharingViolation);
  uint16_t again = 0;
  EXPECT_EQ(DosOpen("C:\\NODE.DAT", 0x40, &again), DosSharingViolation);
  EXPECT_EQ(DosCreate("C:\\NODE.DAT", 0, &again), DosSharingViolation);
  EXPECT_EQ(dir.Read("NODE.DAT"), "shared");  // the refused create truncated nothing
  EXPECT_EQ(DosClose(h), 0);
  for (int e : OpenInChild(all)) EXPECT_EQ(e, 0);
}

TEST_F(ShareTest, EveryHolderAndOpenerFollowDosTable) {
  for (bool readOnly : {false, true}) {
    ::chmod((dir / "NODE.DAT").c_str(), readOnly ? 0444 : 0644);
    for (int holder = 0; holder < 15; ++holder) {
      if (readOnly && holder % 3 != 0) continue;  // a read-only file opens for reading only
      uint16_t h = 0;
      ASSERT_EQ(DosOpen("C:\\NODE.DAT", ModeByte(holder), &h), 0) << holder;
      std::vector<uint8_t> modes;
      for (int opener = 0; opener < 15; ++opener) modes.push_back(ModeByte(opener));
      std::vector<int> got = OpenInChild(modes);
      for (int opener = 0; opener < 15; ++opener) {
        int want = Expected(holder, opener, readOnly) ? 0 : DosSharingViolation;
        if (readOnly && opener % 3 != 0) want = DosAccessDenied;
        EXPECT_EQ(got[opener], want) << "holder " << std::hex << int(ModeByte(holder)) << " opener "
                                     << int(ModeByte(opener)) << " read-only " << readOnly;
      }
      ASSERT_EQ(DosClose(h), 0);
    }
  }
}

TEST_F(ShareTest, OneProcessMayRepeatCompatibilityButNotBreakItsOwnDenials) {
  uint16_t a = 0, b = 0, c = 0;
  ASSERT_EQ(DosOpen("C:\\NODE.DAT", 0x02, &a), 0);
  EXPECT_EQ(DosOpen("C:\\NODE.DAT", 0x02, &b), 0);
  EXPECT_EQ(DosOpen("C:\\NODE.DAT", 0x40, &c), DosSharingViolation);
  EXPECT_EQ(OpenInChild(0x00), DosSharingViolation);
  DosClose(a);
  EXPECT_EQ(OpenInChild(0x00), DosSharingViolation);  // b still holds it
  DosClose(b);
  ASSERT_EQ(DosOpen("C:\\NODE.DAT", 0x32, &a), 0);  // deny read
  EXPECT_EQ(DosOpen("C:\\NODE.DAT", 0x40, &b), DosSharingViolation);
  EXPECT_EQ(DosOpen("C:\\NODE.DAT", 0x41, &b), 0);    // writing is not denied
  EXPECT_EQ(OpenInChild(0x31), DosSharingViolation);  // it denies the holder's reading
  DosClose(b);
  DosClose(a);
  ASSERT_EQ(DosOpen("C:\\NODE.DAT", 0x40, &a), 0);
  EXPECT_EQ(OpenInChild(0x42), 0);
  EXPECT_EQ(OpenInChild(0x02), DosSharingViolation);  // compatibility after deny none
}

TEST(ShareModeTest, DecodesOnlyKnownModes) {
  OpenKind k;
  ASSERT_TRUE(DecodeOpenMode(0xC2, &k));  // no-inherit bit is not part of the kind
  EXPECT_EQ(k.access, AccessMode::ReadWrite);
  EXPECT_EQ(k.share, ShareMode::DenyNone);
  EXPECT_FALSE(DecodeOpenMode(0x03, &k));
  EXPECT_FALSE(DecodeOpenMode(0x50, &k));
  EXPECT_FALSE(DecodeOpenMode(0x08 | 0x07, &k));
}

}  // namespace
