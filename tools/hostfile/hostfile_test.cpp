// Runs the telvik-hostfile program on scratch files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "core/record_layout.h"
#include "platform/testing/machine_fixture.h"

namespace {

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

class HostfileTest : public ::testing::Test {
 protected:
  // Runs the tool inside the scratch directory, so args can use bare file names. The last command
  // of the shell line is echo, so system() reports on that, and the tool's own exit code comes
  // back through tool.rc.
  ToolRun Tool(const std::string& args) {
    const char* build = std::getenv("TELVIK_BUILD_DIR");
    std::string program = std::string(build ? build : ".") + "/tools/telvik-hostfile";
    std::string command = "cd '" + dir.path() + "' && '" + program + "' " + args +
                          " >tool.out 2>tool.err; echo $? >tool.rc";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ToolRun{std::stoi(dir.Read("tool.rc")), dir.Read("tool.out"), dir.Read("tool.err")};
  }

  // mt19937 gives the same sequence for the same seed everywhere, so a failing case can be
  // repeated from the seed in its message.
  static std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
  }

  ScratchDir dir;
};

// The file name matters as much as the size here: dump gets no --type in this test and picks the
// layout by name.
struct RoundTripCase {
  const char* fileName;
  size_t size;
};

class HostfileRoundTripTest : public HostfileTest,
                              public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(HostfileRoundTripTest, MakeOfDumpGivesTheSameBytes) {
  // Random bytes give text fields lengths they cannot hold and characters that do not print, so
  // the raw lines and the \x escapes have to carry their share of the data.
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::string bytes = RandomBytes(GetParam().size, seed);
    dir.Write(GetParam().fileName, bytes);
    ToolRun dump = Tool(std::string("dump ") + GetParam().fileName);
    ASSERT_EQ(dump.code, 0) << dump.err;
    dir.Write("dump.txt", dump.out);
    // The layout comes from the type line in the dumped text, so the output's name does not have
    // to match any pattern.
    ToolRun make = Tool("make dump.txt remade");
    ASSERT_EQ(make.code, 0) << make.err;
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message.
    EXPECT_TRUE(dir.Read("remade") == bytes) << GetParam().fileName << " seed " << seed;
  }
}

// Besides whole records, the sizes cover 100 bytes behind three records, a door information file
// cut to 500 bytes, and an empty file. The last two names are in lower case, to check that the
// name match ignores case.
INSTANTIATE_TEST_SUITE_P(AllTypes, HostfileRoundTripTest,
                         ::testing::Values(RoundTripCase{"ZVXDOOR.DA1", DoorInfoSize},
                                           RoundTripCase{"ZAVRIX.CF0", HostConfigSize},
                                           RoundTripCase{"BBS.DAT", BbsCountersSize},
                                           RoundTripCase{"CONFER.CFG", 3 * ConferenceSize + 100},
                                           RoundTripCase{"zvxdoor.da3", 500},
                                           RoundTripCase{"confer.cfg", 0}));

TEST_F(HostfileTest, FieldsLandAtTheirOffsets) {
  dir.Write("in.txt",
            "type = doorinfo\n"
            "[record 1]\n"
            "userName = \"ANN\"\n"
            "securityLevel = 258\n"
            "minutesLeft = -2\n"
            "conferenceAccess[5] = 01 07\n"
            "footerText = \"C:\\BBS\\x41\\x5cx\\\"\n"
            "@1700 = de ad\n");
  ToolRun make = Tool("make in.txt ZVXDOOR.DA2");
  ASSERT_EQ(make.code, 0) << make.err;
  std::string b = dir.Read("ZVXDOOR.DA2");
  ASSERT_EQ(b.size(), DoorInfoSize);
  // The length byte and the letters are separate literals because A is a hex digit and would
  // otherwise be read as part of the \x03 escape.
  EXPECT_EQ(b.substr(0, 4), std::string("\x03"
                                        "ANN"));
  // 258 is 0x0102, stored low byte first as 02 01.
  EXPECT_EQ(b.substr(OffsetSecurityLevel, 2), std::string("\x02\x01"));
  // -2 in 16 bits is 0xFFFE, so fe comes before ff.
  EXPECT_EQ(b.substr(OffsetMinutesLeft, 2), std::string("\xfe\xff"));
  // Index 5 lands at byte 943, and the second value of the line fills index 6 behind it.
  EXPECT_EQ(b.substr(938 + 5, 2), std::string("\x01\x07"));
  // The text holds ten characters: \x41 became A, \x5c became a backslash, and the backslash
  // before the closing quote stayed as it is.
  EXPECT_EQ(b.substr(OffsetFooterText, 11), std::string("\x0a"
                                                        "C:\\BBSA\\x\\"));
  EXPECT_EQ(b.substr(1700, 2), std::string("\xde\xad"));

  ToolRun dump = Tool("dump ZVXDOOR.DA2");
  ASSERT_EQ(dump.code, 0);
  EXPECT_NE(dump.out.find("securityLevel = 258\n"), std::string::npos);
  EXPECT_NE(dump.out.find("minutesLeft = -2\n"), std::string::npos);
  EXPECT_NE(dump.out.find("footerText = \"C:\\BBSA\\x5cx\\\"\n"), std::string::npos)
      << "a backslash before x is escaped so it is not read as a code";
}

