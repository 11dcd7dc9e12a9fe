// telvik-dropfile: turns the drop file a BBS writes for a door (DOOR32.SYS or DOOR.SYS) into the
// node's door information and configuration records, and starts the door on the caller's line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/dropfile/drop_file.h"
#include "tools/host/node_records.h"

namespace {

// Reads the command line, parses the BBS's drop file and settles the node, the COM port and the
// line setting, with options going before the file's figures. It then loads the node's templates,
// lets ApplyDropInfo change the first record of each and writes them to the home directory. Last
// it either prints export lines for a wrapper or replaces itself with the door, which inherits the
// caller's descriptor. The records are written only after the arguments, the file and the handle
// have passed their checks, so an earlier failure leaves the home as it was.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
// The code a shell gives for a command it cannot find.
constexpr int ExitNoCommand = 127;
// The help and the error messages spell out these two limits as text, so a change here must be
// made there as well.
constexpr int MaxNode = 9;
constexpr int MaxComPort = 8;

constexpr const char* UsageText =
    "usage: telvik-dropfile [--home DIR] [--template DIR] [--node N] [--port N] [--fossil]\n"
    "                       [--alias] [--line SETTING] [--format door32|doorsys]\n"
    "                       [--term cp437|utf8|auto] DROPFILE [-- COMMAND [ARG...]]\n";
constexpr const char* HelpText =
    "Reads a BBS's DOOR32.SYS or DOOR.SYS, writes the node's door information and\n"
    "configuration records over a template, and runs COMMAND (the door) on the caller's\n"
    "line; without COMMAND it prints the settings for a wrapper to eval.\n"
    "  --home DIR        the door's home directory (default: $ZAVRIX)\n"
    "  --template DIR    where the record templates are (default: the home directory)\n"
    "  --node N          the node, 0..9 (default: the drop file's)\n"
    "  --port N          the COM port for the caller's line, 1..8 (default: the drop file's, or "
    "1)\n"
    "  --fossil          drive the port through the FOSSIL driver\n"
    "  --alias           the caller's alias as the user name\n"
    "  --line SETTING    what TELVIK_COMn is set to (default: from the drop file)\n"
    "  --format F        door32 or doorsys (default: from the file's name and contents)\n"
    "  --term KIND       the caller's terminal on the line: cp437, utf8, or auto (asked)\n"
    "  -h, --help        this text\n";

// Returns the exit code so that main can report and leave in one statement. It writes to standard
// error, because a wrapper evals what comes on standard output.
int Usage(const std::string& error) {
  std::cerr << "telvik-dropfile: " << error << "\n" << UsageText;
  return ExitUsage;
}

// For failures that are not a matter of syntax, so the usage text is left out.
int Fail(const std::string& message) {
  std::cerr << "telvik-dropfile: " << message << "\n";
  return ExitFailure;
}

// Binary mode hands the line ends and a trailing Ctrl-Z to the parser as they are. An empty file
// counts as read; refusing it is left to ParseDropFile.
bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return !in.bad();
}

// Accepts a decimal number only if it fills the whole text and lies in lo..hi; "9x" and an empty
// text fail. The value is untouched on failure.
bool ParseInt(const char* text, int lo, int hi, int* value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < lo || v > hi) return false;
  *value = static_cast<int>(v);
  return true;
}

