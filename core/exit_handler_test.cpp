/*
 * Runs short programs to their end and checks what the exit handler leaves behind: host records,
 * exit code, local screen, bytes sent to the caller and port state. The first group writes its
 * records, boots with arguments and calls DoorStartup itself; the second hands a body to RunDoor
 * on a scripted remote line. Records must stand before start-up, which loads them, and the checks
 * follow the run, once SaveHostFiles has had its turn.
 */
#include "core/exit_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/testing/scripted_line.h"
#include "console/local_ansi.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/hang_up.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/key_input.h"
#include "core/startup.h"
#include "core/testing/host_dir_fixture.h"
#include "core/testing/remote_call_fixture.h"
#include "output/door_output.h"
#include "platform/machine/clock.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/files.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/file_size_limit.h"
#include "platform/testing/machine_fixture.h"

namespace {

using ExitHandlerTest = HostDirTest;

int minutesToPass = 0;

// The clock moves only after DoorStartup has noted the start time, so the minutes count as used by
// the call. The cast comes before the multiplication: 25 minutes are 1,500,000 ms, reckoned in 64
// bits.
void CallThatLasts() {
  DoorStartup();
  AdvanceMs(int64_t(minutesToPass) * 60 * 1000);
}

// Low byte first. Each byte goes through uint8_t because a signed char would spread its sign over
// the high byte; only the final cast makes the value negative: F1 FF gives 0xFFF1, which is -15.
int16_t MinutesLeftInFile(const ScratchDir& home) {
  std::string b = home.Read("ZVXDOOR.DA0");
  return static_cast<int16_t>(uint8_t(b[OffsetMinutesLeft]) |
                              (uint8_t(b[OffsetMinutesLeft + 1]) << 8));
}

struct WriteBackCase {
  int16_t minutesLeft;
  int minutesToPass;
  std::vector<std::string> args;
  int16_t written;
};

class MinutesLeftWriteBackTest : public ExitHandlerTest,
                                 public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(MinutesLeftWriteBackTest, FollowsDoorTimeLeftUnlessOverridden) {
  const WriteBackCase& c = GetParam();
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, c.minutesLeft));
  WriteRecord("ZAVRIX.CF0", Config(0));
  BootWith(c.args);
  minutesToPass = c.minutesToPass;
  EXPECT_EQ(RunCaptured(CallThatLasts, nullptr), 0);
  EXPECT_EQ(MinutesLeftInFile(home), c.written);
}

// The time used is taken off the loaded minutes: 60 - 25 = 35, and 10 - 25 = -15, which is not cut
// off at zero. In the last two rows 25 minutes pass but the loaded value must come back unchanged;
// SaveHostFiles leaves the field alone while timeLimitEnforced is false.
INSTANTIATE_TEST_SUITE_P(Cases, MinutesLeftWriteBackTest,
                         ::testing::Values(WriteBackCase{60, 0, {}, 60},
                                           WriteBackCase{60, 25, {}, 35},
                                           WriteBackCase{10, 25, {}, -15},
                                           WriteBackCase{60, 25, {"-T"}, 60},
                                           WriteBackCase{10, 25, {"/t"}, 10}));

TEST_F(ExitHandlerTest, MidnightDuringTheCall) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 20));
  WriteRecord("ZAVRIX.CF0", Config(0));
  BootWith({});
  // The call runs from 23:50 to 00:10. Subtracting the minutes of the day as they are, 10 - 1430,
  // would give -1420 used and 1440 left; counted over midnight it is 20 used and 0 left.
  SetLocalDateTime(DateTime{2026, 12, 21, 23, 50, 0, 0, 0});
  minutesToPass = 20;
  EXPECT_EQ(RunCaptured(CallThatLasts, nullptr), 0);
  EXPECT_EQ(MinutesLeftInFile(home), 0);
}

// The level changes in memory only and the program then fails, so 255 can reach the file through
// the exit handler alone.
void StartAndRaiseSecurity() {
  DoorStartup();
  DoorInfo.SetU16(OffsetSecurityLevel, 255);
  RunError(201);
}

TEST_F(ExitHandlerTest, RecordsWrittenBackOnARunTimeErrorAndHandlerRemoved) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 20));
  WriteRecord("ZAVRIX.CF0", Config(0));
  BootWith({});
  RunCaptured(StartAndRaiseSecurity, nullptr);
  std::string b = home.Read("ZVXDOOR.DA0");
  EXPECT_EQ(uint8_t(b[OffsetSecurityLevel]), 255);
  EXPECT_EQ(ExitProc, nullptr) << "the handler put the previous one (none) back";
  // Loading and saving the records both set FileOpenMode to a share mode, so the default here
  // shows that the handler reset it.
  EXPECT_EQ(FileOpenMode, OpenModeDefault);
}

