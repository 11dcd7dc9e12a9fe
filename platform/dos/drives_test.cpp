/*
 * Checks the 8.3 name rules and the mapping between DOS paths and host paths against real files in
 * a scratch directory. The name tests call the matching functions directly. The drive tests write
 * files and then list them, or boot the machine with settings such as TELVIK_DRIVE_C that point
 * letters at the scratch directory and compare DOS and host forms. Some change the files after the
 * boot, because lookups must follow a changing directory.
 */
#include "platform/dos/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/dos/dos.h"
#include "platform/testing/machine_fixture.h"

namespace {

// The rows pin the limits: 12345678.123 just fits, 123456789 is one character too long, and a dot
// needs text on both sides and may occur once.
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
    // The canonical form is compared only for names that fit; what a refused name leaves in it is
    // not checked.
    if (fits) {
      EXPECT_EQ(got, c.canonical);
    }
  }
}

// Name and extension are matched as separate fields. "*.*" therefore takes README, while "*" alone
// has an empty extension field and refuses README.TXT. A '?' also matches the padding after a
// short name, so "A?" takes "A" but "AB" does not.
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
  // Drive letters come from the environment strings, so these are all a test has to supply.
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
  // Six characters of the name, a tilde and a number fill the eight places, and the extension is
  // cut to three. "area" sorts before "zone", so it gets number 1.
  EXPECT_EQ(dos["bbs-files-area.list"], "BBS-FI~1.LIS");
  EXPECT_EQ(dos["bbs-files-zone.list"], "BBS-FI~2.LIS");
  EXPECT_EQ(dos["README.TXT"], "README.TXT");
  EXPECT_EQ(dos["readme.txt"], "README~1.TXT");
  // The space is dropped before the cut: MYNOTES becomes MYNOTE~1.
  EXPECT_EQ(dos["My Notes.text"], "MYNOTE~1.TEX");
  EXPECT_EQ(ListDosDirectory(dir.path()).size(), entries.size());
  EXPECT_EQ(ListDosDirectory(dir.path())[0].dosName, entries[0].dosName);

  // One directory under two letters shows that aliases do not depend on the drive, and D: stays
  // unset for the invalid drive check below.
  Boot({"TELVIK_DRIVE_C=" + dir.path(), "TELVIK_DRIVE_E=" + dir.path()});
  ResolvedPath r;
  ASSERT_EQ(ResolveDosPath("E:\\BBS-FI~2.LIS", NameUse::Existing, r), 0);
  EXPECT_EQ(r.hostPath, dir / "bbs-files-zone.list");
  EXPECT_EQ(r.dosPath, "E:\\BBS-FI~2.LIS");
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
  // Numbering the directory afresh in host order would give ~1 to telvik-node1. The alias must
  // stay with the name that first received it, even after that directory was removed and made
  // again, and the newcomer takes ~2.
  ASSERT_EQ(ResolveDosPath("C:\\TELVIK~1", NameUse::Existing, r), 0);
  EXPECT_EQ(r.hostPath, dir / "telvik-node5");
  ASSERT_EQ(ResolveDosPath("C:\\telvik-node1", NameUse::Existing, r), 0);
  EXPECT_EQ(r.dosPath, "C:\\TELVIK~2");
}

// Each spelling of a name finds the file DOS would give it, whether the lookup reads the whole
// directory or not.
TEST_F(DrivesTest, EverySpellingFindsTheFileDosGivesIt) {
  dir.Write("ZVXDOOR.DA0", "upper");
  dir.Write("zvxdoor.da0", "lower");  // takes an alias: the upper-case spelling sorts first
  dir.Write("drox!sp1", "only lower");
  dir.Write("Mixed.Ans", "mixed");
  dir.Write("sub/FILE.TXT", "");
  Boot({"TELVIK_DRIVE_C=" + dir.path()});
  // An exact host spelling wins, so zvxdoor.da0 finds the lower-case file and reports its alias.
  // Zvxdoor.Da0 equals neither host name and is taken as the DOS name, which belongs to the
  // upper-case file.
  struct Case {
    const char* path;
    uint16_t error;
    const char* host;  // under the scratch directory
    const char* dos;
  } cases[] = {
      {"C:\\ZVXDOOR.DA0", 0, "ZVXDOOR.DA0", "C:\\ZVXDOOR.DA0"},
      {"C:\\zvxdoor.da0", 0, "zvxdoor.da0", "C:\\ZVXDOO~1.DA0"},
      {"C:\\Zvxdoor.Da0", 0, "ZVXDOOR.DA0", "C:\\ZVXDOOR.DA0"},
      {"C:\\DROX!SP1", 0, "drox!sp1", "C:\\DROX!SP1"},
      {"C:\\mixed.ans", 0, "Mixed.Ans", "C:\\MIXED.ANS"},
      {"C:\\SUB\\file.txt", 0, "sub/FILE.TXT", "C:\\SUB\\FILE.TXT"},
      {"C:\\DROX!SP2", 0, "", "C:\\DROX!SP2"},
      {"C:\\NOSUCH\\FILE.TXT", DosPathNotFound, "", ""},
  };
  for (const auto& c : cases) {
    ResolvedPath r;
    ASSERT_EQ(ResolveDosPath(c.path, NameUse::Existing, r), c.error) << c.path;
    if (c.error) continue;
    // An empty host column means no such file. Resolving still returns 0, since only the
    // directories on the way must exist, and exists tells the difference.
    EXPECT_EQ(r.exists, *c.host != 0) << c.path;
    if (*c.host) {
      EXPECT_EQ(r.hostPath, dir / c.host) << c.path;
    }
    EXPECT_EQ(r.dosPath, c.dos) << c.path;
  }
  // A file made after a lookup missed it is found: the directory has changed.
  dir.Write("drox!sp2", "");
  ResolvedPath r;
  ASSERT_EQ(ResolveDosPath("C:\\DROX!SP2", NameUse::Existing, r), 0);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.hostPath, dir / "drox!sp2");
}

