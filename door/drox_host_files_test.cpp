// drox on a board as the host leaves it: a home directory deep in the host's tree, and a disk
// with no room for the records at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/host_command.h"
#include "platform/testing/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t MinutesLeftOffset = 1317;
constexpr size_t DoorInfoBytes = 1704;

fs::path BuildDir() {
  const char* dir = std::getenv("TELVIK_BUILD_DIR");
  return dir ? fs::path(dir) : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
}

int16_t MinutesLeft(const std::string& record) {
  return static_cast<int16_t>(uint8_t(record[MinutesLeftOffset]) |
                              uint8_t(record[MinutesLeftOffset + 1]) << 8);
}

class DroxHostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path sample = BuildDir() / "sample";
    ASSERT_TRUE(fs::exists(sample / "bbs" / "ZVXDOOR.DA0")) << "build the sample target";
    fs::copy(sample / "door", doorDir.path(), fs::copy_options::recursive);
  }
  // Copies the sample board to below (inside the scratch directory); its host path.
  std::string Board(const std::string& below) const {
    fs::path home = fs::path(scratch.path()) / below;
    fs::create_directories(home);
    fs::copy(BuildDir() / "sample" / "bbs", home, fs::copy_options::recursive);
    return home.string();
  }
  // drox, headless, idle on the virtual clock until the inactivity time-out ends the call;
  // shell runs before it. Standard error is the result's output.
  CommandResult Drox(const std::string& home, const std::string& shell = "") const {
    return RunHostCommand("cd " + doorDir.path() + " && " + shell + " ZAVRIX=" + home +
                          " TELVIK_CONSOLE=none TELVIK_CLOCK=manual:2026-12-21T10:00:00 " +
                          (BuildDir() / "door" / "drox").string() + " -L </dev/null 2>&1 >" +
                          (scratch / "stdout") + "");
  }

  ScratchDir scratch;
  ScratchDir doorDir;
};

TEST_F(DroxHostFilesTest, AHomeOf120CharactersIsReadAndWrittenBack) {
  std::string below = "board";
  while (scratch.path().size() + 1 + below.size() < 120) below += "/nodedata";
  std::string home = Board(below);
  ASSERT_GE(home.size(), 120u);
  std::string before = scratch.Read(below + "/ZVXDOOR.DA0");
  CommandResult r = Drox(home);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "") << "nothing said on standard error";
  std::string after = scratch.Read(below + "/ZVXDOOR.DA0");
  ASSERT_EQ(after.size(), DoorInfoBytes);
  EXPECT_LT(MinutesLeft(after), MinutesLeft(before)) << "the call's time charged";
}

TEST_F(DroxHostFilesTest, ADiskWithoutRoomForTheRecordsIsSaidAndChangesNothing) {
  std::string home = Board("bbs");
  std::string doorInfo = scratch.Read("bbs/ZVXDOOR.DA0"), config = scratch.Read("bbs/ZAVRIX.CF0");
  // A write past the limit then fails as on a full disk instead of ending the program.
  CommandResult r = Drox(home, "trap '' XFSZ; ulimit -f 1;");
  EXPECT_EQ(r.exitCode, 0);
  for (const char* name : {"ZVXDOOR.DA0", "ZAVRIX.CF0"}) {
    EXPECT_NE(r.output.find(home + "/" + name + ") not written back: error 101 (Disk write error)"),
              std::string::npos)
        << r.output;
  }
  EXPECT_EQ(scratch.Read("stdout").find("Runtime error"), std::string::npos);
  EXPECT_TRUE(scratch.Read("bbs/ZVXDOOR.DA0") == doorInfo) << "the old record, whole";
  EXPECT_TRUE(scratch.Read("bbs/ZAVRIX.CF0") == config);
}

}  // namespace
