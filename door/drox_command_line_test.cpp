// drox as a command-line tool: what a sysop sees of -? and of a bad switch in a pipe or a log.
#include <gtest/gtest.h>

#include <string>

#include "door/testing/tmux_screen.h"

namespace {

CommandResult RunDrox(const std::string& args) {
  return RunHostCommand("TELVIK_CONSOLE=none " +
                        (door_test::BuildDir() / "door" / "drox").string() + " " + args +
                        " </dev/null 2>&1");
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

TEST(DroxCommandLineTest, HelpEndsWithTheBannerInUtf8) {
  CommandResult r = RunDrox("-?");
  EXPECT_EQ(r.exitCode, 0);
  std::string rule = Repeat("\u2500", 25);  // the PC's horizontal line, 196
  std::string banner = " " + rule + "[ TELViK v2.66 BBS Door Kit ]" + rule + "\r\n";
  ASSERT_GE(r.output.size(), banner.size());
  EXPECT_EQ(r.output.substr(r.output.size() - banner.size()), banner);
  EXPECT_EQ(r.output.find("\r\n Valid command line switches"), 0u);
}

TEST(DroxCommandLineTest, BadNodeIsErrorTwo) {
  CommandResult r = RunDrox("-N12");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.output.find("ERROR #2 Invalid or missing value in -N:x."), std::string::npos)
      << r.output;
}

}  // namespace
