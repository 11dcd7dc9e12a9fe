/*
 * Checks how host file names and paths map to DOS ones: which names fit 8.3, how the others get
 * numbered aliases, and how paths convert in both directions. The name tests run tables of cases
 * through the matching functions alone. The drive tests write files into a scratch directory, boot
 * the machine with TELVIK_DRIVE_x settings that make it a drive root, then convert paths against
 * it. One of them also changes the directory after the boot, since aliases already given out have
 * to hold.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>

#include "platform/dos.h"
#include "platform/testing/machine_fixture.h"

namespace {

TEST(ShortNameTest, FitsAndCanonicalForm) {
  struct Case {
    const char* name;
    const char* canonical;  // nullptr: does not fit
  } cases[] = {
      {"readme.txt", "README.TXT"},
      {"ZVXDOOR.DA1", "ZVXDOOR.DA1"},
      {"A", "A"},
      {"12345678.123", "12345678.123"},
      {"123456789", nullptr},
      {"a.long", nullptr},
      {"two.dots.x", nullptr},
      {".profile", nullptr},
      {"name.", nullptr},
      {"a b", nullptr},
      {"a+b", nullptr},
      {"DROX!PRO.DAT", "DROX!PRO.DAT"},
  };
  for (const auto& c : cases) {
    std::string got;
    bool fits = FitsShortName(c.name, &got);
    EXPECT_EQ(fits, c.canonical != nullptr) << c.name;
    // A name that doesn't fit has a null canonical, which must not be compared with a std::string.
    if (fits) {
      EXPECT_EQ(got, c.canonical);
    }
  }
}

// Name and extension are matched as separate fields, so "*" without a dot finds README but not
// README.TXT. A '?' also matches past the end of a field: "A?" finds A.
TEST(ShortNameTest, PatternsMatchLikeDirectorySearch) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README.TXT", true},
      {"*.*", "README", true},
      {"*", "README", true},
      {"*", "README.TXT", false},
      {"R?ADME.*", "README.TXT", true},
      {"*.T?T", "README.TXT", true},
      {"*.T?T", "README.DOC", false},
      {"RE*.TXT", "READ.TXT", true},
      {"RE*X.TXT", "READ.TXT", true},  // everything after '*' in a field is ignored
      {"????????.???", "A.B", true},
      {"A?", "A", true},
      {"AB", "A", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class DrivesTest : public MachineTest {
 protected:
  void Boot(std::vector<std::string> env) { Reboot({}, std::move(env)); }
  ScratchDir dir;
};

TEST_F(DrivesTest, AliasesAreStableAndResolveBothWays) {
  dir.Write("bbs-files-area.list", "");
  dir.Write("bbs-files-zone.list", "");
  dir.Write("README.TXT", "");
  dir.Write("readme.txt", "");  // same DOS name: the second gets an alias
  dir.Write("My Notes.text", "");
  auto entries = ListDosDirectory(dir.path());
  std::map<std::string, std::string> dos;
  for (const auto& e : entries) dos[e.hostName] = e.dosName;
  // Six characters of the stem, a number, and three of the extension: both bbs-files names shorten
  // to BBS-FI, so ~1 and ~2 tell them apart.
  EXPECT_EQ(dos["bbs-files-area.list"], "BBS-FI~1.LIS");
  EXPECT_EQ(dos["bbs-files-zone.list"], "BBS-FI~2.LIS");
  EXPECT_EQ(dos["README.TXT"], "README.TXT");
  EXPECT_EQ(dos["readme.txt"], "README~1.TXT");
  EXPECT_EQ(dos["My Notes.text"], "MYNOTE~1.TEX");
  EXPECT_EQ(ListDosDirectory(dir.path()).size(), entries.size());
  EXPECT_EQ(ListDosDirectory(dir.path())[0].dosName, entries[0].dosName);

  Boot({"TELVIK_DRIVE_C=" + dir.path(), "TELVIK_DRIVE_E=" + dir.path()});
  ResolvedPath r;
  ASSERT_EQ(ResolveDosPath("E:\\BBS-FI~2.LIS", NameUse::Existing, r), 0);
  EXPECT_EQ(r.hostPath, dir / "bbs-files-zone.list");
  EXPECT_EQ(r.dosPath, "E:\\BBS-FI~2.LIS");
  // Lower-case drive letters, forward slashes and long host names are accepted on the way in;
  // dosPath comes back with the alias.
  ASSERT_EQ(ResolveDosPath("c:/My Notes.text", NameUse::Existing, r), 0);
  EXPECT_EQ(r.dosPath, "C:\\MYNOTE~1.TEX");
  EXPECT_EQ(ResolveDosPath("D:\\X", NameUse::Existing, r), DosInvalidDrive);
}

TEST_F(DrivesTest, AliasesStayWhileTheDirectoryChanges) {
  // Like /tmp while other nodes make and remove their directories.
  dir.Write("telvik-node5/x", "");
  Boot({"TELVIK_DRIVE_C=" + dir.path()});
  ResolvedPath r;
  ASSERT_EQ(ResolveDosPath("C:\\telvik-node5", NameUse::Existing, r), 0);
  EXPECT_EQ(r.dosPath, "C:\\TELVIK~1");
  dir.Write("telvik-node1/x", "");  // sorts first
  std::filesystem::remove_all(dir / "telvik-node5");
  dir.Write("telvik-node5/x", "");  // gone and back again
  // A fresh numbering in name order would give ~1 to telvik-node1; the alias given out first must
  // still mean telvik-node5.
  ASSERT_EQ(ResolveDosPath("C:\\TELVIK~1", NameUse::Existing, r), 0);
  EXPECT_EQ(r.hostPath, dir / "telvik-node5");
  ASSERT_EQ(ResolveDosPath("C:\\telvik-node1", NameUse::Existing, r), 0);
  EXPECT_EQ(r.dosPath, "C:\\TELVIK~2");
}

TEST_F(DrivesTest, HostPathsInDosForm) {
  dir.Write("Door/Long Directory/x", "");
  Boot({"TELVIK_DRIVE_C=" + dir.path(), "TELVIK_DRIVE_D=" + (dir / "Door")});
  EXPECT_EQ(HostToDosPath(dir.path()), "C:\\");
  EXPECT_EQ(HostToDosPath(dir / "Door"), "D:\\");  // the closer root wins
  EXPECT_EQ(HostToDosPath(dir / "Door/Long Directory"), "D:\\LONGDI~1");
  EXPECT_EQ(HostToDosPath(dir / "Door/./Long Directory/../new"), "D:\\NEW");
  EXPECT_EQ(HostToDosPath("/somewhere/else"), "");
}

TEST_F(DrivesTest, CurrentDirectoryStartsAtTheHostsOne) {
  dir.Write("Bbs/Node1/x", "");
  char saved[PATH_MAX];
  // chdir acts on the whole test process, so the old directory is kept here and restored at the
  // end.
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir((dir / "Bbs/Node1").c_str()), 0);
  Boot({"TELVIK_DRIVE_G=" + dir.path()});
  // Drives count from A = 0, so G is 6.
  EXPECT_EQ(CurrentDrive(), 6);
  EXPECT_EQ(CurrentDirectory(6), "BBS\\NODE1");
  ResolvedPath r;
  ASSERT_EQ(ResolveDosPath("x", NameUse::Existing, r), 0);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.dosPath, "G:\\BBS\\NODE1\\X");
  // Two steps up from BBS\NODE1 reach the root; the third has nowhere to go and stays there.
  ASSERT_EQ(ResolveDosPath("..\\..\\..\\NEW.TXT", NameUse::New, r), 0);
  EXPECT_EQ(r.dosPath, "G:\\NEW.TXT");
  ASSERT_EQ(ResolveDosPath("LONGFILENAME.TEXT", NameUse::New, r), 0);
  EXPECT_EQ(r.name, "LONGFILE.TEX");  // cut to 8.3 as DOS does
  EXPECT_EQ(ChangeDirectory("\\BBS"), 0);
  EXPECT_EQ(CurrentDirectory(6), "BBS");
  ASSERT_EQ(::chdir(saved), 0);
}

}  // namespace
