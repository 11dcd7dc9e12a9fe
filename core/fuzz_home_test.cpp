/*
 * Puts a scratch directory into a given state, lets WriteHome bring it to a wanted set of files
 * and reads the result back with ReadHome. One test covers a table of starting states, the other
 * shows by file times that unchanged files are left alone. CompareHome gives an empty text when
 * the two sets agree.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "core/testing/fuzz_call.h"
#include "platform/testing/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

struct HomeCase {
  const char* name;
  HomeFiles before;
  // Directories made empty beforehand.
  std::vector<std::string> emptyDirs;
  HomeFiles wanted;
};

// Names are paths below the home directory. Where a file and a directory trade places, the old
// entry has to go before the new one can be made; the row of equal sizes fails if only lengths are
// compared.
const HomeCase kHomeCases[] = {
    {"empty", {}, {}, {{"A.DAT", "abc"}, {"HOME/B.DAT", ""}}},
    {"extra file and directory", {{"A.DAT", "abc"}, {"OLD/X", "x"}, {"OLD/SUB/Y", "y"}}, {},
     {{"A.DAT", "abc"}}},
    {"same size, other bytes", {{"A.DAT", "abd"}, {"HOME/B.DAT", "12"}}, {},
     {{"A.DAT", "abc"}, {"HOME/B.DAT", "12"}}},
    {"shorter and longer", {{"A.DAT", "ab"}, {"B.DAT", "bcde"}}, {},
     {{"A.DAT", "abc"}, {"B.DAT", "b"}}},
    {"a file where a directory goes", {{"HOME", "not a directory"}}, {}, {{"HOME/B.DAT", "b"}}},
    {"a directory where a file goes", {{"A.DAT/INSIDE", "x"}}, {"HOME/EMPTY"}, {{"A.DAT", "a"}}},
    {"nothing wanted", {{"A.DAT", "a"}, {"HOME/B.DAT", "b"}}, {"E"}, {}},
};

class WriteHomeTest : public ::testing::TestWithParam<HomeCase> {};

TEST_P(WriteHomeTest, LeavesExactlyTheWantedFiles) {
  const HomeCase& c = GetParam();
  ScratchDir home;
  for (const auto& [name, bytes] : c.before) home.Write(name, bytes);
  for (const std::string& dir : c.emptyDirs) fs::create_directories(home / dir);
  WriteHome(home.path(), c.wanted);
  HomeFiles now = ReadHome(home.path());
  EXPECT_EQ(CompareHome(c.wanted, now), "");
  EXPECT_EQ(now.size(), c.wanted.size());
  // No directory is left without a wanted file in it.
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    if (entry.is_directory()) {
      EXPECT_FALSE(fs::is_empty(entry.path())) << entry.path();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, WriteHomeTest, ::testing::ValuesIn(kHomeCases),
                         [](const auto& info) {
                           // googletest accepts only letters, digits and underscores here:
                           // "nothing wanted" becomes nothing_wanted.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(WriteHome, WritesAgainOnlyWhatChanged) {
  ScratchDir home;
  HomeFiles files = {{"A.DAT", "abc"}, {"HOME/B.DAT", "b"}};
  WriteHome(home.path(), files);
  home.Write("HOME/B.DAT", "c");
  // Backdated after the last change, which would itself renew the time. Both files get the same
  // old time, so one value serves both checks and a rewrite shows as a different time.
  home.SetModified("A.DAT", 1000000000);
  home.SetModified("HOME/B.DAT", 1000000000);
  fs::file_time_type old = fs::last_write_time(home / "A.DAT");
  WriteHome(home.path(), files);
  EXPECT_EQ(fs::last_write_time(home / "A.DAT"), old) << "a file holding its bytes is kept";
  EXPECT_NE(fs::last_write_time(home / "HOME/B.DAT"), old) << "a changed file is written";
  EXPECT_EQ(CompareHome(files, ReadHome(home.path())), "");
}

}  // namespace
