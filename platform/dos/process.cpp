/*
 * Sets up DOS memory for the door program at boot: a PSP for the command processor, the
 * environment block, and a block with the program's own PSP. BootDosMemory drives it all and boots
 * the drives before any host path is put in DOS form. The host environment passes through
 * DosEnvironmentStrings and EnvironmentBlock, the arguments through CommandTail, and the resulting
 * bytes are copied into emulated memory. The program's DOS path is kept for ProgramDosPath, and
 * the new PSP becomes current as the last step.
 */
#include "platform/dos/process.h"

#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/drives.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/text/control_chars.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kBlank = ' ';
// A drive byte of 0 for the default drive, then eight name and three extension characters, all
// blank.
constexpr uint8_t kFcbBlankName[12] = {0, ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
// INT 21h followed by a far return, so a program can reach DOS by a far call into its PSP.
constexpr uint8_t kDosCall[3] = {0xCD, 0x21, 0xCB};
// Written as a word after the environment strings; the one string it counts is the program's path.
constexpr uint16_t kEnvironmentStringCount = 1;
constexpr int kStandardHandles = 3;
constexpr uint8_t kTerminateVector = 0x20;  // INT 20h at PSP:0
constexpr uint8_t kVectorTerminate = 0x22;
constexpr uint8_t kVectorBreak = 0x23;
constexpr uint8_t kVectorCritical = 0x24;

// Set by BootDosMemory; empty before that, and also when no drive holds the program.
std::string programDosPath;

// The BBS names its home directory for the door here. A host path in it is shown in DOS form,
// as PATH is; the door appends its file names to it.
constexpr const char* HomeDirectoryVariable = "ZAVRIX";

// A host path, not a DOS one: absolute, with host separators only (a backslash at the end, the
// door's own separator, aside).
bool IsHostPath(const std::string& value) {
  // This finds the first backslash, so comparing it with the last position refuses one anywhere
  // earlier: "/bbs/home\" passes, "/bbs\home" does not.
  size_t backslash = value.find('\\');
  return !value.empty() && value[0] == '/' &&
         (backslash == std::string::npos || backslash == value.size() - 1);
}

// Values that are not host paths pass through unchanged. The drives must have booted, because the
// lookup may claim a free letter that lasts only until they boot again.
std::string HomeDirectoryInDosForm(const std::string& value) {
  if (!IsHostPath(value)) return value;
  std::string dir = value.back() == '\\' ? value.substr(0, value.size() - 1) : value;
  std::string dos = DirectoryInDosForm(dir);
  // Left as it is, the door finds nothing there and says so.
  return dos.empty() ? value : dos;
}

// The first match wins. Checking for '=' right after the name keeps PATH from matching PATHEXT. A
// missing variable and an empty one both give "".
std::string Value(const std::vector<std::string>& environment, const std::string& name) {
  for (const auto& e : environment)
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  return {};
}

// The host path of the program: a bare name was found along PATH, as the shell found it.
std::string ProgramHostPath(const std::string& programPath,
                            const std::vector<std::string>& environment) {
  if (programPath.empty() || programPath.find('/') != std::string::npos) return programPath;
  std::string path = Value(environment, "PATH");
  size_t start = 0;
  // Using <= lets the element after the last colon be visited; start then becomes size + 1 and
  // ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::error_code ec;
    // With the error_code form, a directory that cannot be read counts as no match instead of
    // throwing.
    if (!dir.empty() && fs::is_regular_file(fs::path(dir) / programPath, ec))
      return (fs::path(dir) / programPath).string();
    start = end + 1;
  }
  return programPath;
}

