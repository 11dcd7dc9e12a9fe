// Drop files as the formats are documented and with odd values, read into the node's records;
// and a whole call: DOOR32.SYS naming a socket, the two-line wrapper, drox on that socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/record_layout.h"
#include "platform/testing/host_command.h"
#include "platform/testing/machine_fixture.h"
#include "tools/dropfile/drop_file.h"

namespace {

// Checks the drop file reader at two levels. The first tests take drop files held as string
// literals through ParseDropFile into a DropInfo, put that over a template record with
// ApplyDropInfo and compare the resulting fields. The call tests start the built programs from the
// TELVIK_BUILD_DIR tree on scratch copies of the sample board, with a real descriptor as the
// caller's line. The last test feeds the tool bad command lines and looks at its message, its exit
// code and the absence of a record file.
std::string CrOnly(std::string lf) {
  for (char& c : lf)
    if (c == '\n') c = '\r';
  return lf;
}

// Puts a CR before each LF, so "2\n7\n" becomes "2\r\n7\r\n". The input must use LF alone; text
// already in CR LF form would get a second CR.
std::string Crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// DOOR32.SYS: a telnet caller on socket handle 7.
const char* const Door32Telnet =
    "2\n7\n38400\nHarbour Light v3.1\n12\nWendy Carlisle\nWren\n30\n55\n1\n2\n";

// DOOR.SYS, the 52-line form.
const char* const DoorSys52 =
    "COM2:\n"                 // 1 port
    "19200\n"                 // 2 baud
    "8\n"                     // 3 parity
    "3\n"                     // 4 node
    "115200\n"                // 5 DTE rate
    "Y\nN\nY\nY\n"            // 6-9 screen, printer, page bell, caller alarm
    "Otto Brennan\n"          // 10 full name
    "Kiel, Germany\n"         // 11 calling from
    "0431 555 0199\n"         // 12 home phone
    "0431 555 0100\n"         // 13 data phone
    "SECRET\n"                // 14 password
    "45\n"                    // 15 security
    "812\n"                   // 16 times on
    "11/30/2026\n"            // 17 last date called
    "3600\n"                  // 18 seconds remaining
    "60\n"                    // 19 minutes remaining
    "GR\n"                    // 20 graphics
    "25\n"                    // 21 page length
    "N\n"                     // 22 expert
    "1,3,5\n"                 // 23 conferences
    "3\n"                     // 24 conference exited from
    "12/31/27\n"              // 25 expiration
    "77\n"                    // 26 record number
    "Z\n"                     // 27 protocol
    "14\n"                    // 28 uploads
    "230\n"                   // 29 downloads
    "512\n"                   // 30 daily download K
    "9999\n"                  // 31 daily K limit
    "04/01/70\n"              // 32 birthdate
    "C:\\BBS\\MAIN\n"         // 33
    "C:\\BBS\\GEN\n"          // 34
    "Mara Lindqvist\n"        // 35 sysop
    "Ottob\n"                 // 36 alias
    "02:30\n"                 // 37 event time
    "Y\nN\nY\n"               // 38-40
    "7\n"                     // 41 default colour
    "0\n"                     // 42 time credits
    "11/29/26\n"              // 43 last new files scan
    "18:05\n"                 // 44 time of this call
    "21:40\n"                 // 45 time of last call
    "999\n"                   // 46 daily files max
    "2\n"                     // 47 files today
    "2048\n"                  // 48 K uploaded
    "40960\n"                 // 49 K downloaded
    "Likes the chess echo\n"  // 50 comment
    "15\n"                    // 51 doors opened
    "321\n";                  // 52 messages left

// The starting record for the parse tests. Name, place, minutes, security and baud differ from the
// figures in the sample files, so a field the tool left alone can be told from one it wrote.
DoorInfoRecord TemplateInfo() {
  DoorInfoRecord d;
  d.SetText<30>(OffsetUserName, Str30("TEMPLATE NAME"));
  d.SetText<30>(OffsetUserLocation, Str30("Template Town"));
  d.SetI16(OffsetMinutesLeft, 47);
  d.SetU16(OffsetSecurityLevel, 10);
  d.SetFlag(OffsetAnsi, true);
  // The cases leave options.fossil off and expect driver 0, so the FOSSIL setting here has to be
  // overwritten.
  d.SetU8(OffsetCommDriver, CommDriverFossil);
  d.SetI32(OffsetBaudRate, 2400);
  // Access is one byte per conference, conference n being at OffsetConferenceAccess + n - 1, so
  // this first byte is conference 1.
  d.SetU8(OffsetConferenceAccess, 1);  // conference 1
  return d;
}

// The defaults repeat TemplateInfo, so a case names only what its file changes and Expect{} means
// that the template came through untouched. A value changed in one of the two must be changed in
// the other.
struct Expect {
  std::string userName = "TEMPLATE NAME";
  std::string location = "Template Town";
  int minutesLeft = 47;
  int security = 10;
  bool ansi = true;
  bool local = false;
  int baud = 2400;
  // Sixteen bits wide in the record, unlike the 32-bit baud field, which is why the two can differ
  // for the same call.
  int nodeSpeed = 0;  // the configuration record's, which the account screen shows as connect
};

// One row of the table below. The useAlias flag stands last with a default, so most rows can leave
// it out.
struct ParseCase {
  // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* what;
  DropFormat format;
  std::string bytes;
  Expect expect;
  bool useAlias = false;
};

// Needs no state of its own; it only ties the test body to its ParseCase parameter.
class DropFileParseTest : public ::testing::TestWithParam<ParseCase> {};

// Each case gets a fresh template and configuration record, so nothing carries over from one file
// to the next.
TEST_P(DropFileParseTest, FillsTheRecordsAndKeepsTheTemplateElsewhere) {
  const ParseCase& c = GetParam();
  DropInfo info;
  std::string error;
  // An assertion rather than an expectation, because the figures of a refused file are not worth
  // applying.
  ASSERT_TRUE(ParseDropFile(c.bytes, c.format, &info, &error)) << error;
  DoorInfoRecord d = TemplateInfo();
  HostConfigRecord config;
  ApplyOptions options;
  // Neither sample file names node 4 (DOOR32.SYS says 2, DOOR.SYS says 3), so finding 4 in the
  // record shows that the options decide and not the DropInfo.
  options.node = 4;
  options.comPort = 2;
  options.useAlias = c.useAlias;
  ApplyDropInfo(info, options, &d, &config);
  EXPECT_EQ(std::string(d.Text<30>(OffsetUserName).View()), c.expect.userName);
  EXPECT_EQ(std::string(d.Text<30>(OffsetUserLocation).View()), c.expect.location);
  EXPECT_EQ(d.I16(OffsetMinutesLeft), c.expect.minutesLeft);
  EXPECT_EQ(d.U16(OffsetSecurityLevel), c.expect.security);
  EXPECT_EQ(d.Flag(OffsetAnsi), c.expect.ansi);
  EXPECT_EQ(d.Flag(OffsetLocalLogin), c.expect.local);
  EXPECT_EQ(d.I32(OffsetBaudRate), c.expect.baud);
  EXPECT_EQ(config.U16(OffsetNodeSpeed), c.expect.nodeSpeed);
  // Always the tool's: node, port and driver.
  EXPECT_EQ(d.U8(OffsetNodeNumber), 4);
  // DOOR32.SYS has no COM port line, so for those cases the 2 can only come from the options.
  EXPECT_EQ(d.U8(OffsetComPort), 2);
  // Zero is the driver when options.fossil is off.
  EXPECT_EQ(d.U8(OffsetCommDriver), 0);
}

// What Door32Telnet should give. The location stays the template's, since DOOR32.SYS has no line
// for it.
Expect Door32Expect() {
  Expect e;
  e.userName = "Wendy Carlisle";
  e.minutesLeft = 55;
  e.security = 30;
  e.baud = 38400;
  e.nodeSpeed = 38400;
  return e;
}

Expect DoorSysExpect() {
  Expect e;
  e.userName = "Otto Brennan";
  e.location = "Kiel, Germany";
  e.minutesLeft = 60;
  e.security = 45;
  e.baud = 19200;
  e.nodeSpeed = 19200;
  return e;
}

// Takes its copy by value, so the shared expectation is not altered. The plain function pointer
// accepts only lambdas that capture nothing.
Expect With(Expect e, void (*change)(Expect&)) {
  change(e);
  return e;
}

// Cuts the text after its first count lines, or gives all of it when there are fewer:
// Door32Lines(2) is "2\n7\n". The lines taken must end in LF, as those of the default text do.
std::string Door32Lines(int count, const char* fill = Door32Telnet) {
  std::string all = fill, out;
  size_t at = 0;
  for (int i = 0; i < count && at < all.size(); ++i) {
    size_t nl = all.find('\n', at);
    // The + 1 keeps the LF, so the shortened file still ends in a complete line.
    out += all.substr(at, nl - at + 1);
    at = nl + 1;
  }
  return out;
}

// The same file in LF, CR LF and CR form must give the same records; the other rows vary length,
// alias and odd values. The lambda at the end names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Files, DropFileParseTest,
    ::testing::Values(
        ParseCase{"door32_lf", DropFormat::Door32, Door32Telnet, Door32Expect()},
        ParseCase{"door32_crlf", DropFormat::Door32, Crlf(Door32Telnet), Door32Expect()},
        ParseCase{"door32_cr_only", DropFormat::Door32, CrOnly(Door32Telnet), Door32Expect()},
        ParseCase{"door32_115200_keeps_the_hosts_short_figure", DropFormat::Door32,
                  "2\n7\n115200\nBBS\n1\nWendy Carlisle\n\n30\n55\n1\n2\n",
                  With(Door32Expect(),
                       [](Expect& e) {
                         e.baud = 115200;
                         // 115200 does not fit in 16 bits, whose limit is 65535, so the node speed
                         // holds it divided by 100.
                         e.nodeSpeed = 1152;
                       })},
        ParseCase{"door32_ctrl_z_at_the_end", DropFormat::Door32, Crlf(Door32Telnet) + "\x1a",
                  Door32Expect()},
        ParseCase{"door32_alias", DropFormat::Door32, Door32Telnet,
                  With(Door32Expect(), [](Expect& e) { e.userName = "Wren"; }), true},
        // The file ends after the handle: everything else stays as the template has it.
        ParseCase{"door32_two_lines", DropFormat::Door32, Door32Lines(2), Expect{}},
        ParseCase{"door32_nine_lines_no_emulation", DropFormat::Door32, Door32Lines(9),
                  Door32Expect()},
        ParseCase{"door32_local_ascii", DropFormat::Door32,
                  "0\n0\n0\nBBS\n1\nSysop Sam\n\n255\n999\n0\n1\n",
                  With(Expect{},
                       [](Expect& e) {
                         e.userName = "Sysop Sam";
                         e.security = 255;
                         e.minutesLeft = 999;
                         // Emulation 0 must switch off the ANSI flag that the template has on.
                         e.ansi = false;
                         // Line type 0 is the local call, and its handle of 0 is not used as a
                         // line.
                         e.local = true;
                         // A written 0 is a figure like any other and replaces the template's
                         // 2400; only a missing or unreadable number keeps it.
                         e.baud = 0;
                       })},
        ParseCase{
            "door32_long_name_is_cut_to_30", DropFormat::Door32,
            "2\n7\n38400\nBBS\n1\nMaximilian Alexander Fitzgerald-Worthington III\n"
            "\n30\n55\n1\n2\n",
            With(Door32Expect(), [](Expect& e) { e.userName = "Maximilian Alexander Fitzgeral"; })},
        ParseCase{"door32_odd_numbers", DropFormat::Door32,
                  "2\n7\nfast\nBBS\n1\n  Wendy Carlisle  \n\n70000\n99999\n4\n2\n",
                  With(Door32Expect(),
                       [](Expect& e) {
                         e.baud = 2400;  // not a number: the template's
                         // The unreadable rate leaves the configuration record alone too, so the
                         // node speed stays at its initial 0.
                         e.nodeSpeed = 0;
                         // 70000 is held at the largest unsigned 16-bit value; plain truncation
                         // would have left 4464.
                         e.security = 65535;
                         // The minutes are a signed 16-bit field, so 99999 stops at 32767 instead
                         // of turning into some other number.
                         e.minutesLeft = 32767;
                       })},
        ParseCase{"doorsys_52_lines_lf", DropFormat::DoorSys, DoorSys52, DoorSysExpect()},
        ParseCase{"doorsys_52_lines_crlf", DropFormat::DoorSys, Crlf(DoorSys52), DoorSysExpect()},
        ParseCase{"doorsys_52_lines_cr_only", DropFormat::DoorSys, CrOnly(DoorSys52),
                  DoorSysExpect()},
        ParseCase{"doorsys_alias", DropFormat::DoorSys, DoorSys52,
                  With(DoorSysExpect(), [](Expect& e) { e.userName = "Ottob"; }), true},
        ParseCase{"doorsys_local_non_graphics", DropFormat::DoorSys,
                  "COM0:\n0\n8\n1\n0\nY\nN\nY\nY\nSysop Sam\nHere\n\n\n\n100\n1\n01/01/26\n"
                  "60\n1\nNG\n",
                  With(Expect{},
                       [](Expect& e) {
                         e.userName = "Sysop Sam";
                         e.location = "Here";
                         e.security = 100;
                         e.minutesLeft = 1;
                         e.ansi = false;
                         // COM0: marks a call from the board's own console.
                         e.local = true;
                         e.baud = 0;
                       })},
        ParseCase{"doorsys_port_only", DropFormat::DoorSys, "COM1\r\n", Expect{}}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.what); });

