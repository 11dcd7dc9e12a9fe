// drox started the ways a sysop gets wrong in the first hour: each mistake has its line on
// standard error, naming the cause and the fix, and the exit code and the caller's side stay as
// they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "door/testing/tmux_screen.h"

namespace door_test {
namespace {

// One row of the table below. The text fields may hold $HOME_DIR and $DOOR_DIR, because the
// scratch directories get their paths only when a test's fixture is built, after the table has
// been written.
struct Mistake {
  const char* what;
  // It goes last among env's arguments, so a NAME=value here replaces the default given earlier on
  // the same command line. With "env -u ZAVRIX" a second env runs inside the first and takes away
  // what the first has set.
  std::string run;   // settings before drox; $HOME_DIR and $DOOR_DIR are the copies
  std::string args;  // drox's
  int exitCode;
  std::string out;      // on standard output, somewhere
  std::string says;     // a line of standard error, from its start to its end; "" for none
  bool inHome = false;  // started in the home directory instead of the door's
};

// GoogleTest finds this overload by the argument's type, so it has to stay in the namespace of
// Mistake. A failing row is then shown by its name.
void PrintTo(const Mistake& m, std::ostream* os) { *os << m.what; }

// Each test works on its own copies of the board and the door, so a file cut short, or written by
// drox, never reaches the sample.
class DroxNotesTest : public ::testing::TestWithParam<Mistake> {
 protected:
  void SetUp() override {
    fs::path sample = BuildDir() / "sample";
    ASSERT_TRUE(fs::exists(sample / "bbs" / "ZVXDOOR.DA0")) << "build the sample target";
    fs::copy(sample / "bbs", home.path(), fs::copy_options::recursive);
    fs::copy(sample / "door", doorDir.path(), fs::copy_options::recursive);
    // A record cut short, as a copy that did not finish leaves it.
    home.Write("ZVXDOOR.DA2", home.Read("ZVXDOOR.DA1").substr(0, 100));
    // Node 2 gets a whole configuration record, so the cut caller's record is its only mistake and
    // one line is all drox may say about it.
    home.Write("ZAVRIX.CF2", home.Read("ZAVRIX.CF1"));
  }

  // Replaces every occurrence of name. The search resumes one character into the text just put in,
  // so to must not contain name itself, or the loop would go on finding it.
  static std::string Expand(std::string text, const std::string& name, const std::string& to) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
      text.replace(at, name.size(), to);
    return text;
  }
  // Used on the settings and on the expected line alike, so both speak of the same directories.
  std::string Paths(const std::string& text) const {
    return Expand(Expand(text, "$HOME_DIR", home.path()), "$DOOR_DIR", doorDir.path());
  }

