#include "shell/check_path.h"

#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "platform/machine/interrupts.h"
#include "shell/testing/shell_fixture.h"

namespace {

class CheckPathTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    MakeFile("A/B/PROG.EXE");
    MakeFile("A/B/C/D/X.TXT");
    MakeFile("A/RO.TXT");
    MakeDir("TEMP");
  }
};

TEST_F(CheckPathTest, SplitsAndCanonicalises) {
  ChangeTo("A\\B");
  struct Case {
    const char* path;
    uint16_t mode;
    int16_t result;
    const char* dir;
    const char* name;
    const char* ext;
    const char* full;
  };
  // A directory that was found shows by its attribute bit, without the PathExists that the file
  // cases carry. Their 0x2000 is DOS attribute 20h, archive, shifted up by 8.
  const int16_t dirFlags = PathHasDir | PathDirectory;
  const Case cases[] = {
      {"PROG.EXE", 0, PathHasName | PathHasExt | PathExists | 0x2000, "\\A\\B\\", "PROG", ".EXE",
       "C:\\A\\B\\PROG.EXE"},
      {"  c:PROG.EXE", 0, PathHasDrive | PathHasName | PathHasExt | PathExists | 0x2000, "\\A\\B\\",
       "PROG", ".EXE", "C:\\A\\B\\PROG.EXE"},
      {"..", 0, dirFlags, "\\A\\", "", "", "C:\\A\\"},
      {"...", 0, dirFlags, "\\", "", "", "C:\\"},
      {".", 0, dirFlags, "\\A\\B\\", "", "", "C:\\A\\B\\"},
      {"..\\B\\PROG", 0, PathHasDir | PathHasName, "\\A\\B\\", "PROG", "", "C:\\A\\B\\PROG"},
      {"/A/B/C", 0, dirFlags, "\\A\\B\\C\\", "", "", "C:\\A\\B\\C\\"},
      {"/A/B/C", CheckKeepName, PathHasDir | PathHasName, "\\A\\B\\", "C", "", "C:\\A\\B\\C"},
      {"C:\\", 0, PathHasDrive | dirFlags, "\\", "", "", "C:\\"},
      {"\\TEMP\\", 0, dirFlags, "\\TEMP\\", "", "", "C:\\TEMP\\"},
      {"LONGFILENAME.TEXT", 0, PathHasName | PathHasExt, "\\A\\B\\", "LONGFILE", ".TEX",
       "C:\\A\\B\\LONGFILE.TEX"},
      {"*.EXE", 0, PathWildcard | PathHasName | PathHasExt, "\\A\\B\\", "*", ".EXE",
       "C:\\A\\B\\*.EXE"},
      {"P?OG", 0, PathWildcard | PathHasName, "\\A\\B\\", "P?OG", "", "C:\\A\\B\\P?OG"},
      {"..x", 0, PathBadDots, "", "", "", ""},
      {"1:X", 0, PathBadDriveLetter, "", "", "", ""},
      {"Q:X", 0, PathNoDrive, "", "", "", ""},
      {"\\NOWHERE\\X.EXE", 0, PathNoDirectory, "", "", "", ""},
      {"\\NOWHERE\\", 0, PathNoDirectory, "", "", "", ""},
  };
  for (const Case& c : cases) {
    PathParts parts;
    Str255 full = c.path;
    int16_t r = CheckPath(full, c.mode, parts, full);
    EXPECT_EQ(r, c.result) << c.path;
    EXPECT_EQ(full, c.full) << c.path;
    // After an error only the result and the empty full path count; the blank parts in those rows
    // are fillers.
    if (r < 0) continue;
    EXPECT_EQ(parts.drive, "C:") << c.path;
    EXPECT_EQ(parts.dir, c.dir) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
  }
  // The drive's current directory is where it was.
  PathParts parts;
  Str255 full = "X";
  CheckPath(full, 0, parts, full);
  EXPECT_EQ(full, "C:\\A\\B\\X");
}

TEST_F(CheckPathTest, DirectoryPartLimits) {
  Str255 longDir = "\\";
  for (int i = 0; i < 13; ++i) longDir += "ABCD\\";  // 66 characters
  struct Case {
    Str255 path;
    int16_t result;
  };
  // The limit of 66 also holds before dots are resolved: "\" + 63 letters + "\.." is 67 characters
  // and fails although it would shrink to "\", while 61 letters make 65 and pass.
  const Case cases[] = {
      {longDir + "X", PathNoDirectory},  // 66 fits; the directory does not exist
      {longDir + "A\\X", PathTooLong},   // 68
      {Str255("\\") + Str255(std::string(63, 'A')) + "\\..", PathTooLong},
      {Str255("\\") + Str255(std::string(61, 'A')) + "\\..", PathHasDir | PathDirectory},
  };
  for (const Case& c : cases) {
    PathParts parts;
    Str255 full = c.path;
    EXPECT_EQ(CheckPath(full, 0, parts, full), c.result) << c.path.ToStdString();
  }
}

TEST_F(CheckPathTest, ReadOnlyAttributeOfAFile) {
  ASSERT_EQ(DosSetAttributes("C:\\A\\RO.TXT", 1), 0);
  PathParts parts;
  Str255 full = "C:\\A\\RO.TXT";
  int16_t r = CheckPath(full, 0, parts, full);
  EXPECT_EQ(r & (PathExists | PathReadOnly), PathExists | PathReadOnly);
}

uint8_t criticalOnGetDir = 0;
FarPtr realDos;
// Stands in front of DOS: for function 47h, get current directory, it first raises INT 24h as DOS
// does on a failing drive, then passes the call on. The catcher that CheckPath installed has to
// notice.
void DosWithCriticalError(Registers& r) {
  if (r.ah() == 0x47 && criticalOnGetDir) {
    Registers c;
    Intr(0x24, c);
  }
  FarCall(realDos, r);
}

TEST_F(CheckPathTest, CriticalErrorGivesMinus6AndTheVectorComesBack) {
  realDos = SetIntVec(0x21, DosWithCriticalError);
  FarPtr before = GetIntVec(0x24);
  criticalOnGetDir = 1;
  PathParts parts;
  Str255 full = "A:X";
  EXPECT_EQ(CheckPath(full, 0, parts, full), PathCriticalError);
  EXPECT_EQ(full, "");
  EXPECT_EQ(GetIntVec(0x24), before);
  // EXPECT lets the test run on after a failure, so these lines are still reached and later tests
  // do not inherit the handler.
  criticalOnGetDir = 0;
  SetIntVec(0x21, realDos);
}

}  // namespace
