// Runs the telvik-ansi program on scratch files and standard input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/machine_fixture.h"

namespace {

// The code is the tool's own exit status as the shell saw it, not the result of std::system; out
// and err hold each stream separately and whole.
struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

class AnsiToolTest : public ::testing::Test {
 protected:
  // Runs the tool in the scratch directory; input, when given, is written to in.ans first.
  ToolRun Tool(const std::string& args, const std::string& input = "") {
    // Written on every call, so a test that passes no input still finds an empty in.ans.
    dir.Write("in.ans", input);
    const char* build = std::getenv("TELVIK_BUILD_DIR");
    std::string program = std::string(build ? build : ".") + "/tools/telvik-ansi";
    // The trailing echo sets the status of the whole command, so std::system gives 0 even when the
    // tool fails; the tool's status is kept in tool.rc instead.
    std::string command = "cd '" + dir.path() + "' && '" + program + "' " + args +
                          " >tool.out 2>tool.err; echo $? >tool.rc";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return ToolRun{std::stoi(dir.Read("tool.rc")), dir.Read("tool.out"), dir.Read("tool.err")};
  }

  // A final newline adds no empty last element, so the size equals the number of printed rows.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }

  ScratchDir dir;
};

TEST_F(AnsiToolTest, DumpGivesCharactersAttributesAndCursor) {
  // "Hi" is drawn in 07, 1;31 makes bright red on black (0C) for R, and after the line break 01 is
  // still 0C. 44 changes the background alone, so DB gets 1C.
  ToolRun run = Tool("--dump in.ans", "Hi\x1b[1;31mR\r\n\x01\x1b[44m\xdb");
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  // 25 rows of characters, 25 rows of attributes and the cursor line.
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0], "HiR" + std::string(77, ' '));
  // Code page 437 as UTF-8: 01 is the smiley, DB the full block.
  EXPECT_EQ(lines[1], "\u263A\u2588" + std::string(78, ' '));
  for (int row = 2; row < 25; ++row) EXPECT_EQ(lines[row], std::string(80, ' '));
  // Two hex digits a cell: three drawn cells, then 77 untouched ones in 07.
  EXPECT_EQ(lines[25], "07070C" + Repeat("07", 77));
  EXPECT_EQ(lines[26], "0C1C" + Repeat("07", 78));
  for (int row = 27; row < 50; ++row) EXPECT_EQ(lines[row], Repeat("07", 80));
  // Two cells were drawn on row 2, so the cursor waits at column 3.
  EXPECT_EQ(lines[50], "cursor 3 2");
}

TEST_F(AnsiToolTest, StandardInputGivesTheSameScreen) {
  const std::string art = "\x1b[2J\x1b[10;20H\x1b[1;32mgreen\x1b[0m";
  ToolRun fromFile = Tool("--dump in.ans", art);
  ToolRun fromStdin = Tool("--dump < in.ans", art);
  ToolRun fromDash = Tool("--dump - < in.ans", art);
  EXPECT_EQ(fromStdin.out, fromFile.out);
  EXPECT_EQ(fromDash.out, fromFile.out);
  // The art moves to row 10, column 20, counted from 1; index 9 and offset 19 are the same cell
  // counted from 0.
  EXPECT_EQ(Lines(fromFile.out)[9].substr(19, 5), "green");
}

TEST_F(AnsiToolTest, NothingAfterCtrlZIsShown) {
  ToolRun run = Tool("--plain in.ans", "shown\x1aSAUCE00 hidden");
  EXPECT_EQ(run.out, "shown\n");
}

TEST_F(AnsiToolTest, DumpShowsTheWholeInputCtrlZAsItsGlyph) {
  ToolRun run = Tool("--dump in.ans", "a\x1a\x1b[1;31mb");
  ASSERT_EQ(run.code, 0) << run.err;
  // The Ctrl-Z takes up a cell like any character, so b lands in column 3, and the escape sequence
  // after it still works, giving 0C there.
  EXPECT_EQ(Lines(run.out)[0], "a\u2192b" + std::string(77, ' '));
  EXPECT_EQ(Lines(run.out)[25].substr(0, 6), "07070C");
}

