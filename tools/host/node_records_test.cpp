#include "tools/host/node_records.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/testing/machine_fixture.h"

namespace {

// Two hosts given the same node (a misconfiguration) write its records at the same moments:
// neither write fails because of the other, and each file is always one of the two, whole.
TEST(NodeRecordsTest, TwoHostsOnOneNodeNeverShareATemporaryFile) {
  ScratchDir home;
  constexpr int Writes = 400;
  const std::string info[2] = {std::string(1704, 'a'), std::string(1704, 'b')};
  const std::string config[2] = {std::string(15211, 'A'), std::string(15211, 'B')};
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    std::string error;
    for (int i = 0; i < Writes; ++i)
      if (!WriteNodeRecords(home.path(), 1, info[1], config[1], &error)) _exit(1);
    _exit(0);
  }
  int failed = 0;
  std::string error;
  for (int i = 0; i < Writes; ++i) {
    if (!WriteNodeRecords(home.path(), 1, info[0], config[0], &error)) ++failed;
    std::string now = home.Read("ZVXDOOR.DA1");
    EXPECT_TRUE(now == info[0] || now == info[1]) << "a torn record of " << now.size() << " bytes";
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_EQ(failed, 0) << error;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other host's writes failed";
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(home.path()))
    if (entry.path().filename() != "ZVXDOOR.DA1" && entry.path().filename() != "ZAVRIX.CF1")
      left += entry.path().filename().string() + " ";
  EXPECT_EQ(left, "") << "temporary files left behind";
}

// A record file is made with the permissions any new file of the host gets, not owner-only.
TEST(NodeRecordsTest, RecordsGetTheUsualPermissions) {
  ScratchDir home;
  mode_t mask = umask(022);
  std::string error;
  ASSERT_TRUE(
      WriteNodeRecords(home.path(), 3, std::string(1704, 'x'), std::string(15211, 'y'), &error))
      << error;
  umask(mask);
  namespace fs = std::filesystem;
  for (const char* name : {"ZVXDOOR.DA3", "ZAVRIX.CF3"})
    EXPECT_EQ(fs::status(home / name).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read)
        << name;
}

}  // namespace