  // The captured streams get a directory of their own, so they add no files to the two that drox
  // works with.
  ScratchDir home;
  ScratchDir doorDir;
  ScratchDir output;
};

TEST_P(DroxNotesTest, SaysWhatIsWrongOnStandardError) {
  const Mistake& m = GetParam();
  // Local calls end on the inactivity time-out of the virtual clock, in no time.
  std::string command = "cd " + (m.inHome ? home.path() : doorDir.path()) +
                        " && env -u TELVIK_COM1 TELVIK_CONSOLE=none " +
                        "TELVIK_CLOCK=manual:2026-12-21T10:00:00 ZAVRIX=" + home.path() + " " +
                        Paths(m.run) + " " + (BuildDir() / "door" / "drox").string() + " " +
                        m.args + " </dev/null >" + (output / "out") + " 2>" + (output / "err");
  // The two streams went to separate files, so a message that comes out on the wrong one fails the
  // test.
  CommandResult r = RunHostCommand(command);
  std::string out = output.Read("out"), err = output.Read("err");
  EXPECT_EQ(r.exitCode, m.exitCode) << err;
  // A row with an empty out passes here whatever was printed, since an empty string is found at
  // position 0.
  EXPECT_NE(out.find(m.out), std::string::npos) << out;
  // An empty says is a demand for silence, not a check left out.
  if (m.says.empty()) {
    EXPECT_EQ(err, "");
    return;
  }
  // With the newline added, the text must run to the end of its line. It must also begin one:
  // rfind with position 0 matches only at the very start, and the second search needs a newline in
  // front. Other lines may stand around it.
  std::string says = Paths(m.says) + "\n";
  EXPECT_TRUE(err.rfind(says, 0) == 0 || err.find("\n" + says) != std::string::npos)
      << "standard error:\n"
      << err << "\nwants the line:\n"
      << says;
}

// It names ZVXDOOR.DA1, so it fits only a row that runs with -N1.
const std::string NoLine =
    "TELViK: no line behind COM1 (comPort in ZVXDOOR.DA1): set TELVIK_COM1 to the caller's line "
    "(fd:N, stdio, tty:DEVICE, tcp:HOST:PORT, listen:HOST:PORT, pty), or give -L for a local call";
const std::string NoCarrier = "\r\nNo carrier...\a\r\nError code: 99\r\n";

// The what of each row also becomes part of the test's name, so it must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, DroxNotesTest,
    ::testing::Values(
        Mistake{"NoLineForTheRecordsPort", "", "-N1", 99, NoCarrier, NoLine},
        Mistake{"ALineThatCannotBeOpenedKeepsItsOwnWord", "TELVIK_COM1=bogus", "-N1", 99, NoCarrier,
                "TELVIK_COM1=bogus: unknown line \"bogus\" (fd:N, tcp:HOST:PORT, "
                "listen:HOST:PORT, pty, tty:DEVICE, stdio)"},
        Mistake{"NoHome", "env -u ZAVRIX", "-N1", 0, "",
                "TELViK: ZVXDOOR.DA1 not found in the current directory ($DOOR_DIR): a local "
                "call without the caller's record; ZAVRIX is not set: set it to the BBS's home"},
        Mistake{"StartedOutsideItsDirectory", "", "-L -N1", 0, "",
                "TELViK: run-time error 2 (File not found) on .\\DROX!PRO.DAT in the current "
                "directory ($HOME_DIR): start the door in its own directory, where its files "
                "are",
                true},
        Mistake{"AConsoleDeviceThatIsNotThere", "TELVIK_CONSOLE=/dev/telvik-no-such-pts", "-L -N1",
                0, "",
                "telvik: TELVIK_CONSOLE=/dev/telvik-no-such-pts: No such file or directory; the "
                "door runs without a local screen (name a terminal device, tty or none)"},
        Mistake{"AnAdapterNobodyMade", "TELVIK_VIDEO=xga", "-?", 0, " Valid command line switches",
                "TELVIK_VIDEO=xga: not vga, ega, cga or mda; using vga"},
        Mistake{"AClockSettingThatIsNoDate", "TELVIK_CLOCK=manual:bad", "-?", 0,
                " Valid command line switches",
                "TELVIK_CLOCK=manual:bad: not manual:YYYY-MM-DDTHH:MM:SS; using the host clock"},
        Mistake{"LongHelp", "", "--help", 0,
                "\r\n Valid command line switches for all doors written with TELViK Version "
                "2.66\r\n",
                ""},
        Mistake{"AnArgumentThatIsNoSwitch", "", "foo", 1,
                "ERROR #1 Unknown or incorrect argument on command line.\r\n", ""}),
    [](const ::testing::TestParamInfo<Mistake>& info) { return std::string(info.param.what); });

// A plain TEST_F on the parameterized fixture, so GetParam must not be called here: it has a value
// only inside a TEST_P.
TEST_F(DroxNotesTest, EachMissingOrShortRecordHasItsLine) {
  const struct {
    const char* node;
    std::string errors;
  } cases[] = {
      {"5", "TELViK: ZVXDOOR.DA5 not found in " + home.path() +
                ": a local call without the caller's record; check ZAVRIX (the home) and -N "
                "(the node)\n"
                "TELViK: ZAVRIX.CF5 not found in " +
                home.path() +
                ": a local call without the board's configuration; check ZAVRIX (the home) "
                "and -N (the node)\n"},
      {"2", "TELViK: ZVXDOOR.DA2 in " + home.path() +
                " is 100 bytes, short of its 1704-byte record: a local call without the "
                "caller's record; make it anew (telvik-hostfile make)\n"},
  };
  for (const auto& c : cases) {
    // The order of the redirections matters: standard error first joins the output that
    // RunHostCommand collects, and only then is standard output thrown away. Turned round, both
    // would be lost.
    CommandResult r =
        RunHostCommand("cd " + doorDir.path() +
                       " && TELVIK_CONSOLE=none TELVIK_CLOCK=manual:2026-12-21T10:00:00 " +
                       "ZAVRIX=" + home.path() + " " + (BuildDir() / "door" / "drox").string() +
                       " -N" + c.node + " </dev/null 2>&1 >/dev/null");
    EXPECT_EQ(r.exitCode, 0) << c.node;
    // The whole text is compared, so for node 5 both lines must come, in this order, with nothing
    // else beside them.
    EXPECT_EQ(r.output, c.errors);
  }
}

}  // namespace
}  // namespace door_test
