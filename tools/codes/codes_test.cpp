// Runs the telvik-codes program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/host_records.h"
#include "platform/testing/machine_fixture.h"

namespace {

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

// Inside single quotes the shell treats everything literally except the quote itself, so that one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class CodesToolTest : public ::testing::Test {
 protected:
  ToolRun Tool(const std::vector<std::string>& args) {
    const char* build = std::getenv("TELVIK_BUILD_DIR");
    std::string command = "cd " + Quote(dir.path()) + " && " +
                          Quote(std::string(build ? build : ".") + "/tools/telvik-codes");
    // Each argument is quoted by itself, since pipe codes would otherwise start a shell pipeline
    // and blanks would split the text.
    for (const std::string& a : args) command += " " + Quote(a);
    command += " >tool.out 2>tool.err; echo $? >tool.rc";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ToolRun{std::stoi(dir.Read("tool.rc")), dir.Read("tool.out"), dir.Read("tool.err")};
  }
  // Puts --raw in front, so it is still an option in cases that use -- later. Standard error must
  // be empty, so cases that expect a warning call Tool instead.
  std::string Raw(std::vector<std::string> args) {
    args.insert(args.begin(), "--raw");
    ToolRun run = Tool(args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  }
  // Node 2's records in a home directory: a caller and a board with its own colour 51.
  std::string WriteHome() {
    DoorInfoRecord door;
    door.SetText<30>(OffsetUserName, Str30("JOHN DOE"));
    // Both flags say the opposite of what the preview sets, so a test can tell whether the record
    // or the command line won.
    door.SetFlag(OffsetAnsi, false);
    door.SetFlag(OffsetLocalLogin, true);
    HostConfigRecord config;
    config.SetText<30>(OffsetBoardName, Str30("The Board"));
    // Plain text instead of an escape sequence, so it is easy to recognise in the output and
    // differs from the default colour.
    config.SetText<ColorTextCapacity>(OffsetPipeColor51, Str10("<51>"));
    // The last digit of both file names is the node number.
    home.Write("ZVXDOOR.DA2", std::string(reinterpret_cast<char*>(door.bytes), DoorInfoSize));
    home.Write("ZAVRIX.CF2", std::string(reinterpret_cast<char*>(config.bytes), HostConfigSize));
    return home.path();
  }

  ScratchDir dir;
  ScratchDir home;
};

struct RawCase {
  const char* name;
  std::vector<std::string> args;
  std::string expected;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class RawOutput : public CodesToolTest, public ::testing::WithParamInterface<RawCase> {};

// Compares the whole output, so an added newline or a stray report would fail the case.
TEST_P(RawOutput, IsExactlyTheCallersBytes) {
  EXPECT_EQ(Raw(GetParam().args), GetParam().expected);
}

// The cases fix the exact bytes. Colour 14 is bright yellow and becomes 1;33; without ANSI the
// code vanishes and leaves no trace. PC characters and the bell pass unchanged, and an empty text
// is accepted and sends nothing.
const RawCase kRawCases[] = {
    {"PipeCode", {"Hello |14World"}, "Hello \x1b[0;1;33mWorld"},
    {"PipeCodeNoAnsi", {"--no-ansi", "Hello |14World"}, "Hello World"},
    {"AtColor", {"@X1Fx"}, "\x1b[0;1;44mx"},
    {"DefaultHostColor", {"|51x"}, "\x1b[0;37mx"},
    {"ClearsFirst", {"a@CLS@b"}, "\x1b[2Jab"},
    {"PcCharacters", {"\xb0\xdb\x07"}, "\xb0\xdb\x07"},
    {"Empty", {""}, ""},
    {"TextLikeAnOption", {"--", "--raw"}, "--raw"},
    {"CutAt255", {std::string(300, 'z')}, std::string(255, 'z')},
};

INSTANTIATE_TEST_SUITE_P(Table, RawOutput, ::testing::ValuesIn(kRawCases));

TEST_F(CodesToolTest, MacroValuesAndColoursFromTheHomeDirectory) {
  std::string path = WriteHome();
  EXPECT_EQ(Raw({"--home", path, "--node", "2", "@USERNAME@ on @BOARDNAME@ |51!"}),
            "JOHN DOE on The Board <51>!");
  // Without --node the tool looks for node 0, while only node 2 has files. The macro is then empty
  // and |51 falls back to the default colour.
  ToolRun node0 = Tool({"--raw", "--home", path, "@USERNAME@|51"});
  EXPECT_EQ(node0.out, "\x1b[0;37m") << "node 0 has no files";
  EXPECT_NE(node0.err.find("warning: no ZVXDOOR.DA0"), std::string::npos) << node0.err;
}

// The record says ANSI off, yet the colour sequence must arrive because --no-ansi was not given.
TEST_F(CodesToolTest, AnsiFollowsTheCommandLineNotTheRecord) {
  EXPECT_EQ(Raw({"--home", WriteHome(), "--node", "2", "|01"}), "\x1b[0;34m");
}

TEST_F(CodesToolTest, ShowsEscapesAndTheLocalScreen) {
  ToolRun run = Tool({"Hello |14World\\"});
  EXPECT_EQ(run.code, 0) << run.err;
  // The 21 bytes are 6 for the first word and its blank, 9 for the colour sequence and 6 for World
  // with its backslash. The screen part shows a single backslash, as only the byte listing doubles
  // it.
  EXPECT_EQ(run.out,
            "caller receives 21 bytes:\n"
            "  Hello \\e[0;1;33mWorld\\\\\n"
            "local console:\n"
            "Hello World\\\n"
            "  colours: 1-6:07 7-12:0E 13-80:07\n");
}

TEST_F(CodesToolTest, BadCommandLinesAreRefused) {
  // In order: nothing at all, no text, two texts, a node that is no number, a node out of range,
  // an option without its value and an unknown option.
  const std::vector<std::string> bad[] = {
      {},         {"--raw"},         {"one", "two"}, {"--node", "x", "t"}, {"--node", "256", "t"},
      {"--home"}, {"--colour", "t"},
  };
  for (const auto& args : bad) {
    ToolRun run = Tool(args);
    EXPECT_EQ(run.code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage:"), std::string::npos);
  }
}

// A directory that does not exist is a usage error, whereas an existing one without the node's
// files only brings warnings and still succeeds.
TEST_F(CodesToolTest, AHomeWithoutTheNodesFilesIsSaid) {
  ToolRun missing = Tool({"--raw", "--home", home / "nowhere", "@USERNAME@"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("no such directory"), std::string::npos) << missing.err;

  WriteHome();  // node 2 only
  ToolRun other = Tool({"--raw", "--home", home.path(), "--node", "3", "@USERNAME@"});
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(other.out, "");
  EXPECT_NE(other.err.find("warning: no ZVXDOOR.DA3"), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("warning: no ZAVRIX.CF3"), std::string::npos) << other.err;
}

TEST_F(CodesToolTest, RunTimeErrorGoesToStandardError) {
  // Five bytes are too few for the record the macro needs, so the read fails with run-time error
  // 100, a disk read error.
  home.Write("BBS.DAT", "short");
  ToolRun run = Tool({"--raw", "--home", home.path(), "@TOTALSCALLS@"});
  EXPECT_NE(run.code, 0);
  // The report belongs on standard error alone; a raw reader must not take it for the caller's
  // bytes.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("Runtime error 100"), std::string::npos) << run.err;
}

}  // namespace
