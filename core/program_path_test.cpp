/*
 * Checks that the program path is found behind environments of zero, one and three strings, one of
 * them over 200 characters long.
 */
#include "core/program_path.h"

#include <gtest/gtest.h>

#include "platform/testing/machine_fixture.h"

namespace {

using ProgramPathTest = MachineTest;

TEST_F(ProgramPathTest, FollowsTheEnvironmentStrings) {
  const std::vector<std::string> environments[] = {
      {}, {"ZAVRIX=C:\\BBS"}, {"A=1", "LONGER=" + std::string(200, 'x'), "B="}};
  for (const auto& env : environments) {
    Reboot({}, env);
    EXPECT_EQ(ProgramPath(), Str255("C:\\USR\\LOCAL\\BIN\\TEST.EXE")) << env.size();
  }
}

}  // namespace