TEST_F(HostfileTest, TypeComesFromTheNameOrTheOption) {
  dir.Write("node.bin", RandomBytes(BbsCountersSize, 9));
  // The name node.bin matches no known record file, so the tool must ask for --type instead of
  // guessing from the contents.
  ToolRun guess = Tool("dump node.bin");
  EXPECT_EQ(guess.code, 2);
  EXPECT_NE(guess.err.find("--type"), std::string::npos);
  ToolRun given = Tool("dump node.bin --type counters");
  EXPECT_EQ(given.code, 0);
  EXPECT_NE(given.out.find("type = counters\n"), std::string::npos);
  EXPECT_NE(given.out.find("totalCalls = "), std::string::npos);
  EXPECT_EQ(Tool("dump node.bin --type nonsense").code, 2);
  // A file that cannot be read gives 1, while a wrong command line gives 2.
  EXPECT_EQ(Tool("dump missing.dat --type counters").code, 1);
}

// The message is a fragment to look for in the error output, not the whole text.
struct BadTextCase {
  const char* line;
  const char* message;
};

class HostfileBadTextTest : public HostfileTest,
                            public ::testing::WithParamInterface<BadTextCase> {};

TEST_P(HostfileBadTextTest, ReportsTheLineAndWritesNothing) {
  // Two good lines come first, so the line under test is the third, which is the number the error
  // must name.
  dir.Write("bad.txt", std::string("type = doorinfo\n[record 1]\n") + GetParam().line + "\n");
  ToolRun make = Tool("make bad.txt OUT");
  EXPECT_EQ(make.code, 1);
  EXPECT_NE(make.err.find("line 3: "), std::string::npos) << make.err;
  EXPECT_NE(make.err.find(GetParam().message), std::string::npos) << make.err;
  EXPECT_FALSE(dir.Exists("OUT"));
  EXPECT_FALSE(dir.Exists("OUT.tmp"));
}

// Several cases sit just past a limit: 31 characters for a field of 30, 65536 and -32769 for
// 16-bit numbers, and index 201 in a table that ends at 200. Two bytes from index 200 fail because
// the second would need index 201.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostfileBadTextTest,
    ::testing::Values(BadTextCase{"userNam = \"X\"", "no field \"userNam\""},
                      BadTextCase{"userName = \"0123456789012345678901234567890\"",
                                  "30 characters"},
                      BadTextCase{"userName = ANN", "double quotes"},
                      BadTextCase{"securityLevel = 65536", "from 0 to 65535"},
                      BadTextCase{"minutesLeft = -32769", "from -32768 to 32767"},
                      BadTextCase{"callCount = 12abc", "from 0 to 65535"},
                      BadTextCase{"conferenceAccess[201] = 01", "index out of range"},
                      BadTextCase{"conferenceAccess[200] = 01 01", "too many bytes"},
                      BadTextCase{"@1703 = 00 00", "past the record's end"},
                      BadTextCase{"@10 = 0g", "hex bytes"},
                      BadTextCase{"just words", "NAME = VALUE"}));