// The input is read as it is shown: an endless stream ends at its Ctrl-Z, and a stream longer
// than any buffer is shown whole, sequences split between reads included.
TEST_F(AnsiToolTest, StreamsItsInput) {
  const char* build = std::getenv("TELVIK_BUILD_DIR");
  std::string program = std::string(build ? build : ".") + "/tools/telvik-ansi";
  // yes never stops writing, so the tool exits only if it stops reading at the Ctrl-Z. If it reads
  // on, timeout kills it and the pipeline's status, which is that of timeout, is not 0.
  std::string command = "cd '" + dir.path() + "' && (printf 'shown\\032'; yes) | timeout 60 '" +
                        program + "' --plain >tool.out; echo $? >tool.rc";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(dir.Read("tool.rc"), "0\n");
  EXPECT_EQ(dir.Read("tool.out"), "shown\n");

  // The tool reads 65536 bytes at a time. 65535 makes ESC the last byte of the first piece with
  // its "[2J" in the second, 65536 makes it the first byte of the second, and 3 * 65536 + 1 puts
  // it just inside the fourth.
  for (size_t split : {size_t{65535}, size_t{65536}, size_t{3 * 65536 + 1}}) {
    std::string text(split, 'x');
    text += "\x1b[2J\x1b[5;7HR";
    ToolRun run = Tool("--plain < in.ans", text);
    EXPECT_EQ(run.out, "\n\n\n\n      R\n") << "escape at byte " << split;
  }
}

TEST_F(AnsiToolTest, PlainTextDropsTrailingBlanksAndRows) {
  ToolRun run = Tool("--plain in.ans", "  x  \r\n\r\n\x1b[1;31m y\r\n\r\n");
  // Leading blanks and the empty row in the middle stay; only what trails on a row or at the
  // bottom goes.
  EXPECT_EQ(run.out, "  x\n\n y\n");
}

TEST_F(AnsiToolTest, ColourTextCarriesTheAttributes) {
  ToolRun run = Tool("in.ans", "a\x1b[1;33;44mW\x1b[0;5mB");
  // Each change of colour starts from 0 and states everything anew, so blink or brightness can't
  // leak from one run to the next. Bright yellow comes out as 93, not as 1;33.
  EXPECT_EQ(run.out, "\x1b[0;37;40ma\x1b[0;93;44mW\x1b[0;37;40;5mB\x1b[0m\n");
}

TEST_F(AnsiToolTest, HtmlPageEscapesTextAndShowsColours) {
  ToolRun run = Tool("--html in.ans", "<&>\x1b[1;33;44mW\x1b[5mB");
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(run.out.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(run.out.find("&lt;&amp;&gt;"), std::string::npos);
  // The tag closes right after the style, which also proves that W has no blink class; B, drawn
  // after the 5, has one.
  EXPECT_NE(run.out.find("<span style=\"color:#FFFF55;background:#0000AA\">W"), std::string::npos);
  EXPECT_NE(run.out.find("class=\"blink\">B"), std::string::npos);
  EXPECT_NE(run.out.find("<title>in.ans</title>"), std::string::npos);
}

struct ErrorCase {
  const char* args;
  int code;
  const char* message;
};

// GoogleTest finds this by its name and shows the arguments of a failing case instead of the raw
// bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.args; }

class AnsiToolErrorTest : public AnsiToolTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(AnsiToolErrorTest, ReportsOnStandardError) {
  ToolRun run = Tool(GetParam().args);
  EXPECT_EQ(run.code, GetParam().code);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

// Status 1 stands for input that can't be read, 2 for a bad command line. The messages are matched
// as substrings, so "cannot read ." also accepts the longer text for a directory.
INSTANTIATE_TEST_SUITE_P(
    Errors, AnsiToolErrorTest,
    ::testing::Values(ErrorCase{"missing.ans", 1, "cannot read missing.ans"},
                      ErrorCase{"--frobnicate in.ans", 2,
                                "telvik-ansi: unknown option --frobnicate\nusage: telvik-ansi"},
                      ErrorCase{"in.ans other.ans", 2, "one FILE only, not also other.ans"},
                      ErrorCase{".", 1, "cannot read ."}));

}  // namespace