// Covers mostly the later lines of the long form, and with them the conversions: dates to
// MM-DD-YY, kilobytes to bytes, a conference list to access bytes.
TEST(DropFileTest, DoorSysFieldsBeyondTheFirstTwenty) {
  DropInfo info;
  std::string error;
  ASSERT_TRUE(ParseDropFile(Crlf(DoorSys52), DropFormat::DoorSys, &info, &error)) << error;
  DoorInfoRecord d = TemplateInfo();
  HostConfigRecord config;
  ApplyDropInfo(info, ApplyOptions{}, &d, &config);
  EXPECT_EQ(std::string(d.Text<15>(OffsetPhoneNumber).View()), "0431 555 0199");
  EXPECT_EQ(d.U16(OffsetCallCount), 812);
  EXPECT_EQ(std::string(d.Text<8>(OffsetLastCallDate).View()), "11-30-26");
  EXPECT_EQ(std::string(d.OpenText(OffsetBirthDate).View()), "04-01-70");
  EXPECT_EQ(std::string(d.Text<8>(OffsetLastCallTime).View()), "21:40");
  EXPECT_EQ(d.U16(OffsetPageLength), 25);
  EXPECT_EQ(d.U8(OffsetCurrentConference), 3);
  EXPECT_EQ(d.U16(OffsetLastConference), 3);
  // Conferences 1, 3 and 5 must be open and 2, 4 and 6 closed, so the loop would also catch a list
  // shifted by one.
  for (int n = 1; n <= 6; ++n)
    EXPECT_EQ(d.U8(OffsetConferenceAccess + n - 1), n % 2 == 1 ? 1 : 0) << "conference " << n;
  EXPECT_EQ(d.U16(OffsetUploadCount), 14);
  EXPECT_EQ(d.U16(OffsetDownloadCount), 230);
  // The file counts in K and the record in bytes: 512 becomes 524288.
  EXPECT_EQ(d.I32(OffsetDailyDownloadBytes), 512 * 1024);
  EXPECT_EQ(d.I32(OffsetUploadBytes), 2048 * 1024);
  EXPECT_EQ(d.I32(OffsetDownloadBytes), 40960 * 1024);
  EXPECT_EQ(d.I32(OffsetLockedRate), 115200);
  EXPECT_EQ(std::string(d.Text<45>(OffsetComment).View()), "Likes the chess echo");
  EXPECT_EQ(std::string(config.OpenText(OffsetSysopName).View()), "Mara Lindqvist");
  // ApplyDropInfo takes the port and node from its options, so the file's own figures are checked
  // on the DropInfo.
  EXPECT_EQ(info.comPort, 2);
  EXPECT_EQ(info.node, 3);
}