// Makes one shell word of any text. A quote inside closes the string, adds an escaped quote and
// opens it again: o'neil becomes 'o'\''neil'.
std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Copies the record at the start of a template. The bytes must be at least Record::kSize long.
template <typename Record>
Record FirstRecord(const std::string& bytes) {
  Record r;
  std::memcpy(r.bytes, bytes.data(), Record::kSize);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home, templates, dropPath, line;
  const char* zavrix = std::getenv("ZAVRIX");
  if (zavrix) home = zavrix;
  // Both values mean "not given": node 0 is a real node, so -1 stands for it, while ports start at
  // 1 and leave 0 free.
  int node = -1, port = 0;
  bool fossil = false, alias = false, formatGiven = false;
  DropFormat format = DropFormat::Door32;
  std::string term;
  std::vector<char*> command;
  // An option that takes a value belongs in this list and in the chain below; the list is what
  // gives a trailing one its "needs a value" message.
  const std::vector<std::string> withValue = {"--home", "--template", "--node", "--port",
                                              "--line", "--format",   "--term"};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool hasValue = i + 1 < argc;
    if (a == "--help" || a == "-h") {
      std::cout << UsageText << HelpText;
      // Flushes first, so a failed write shows in the exit code.
      return std::cout.flush() ? 0 : ExitFailure;
    }
    if (!hasValue && std::find(withValue.begin(), withValue.end(), a) != withValue.end())
      return Usage(a + " needs a value");
    if (a == "--") {
      // Everything after -- is the door's, including words that look like options here.
      command.assign(argv + i + 1, argv + argc);
      break;
    } else if (a == "--home" && hasValue) {
      home = argv[++i];
    } else if (a == "--template" && hasValue) {
      templates = argv[++i];
    } else if (a == "--node" && hasValue) {
      if (!ParseInt(argv[++i], 0, MaxNode, &node)) return Usage("--node takes 0..9");
    } else if (a == "--port" && hasValue) {
      if (!ParseInt(argv[++i], 1, MaxComPort, &port)) return Usage("--port takes 1..8");
    } else if (a == "--line" && hasValue) {
      line = argv[++i];
    } else if (a == "--term" && hasValue) {
      term = argv[++i];
      if (term != "cp437" && term != "utf8" && term != "auto")
        return Usage("--term takes cp437, utf8 or auto");
    } else if (a == "--format" && hasValue) {
      std::string f = argv[++i];
      if (f != "door32" && f != "doorsys") return Usage("--format takes door32 or doorsys");
      format = f == "door32" ? DropFormat::Door32 : DropFormat::DoorSys;
      formatGiven = true;
    } else if (a == "--fossil") {
      fossil = true;
    } else if (a == "--alias") {
      alias = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (dropPath.empty()) {
      dropPath = a;
    } else {
      return Usage("one DROPFILE only, not also " + a + " (the door's command goes after --)");
    }
  }
  if (dropPath.empty()) return Usage("no DROPFILE given");
  if (home.empty()) return Fail("no home directory: give --home DIR or set ZAVRIX");
  if (templates.empty()) templates = home;

  std::string bytes, error;
  if (!ReadWhole(dropPath, &bytes)) return Fail("cannot read " + dropPath);
  if (!formatGiven) format = GuessDropFormat(dropPath, bytes);
  DropInfo info;
  if (!ParseDropFile(bytes, format, &info, &error)) return Fail(dropPath + ": " + error);

  // A node from the file is checked here because only --node went through ParseInt. A file without
  // one gives node 0, and node 12 is refused, not cut to fit.
  if (node < 0) {
    int fromFile = info.node.value_or(0);
    if (fromFile < 0 || fromFile > MaxNode)
      return Fail(dropPath + ": node " + std::to_string(fromFile) +
                  ", but a door's nodes are 0..9: give --node");
    node = fromFile;
  }
  // A file that names no port, or one above 8 such as COM12, gives port 1.
  if (port == 0) port = info.comPort && *info.comPort <= MaxComPort ? *info.comPort : 1;

  // What is behind the COM port, unless the call is local.
  if (line.empty()) {
    // A telnet call always has its handle, since the parser refuses DOOR32.SYS without it; handle
    // 7 gives fd:7,telnet.
    if (info.line == CallLine::Telnet) line = "fd:" + std::to_string(*info.handle) + ",telnet";
    // DOOR.SYS names a port but no descriptor, so the door gets the tool's standard input and
    // output.
    if (info.line == CallLine::Serial)
      line = info.handle ? "fd:" + std::to_string(*info.handle) : "stdio";
  }
  // The caller's terminal, when the sysop knows it (or wants it asked).
  if (!line.empty() && !term.empty()) line += ",term=" + term;
  // The door can only inherit a descriptor that is open in this process, so a closed one is
  // reported now and not later by the door.
  if (info.line != CallLine::Local && info.handle && line.rfind("fd:", 0) == 0 &&
      fcntl(*info.handle, F_GETFD) < 0)
    return Fail(dropPath + ": handle " + std::to_string(*info.handle) +
                " is not open here: the BBS must leave the caller's line open for the door");

  NodeTemplates t;
  if (!LoadNodeTemplates(templates, node, &t, &error)) return Fail(error);
  auto doorInfo = FirstRecord<DoorInfoRecord>(t.doorInfo);
  auto config = FirstRecord<HostConfigRecord>(t.config);
  ApplyOptions options;
  options.node = node;
  options.comPort = port;
  options.fossil = fossil;
  options.useAlias = alias;
  ApplyDropInfo(info, options, &doorInfo, &config);
  // Only the first record is replaced; any bytes after it in the template go out unchanged.
  std::memcpy(t.doorInfo.data(), doorInfo.bytes, DoorInfoRecord::kSize);
  std::memcpy(t.config.data(), config.bytes, HostConfigRecord::kSize);
  if (!WriteNodeRecords(home, node, t.doorInfo, t.config, &error)) return Fail(error);

  std::string comName = "TELVIK_COM" + std::to_string(port);
  if (command.empty()) {
    // For a wrapper that starts the door itself: eval "$(telvik-dropfile ...)".
    std::cout << "export ZAVRIX=" << ShellQuoted(home) << "\n";
    // A local call has no line behind the COM port, so the variable is left out.
    if (info.line != CallLine::Local)
      std::cout << "export " << comName << "=" << ShellQuoted(line) << "\n";
    return std::cout.flush() ? 0 : ExitFailure;
  }
  setenv("ZAVRIX", home.c_str(), 1);
  if (info.line != CallLine::Local) setenv(comName.c_str(), line.c_str(), 1);
  // execvp needs a null pointer after the last argument.
  command.push_back(nullptr);
  // On success this does not return: the door takes over the process, with its environment and
  // open descriptors.
  execvp(command[0], command.data());
  std::cerr << "telvik-dropfile: cannot run " << command[0] << ": " << std::strerror(errno) << "\n";
  return ExitNoCommand;
}