// Many long names with one basis are numbered in host order, the tilde taking more room as the
// numbers grow, as in a crowded file area.
TEST_F(DrivesTest, AliasesOfACrowdedDirectory) {
  // The padded numbers make host order equal to numeric order, and 1200 files reach aliases with
  // four digits.
  for (int i = 1; i <= 1200; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "uploaded-%04d.zip", i);
    dir.Write(name, "");
  }
  std::map<std::string, std::string> dos;
  for (const auto& e : ListDosDirectory(dir.path())) dos[e.hostName] = e.dosName;
  EXPECT_EQ(dos["uploaded-0001.zip"], "UPLOAD~1.ZIP");
  EXPECT_EQ(dos["uploaded-0009.zip"], "UPLOAD~9.ZIP");
  // The basis gives up one character for each further digit, so the name stays at eight: five
  // letters, the tilde and two digits here.
  EXPECT_EQ(dos["uploaded-0010.zip"], "UPLOA~10.ZIP");
  EXPECT_EQ(dos["uploaded-0099.zip"], "UPLOA~99.ZIP");
  EXPECT_EQ(dos["uploaded-0100.zip"], "UPLO~100.ZIP");
  EXPECT_EQ(dos["uploaded-1200.zip"], "UPL~1200.ZIP");
  std::set<std::string> distinct;
  for (const auto& [host, name] : dos) distinct.insert(name);
  EXPECT_EQ(distinct.size(), dos.size());
}

TEST_F(DrivesTest, HostPathsInDosForm) {
  dir.Write("Door/Long Directory/x", "");
  // D: lies inside C:, so both drives hold the paths below Door.
  Boot({"TELVIK_DRIVE_C=" + dir.path(), "TELVIK_DRIVE_D=" + (dir / "Door")});
  EXPECT_EQ(HostToDosPath(dir.path()), "C:\\");
  EXPECT_EQ(HostToDosPath(dir / "Door"), "D:\\");  // the closer root wins
  EXPECT_EQ(HostToDosPath(dir / "Door/Long Directory"), "D:\\LONGDI~1");
  // "." and ".." are folded before the mapping, and the last component gets a DOS form although it
  // does not exist.
  EXPECT_EQ(HostToDosPath(dir / "Door/./Long Directory/../new"), "D:\\NEW");
  EXPECT_EQ(HostToDosPath("/somewhere/else"), "");
}

TEST_F(DrivesTest, CurrentDirectoryStartsAtTheHostsOne) {
  dir.Write("Bbs/Node1/x", "");
  char saved[PATH_MAX];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  // Must come before Boot, which takes the current drive and directory from the host's current
  // directory.
  ASSERT_EQ(::chdir((dir / "Bbs/Node1").c_str()), 0);
  Boot({"TELVIK_DRIVE_G=" + dir.path()});
  EXPECT_EQ(CurrentDrive(), 6);
  EXPECT_EQ(CurrentDirectory(6), "BBS\\NODE1");
  ResolvedPath r;
  ASSERT_EQ(ResolveDosPath("x", NameUse::Existing, r), 0);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.dosPath, "G:\\BBS\\NODE1\\X");
  // Two levels lead from BBS\NODE1 to the root; the third ".." stays there instead of failing.
  ASSERT_EQ(ResolveDosPath("..\\..\\..\\NEW.TXT", NameUse::New, r), 0);
  EXPECT_EQ(r.dosPath, "G:\\NEW.TXT");
  ASSERT_EQ(ResolveDosPath("LONGFILENAME.TEXT", NameUse::New, r), 0);
  EXPECT_EQ(r.name, "LONGFILE.TEX");  // cut to 8.3 as DOS does
  EXPECT_EQ(ChangeDirectory("\\BBS"), 0);
  EXPECT_EQ(CurrentDirectory(6), "BBS");
  ASSERT_EQ(::chdir(saved), 0);
}

}  // namespace