TEST(DropFileTest, DoorSysConferencesAsLettersOrNumbers) {
  struct Case {
    const char* registered;  // line 23
    const char* from;        // line 24
    std::vector<int> conferences;
    int current;
  } cases[] = {
      {"ACE", "C", {1, 3, 5}, 3},
      {"a,c,e", "E", {1, 3, 5}, 5},
      {"1,3,12", "12", {1, 3, 12}, 12},
      {"ABCDEFG", "G", {1, 2, 3, 4, 5, 6, 7}, 7},
  };
  for (const Case& c : cases) {
    std::string file = DoorSys52;
    file.replace(file.find("1,3,5\n3\n"), 8, std::string(c.registered) + "\n" + c.from + "\n");
    DropInfo info;
    std::string error;
    ASSERT_TRUE(ParseDropFile(file, DropFormat::DoorSys, &info, &error)) << error;
    EXPECT_EQ(info.conferences, c.conferences) << c.registered;
    EXPECT_EQ(info.conference, c.current) << c.from;
  }
}

// Each row lacks something a door needs: a line type, a known one, a numeric handle for a remote
// call, or a COMn: line. The message must name the place, so only that part of it is compared.
TEST(DropFileTest, FilesADoorCannotStartFromAreRefused) {
  struct Bad {
    DropFormat format;
    const char* bytes;
    const char* says;
  } cases[] = {
      {DropFormat::Door32, "", "line 1"},          {DropFormat::Door32, "2\n", "line 2"},
      {DropFormat::Door32, "1\nCOM1\n", "line 2"}, {DropFormat::Door32, "3\n7\n", "comm type 3"},
      {DropFormat::DoorSys, "", "line 1"},         {DropFormat::DoorSys, "LOCAL\n2400\n", "line 1"},
  };
  for (const Bad& b : cases) {
    DropInfo info;
    std::string error;
    EXPECT_FALSE(ParseDropFile(b.bytes, b.format, &info, &error)) << b.bytes;
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
  }
}

