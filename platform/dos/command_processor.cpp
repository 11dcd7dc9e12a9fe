#include "platform/dos/command_processor.h"

#include <cctype>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"

namespace {

constexpr const char* SystemShell = "/bin/sh";
constexpr const char* Descriptor3Path = "/dev/fd/3";
constexpr const char* PosixShells[] = {"sh", "dash", "ksh", "mksh", "ash"};
constexpr char DosPromptCode = '$';
constexpr char Escape = 0x1B;

std::string Value(const std::vector<std::string>& environment, const std::string& name) {
  for (const auto& e : environment)
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  return {};
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Single-quoted for sh.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The text after /C, or nothing when the tail holds only options.
bool CommandOf(const std::string& tail, std::string* command) {
  size_t at = 0;
  for (;;) {
    while (at < tail.size() && IsBlank(tail[at])) ++at;
    if (at >= tail.size()) return false;
    if (tail[at] != '/') {
      *command = tail.substr(at);
      return true;
    }
    if (at + 1 < tail.size() && std::toupper(static_cast<unsigned char>(tail[at + 1])) == 'C') {
      at += 2;
      while (at < tail.size() && IsBlank(tail[at])) ++at;
      *command = tail.substr(at);
      return true;
    }
    while (at < tail.size() && !IsBlank(tail[at])) ++at;
  }
}

// "C:\DIR\GO.BAT args", as the DOS shell hands a batch file over: its host file run by sh.
bool BatchCommand(const std::string& command, std::string* hostCommand) {
  size_t end = command.find_first_of(" \t");
  std::string first = command.substr(0, end);
  if (first.size() < 4) return false;
  std::string ext = first.substr(first.size() - 4);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (ext != ".BAT") return false;
  std::string host = DosToHostPath(first);
  if (host.empty()) return false;
  *hostCommand = "sh " + Quoted(host) + (end == std::string::npos ? "" : command.substr(end));
  return true;
}

}  // namespace

std::string PromptToPs1(const std::string& prompt, ShellFlavor flavor, char drive) {
  bool bash = flavor == ShellFlavor::Bash;
  std::string out;
  auto literal = [&](char c) {
    switch (c) {
      case '$':
        out += "${TELVIK_D}";
        break;
      case '\\':
        out += "${TELVIK_B}";
        break;
      case '`':
        out += "\\`";
        break;
      case '!':
        out += bash ? "!!" : "!";
        break;
      default:
        out += c;
    }
  };
  for (size_t i = 0; i < prompt.size(); ++i) {
    char c = prompt[i];
    if (c != DosPromptCode) {
      literal(c);
      continue;
    }
    if (++i >= prompt.size()) break;
    switch (std::tolower(static_cast<unsigned char>(prompt[i]))) {
      case 'p':
        out += "${PWD}";
        break;
      case 'g':
        out += '>';
        break;
      case 'l':
        out += '<';
        break;
      case 'b':
        out += '|';
        break;
      case 'q':
        out += '=';
        break;
      case '$':
        literal('$');
        break;
      case '_':
        out += '\n';
        break;
      case 'e':
        out += Escape;
        break;
      case 'h':
        // The character before is shown and rubbed out again on a PC; here it is left out.
        if (!out.empty() && out.back() != '}') out.pop_back();
        break;
      case 't':
        out += bash ? "\\t" : "$(date +%H:%M:%S)";
        break;
      case 'd':
        out += bash ? "\\D{%a %m-%d-%Y}" : "$(date '+%a %m-%d-%Y')";
        break;
      case 'n':
        out += drive;
        break;
      case 'v': {
        char version[32];
        std::snprintf(version, sizeof version, "DOS Version %d.%02d", DosMajorVersion,
                      DosMinorVersion);
        out += version;
        break;
      }
      default:
        break;
    }
  }
  return out;
}

ProcessorRun CommandProcessorRun(const std::string& tail,
                                 const std::vector<std::string>& environment, char drive) {
  ProcessorRun run;
  std::string command;
  if (CommandOf(tail, &command)) {
    std::string batch;
    if (BatchCommand(command, &batch)) command = batch;
    run.program = SystemShell;
    run.argv = {"sh", "-c", command};
    return run;
  }
  run.interactive = true;
  std::string shell = Value(environment, "SHELL");
  std::string name = BaseName(shell);
  ShellFlavor flavor = ShellFlavor::Posix;
  bool usable = !shell.empty() && shell[0] == '/' && name == "bash";
  if (usable) flavor = ShellFlavor::Bash;
  for (const char* posix : PosixShells)
    usable = usable || (!shell.empty() && shell[0] == '/' && name == posix);
  run.program = usable ? shell : SystemShell;
  std::string ps1 = PromptToPs1(Value(environment, "PROMPT"), flavor, drive);
  std::string setup = "TELVIK_D='$' TELVIK_B='\\'\n";
  if (flavor == ShellFlavor::Bash) {
    run.argv = {name, "--rcfile", Descriptor3Path, "-i"};
    run.startup =
        "exec 3<&-\n[ -f ~/.bashrc ] && . ~/.bashrc\n" + setup + "PS1=" + Quoted(ps1) + "\n";
  } else {
    run.argv = {BaseName(run.program), "-i"};
    std::string userEnv = Value(environment, "ENV");
    run.environment.push_back(std::string("ENV=") + Descriptor3Path);
    run.startup = "exec 3<&-\n";
    if (!userEnv.empty()) run.startup += ". " + Quoted(userEnv) + "\n";
    run.startup += setup + "PS1=" + Quoted(ps1) + "\n";
  }
  return run;
}
