/*
 * Runs an arbitrary command line through the program's switch handling and holds the result
 * against a second, independent statement of the switch rules. An input is split into arguments,
 * and host records are written whose texts name their own directory and node, so a read from the
 * wrong place shows in the data. Passes runs as the program and copies the globals into run before
 * it halts. Expect derives the outcome from the arguments alone, and CheckRan compares it with
 * that copy. run has to be reset before each RunProgram, since Passes takes its mode from it.
 */
#include "core/testing/command_line_fuzz_body.h"

#include <random>
#include <vector>

#include "core/call_state.h"
#include "core/exit_handler.h"
#include "core/host_records.h"
#include "core/startup.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"

namespace {

// The host's layout, said here rather than taken from the kit's tables.
constexpr size_t DoorInfoBytes = 1704;
constexpr size_t ConfigBytes = 15211;
constexpr uint16_t UserNameAt = 0;
constexpr uint16_t NodeNumberAt = 1316;
constexpr uint16_t MinutesLeftAt = 1317;
constexpr uint16_t AnsiAt = 1319;
constexpr uint16_t LocalLoginAt = 1383;
constexpr uint16_t BoardNameAt = 501;
constexpr uint16_t PipeColor51At = 1920;
constexpr int Nodes = 10;
constexpr int ArgumentCapacity = 255;

// Indexed by the home choice, as HomeDirectories is: entry 2 lacks the final backslash and is
// expected to gain one, entry 3 has it already. A null entry leaves the variable out of the
// environment.
const char* const HomeValues[] = {nullptr, "C:\\", "C:\\HOME", "C:\\HOME\\"};
const char* const HomeDirectories[] = {"", "C:\\", "C:\\HOME\\", "C:\\HOME\\"};

std::string DoorInfoFile(const std::string& where, int node, bool ansi, bool local) {
  // Bytes that are not set below stay nonzero, so a flag read at a wrong offset does not pass for
  // off.
  std::string r(DoorInfoBytes, '\x11');
  std::string name = where + " " + std::to_string(node);
  // Texts are a length byte followed by the characters: "ROOT 3" is stored as 6 and then its six
  // characters.
  r[UserNameAt] = static_cast<char>(name.size());
  r.replace(UserNameAt + 1, name.size(), name);
  r[NodeNumberAt] = static_cast<char>(node);
  // A 16-bit count with the low byte first: 30, 0 is 30 minutes.
  r[MinutesLeftAt] = 30;
  r[MinutesLeftAt + 1] = 0;
  r[AnsiAt] = ansi ? 1 : 0;
  r[LocalLoginAt] = local ? 1 : 0;
  return r;
}

std::string ConfigFile(int node) {
  std::string r(ConfigBytes, '\x22');
  // The name holds the node but not the directory; only the user name in the door record tells
  // ROOT from HOME.
  std::string name = "BOARD " + std::to_string(node);
  r[BoardNameAt] = static_cast<char>(name.size());
  r.replace(BoardNameAt + 1, name.size(), name);
  return r;
}

// What the switch rules make of the arguments.
struct Outcome {
  enum { Runs, Help, Error } end = Runs;
  int errorNumber = 0;
  int node = 0;
  bool directVideo = true, quiet = false;
  bool noAnsi = false, noCarrierCheck = false, local = false, noTimeLimit = false;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Two passes, as the help, the errors and the node come before the other switches: "-L", "-N3",
// "/?" gives Help with local still false. The first help or error ends the work, and letters
// neither pass knows are ignored.
Outcome Expect(const std::vector<std::string>& args) {
  Outcome o;
  for (std::string arg : args) {
    arg = arg.substr(0, ArgumentCapacity);
    // Rejects "" and "-" as well as "node1"; the second loop relies on it when it reads arg[1].
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) {
      o.end = Outcome::Error;
      o.errorNumber = 1;
      return o;
    }
    switch (Upper(arg[1])) {
      case '?':
        o.end = Outcome::Help;
        return o;
      case 'D':
        o.directVideo = false;
        break;
      case 'Q':
        o.quiet = true;
        break;
      case 'N':
        // Three characters never give an error: "-N3" is node 3 and "-NA" is node 0. With four the
        // third must be a colon, so "/n:7" is node 7 while "-N12" is error 2. A later node switch
        // replaces an earlier one.
        if (arg.size() == 3) {
          o.node = IsDigit(arg[2]) ? arg[2] - '0' : 0;
        } else if (arg.size() == 4 && arg[2] == ':' && IsDigit(arg[3])) {
          o.node = arg[3] - '0';
        } else {
          o.end = Outcome::Error;
          o.errorNumber = 2;
          return o;
        }
        break;
    }
  }
  for (const std::string& arg : args) {
    switch (Upper(arg[1])) {
      case 'A':
        o.noAnsi = true;
        break;
      case 'C':
        o.noCarrierCheck = true;
        break;
      case 'L':
        o.local = true;
        break;
      case 'T':
        o.noTimeLimit = true;
        break;
    }
  }
  return o;
}

// A copy taken while the program still runs, so that what its ending changes in the globals does
// not reach the checks.
struct Seen {
  bool reached = false;
  CallState call;
  bool directVideo = true;
  std::string userName;
  int nodeNumber = -1;
  std::string boardName;
  std::string pipeColor51;
};

struct Run {
  bool startup = false;
  Seen seen;
};
// At file scope because Passes takes no arguments: the mode goes in and the snapshot comes out
// through it.
Run run;

void Passes() {
  if (run.startup) {
    DoorStartup();
  } else {
    // Without the start-up the exit handler is linked by hand; the old one is saved first, as the
    // next line overwrites it.
    Call.previousExitHandler = ExitProc;
    ExitProc = DoorExitHandler;
    ProcessCommandLine();
  }
  // Reached only when neither help nor an error has ended the program, which is what reached
  // records.
  Seen& s = run.seen;
  s.reached = true;
  s.call = Call;
  s.directVideo = DirectVideo;
  s.userName = DoorInfo.Text<30>(UserNameAt).ToStdString();
  s.nodeNumber = DoorInfo.U8(NodeNumberAt);
  s.boardName = HostConfig.Text<30>(BoardNameAt).ToStdString();
  s.pipeColor51 = HostConfig.Text<10>(PipeColor51At).ToStdString();
  Halt(0);
}

// Names the state that was found, not the one wanted: "localMode on" means it should have been
// off.
std::string Flag(const char* name, bool got, bool expected) {
  if (got == expected) return "";
  return std::string(name) + (got ? " on" : " off");
}

std::string CheckRan(const Outcome& o, uint8_t switches) {
  const Seen& s = run.seen;
  const CallState& c = s.call;
  int homeChoice = switches & CommandFuzzHomeMask;
  // Records are missing only for an odd node under the even-nodes switch: node 3 has none, node 0
  // and node 2 do.
  bool present = !(switches & CommandFuzzEvenNodesOnly) || o.node % 2 == 0;
  // Has to match the same expression in RunCommandLineFuzzInput, which decides what the records
  // say.
  bool remoteRecords = (switches & CommandFuzzRemoteRecords) && !run.startup;
  bool ansiRecords = switches & CommandFuzzAnsiRecords;
  if (c.node != o.node) return "node " + std::to_string(c.node);
  if (c.homeDirectory.ToStdString() != HomeDirectories[homeChoice])
    return "home directory " + c.homeDirectory.ToStdString();
  if (c.doorInfoLoaded != present || c.configLoaded != present) return "records loaded wrongly";
  if (present) {
    std::string where = homeChoice >= 2 ? "HOME" : "ROOT";
    if (s.userName != where + " " + std::to_string(o.node) || s.nodeNumber != o.node)
      return "read the records of " + s.userName;
    if (s.boardName != "BOARD " + std::to_string(o.node)) return "read the configuration wrongly";
  }
  // The call is remote only when the records exist, say so, and no -L was given.
  bool local = !present || !remoteRecords || o.local;
  std::string fault = Flag("ansiEnabled", c.ansiEnabled, present && ansiRecords && !o.noAnsi);
  if (fault.empty()) fault = Flag("localMode", c.localMode, local);
  // The passes alone clear the carrier check only for -C; the start-up also clears it for a local
  // call. Start-up runs never get remote records, so there the expected value is off every time.
  bool carrier = !o.noCarrierCheck && !(run.startup && local);
  if (fault.empty()) fault = Flag("carrierCheck", c.carrierCheck, carrier);
  if (fault.empty())
    fault = Flag("timeLimitEnforced", c.timeLimitEnforced, present && !o.noTimeLimit);
  if (fault.empty()) fault = Flag("quietMode", c.quietMode, o.quiet);
  if (fault.empty()) fault = Flag("directVideo", s.directVideo, o.directVideo);
  if (!fault.empty() || !run.startup) return fault;
  // Looked at only without a configuration, since a loaded one fills this field with the file's
  // filler.
  if (!present && s.pipeColor51 != "\x1b[0;37m") return "no default colour texts";
  bool mono = switches & CommandFuzzMonochrome;
  if (c.monochrome != mono) return Flag("monochrome", c.monochrome, mono);
  if (mono && (c.barBackColor != 15 || c.barTextColor != 0 || c.barHighlightColor != 0))
    return "the bar colours of a monochrome screen";
  return "";
}

}  // namespace