TEST(DropFileTest, DatesAndFormats) {
  EXPECT_EQ(RecordDate("03/14/88"), "03-14-88");
  EXPECT_EQ(RecordDate("03-14-1988"), "03-14-88");
  EXPECT_EQ(RecordDate("03/14/2026"), "03-14-26");
  // Dots are not among the accepted separators, so the text passes through unchanged.
  EXPECT_EQ(RecordDate("14.03.88"), "14.03.88");
  // The contents here look like the other format on purpose: a known file name outweighs the first
  // line.
  EXPECT_EQ(GuessDropFormat("/bbs/node1/DOOR32.SYS", "COM1:"), DropFormat::Door32);
  EXPECT_EQ(GuessDropFormat("/bbs/node1/door.sys", "2\n"), DropFormat::DoorSys);
  // With a name that says nothing, the COMn: start decides.
  EXPECT_EQ(GuessDropFormat("/tmp/dropfile", "COM1:\r\n"), DropFormat::DoorSys);
  EXPECT_EQ(GuessDropFormat("/tmp/dropfile", "2\r\n5\r\n"), DropFormat::Door32);
}

// A whole call as a BBS makes it.
std::string BuildPath(const std::string& name) {
  // Without TELVIK_BUILD_DIR the paths are relative to the current directory.
  const char* build = std::getenv("TELVIK_BUILD_DIR");
  return std::string(build ? build : ".") + "/" + name;
}

