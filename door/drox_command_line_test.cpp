// drox as a command-line tool: what a sysop sees of -? and of a bad switch in a pipe or a log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "door/tmux_screen.h"

namespace {

struct DroxRun {
  std::string out;
  int code;
};

DroxRun RunDrox(const std::string& args) {
  std::string command = "TELVIK_CONSOLE=none " +
                        (door_test::BuildDir() / "door" / "drox").string() + " " + args +
                        " </dev/null 2>&1";
  DroxRun r{"", -1};
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  while (n-- > 0) out += s;
  return out;
}

TEST(DroxCommandLineTest, HelpEndsWithTheBannerInUtf8) {
  DroxRun r = RunDrox("-?");
  EXPECT_EQ(r.code, 0);
  std::string rule = Repeat("\u2500", 25);  // the PC's horizontal line, 196
  std::string banner = " " + rule + "[ TELViK v2.66 BBS Door Kit ]" + rule + "\r\n";
  ASSERT_GE(r.out.size(), banner.size());
  EXPECT_EQ(r.out.substr(r.out.size() - banner.size()), banner);
  EXPECT_EQ(r.out.find("\r\n Valid command line switches"), 0u);
}

TEST(DroxCommandLineTest, BadNodeIsErrorTwo) {
  DroxRun r = RunDrox("-N12");
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.out.find("ERROR #2 Invalid or missing value in -N:x."), std::string::npos) << r.out;
}

}  // namespace