// Elements that no drive holds are dropped. With C: at /bbs as the only drive,
// "/bbs/bin:/usr/bin:/bbs" becomes "C:\BIN;C:\".
std::string PathInDosForm(const std::string& hostPath) {
  std::string out;
  size_t start = 0;
  while (start <= hostPath.size()) {
    size_t end = hostPath.find(':', start);
    if (end == std::string::npos) end = hostPath.size();
    std::string dir = hostPath.substr(start, end - start);
    if (!dir.empty()) {
      std::string dos = HostToDosPath(dir);
      if (!dos.empty()) out += (out.empty() ? "" : ";") + dos;
    }
    start = end + 1;
  }
  return out;
}

std::string ProgramName(const std::string& dosPath) {
  // Without a separator, npos + 1 wraps to 0 and the whole name is kept. "C:\BBS\DOOR.EXE" gives
  // DOOR.
  std::string name = dosPath.substr(dosPath.find_last_of("\\:") + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace

// Writes only the fields below; other bytes keep what memory held. The tail is copied at its full
// size, so it must already be limited as CommandTail does.
void BuildProgramPsp(uint16_t psp, uint16_t parent, uint16_t memoryTop, uint16_t environment,
                     const std::vector<uint8_t>& tail) {
  PokeB(Linear(psp, PspInt20), kInt20Opcode);
  PokeB(Linear(psp, PspInt20 + 1), kTerminateVector);
  PokeW(Linear(psp, PspMemoryTop), memoryTop);
  PokeD(Linear(psp, PspTerminateVector), GetIntVec(kVectorTerminate).Packed());
  PokeD(Linear(psp, PspBreakVector), GetIntVec(kVectorBreak).Packed());
  PokeD(Linear(psp, PspCriticalVector), GetIntVec(kVectorCritical).Packed());
  PokeW(Linear(psp, PspParent), parent);
  // Handles 0 to 2 are open and map to the same numbers; the rest start unused.
  for (int i = 0; i < kDefaultHandles; ++i)
    PokeB(Linear(psp, PspHandleTable + i), i < kStandardHandles ? i : HandleUnused);
  PokeW(Linear(psp, PspEnvironment), environment);
  PokeW(Linear(psp, PspHandleCount), kDefaultHandles);
  PokeD(Linear(psp, PspHandleTablePtr), FarPtr(psp, PspHandleTable).Packed());
  PokeD(Linear(psp, PspPreviousPsp), 0xFFFFFFFF);
  CopyToMemory(FarPtr(psp, PspDosCall), kDosCall, sizeof kDosCall);
  CopyToMemory(FarPtr(psp, PspFcb1), kFcbBlankName, sizeof kFcbBlankName);
  CopyToMemory(FarPtr(psp, PspFcb2), kFcbBlankName, sizeof kFcbBlankName);
  CopyToMemory(FarPtr(psp, PspCommandTail), tail.data(), tail.size());
}

// An empty string ends the list, so the count and program path behind it are not read. Returns
// false when no end turns up within kEnvironmentMaxBytes; strings then holds those completed so
// far.
bool ReadEnvironmentStrings(uint16_t segment, std::vector<std::string>* strings) {
  strings->clear();
  uint32_t base = Linear(segment, 0);
  std::string current;
  for (size_t i = 0; i < kEnvironmentMaxBytes; ++i) {
    char c = char(PeekB(base + uint32_t(i)));
    if (c != 0) {
      current += c;
      continue;
    }
    if (current.empty()) return true;
    strings->push_back(current);
    current.clear();
  }
  return false;
}

std::vector<std::string> DosEnvironmentStrings(const std::vector<std::string>& environment) {
  std::vector<std::string> out;
  bool comspec = false;
  for (const auto& e : environment) {
    size_t eq = e.find('=');
    // Entries without '=' or with an empty name are left out.
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = e.substr(0, eq);
    if (name == "PATH")
      out.push_back("PATH=" + PathInDosForm(e.substr(eq + 1)));
    else if (name == HomeDirectoryVariable)
      out.push_back(name + "=" + HomeDirectoryInDosForm(e.substr(eq + 1)));
    else
      out.push_back(e);
    if (name == "COMSPEC") comspec = true;
  }
  if (!comspec) out.push_back(std::string("COMSPEC=") + kCommandProcessor);
  return out;
}

std::vector<uint8_t> EnvironmentBlock(const std::vector<std::string>& strings,
                                      const std::string& programDosPath) {
  std::vector<uint8_t> block;
  // Room for the closing zero, the count word, and the path with its own zero: 15 bytes for
  // "C:\DOOR.EXE".
  size_t trailer = 1 + 2 + programDosPath.size() + 1;
  for (const auto& s : strings) {
    // A string that does not fit is skipped whole, and shorter ones after it may still go in. The
    // trailer's room stays reserved throughout.
    if (block.size() + s.size() + 1 + trailer > kEnvironmentMaxBytes) continue;
    block.insert(block.end(), s.begin(), s.end());
    block.push_back(0);
  }
  block.push_back(0);
  block.push_back(kEnvironmentStringCount & 0xFF);
  block.push_back(kEnvironmentStringCount >> 8);
  block.insert(block.end(), programDosPath.begin(), programDosPath.end());
  block.push_back(0);
  return block;
}

// Gives a count byte, the text and a carriage return that is not counted: "/N" and "1" become 5, "
// /N 1", CR. The cut comes before the count is taken, so the two agree.
std::vector<uint8_t> CommandTail(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) {
    text += static_cast<char>(kBlank);
    text += a;
  }
  if (text.size() > kCommandTailMax) text.resize(kCommandTailMax);
  std::string tail = static_cast<char>(text.size()) + text + static_cast<char>(Cr);
  return std::vector<uint8_t>(tail.begin(), tail.end());
}

const std::string& ProgramDosPath() { return programDosPath; }

void BootDosMemory(const MachineConfig& config) {
  InstallDosMemoryFunctions();
  InitArena(SegFirstMcb, SegTopOfConventional);

  // The primary command processor: its own parent, no environment of its own here.
  uint16_t shell = 0;
  ArenaAllocate(kShellParas, OwnerDos, &shell);
  // The block can own itself only once its segment is known. Its MCB sits one paragraph below it.
  WriteMcb(McbInfo{uint16_t(shell - 1), McbMiddle, shell, kShellParas});
  SetMcbName(shell - 1, "COMMAND");
  BuildProgramPsp(shell, shell, shell + kShellParas, 0, CommandTail({}));

  // The drives show host paths in DOS form (and may give a long directory a drive of its own
  // there), so they boot first, once for the whole machine.
  BootDrives(config);
  programDosPath = HostToDosPath(ProgramHostPath(config.programPath, config.environment));
  std::vector<uint8_t> env =
      EnvironmentBlock(DosEnvironmentStrings(config.environment), programDosPath);
  // Rounds up to whole 16-byte paragraphs: 100 bytes take 7.
  uint16_t envParas = static_cast<uint16_t>((env.size() + 15) / 16);
  uint16_t envSeg = 0;
  ArenaAllocate(envParas, OwnerDos, &envSeg);
  CopyToMemory(FarPtr(envSeg, 0), env.data(), env.size());

  // Like a program built with the default memory sizes, the door takes all that is left.
  uint16_t largest = 0;
  // A request this large serves to learn the size of the largest free block, which the next call
  // then takes. The environment must already have its block by now.
  ArenaAllocate(0xFFFF, OwnerDos, &largest);
  uint16_t psp = 0;
  ArenaAllocate(largest, OwnerDos, &psp);
  uint16_t top = psp + largest;
  // The environment was allocated before the program's segment existed, so both blocks are handed
  // to the program here.
  for (uint16_t block : {envSeg, psp}) {
    McbInfo mcb = ReadMcb(block - 1);
    mcb.owner = psp;
    WriteMcb(mcb);
  }
  SetMcbName(psp - 1, ProgramName(programDosPath).c_str());
  BuildProgramPsp(psp, shell, top, envSeg, CommandTail(config.args));
  SetCurrentPsp(psp);
}