// Uses the steady clock, so a change of the system time cannot stretch or cut a timeout. Only
// differences between two readings mean anything.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Collects output in seen until want appears. The caller keeps seen between calls, so text that
// arrived early is still found, and a failure can print everything received. False on timeout,
// error or end of stream.
bool ReadUntil(int fd, std::string* seen, const std::string& want, int timeoutMs) {
  int64_t end = NowMs() + timeoutMs;
  while (seen->find(want) == std::string::npos) {
    // Worked out again on each round, so timeoutMs limits the whole wait and not each read.
    int64_t left = end - NowMs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return seen->find(want) != std::string::npos;
    seen->append(buf, n);
  }
  return true;
}

// The wait for the door, bounded; a door still running after it is ended.
int WaitForExit(pid_t pid, int timeoutMs) {
  // Gives the exit code, or 128 plus the signal number as a shell does, or -1 when the time ran
  // out.
  for (int64_t end = NowMs() + timeoutMs; NowMs() < end;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Ten milliseconds between looks, so the wait does not keep a processor busy.
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // Collects the killed child, which would otherwise stay behind as a zombie.
  waitpid(pid, nullptr, 0);
  return -1;
}

// With no COMMAND the tool prints its settings, and each terminal kind must show up at the end of
// the line setting.
TEST(DropFileCallTest, TermGoesOnTheLineTheDoorIsGiven) {
  ScratchDir dir;
  std::string board = dir.path() + "/bbs";
  // The tool writes node records into its home, so it works on a copy and the built sample stays
  // as it was.
  ASSERT_EQ(std::system(("cp -r '" + BuildPath("sample-dist/bbs") + "' '" + board + "'").c_str()),
            0);
  // Handle 2 is open in the tool: standard error.
  dir.Write("door32.sys", "2\n2\n38400\nBBS\n1\nWendy Carlisle\n\n30\n55\n1\n1\n");
  for (const char* term : {"utf8", "auto", "cp437"}) {
    std::string command = "'" + BuildPath("tools/telvik-dropfile") + "' --home '" + board +
                          "' --term " + term + " '" + dir.path() + "/door32.sys'";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buf[512];
    std::string text;
    while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    EXPECT_EQ(pclose(out), 0) << text;
    // Type 2 with handle 2 gives fd:2,telnet. The port is 1 because DOOR32.SYS names none and
    // --port is not given.
    EXPECT_NE(text.find(std::string("export TELVIK_COM1='fd:2,telnet,term=") + term + "'"),
              std::string::npos)
        << text;
  }
}

TEST(DropFileCallTest, Door32SocketThroughTheWrapperReachesDrox) {
  ScratchDir dir;
  std::string board = dir.path() + "/bbs", door = dir.path() + "/door";
  ASSERT_EQ(std::system(("cp -r '" + BuildPath("sample-dist/bbs") + "' '" + board + "' && cp -r '" +
                         BuildPath("sample-dist/door") + "' '" + door + "'")
                            .c_str()),
            0);
  // The wrapper as the documents show it, with this board's home.
  std::ifstream in(DROPFILE_WRAPPER);
  std::stringstream wrapper;
  wrapper << in.rdbuf();
  std::string script = wrapper.str();
  size_t at = script.find("/srv/bbs");
  // Without the path there is nothing to replace, and the script would run against some other
  // home.
  ASSERT_NE(at, std::string::npos) << script;
  script.replace(at, 8, board);
  dir.Write("drox-door32", script);

  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int caller = pair[0], doorSide = pair[1];
  // Keeps the caller's end out of the programs started below. If they held it, the door's side
  // would not see the line drop when the test closes its end.
  fcntl(caller, F_SETFD, FD_CLOEXEC);
  // A descriptor keeps its number across fork and exec, so the number written here is valid in the
  // door.
  dir.Write("door32.sys", Crlf("2\n" + std::to_string(doorSide) +
                               "\n38400\nHarbour Light v3.1\n12\nWendy Carlisle\nWren\n30\n55\n1\n"
                               "1\n"));
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(door.c_str()) != 0) _exit(126);
    // The build's directories come first, so the wrapper finds these programs by name before
    // installed ones.
    std::string path = BuildPath("tools") + ":" + BuildPath("door") + ":" + std::getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    setenv("TELVIK_CONSOLE", "none", 1);
    // The home must come from the wrapper, not from the environment the test was started in.
    unsetenv("ZAVRIX");
    std::string wrapperPath = dir.path() + "/drox-door32", drop = dir.path() + "/door32.sys";
    execl("/bin/sh", "sh", wrapperPath.c_str(), "1", drop.c_str(), nullptr);
    // Reached only if the shell did not start. _exit keeps the child from running the test
    // program's own exit work.
    _exit(127);
  }
  // Once the child alone holds this end, a door that dies ends the stream, and ReadUntil returns
  // at once instead of waiting out its time.
  close(doorSide);
  std::string seen;
  EXPECT_TRUE(ReadUntil(caller, &seen, "Wendy Carlisle", 10000)) << seen;
  // Sent only after the name has been seen, so the key does not arrive before the door is up.
  ASSERT_EQ(write(caller, "C", 1), 1);
  EXPECT_TRUE(ReadUntil(caller, &seen, "CONFS:", 10000)) << seen;
  ASSERT_EQ(write(caller, "x\x1b", 2), 2);
  EXPECT_EQ(WaitForExit(pid, 10000), 0) << seen;
  // ESC hands the caller back: the socket is still open for the BBS.
  pollfd p{caller, POLLIN, 0};
  char c;
  EXPECT_TRUE(poll(&p, 1, 0) == 0 || recv(caller, &c, 1, MSG_DONTWAIT) > 0);
  close(caller);
  std::string written = dir.Read("bbs/ZVXDOOR.DA1");
  // Guards the indexing below against a short file.
  ASSERT_GE(written.size(), size_t{DoorInfoSize});
  // The name opens the record as a length byte and its text: 0x0e is 14, the length of Wendy
  // Carlisle.
  EXPECT_EQ(written.substr(0, 15), "\x0eWendy Carlisle");
  // Reads the low byte of the 16-bit level, which is enough for 30.
  EXPECT_EQ(static_cast<uint8_t>(written[OffsetSecurityLevel]), 30);
}

}  // namespace