void StartAndFailOnTheCommandLine() { DoorStartup(); }

// The bad argument ends start-up with code 2 while doorInfoLoaded is still false, so SaveHostFiles
// skips the record and the host's bytes stay as they were.
TEST_F(ExitHandlerTest, CommandLineErrorBeforeLoadingWritesNothing) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 20));
  std::string before = home.Read("ZVXDOOR.DA0");
  BootWith({"-N99"});
  EXPECT_EQ(RunCaptured(StartAndFailOnTheCommandLine, nullptr), 2);
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == before);
}

}  // namespace

namespace {

using RemoteExitTest = RemoteCallTest;

const char* const ProgramPathText = "C:\\USR\\LOCAL\\BIN\\TEST.EXE";

// The run-time error screen as the caller receives it, after the colour and the clear.
std::string ErrorScreenBytes(const std::string& reportLine) {
  // 0xC4 is the horizontal line of the PC character set. The widths belong together: 7 + 21 for
  // the bracketed title + 37 = 65, so both rules end in the same column.
  const std::string rule7(7, '\xC4'), rule37(37, '\xC4'), rule65(65, '\xC4');
  const std::string path = ProgramPathText;
  // Element n lands on screen row n + 1: the program path on row 6, the titled rule on 17, the
  // report line on 18. A line added here moves the rows the tests read. Spelling and trailing
  // blanks count, as the bytes sent are compared exactly.
  const std::string lines[] = {
      "",
      "  TELViK has intercepted a run-time error!",
      "",
      "  Exception: Your computer has attempted to execute an invalid",
      "  instruction due to an error in one of your programs,",
      "  namely: " + path,
      "",
      "  This is NOT a TELViK error, but TELViK is reporting the error so",
      "  you will know what program caused the error and so you can take",
      "  appropriate steps to prevent this same error from occuring again.",
      "",
      "  Please write down the information below and contact the publisher",
      "  of " + path + " so they may correct the problem. ",
      "  It might also be a good idea to write down WHEN this error occures,",
      "  it may be valuable information for the programmer.",
      "",
      "  " + rule7 + "[ ERROR INFORMATION ]" + rule37,
      reportLine,
      "  " + rule65,
      "",
  };
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

TEST_F(RemoteExitTest, RunTimeErrorScreenOnBothScreens) {
  std::string out;
  EXPECT_EQ(RunDoor(
                [] {
                  DoorInfo.SetU16(OffsetSecurityLevel, 77);
                  RunError(2);
                },
                &out),
            0);
  EXPECT_EQ(out, "") << "the run-time reports nothing more";
  EXPECT_EQ(line->Sent(), "\x1b[0;37;40m\x1b[2J" + ErrorScreenBytes("  DOS ERROR: File not found"));
  EXPECT_EQ(RowText(2), "  TELViK has intercepted a run-time error!");
  EXPECT_EQ(RowText(6), std::string("  namely: ") + ProgramPathText);
  EXPECT_EQ(RowText(18), "  DOS ERROR: File not found");
  // Column first, then row: column 3 is the first one after the two blanks, and 196 is 0xC4. The
  // whole row is 2 + 65 = 67 characters.
  EXPECT_EQ(CellChar(3, 17), 196);
  EXPECT_EQ(RowText(17).size(), 67u);
  EXPECT_EQ(uint8_t(home.Read("ZVXDOOR.DA0")[OffsetSecurityLevel]), 77);
  EXPECT_TRUE(Call.port.IsNil()) << "the port was closed after the screen";
}

// A run-time error a file operation raised names the file on standard error, where the host
// reads it: the screen of both sides names none.
TEST_F(RemoteExitTest, TheFileOfARunTimeErrorIsNamedForTheHost) {
  home.Write("SHORT.DAT", "abc");
  const std::string shortFile = home.path() + "\\SHORT.DAT";
  const std::string cwd = std::filesystem::current_path().string();
  static std::string name;
  const struct {
    std::string name;
    std::string errors;
  } cases[] = {
      {"NOFILE.DAT",
       "TELViK: run-time error 2 (File not found) on NOFILE.DAT in the current directory (" + cwd +
           "): start the door in its own directory, where its files are\r\n"},
      {shortFile, "TELViK: run-time error 100 (Disk read error, read past eof on Typed File) on " +
                      shortFile + " (" + home.path() + "/SHORT.DAT)\r\n"},
  };
  for (const auto& c : cases) {
    name = c.name;
    ErrorCapture errors;
    EXPECT_EQ(RunDoor([] {
                File f;
                Assign(f, Str79(name));
                // The missing file already fails here with 2. SHORT.DAT opens, but its 3 bytes do
                // not make one 16-byte record, so BlockRead fails with 100.
                Reset(f, 16);
                uint8_t record[16];
                BlockRead(f, record, 1);
              }),
              0);
    EXPECT_EQ(errors.Text(), c.errors);
  }
  ErrorCapture errors;
  EXPECT_EQ(RunDoor([] { RunError(2); }), 0);
  EXPECT_EQ(errors.Text(), "") << "no file: nothing to name";
}

TEST_F(RemoteExitTest, ReportLineFollowsTheCode) {
  const struct {
    int code;
    const char* line;
  } cases[] = {{200, "  FATAL ERROR: Division by zero"},
               {100, "  I/O ERROR: Disk read error, read past eof on Typed File"},
               {42, "  DOS ERROR: Unkown."}};
  for (const auto& c : cases) {
    // The run before has closed its port and ended its call, so each code needs a new one.
    Prepare(60);
    static int code;
    code = c.code;
    EXPECT_EQ(RunDoor([] { RunError(code); }), 0);
    EXPECT_EQ(RowText(18), c.line);
  }
}

TEST_F(RemoteExitTest, NotInterceptedKeepsTheRunTimesReport) {
  std::string out;
  EXPECT_EQ(RunDoor(
                [] {
                  Call.interceptRunTimeErrors = false;
                  RunError(201);
                },
                &out),
            201);
  EXPECT_EQ(out, "Runtime error 201 at 0000:0010.\r\n");
  EXPECT_EQ(line->Sent(), "");
}

// An intercepted error 2 would end with 0, but a lost caller takes precedence: the carrier is
// already gone when the screen is due, and the program ends with 99.
TEST_F(RemoteExitTest, CarrierGoneBeforeTheScreenEndsWith99) {
  std::string out;
  EXPECT_EQ(RunDoor(
                [this] {
                  line->SetCarrier(false);
                  line->Deliver();
                  RunError(2);
                },
                &out),
            99);
  EXPECT_EQ(out, "No carrier..., Exiting with error level 99.\r\n");
  EXPECT_EQ(line->Sent(), "") << "nothing of the screen, not even its colour";
}

// The body returns right after the write, so whatever is still queued of the 200 characters can
// arrive only if the handler drains the port before closing it.
TEST_F(RemoteExitTest, NormalEndDrainsAndClosesWithoutDroppingDtr) {
  const std::string text(200, 'z');
  EXPECT_EQ(RunDoor([&] { DoorWrite(Str255(text)); }), 0);
  EXPECT_EQ(line->Sent(), text);
  EXPECT_TRUE(Call.port.IsNil());
  EXPECT_FALSE(Call.carrierCheck);
  EXPECT_TRUE(line->Dtr());
  EXPECT_EQ(FileOpenMode, OpenModeDefault);
}

// The ring is full before the error and the line takes nothing for 30 minutes, so the handler has
// to give up waiting, yet finish the local screen and its remaining steps. An empty Sent proves
// the run was over before the hold was.
TEST_F(RemoteExitTest, LineStalledUnderTheErrorScreenEndsNothingMore) {
  line->HoldTransmitForMs(30 * 60 * 1000);
  EXPECT_EQ(RunDoor([] {
              FillTransmitRing();
              RunError(2);
            }),
            0);
  EXPECT_TRUE(line->Sent().empty()) << "ended while the line was held";
  EXPECT_EQ(RowText(2), "  TELViK has intercepted a run-time error!");
  EXPECT_EQ(RowText(18), "  DOS ERROR: File not found");
  EXPECT_TRUE(Call.port.IsNil()) << "the handler went on and closed the port";
  EXPECT_EQ(line->FirstDtrDrop(), nullptr) << "no hang-up: the host keeps the caller";
}

struct ExitCodeCase {
  std::vector<std::string> args;
  void (*body)();
  int code;
};

class ExitCodeTest : public RemoteCallTest, public ::testing::WithParamInterface<ExitCodeCase> {};

TEST_P(ExitCodeTest, AsTheKitEnds) {
  Prepare(60, GetParam().args);
  EXPECT_EQ(RunDoor(GetParam().body), GetParam().code);
}

void Return() {}
void RunTimeError() { RunError(204); }
void ThirdCommandLineError() { CommandLineError(Str255(), ErrorNodeValueFromOne); }
// The carrier is down before the port is opened again, so the write meets a line that had no
// caller from the start; this too must end with 99.
void WriteWithoutCarrier() {
  PortClose(Call.port);
  Call.port = FarPtr();
  ScriptedLine::OnComIndex(0)->SetCarrier(false);
  PortOpen(Call.port, 0, 64, 64);
  DoorWrite("lost");
}
void HangUp() { HangUpAndExit(); }

// Error 204 ends with 0 because its screen was shown, a hang-up because HangUpAndExit halts with
// 0. The rows with a bad argument end in start-up, so their empty body plays no part.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExitCodeTest,
    ::testing::Values(ExitCodeCase{{}, Return, 0}, ExitCodeCase{{}, RunTimeError, 0},
                      ExitCodeCase{{}, HangUp, 0}, ExitCodeCase{{"bogus"}, Return, 1},
                      ExitCodeCase{{"-N99"}, Return, 2}, ExitCodeCase{{}, ThirdCommandLineError, 3},
                      ExitCodeCase{{}, WriteWithoutCarrier, 99}));

// After a switch to 50 lines the exit has to change the mode back, and the text is lost. With the
// mode unchanged only the colour goes back, from 0x1E to 0x07, and "bye" stays readable.
TEST_F(RemoteExitTest, DisplayModeOfTheStartPutBack) {
  const struct {
    bool fiftyLines;
    bool screenKept;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    Prepare(60);
    static bool fifty;
    fifty = c.fiftyLines;
    EXPECT_EQ(RunDoor([] {
                if (fifty) TextMode(ModeCO80 | ModeFont8x8);
                TextAttr = 0x1E;
                LocalWrite(Str255("bye"));
              }),
              0);
    EXPECT_EQ(ScreenRows(), 25);
    EXPECT_EQ(LastMode, ModeCO80);
    EXPECT_EQ(TextAttr, 0x07);
    EXPECT_EQ(RowText(1) == "bye", c.screenKept);
  }
}

struct FailedWriteBackCase {
  const char* name;
  void (*body)(ScriptedLine& line);
  int code;
  const char* out;
  const char* sentFrom;  // the caller's screen holds this, or nothing when empty
};

void PrintTo(const FailedWriteBackCase& c, std::ostream* os) { *os << c.name; }

class FailedWriteBackTest : public RemoteCallTest,
                            public ::testing::WithParamInterface<FailedWriteBackCase> {};

// Lends the fixture's line to the case bodies; the fixture keeps ownership, so the pointer is good
// only during the test that set it.
ScriptedLine* failingLine = nullptr;

// No room for either record, as on a full disk: each is said on standard error and left as it
// stood, and the call ends with the code it would have had.
TEST_P(FailedWriteBackTest, KeepsTheExitCodeAndTheOldRecords) {
  std::string doorInfoBefore = home.Read("ZVXDOOR.DA0");
  std::string configBefore = home.Read("ZAVRIX.CF0");
  failingLine = line.get();
  std::string out;
  int code;
  ErrorCapture errors;
  {
    // A record longer than 1000 bytes cannot be written whole; WriteInPlace returns an error for
    // that and puts the old bytes back. The inner block lifts the limit before the checks.
    FileSizeLimit limit(1000);
    code = RunDoor(
        [] {
          // Makes the image differ from the file, so a write that did go through would show in the
          // comparison.
          DoorInfo.SetU16(OffsetSecurityLevel, 1);
          GetParam().body(*failingLine);
        },
        &out);
  }
  EXPECT_EQ(code, GetParam().code);
  EXPECT_EQ(out, GetParam().out);
  std::string dir = Call.homeDirectory.ToStdString();
  EXPECT_EQ(errors.Text(), "TELViK: " + dir + "ZVXDOOR.DA0 (" + home.path() +
                               "/ZVXDOOR.DA0) not written back: error 101 (Disk write error)\r\n"
                               "TELViK: " +
                               dir + "ZAVRIX.CF0 (" + home.path() +
                               "/ZAVRIX.CF0) not written back: error 101 (Disk write error)\r\n");
  if (*GetParam().sentFrom == '\0') {
    EXPECT_EQ(line->Sent(), "");
  } else {
    EXPECT_NE(line->Sent().find(GetParam().sentFrom), std::string::npos) << line->Sent();
  }
  EXPECT_TRUE(home.Read("ZVXDOOR.DA0") == doorInfoBefore);
  EXPECT_TRUE(home.Read("ZAVRIX.CF0") == configBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, FailedWriteBackTest,
    ::testing::Values(FailedWriteBackCase{"DoorQuits", [](ScriptedLine&) {}, 0, "", ""},
                      FailedWriteBackCase{"CarrierLost",
                                          [](ScriptedLine& l) {
                                            l.SetCarrier(false);
                                            DoorGetChar();
                                          },
                                          99, "No carrier..., Exiting with error level 99.\r\n",
                                          ""},
                      FailedWriteBackCase{"RunTimeError", [](ScriptedLine&) { RunError(2); }, 0, "",
                                          "  DOS ERROR: File not found"}),
    [](const ::testing::TestParamInfo<FailedWriteBackCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