TEST_F(HostfileTest, TextWithoutTypeIsRefused) {
  dir.Write("bad.txt", "[record 1]\nuserName = \"X\"\n");
  ToolRun make = Tool("make bad.txt OUT");
  EXPECT_EQ(make.code, 1);
  EXPECT_FALSE(dir.Exists("OUT"));
  // An unknown command is a usage error, so it ends with 2 and not with the 1 of a bad text.
  EXPECT_EQ(Tool("frobnicate").code, 2);
}

}  // namespace

namespace {

// A file given by mistake is refused with its reason and exit code 1; a command line it cannot
// read, with the word it did not understand and exit code 2.
TEST_F(HostfileTest, MistakesAreNamedWithTheirExitCodes) {
  dir.Write("ZVXDOOR.DA1.txt", "type = doorinfo\nsize = 1704\n\n[record 1]\nuserName = \"A\"\n");
  dir.Write("ZVXDOOR.DA2", "type = doorinfo\nsize = 1704\n");
  dir.Write("nodes/ZVXDOOR.DA3/kept", "");
  const struct {
    const char* args;
    int code;
    const char* err;
  } cases[] = {
      {"dump nodes", 1,
       "telvik-hostfile: nodes is a directory: name a file in it (ZVXDOOR.DA1, BBS.DAT, ...)\n"},
      {"dump nodes/ZVXDOOR.DA3", 1,
       "telvik-hostfile: nodes/ZVXDOOR.DA3 is a directory: name a file in it (ZVXDOOR.DA1, "
       "BBS.DAT, ...)\n"},
      {"dump ZVXDOOR.DA1.txt", 1,
       "telvik-hostfile: ZVXDOOR.DA1.txt is text, not a host record file (telvik-hostfile make "
       "ZVXDOOR.DA1.txt FILE builds one from a dump)\n"},
      {"dump ZVXDOOR.DA2", 1,
       "telvik-hostfile: ZVXDOOR.DA2 is text, not a host record file (telvik-hostfile make "
       "ZVXDOOR.DA2 FILE builds one from a dump)\n"},
      // A file that opens and cannot be read, whoever runs the test (root included).
      {"dump /proc/self/clear_refs --type doorinfo", 1,
       "telvik-hostfile: cannot read /proc/self/clear_refs: Invalid argument\n"},
      {"dump ZVXDOOR.DA9", 1,
       "telvik-hostfile: cannot read ZVXDOOR.DA9: No such file or directory\n"},
      {"make nodes out", 1, "telvik-hostfile: cannot read nodes: a directory\n"},
      {"--listne", 2, "telvik-hostfile: unknown option --listne\nusage: telvik-hostfile dump"},
      {"dump --listne ZVXDOOR.DA2", 2, "telvik-hostfile: unknown option --listne\nusage:"},
      {"dump ZVXDOOR.DA2 --type", 2, "telvik-hostfile: --type needs a value\nusage:"},
      {"dump ZVXDOOR.DA2 --type records", 2, "telvik-hostfile: unknown type records\nusage:"},
      {"dump a b", 2, "telvik-hostfile: one FILE only, not also b\nusage:"},
      {"show ZVXDOOR.DA2", 2, "telvik-hostfile: unknown command show (dump or make)\nusage:"},
      {"make only.txt", 2, "telvik-hostfile: make needs TEXTFILE and OUTFILE\nusage:"},
      {"", 2, "telvik-hostfile: give dump or make\nusage:"},
  };
  for (const auto& c : cases) {
    ToolRun run = Tool(c.args);
    EXPECT_EQ(run.code, c.code) << c.args;
    EXPECT_EQ(run.out, "") << c.args;
    EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err) << c.args;
  }
}

TEST_F(HostfileTest, HelpGoesToStandardOutput) {
  for (const char* args : {"--help", "-h", "dump --help"}) {
    ToolRun run = Tool(args);
    EXPECT_EQ(run.code, 0) << args;
    EXPECT_EQ(run.out.rfind("usage: telvik-hostfile dump FILE", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "") << args;
  }
}

}  // namespace