namespace {

// A command line it cannot use is named, with exit code 2, before any record is written.
TEST(DropFileCommandLineTest, MistakesAreUsageErrors) {
  // The drop file itself is valid, so the arguments alone can cause the refusal.
  ScratchDir home;
  home.Write("door32.sys",
             "2\r\n0\r\n38400\r\nMy BBS\r\n1\r\nWendy\r\nWren\r\n30\r\n55\r\n1\r\n1\r\n");
  std::string program = std::string(std::getenv("TELVIK_BUILD_DIR")) + "/tools/telvik-dropfile";
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"--node 12 door32.sys", "telvik-dropfile: --node takes 0..9\nusage: telvik-dropfile"},
      {"--port 9 door32.sys", "telvik-dropfile: --port takes 1..8\n"},
      {"--format wildcat door32.sys", "telvik-dropfile: --format takes door32 or doorsys\n"},
      {"--listne door32.sys", "telvik-dropfile: unknown option --listne\n"},
      {"door32.sys --node", "telvik-dropfile: --node needs a value\n"},
      {"door32.sys drox",
       "telvik-dropfile: one DROPFILE only, not also drox (the door's command "
       "goes after --)\n"},
      {"", "telvik-dropfile: no DROPFILE given\n"},
  };
  for (const auto& c : cases) {
    // Runs inside the scratch home, so door32.sys and --home . are found there. Messages go to
    // standard error, which 2>&1 brings into the output.
    CommandResult r =
        RunHostCommand("cd " + home.path() + " && " + program + " --home . " + c.args + " 2>&1");
    EXPECT_EQ(r.exitCode, 2) << c.args;
    // Compares only the start, so the rows need not repeat the usage text that follows each
    // message.
    EXPECT_EQ(r.output.substr(0, std::string(c.err).size()), c.err) << c.args;
    EXPECT_FALSE(home.Exists("ZVXDOOR.DA1")) << c.args;
  }
}

}  // namespace
