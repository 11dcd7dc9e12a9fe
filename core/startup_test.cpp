/*
 * Checks start-up from outside: tests lay record files in a scratch directory, boot the machine
 * with arguments or an environment, run DoorStartup under capture, and compare the exit code, the
 * text written and the state left in Call. The expected screens and reports are literals rather
 * than built from the kit's constants, so a change of wording or version shows here. Where a test
 * loops over cases, each case boots again before it runs.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/call_state.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/dos/dos_files.h"
#include "platform/machine/clock.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"

namespace {

// Begins with the line end of the blank line CommandLineError writes before its hint. It is
// defined ahead of kError1 and kError2, whose initialisation uses it.
const std::string kErrorTail = "\r\nUse /? or -? for help with command line switches...\r\n\r\n";

std::string Rule() { return std::string(25, '\xC4'); }

std::string HelpScreen() {
  return "\r\n"
         " Valid command line switches for all doors written with TELViK Version 2.66\r\n"
         "\r\n"
         " -A  Force no ANSI color switch\r\n"
         " -C  Force no carrier checking switch\r\n"
         " -D  Force no direct screen writes switch\r\n"
         " -L  Force local mode switch\r\n"
         " -N  Node number switch\r\n"
         " -T  Time limit override switch\r\n"
         " -Q  Local quiet mode switch\r\n"
         " -?  This help screen switch\r\n"
         "\r\n" +
         (" " + Rule() + "[ TELViK v2.66 BBS Door Kit ]" + Rule()) + "\r\n";
}

std::string ErrorReport(int number, const std::string& text) {
  return "\r\nTELViK 2.66: Abnormal termination.\r\nERROR #" + std::to_string(number) + " " + text +
         "\r\n" + kErrorTail;
}

const std::string kError1 = ErrorReport(1, "Unknown or incorrect argument on command line.");
const std::string kError2 =
    ErrorReport(2, "Invalid or missing value in -N:x. \"x\" should be 0..9");

// The record names no COM port (0), so there is no port to open: the low byte of the port
// error is the exit code.
const std::string kNoPortReport = "\r\nFailed to open port...\a\r\nError code: 202\r\n";

// One command line and what must come of it. When node is 0 or more and localSwitch is false,
// output is the port error's text; with localSwitch nothing may be written.
struct ArgsCase {
  std::vector<std::string> args;
  int exitCode;
  int node;          // -1: no host file is read
  bool localSwitch;  // -L given
  std::string output;
};

class StartupArgsTest : public HostDirTest, public ::testing::WithParamInterface<ArgsCase> {};

void Startup() { DoorStartup(); }

// Ten nodes are prepared and one is run, so picking the wrong file shows in the loaded record's
// own node number and board name.
TEST_P(StartupArgsTest, ExitCodeNodeFilesAndOutput) {
  const ArgsCase& c = GetParam();
  // A remote-style record on every node, each naming its node, so the record read shows the
  // file looked for and -L shows in localMode.
  std::string before[10];
  for (uint8_t n = 0; n < 10; ++n) {
    DoorInfoRecord r = LocalCaller(n, 30);
    // With the flag cleared and both records present, local mode can come only from -L.
    r.SetFlag(OffsetLocalLogin, false);
    WriteRecord("ZVXDOOR.DA" + std::to_string(n), r);
    WriteRecord("ZAVRIX.CF" + std::to_string(n), Config(n));
    before[n] = home.Read("ZVXDOOR.DA" + std::to_string(n));
  }
  BootWith(c.args);
  std::string out;
  EXPECT_EQ(RunCaptured(Startup, &out), c.exitCode);
  // Help and argument errors halt in the first pass, before either record is loaded.
  if (c.node < 0) {
    EXPECT_EQ(out, c.output);
    EXPECT_FALSE(Call.doorInfoLoaded);
    EXPECT_FALSE(Call.configLoaded);
  } else {
    EXPECT_EQ(Call.node, c.node);
    ASSERT_TRUE(Call.doorInfoLoaded);
    ASSERT_TRUE(Call.configLoaded);
    EXPECT_EQ(DoorInfo.U8(OffsetNodeNumber), c.node);
    EXPECT_EQ(HostConfig.Text<30>(OffsetBoardName),
              Str30("BOARD NODE ") + Str30::OfChar('0' + c.node));
    EXPECT_EQ(Call.localMode, c.localSwitch);
    // No case gives -C, so the carrier check is off just when the call is local.
    EXPECT_EQ(Call.carrierCheck, !c.localSwitch);
    if (c.localSwitch)
      EXPECT_EQ(out, "");
    else
      EXPECT_EQ(out, c.output) << "a remote call opens its port";
  }
  for (int n = 0; n < 10; ++n)
    EXPECT_TRUE(home.Read("ZVXDOOR.DA" + std::to_string(n)) == before[n]) << n;
}

// Help wins over -L and -N3 although it comes last. -NA falls to node 0, while -N12, -N:x and a
// bare -N are error 2. A word without a dash and a lone dash are error 1. The empty command line
// is the remote call that ends in 202.
INSTANTIATE_TEST_SUITE_P(
    Vectors, StartupArgsTest,
    ::testing::Values(
        ArgsCase{{"/l"}, 0, 0, true, ""}, ArgsCase{{"-Local"}, 0, 0, true, ""},
        ArgsCase{{"-?"}, 0, -1, false, HelpScreen()},
        ArgsCase{{"-L", "-N3", "/?"}, 0, -1, false, HelpScreen()},
        ArgsCase{{"-N3", "-L"}, 0, 3, true, ""}, ArgsCase{{"-NA", "-L"}, 0, 0, true, ""},
        ArgsCase{{"-N12"}, 2, -1, false, kError2}, ArgsCase{{"-N:5", "-l"}, 0, 5, true, ""},
        ArgsCase{{"-N:x"}, 2, -1, false, kError2}, ArgsCase{{"-N"}, 2, -1, false, kError2},
        ArgsCase{{"-L", "node1"}, 1, -1, false, kError1}, ArgsCase{{"-"}, 1, -1, false, kError1},
        ArgsCase{{}, 202, 0, false, kNoPortReport}));

using StartupTest = HostDirTest;

// The node switch raises error 2, not 3, so this one is called directly. The wrapper gives
// RunCaptured a function without parameters.
void ErrorThreeWithDetail() { CommandLineError("extra words", ErrorNodeValueFromOne); }

TEST_F(StartupTest, ErrorThreeWithADetail) {
  std::string out;
  EXPECT_EQ(RunCaptured(ErrorThreeWithDetail, &out), 3);
  EXPECT_EQ(out,
            "\r\nTELViK 2.66: Abnormal termination.\r\nERROR #3 extra words\r\n"
            "Invalid or missing value in -N:x. \"x\" should be 1..9\r\n" +
                kErrorTail);
}

// Two pairs, each with and without a closing backslash: a host path, and a DOS path on a drive C
// mapped to the parent directory. The records must load from all four.
TEST_F(StartupTest, HomeDirectoryFromZavrix) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  WriteRecord("ZAVRIX.CF0", Config(0));
  // For a home of /tmp/abc this is abc, and the drive C root below becomes /tmp/ with its slash.
  std::string sub = home.path().substr(home.path().find_last_of('/') + 1);
  struct {
    std::vector<std::string> env;
    std::string homeDirectory;  // "" for the DOS form of the host path, aliases being DOS's
  } cases[] = {
      {{"ZAVRIX=" + home.path()}, ""},
      {{"ZAVRIX=" + home.path() + "\\"}, ""},
      {{"TELVIK_DRIVE_C=" + home.path().substr(0, home.path().size() - sub.size()),
        "ZAVRIX=C:\\" + sub},
       "C:\\" + sub + "\\"},
      {{"TELVIK_DRIVE_C=" + home.path().substr(0, home.path().size() - sub.size()),
        "ZAVRIX=C:\\" + sub + "\\"},
       "C:\\" + sub + "\\"},
  };
  for (auto& c : cases) {
    BootWithEnv({}, c.env);
    EXPECT_EQ(RunCaptured(Startup, nullptr), 0);
    std::string shown = Call.homeDirectory.ToStdString();
    if (c.homeDirectory.empty()) {
      // The exact DOS name of a host path may be an alias, so just its form is checked: a drive,
      // no forward slash, a closing backslash.
      EXPECT_EQ(shown.substr(0, 3), "C:\\") << shown;
      EXPECT_EQ(shown.find('/'), std::string::npos) << shown;
      EXPECT_EQ(shown.back(), '\\') << shown;
    } else {
      EXPECT_EQ(shown, c.homeDirectory);
    }
    EXPECT_TRUE(Call.doorInfoLoaded) << c.homeDirectory;
    EXPECT_TRUE(Call.configLoaded) << c.homeDirectory;
  }
}

// A caller record marked as remote still runs locally when the configuration is missing. The exit
// code of 0 also shows that no port was tried, since a record without a COM port would give 202.
TEST_F(StartupTest, NoConfigurationGivesDefaultColoursAndLocalMode) {
  DoorInfoRecord remote = LocalCaller(0, 30);
  remote.SetFlag(OffsetLocalLogin, false);
  WriteRecord("ZVXDOOR.DA0", remote);
  BootWith({});
  std::string out;
  EXPECT_EQ(RunCaptured(Startup, &out), 0);
  EXPECT_EQ(out, "") << "a missing record is not reported";
  EXPECT_TRUE(Call.doorInfoLoaded);
  EXPECT_FALSE(Call.configLoaded);
  EXPECT_TRUE(Call.localMode);
  EXPECT_FALSE(Call.carrierCheck);
  // Colour 1 gives 34, and colour 9, which is 8 + 1, the same 34 with the bright attribute 1
  // before it; 15 is 8 + 7 and gives 1;37.
  struct {
    uint16_t offset;
    const char* text;
  } colors[] = {{OffsetPipeColor51, "\x1b[0;37m"},      {OffsetPipeColor52, "\x1b[0;1;34m"},
                {OffsetPipeColor53, "\x1b[0;1;37m"},    {OffsetPipeColor54, "\x1b[0;34m"},
                {OffsetSysopChatColor, "\x1b[0;1;33m"}, {OffsetUserChatColor, "\x1b[0;1;36m"}};
  for (auto& c : colors) EXPECT_EQ(HostConfig.Text<10>(c.offset), c.text) << c.offset;
}

// Mixes both passes: -Q and -d act before the records are loaded and must survive the loading,
// while -a, -C and -t act after it.
TEST_F(StartupTest, SwitchesOverrideTheRecord) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  WriteRecord("ZAVRIX.CF0", Config(0));
  BootWith({"-a", "-C", "-t", "-Q", "-d"});
  EXPECT_EQ(RunCaptured(Startup, nullptr), 0);
  EXPECT_FALSE(Call.ansiEnabled);
  EXPECT_FALSE(Call.carrierCheck);
  EXPECT_FALSE(Call.timeLimitEnforced);
  EXPECT_TRUE(Call.quietMode);
  EXPECT_FALSE(DirectVideo);
  EXPECT_EQ(Call.minutesLeftAtStart, 30);
}

TEST_F(StartupTest, HelpBannerIsEightyCharacters) {
  BootWith({"-?"});
  std::string out;
  EXPECT_EQ(RunCaptured(Startup, &out), 0);
  // Keeps size() - 3 below from wrapping round on short output.
  ASSERT_GE(out.size(), 4u);
  // The text ends in a line end at size() - 2, so a backward search from size() - 3 finds the one
  // before it, and + 2 steps to the banner's first character.
  size_t start = out.rfind("\r\n", out.size() - 3) + 2;
  std::string banner = out.substr(start, out.size() - 2 - start);
  EXPECT_EQ(banner.size(), 80u);
  EXPECT_EQ(banner.find_first_not_of('\xC4', 1), 26u) << "a blank, then 25 rules";
  EXPECT_EQ(banner.substr(80 - 25), Rule());
}

TEST_F(StartupTest, NoHomeDirectoryLooksInTheCurrentDirectory) {
  std::string saved = std::filesystem::current_path().string();
  std::filesystem::current_path(home.path());  // the machine takes its current directory at boot
  BootWithEnv({}, {});
  std::string errors;
  EXPECT_EQ(RunCaptured(Startup, nullptr, &errors), 0);
  // A failed EXPECT does not leave the test, so this line is still reached and later tests keep
  // their directory.
  std::filesystem::current_path(saved);
  const std::string fix =
      "): a local call without the caller's record; ZAVRIX is not set: set it to the BBS's "
      "home\r\n";
  EXPECT_EQ(errors.substr(0, errors.find("\r\n") + 2),
            "TELViK: ZVXDOOR.DA0 not found in the current directory (" + home.path() + fix);
  EXPECT_TRUE(Call.homeDirectory.Empty());
  EXPECT_EQ(DoorInfoPath(), "ZVXDOOR.DA0");
  EXPECT_FALSE(Call.timeLimitEnforced) << "no caller record, no time limit";
  EXPECT_TRUE(Call.localMode);
}

TEST_F(StartupTest, NoHomeDirectoryReadsTheRecordsInTheCurrentDirectory) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  WriteRecord("ZAVRIX.CF0", Config(0));
  std::string saved = std::filesystem::current_path().string();
  std::filesystem::current_path(home.path());  // the machine takes its current directory at boot
  BootWithEnv({}, {});
  EXPECT_EQ(RunCaptured(Startup, nullptr), 0);
  std::filesystem::current_path(saved);
  EXPECT_TRUE(Call.homeDirectory.Empty());
  EXPECT_TRUE(Call.doorInfoLoaded);
  EXPECT_TRUE(Call.configLoaded);
  EXPECT_EQ(Call.minutesLeftAtStart, 30);
}

// Changes the record and lets five minutes pass without saving, so the test below sees what ending
// the run writes back.
void StartAndRaiseSecurity() {
  DoorStartup();
  DoorInfo.SetU16(OffsetSecurityLevel, 255);
  AdvanceMs(5 * 60 * 1000);
}

TEST_F(StartupTest, AnyHostHomeWorks) {
  const struct {
    std::string below;    // under the scratch home
    const char* shownAs;  // the start of the home directory DOS sees
  } cases[] = {
      // Long names have short aliases, so the DOS form still fits.
      {std::string(60, 'n') + "/" + std::string(70, 'm'), "C:\\"},
      // Nothing to shorten: a drive of its own.
      {"aaaaaaaa/bbbbbbbb/cccccccc/dddddddd/eeeeeeee/ffffffff/gggggggg/hhhhhhhh/iiiiiiii/"
       "jjjjjjjj/kkkkkkkk/llllllll",
       "Z:\\"},
  };
  for (const auto& c : cases) {
    std::string dir = home.path() + "/" + c.below;
    // Makes sure the case is a hard one: a Str79 path holds 79 characters, so 120 cannot fit
    // unshortened.
    ASSERT_GE(dir.size(), 120u);
    std::string below = c.below + "/";
    WriteRecord(below + "ZVXDOOR.DA0", LocalCaller(0, 30));
    WriteRecord(below + "ZAVRIX.CF0", Config(0));
    BootWithEnv({}, {"ZAVRIX=" + dir});
    std::string errors;
    EXPECT_EQ(RunCaptured(StartAndRaiseSecurity, nullptr, &errors), 0);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Call.homeDirectory.ToStdString().substr(0, 3), c.shownAs)
        << Call.homeDirectory.ToStdString();
    EXPECT_TRUE(Call.doorInfoLoaded && Call.configLoaded) << c.below;
    std::string record = home.Read(below + "ZVXDOOR.DA0");
    ASSERT_EQ(record.size(), size_t(DoorInfoSize));
    EXPECT_EQ(uint8_t(record[OffsetSecurityLevel]), 255) << "written back";
    // 30 minutes less the 5 that passed; both numbers fit the low byte of their field, which is
    // all these lines read.
    EXPECT_EQ(uint8_t(record[OffsetMinutesLeft]), 25) << "the call's time charged";
  }
}

// Both records fail here, yet one line is expected, because the unreachable home replaces the two
// reports.
TEST_F(StartupTest, AHomeThatCannotBeReachedIsSaid) {
  // The last home is too long to ask DOS about: 3 + 90 characters, the added backslash and the 11
  // of ZVXDOOR.DA0 make 105, over the limit of 79, so the preset error 3 is shown.
  const struct {
    std::string zavrix;
    const char* error;
  } cases[] = {
      {home.path() + "/missing", "error 3 (Path not found)"},
      {"Q:\\BBS", "error 15 (Bad drive number)"},
      {"C:\\" + std::string(90, 'B'), "error 3 (Path not found)"},
  };
  for (const auto& c : cases) {
    BootWithEnv({}, {"ZAVRIX=" + c.zavrix});
    std::string out, errors;
    EXPECT_EQ(RunCaptured(Startup, &out, &errors), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(errors, "TELViK: the home directory in ZAVRIX (" + c.zavrix +
                          ") cannot be reached: " + c.error + "\r\n");
    EXPECT_TRUE(Call.localMode);
  }
}

// Each record the door runs without is named on standard error with the reason and the home it
// was looked for in: the caller's screen is empty and the exit code 0 whatever the cause.
TEST_F(StartupTest, ARecordTheDoorRunsWithoutIsNamed) {
  const std::string caller = ": a local call without the caller's record";
  const std::string board = ": a local call without the board's configuration";
  const std::string check = "; check ZAVRIX (the home) and -N (the node)\r\n";
  const std::string anew = "; make it anew (telvik-hostfile make)\r\n";
  const std::string in = " in " + home.path();
  const struct {
    const char* doorInfo;  // "whole", "short", "none", "held" (another node, deny all)
    const char* config;
    std::string errors;
  } cases[] = {
      {"none", "none",
       "TELViK: ZVXDOOR.DA0 not found" + in + caller + check + "TELViK: ZAVRIX.CF0 not found" + in +
           board + check},
      {"short", "whole",
       "TELViK: ZVXDOOR.DA0" + in + " is 100 bytes, short of its 1704-byte record" + caller + anew},
      {"whole", "short",
       "TELViK: ZAVRIX.CF0" + in + " is 100 bytes, short of its 15211-byte record" + board + anew},
      {"held", "whole",
       "TELViK: ZVXDOOR.DA0" + in + " cannot be opened: error 32 (Sharing violation)" + caller +
           "\r\n"},
      {"whole", "whole", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.doorInfo) + " " + c.config);
    // The cases share one directory, so a file left by the case before would spoil "none".
    std::filesystem::remove(home / "ZVXDOOR.DA0");
    std::filesystem::remove(home / "ZAVRIX.CF0");
    std::string info(reinterpret_cast<const char*>(LocalCaller(0, 30).bytes), DoorInfoSize);
    std::string config(reinterpret_cast<const char*>(Config(0).bytes), HostConfigSize);
    if (std::string(c.doorInfo) != "none")
      home.Write("ZVXDOOR.DA0", std::string(c.doorInfo) == "short" ? info.substr(0, 100) : info);
    if (std::string(c.config) != "none")
      home.Write("ZAVRIX.CF0", std::string(c.config) == "short" ? config.substr(0, 100) : config);
    BootWith({});
    uint16_t held = 0;
    // Opened after the boot and before start-up, so the door's own open meets this handle and is
    // refused. The file itself is whole, which rules out its size as the cause.
    if (std::string(c.doorInfo) == "held") {
      ASSERT_EQ(DosOpen(home.path() + "\\ZVXDOOR.DA0", 0x12, &held), 0);
    }
    std::string out, errors;
    EXPECT_EQ(RunCaptured(Startup, &out, &errors), 0);
    if (held) DosClose(held);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Call.doorInfoLoaded && Call.configLoaded, c.errors.empty());
    EXPECT_EQ(errors, c.errors);
  }
}

}  // namespace