std::string RunCommandLineFuzzInput(const uint8_t* data, size_t size, const std::string& home) {
  if (size < 1) return "";
  FuzzBytes in(data, size);
  uint8_t switches = in.Next();
  std::string rest = in.Rest();
  std::vector<std::string> args;
  // A 0 byte separates arguments, so a leading one or two in a row give an empty argument, while
  // one at the very end adds nothing.
  for (size_t start = 0; start < rest.size() && args.size() < CommandFuzzMaxArgs;) {
    size_t end = rest.find('\0', start);
    if (end == std::string::npos) end = rest.size();
    args.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  run = Run();
  run.startup = switches & CommandFuzzStartup;
  bool remoteRecords = (switches & CommandFuzzRemoteRecords) && !run.startup;

  HomeFiles files;
  for (int node = 0; node < Nodes; ++node) {
    if ((switches & CommandFuzzEvenNodesOnly) && node % 2) continue;
    // Both directories get a full set for the node, so choosing the wrong one still finds records
    // and is caught by the user name.
    for (std::string where : {"ROOT", "HOME"}) {
      std::string dir = where == "HOME" ? "HOME/" : "";
      files[dir + "ZVXDOOR.DA" + std::to_string(node)] =
          DoorInfoFile(where, node, switches & CommandFuzzAnsiRecords, !remoteRecords);
      files[dir + "ZAVRIX.CF" + std::to_string(node)] = ConfigFile(node);
    }
  }
  WriteHome(home, files);

  std::vector<std::string> env;
  if (const char* value = HomeValues[switches & CommandFuzzHomeMask])
    env.push_back(std::string("ZAVRIX=") + value);
  FuzzCall call(home, args, env);
  // Has to come after the boot and before the program, so that the start-up meets the monochrome
  // mode.
  if (switches & CommandFuzzMonochrome) TextMode(ModeMono);
  int code = RunProgram(Passes);
  const std::string& out = call.ConsoleOutput();

  Outcome o = Expect(args);
  std::string fault;
  if (o.end == Outcome::Runs) {
    if (code != 0) return "exit code " + std::to_string(code);
    if (!run.seen.reached) return "the start-up did not finish";
    if (!out.empty()) return "said " + out;
    fault = CheckRan(o, switches);
  } else {
    // The error number is also the exit code: "-N12" has to end with 2.
    int expectedCode = o.end == Outcome::Help ? 0 : o.errorNumber;
    if (code != expectedCode) return "exit code " + std::to_string(code);
    if (run.seen.reached) return "went on after the help or an error";
    if (Call.doorInfoLoaded || Call.configLoaded) return "read records before ending";
    // The space after the number keeps a longer number with the same first digit from matching.
    std::string shown = o.end == Outcome::Help
                            ? "\r\n Valid command line switches"
                            : "\r\nERROR #" + std::to_string(o.errorNumber) + " ";
    if (out.find(shown) == std::string::npos) return "the report is missing: " + out;
  }
  if (!fault.empty()) return fault;
  // Done for both outcomes, as the records must be unchanged after help and errors too.
  std::string changed = CompareHome(files, ReadHome(home));
  if (!changed.empty()) return "after the call " + changed;
  return "";
}

namespace {

// Zeros go between arguments, not after the last, so a lone empty argument would vanish; {"",
// "-L"} keeps its empty one.
std::vector<uint8_t> Input(uint8_t switches, const std::vector<std::string>& args) {
  std::vector<uint8_t> input = {switches};
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) input.push_back(0);
    input.insert(input.end(), args[i].begin(), args[i].end());
  }
  return input;
}

}  // namespace

