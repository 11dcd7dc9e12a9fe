/*
 * Checks the category and text of single codes from a table, then runs ErrorExit with its output
 * captured. As ErrorExit ends the program, it is started through RunCaptured, whose result is
 * compared with the exit code.
 */
#include "core/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/testing/machine_fixture.h"

namespace {

struct ErrorCase {
  uint8_t code;
  const char* category;
  const char* text;
};

class ErrorTextTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTextTest, CategoryByRangeAndTextByCode) {
  EXPECT_EQ(ErrorCategory(GetParam().code), Str255(GetParam().category));
  EXPECT_EQ(ErrorText(GetParam().code), Str255(GetParam().text));
}

// The codes sit on both sides of each range boundary, 99 and 100, 149 and 150, 199 and 200, 249
// and 250, and at the ends of the byte. Several lie inside a range but have no text, which shows
// that the two lookups are independent.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTextTest,
    ::testing::Values(
        ErrorCase{0, "UNKNOWN ERROR", "Unkown."}, ErrorCase{1, "DOS ERROR", "Unkown."},
        ErrorCase{2, "DOS ERROR", "File not found"},
        ErrorCase{17, "DOS ERROR", "Can't rename across drives"},
        ErrorCase{99, "DOS ERROR", "Unkown."},
        ErrorCase{100, "I/O ERROR", "Disk read error, read past eof on Typed File"},
        ErrorCase{106, "I/O ERROR", "Bad numeric format"}, ErrorCase{149, "I/O ERROR", "Unkown."},
        ErrorCase{150, "CRITICAL ERROR", "Disk is write-protected"},
        ErrorCase{162, "CRITICAL ERROR", "Hardware failure"},
        ErrorCase{199, "CRITICAL ERROR", "Unkown."},
        ErrorCase{200, "FATAL ERROR", "Division by zero"},
        ErrorCase{203, "FATAL ERROR", "Heap overflow (Not enough memory to run)"},
        ErrorCase{207, "FATAL ERROR", "Bad floating point operation"},
        ErrorCase{249, "FATAL ERROR", "Unkown."}, ErrorCase{250, "UNKNOWN ERROR", "Unkown."},
        ErrorCase{255, "UNKNOWN ERROR", "Unkown."}));

using ErrorExitTest = MachineTest;

// EndWithError takes no parameters, so the code and message reach it through these two, which must
// be set before each run.
uint8_t exitCode = 0;
const char* exitMessage = "";
void EndWithError() { ErrorExit(exitCode, exitMessage); }

// The last row shows that the beep, the line breaks and the code line appear even for an empty
// message and code 0.
TEST_F(ErrorExitTest, ReportsOnStandardOutputAndEndsWithTheCode) {
  const struct {
    uint8_t code;
    const char* message;
    const char* output;
  } cases[] = {
      {99, "No carrier...", "\r\nNo carrier...\a\r\nError code: 99\r\n"},
      {22, "Failed to open port...", "\r\nFailed to open port...\a\r\nError code: 22\r\n"},
      {0, "", "\r\n\a\r\nError code: 0\r\n"},
  };
  for (const auto& c : cases) {
    exitCode = c.code;
    exitMessage = c.message;
    std::string out;
    EXPECT_EQ(RunCaptured(EndWithError, &out), c.code);
    EXPECT_EQ(out, c.output);
  }
}

}  // namespace