FuzzCorpus CommandLineFuzzCorpus() {
  // The first three are values of the two-bit home choice, so only one of them goes into an input;
  // the rest are single bits. All must follow the CommandFuzz constants.
  const uint8_t root = 0x01, home = 0x02, homeSlash = 0x03, remote = 0x04, startup = 0x08,
                even = 0x10, ansi = 0x20, mono = 0x40;
  FuzzCorpus corpus = {
      Input(root, {}),
      Input(root | remote | ansi, {"-N3", "/l", "-a"}),
      Input(home | remote, {"-Local", "-TIME", "-c", "-q", "-d"}),
      Input(homeSlash | ansi, {"/n:7"}),
      Input(0, {"-N5"}),
      Input(root, {"-L", "-N3", "/?"}),
      Input(root, {"-?", "garbage"}),
      Input(root, {"-N12"}),
      Input(root, {"-N:x"}),
      Input(root, {"-N"}),
      Input(root, {"-NA", "-L"}),
      Input(root, {"-L", "node1"}),
      Input(root, {"-"}),
      Input(root, {"", "-L"}),
      Input(root, {"-L", "-x", "/Z", "-\x84"}),
      Input(root | even, {"-N3"}),
      Input(root | even | startup, {"-N3"}),
      Input(root | startup | mono | ansi, {"-N2", "-T"}),
      Input(home | startup, {"-C", "-A", "-Q"}),
      Input(root, {"-N" + std::string(300, '1')}),
      Input(root, {std::string(300, '-')}),
      Input(root, std::vector<std::string>(20, "-L")),
  };
  // A fixed seed, so repeated runs of the same build replay the same inputs.
  std::mt19937 rng(20261226);
  std::uniform_int_distribution<int> byte(0, 255);
  // Mostly characters the switch rules look at, so that short random arguments often come close to
  // a valid switch.
  const std::string pieces[] = {"-", "/", "N", "n", ":", "?", "L", "a",
                                "T", "c", "d", "Q", "0", "9", "x", " "};
  for (int i = 0; i < 8; ++i) {
    std::vector<std::string> args(1 + byte(rng) % 4);
    for (std::string& arg : args)
      for (int n = byte(rng) % 5; n > 0; --n) arg += pieces[byte(rng) % std::size(pieces)];
    corpus.push_back(Input(static_cast<uint8_t>(byte(rng)), args));
  }
  return corpus;
}
