/*
 * Serves the DOS calls that run and end programs. An EXEC resolves the path, builds the child's
 * environment, program block and PSP in the arena, then either calls a registered body inside this
 * process or starts a host process on the descriptors behind the child's handles. Once the child
 * is loaded, normal ends, start errors and exceptions alike pass through UnloadChild before the
 * caller gets control back. A registered body ends itself by an exception that its EXEC catches,
 * and nativeDepth decides whether such a catcher exists. The current PSP is switched around the
 * steps that work on the child's handles and is put back afterwards.
 */
#include "platform/dos/dos_exec.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include "platform/dos/command_processor.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/drives.h"
#include "platform/dos/process.h"
#include "platform/dos/psp.h"
#include "platform/host/host_child.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"

namespace {

constexpr uint8_t ExecLoadAndRun = 0x00;
constexpr size_t MaxProgramPath = 128;
// The FCB areas of a PSP start at 5Ch and 6Ch, so a longer copy of the first would run into the
// second.
constexpr size_t FcbCopyBytes = 16;
// Length byte, 126 characters and CR fill the 128 bytes a PSP has for the tail.
constexpr uint8_t CommandTailMaxLength = 126;
constexpr int ShellSignalBase = 128;
// A program block smaller than its PSP and a paragraph of code cannot be loaded.
constexpr uint16_t MinProgramParas = PspSize / 16 + 1;
constexpr uint8_t VectorTerminate = 0x22;
constexpr uint8_t VectorBreak = 0x23;
constexpr uint8_t VectorCritical = 0x24;
constexpr uint8_t CriticalFail = 3;

struct Registered {
  std::string dosPath;
  DosProgramBody body;
};
// Paths are stored in upper case. A path registered twice keeps both entries, and the lookup
// returns the earlier one.
std::vector<Registered> programs;
// High byte how the program ended, low byte its exit code. A refused EXEC leaves the previous
// value in place.
uint16_t returnCode = 0;
// RunNative calls now on the stack; above 0, a ProgramEnd has somebody to catch it.
int nativeDepth = 0;
ConsoleLending lending;

// How a program inside the machine ended: thrown by AH=4Ch and AH=31h, caught by its EXEC.
struct ProgramEnd {
  uint16_t code;
  uint16_t keepParas;  // AH=31h
};

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

DosProgramBody RegisteredAt(const std::string& dosPath) {
  for (const Registered& p : programs)
    if (p.dosPath == Upper(dosPath)) return p.body;
  return nullptr;
}

// Translates the errno of a failed program start. ENOENT can also mean a script whose interpreter
// is missing, and an errno not listed, such as ENOEXEC, becomes an invalid format.
uint16_t DosErrorOfErrno(int e) {
  switch (e) {
    case ENOENT:
      return DosFileNotFound;
    case ENOTDIR:
      return DosPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return DosAccessDenied;
    case ENOMEM:
    case E2BIG:
    case EAGAIN:
      return DosInsufficientMemory;
    default:
      return DosInvalidFormat;
  }
}

// The command tail's text: length byte, text, CR.
std::string TailText(FarPtr tail) {
  // The length byte comes from the caller's memory and may be as high as 255, so it is capped at
  // what a PSP can hold.
  uint8_t length = std::min(PeekB(tail), CommandTailMaxLength);
  std::string text(length, '\0');
  // The cast wraps the offset inside the segment: a tail at offset FFFFh has its text from offset
  // 0.
  CopyFromMemory(text.data(), FarPtr(tail.segment, uint16_t(tail.offset + 1)), length);
  size_t cr = text.find('\r');
  return cr == std::string::npos ? text : text.substr(0, cr);
}

// Lays the text out as a PSP holds it: " one two" becomes 08h, the eight characters and 0Dh.
// TailText's cap of 126 keeps the size within the length byte.
std::vector<uint8_t> TailBytes(const std::string& text) {
  std::vector<uint8_t> bytes(text.size() + 2);
  bytes[0] = uint8_t(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + 1);
  bytes.back() = '\r';
  return bytes;
}

// DOS splits nothing; a host program wants its arguments apart.
std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> args;
  std::string current;
  // inArg is kept apart from current being empty, so that "" still yields an empty argument.
  // Quotes may also open inside an argument: a"b c"d gives the single argument ab cd. An unclosed
  // quote runs to the end of the text.
  bool inArg = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(current);
  return args;
}

// Turns a semicolon list of DOS directories into a colon list of host ones. Elements without a
// host path are dropped together with their separator, since an empty element in a host PATH means
// the current directory.
std::string PathInHostForm(const std::string& dosPath) {
  std::string out;
  size_t start = 0;
  while (start <= dosPath.size()) {
    size_t end = dosPath.find(';', start);
    if (end == std::string::npos) end = dosPath.size();
    std::string element = dosPath.substr(start, end - start);
    std::string host = element.empty() ? "" : DosToHostPath(element);
    if (!host.empty()) out += (out.empty() ? "" : ":") + host;
    start = end + 1;
  }
  return out;
}

std::vector<std::string> HostEnvironment(const std::vector<std::string>& strings) {
  std::vector<std::string> out;
  for (const std::string& s : strings) {
    if (s.compare(0, 5, "PATH=") == 0)
      out.push_back("PATH=" + PathInHostForm(s.substr(5)));
    else
      out.push_back(s);
  }
  return out;
}

void PutEntry(std::vector<std::string>& environment, const std::string& entry) {
  // The name keeps its '=', so replacing PATH= does not also remove PATHEXT=.
  std::string name = entry.substr(0, entry.find('=') + 1);
  environment.erase(std::remove_if(environment.begin(), environment.end(),
                                   [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
                    environment.end());
  environment.push_back(entry);
}

std::string CurrentHostDirectory() {
  int drive = CurrentDrive();
  std::string dos = std::string(1, char('A' + drive)) + ":\\" + CurrentDirectory(drive);
  return DosToHostPath(dos);
}

// Segments of the child's two blocks; the MCB of each lies one paragraph below.
struct ChildMemory {
  uint16_t psp = 0;
  uint16_t environment = 0;
};

// Builds the child's blocks and PSP and returns with the parent current again. It returns 0 or
// DosInsufficientMemory, and a refusal leaves nothing allocated.
uint16_t LoadChild(const std::vector<std::string>& strings, const std::string& dosPath,
                   const std::vector<uint8_t>& tail, FarPtr fcb1, FarPtr fcb2, ChildMemory* m) {
  std::vector<uint8_t> env = EnvironmentBlock(strings, dosPath);
  // Rounded up to whole paragraphs: 33 bytes take 3.
  uint16_t envParas = uint16_t((env.size() + 15) / 16);
  uint16_t parent = CurrentPsp();
  if (ArenaAllocate(envParas, parent, &m->environment) != 0) return DosInsufficientMemory;
  uint16_t largest = 0;
  // A request for FFFFh paragraphs is meant to fail and report the largest free block. It has to
  // follow the environment's allocation, which may come out of that same block.
  ArenaAllocate(0xFFFF, parent, &largest);
  if (largest < MinProgramParas || ArenaAllocate(largest, parent, &m->psp) != 0) {
    ArenaFree(m->environment);
    return DosInsufficientMemory;
  }
  CopyToMemory(FarPtr(m->environment, 0), env.data(), env.size());
  // Both blocks were allocated in the parent's name because the child's PSP had no address yet.
  // UnloadChild finds what to free by owner, so they must pass to the child here.
  for (uint16_t block : {m->environment, m->psp}) {
    McbInfo mcb = ReadMcb(block - 1);
    mcb.owner = m->psp;
    WriteMcb(mcb);
  }
  // C:\TMP\LOOK.EXE gives the block the name LOOK.
  std::string name = dosPath.substr(dosPath.find_last_of("\\:") + 1);
  SetMcbName(m->psp - 1, name.substr(0, name.find('.')).c_str());
  BuildProgramPsp(m->psp, parent, uint16_t(m->psp + largest), m->environment, tail);
  std::vector<uint8_t> fcb(FcbCopyBytes);
  for (auto [from, to] : {std::pair{fcb1, PspFcb1}, std::pair{fcb2, PspFcb2}}) {
    // A nil pointer leaves the area as BuildProgramPsp made it.
    if (from.IsNil()) continue;
    CopyFromMemory(fcb.data(), from, FcbCopyBytes);
    CopyToMemory(FarPtr(m->psp, to), fcb.data(), FcbCopyBytes);
  }
  // The parent's handles, as they stand.
  FarPtr parentTable = FarPtr::FromPacked(PeekD(Linear(parent, PspHandleTablePtr)));
  for (int h = 0; h < kDefaultHandles; ++h)
    PokeB(Linear(m->psp, uint16_t(PspHandleTable + h)), PeekB(Linear(parentTable) + h));
  // InheritHandles takes no PSP, so the child is made current just for the call.
  SetCurrentPsp(m->psp);
  InheritHandles();
  SetCurrentPsp(parent);
  return 0;
}

// The child's end as DOS makes it: its handles closed, the vectors back from its PSP, its memory
// released unless it stays resident.
void UnloadChild(const ChildMemory& m, uint16_t parent, bool resident, uint16_t keepParas) {
  SetCurrentPsp(m.psp);
  CloseProcessHandles();
  SetCurrentPsp(parent);
  // The vectors are read from the child's PSP, so this must come before its memory is freed. A
  // resident child gives them up too.
  SetIntVec(VectorTerminate, FarPtr::FromPacked(PeekD(Linear(m.psp, PspTerminateVector))));
  SetIntVec(VectorBreak, FarPtr::FromPacked(PeekD(Linear(m.psp, PspBreakVector))));
  SetIntVec(VectorCritical, FarPtr::FromPacked(PeekD(Linear(m.psp, PspCriticalVector))));
  if (resident) {
    // The block shrinks to the paragraphs asked for but never below the PSP itself. Returning here
    // also leaves the child's environment block allocated.
    uint16_t most = 0;
    ArenaResize(m.psp, std::max(keepParas, uint16_t(PspSize / 16)), &most);
    return;
  }
  // The chain is copied before anything is freed. Going by owner also catches blocks the child
  // allocated while it ran.
  std::vector<McbInfo> chain;
  WalkArena(chain);
  for (const McbInfo& b : chain)
    if (b.owner == m.psp) ArenaFree(uint16_t(b.mcb + 1));
}

// The host descriptor a child's standard handle h stands on.
int ChildDescriptor(uint16_t h, int terminal) {
  // A result of -1 means the handle has no host descriptor to offer.
  int fd = -1;
  switch (TargetOfHandle(h, &fd)) {
    case HandleTarget::File:
      return fd;
    case HandleTarget::Console:
      if (terminal >= 0) return terminal;
      // A caller on the door's standard streams must never reach a program of the sysop's.
      if (!lending.standardStreams || !lending.standardStreams()) return -1;
      return h == 0 ? STDIN_FILENO : STDOUT_FILENO;
    case HandleTarget::ErrorDevice:
      return terminal >= 0 ? terminal : STDERR_FILENO;
    default:
      return -1;
  }
}

// The error device does not count, so a program with just standard error on the screen does not
// cause the terminal to be lent.
bool UsesConsole() {
  for (uint16_t h = 0; h < 3; ++h) {
    int fd = -1;
    if (TargetOfHandle(h, &fd) == HandleTarget::Console) return true;
  }
  return false;
}

// Returns 0 with *code set, or a DOS error when the program could not be started. The child's PSP
// must be current, because the handles are looked up through it.
uint16_t RunHost(const std::string& hostProgram, std::vector<std::string> argv,
                 std::vector<std::string> environment, const std::string& startup, bool interactive,
                 uint16_t* code) {
  // An interactive shell wants the terminal whatever its handles say.
  bool lend = interactive || UsesConsole();
  int lent = lend && lending.lend ? lending.lend() : -1;
  // An open of its own, blocking: the console's is non-blocking, and a shell that made it
  // blocking would stall the console's reads afterwards.
  int terminal = -1;
  if (lent >= 0) {
    std::string self = "/proc/self/fd/" + std::to_string(lent);
    terminal = ::open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // If the reopening fails, the lent descriptor itself is used, and the close after the run must
    // then spare it because the console still owns it.
    if (terminal < 0) terminal = lent;
  }
  HostChildSetup setup;
  setup.program = hostProgram;
  setup.argv = std::move(argv);
  setup.environment = std::move(environment);
  setup.directory = CurrentHostDirectory();
  setup.terminal = terminal;
  setup.descriptor3Text = startup;
  for (uint16_t h = 0; h < 3; ++h) setup.standard[h] = ChildDescriptor(h, terminal);
  HostChildEnd end = RunHostChild(setup);
  if (terminal >= 0 && terminal != lent) ::close(terminal);
  // Depends on the wish to lend, not on its result, so takeBack must also cope with a lend that
  // returned -1.
  if (lend && lending.takeBack) lending.takeBack();
  if (!end.started) return DosErrorOfErrno(end.startErrno);
  // An exit code keeps its low byte. SIGTERM, 15, gives 128 + 15 = 8Fh with 0 in AH, while SIGINT
  // puts EndCtrlC there.
  if (end.exited)
    *code = uint16_t(EndNormal << 8 | (end.code & 0xFF));
  else
    *code = uint16_t((end.signal == SIGINT ? EndCtrlC : EndNormal) << 8 |
                     ((ShellSignalBase + end.signal) & 0xFF));
  return 0;
}

// Calls the body with the child's PSP current. Returning normally leaves code 0, and a ProgramEnd
// supplies the code and, for a resident end, the size to keep. Other exceptions restore depth and
// PSP here and travel on to Exec, which unloads the child.
uint16_t RunNative(DosProgramBody body, const ChildMemory& m, bool* resident, uint16_t* keep,
                   uint16_t* code) {
  uint16_t parent = CurrentPsp();
  SetCurrentPsp(m.psp);
  ++nativeDepth;
  *code = 0;
  try {
    body();
  } catch (const ProgramEnd& e) {
    *code = e.code;
    if (e.code >> 8 == EndResident) {
      *resident = true;
      *keep = e.keepParas;
    }
  } catch (...) {
    --nativeDepth;
    SetCurrentPsp(parent);
    throw;
  }
  --nativeDepth;
  SetCurrentPsp(parent);
  return 0;
}

// Refusals up to LoadChild come before anything is allocated, so they need no cleanup. After it,
// each way out must unload the child.
void Exec(Registers& r) {
  if (r.al() != ExecLoadAndRun) return r.Fail(DosInvalidFunction);
  std::string path = ReadAsciz(FarPtr(r.ds, r.dx), MaxProgramPath);
  uint32_t block = Linear(r.es, r.bx);
  uint16_t envSeg = PeekW(block + ExecEnvironment);
  FarPtr tail = FarPtr::FromPacked(PeekD(block + ExecCommandTail));
  FarPtr fcb1 = FarPtr::FromPacked(PeekD(block + ExecFcb1));
  FarPtr fcb2 = FarPtr::FromPacked(PeekD(block + ExecFcb2));
  uint16_t parent = CurrentPsp();

  ResolvedPath resolved;
  if (uint16_t e = ResolveDosPath(path, NameUse::Existing, resolved)) return r.Fail(e);
  // A registered program goes ahead of a host file at the same path and skips the existence and
  // directory checks.
  DosProgramBody native = RegisteredAt(resolved.dosPath);
  bool processor = !native && resolved.exists && resolved.hostPath == CommandProcessorHostFile &&
                   Upper(resolved.name) == CommandProcessorName;
  if (!native && !resolved.exists) return r.Fail(DosFileNotFound);
  if (!native && resolved.isDirectory) return r.Fail(DosAccessDenied);

  std::vector<std::string> strings;
  if (!ReadEnvironmentStrings(envSeg ? envSeg : PeekW(Linear(parent, PspEnvironment)), &strings))
    return r.Fail(DosInvalidEnvironment);
  std::string tailText = TailText(tail);
  ChildMemory memory;
  if (uint16_t e = LoadChild(strings, resolved.dosPath, TailBytes(tailText), fcb1, fcb2, &memory))
    return r.Fail(e);

  uint16_t code = 0, error = 0, keep = 0;
  bool resident = false;
  try {
    if (native) {
      error = RunNative(native, memory, &resident, &keep, &code);
    } else {
      std::vector<std::string> environment = HostEnvironment(strings);
      // RunHost and ChildDescriptor must see the child's handle table, not the parent's.
      SetCurrentPsp(memory.psp);
      if (processor) {
        ProcessorRun run = CommandProcessorRun(tailText, environment, char('A' + CurrentDrive()));
        // The command processor's own entries replace inherited ones of the same name.
        for (const std::string& e : run.environment) PutEntry(environment, e);
        error = RunHost(run.program, run.argv, environment, run.startup, run.interactive, &code);
      } else {
        std::vector<std::string> argv = SplitArguments(tailText);
        argv.insert(argv.begin(), resolved.hostPath);
        error = RunHost(resolved.hostPath, argv, environment, "", false, &code);
      }
      SetCurrentPsp(parent);
    }
  } catch (...) {
    SetCurrentPsp(parent);
    // Whatever the child had asked for, an exception frees its memory instead of leaving it
    // resident.
    UnloadChild(memory, parent, false, 0);
    throw;
  }
  UnloadChild(memory, parent, resident, keep);
  if (error) return r.Fail(error);
  returnCode = code;
  r.Succeed();
}

// Ends the program by unwinding the C++ stack, so the MsDos call that asked for it does not return
// to the program.
void Terminate(Registers& r) {
  if (nativeDepth > 0) throw ProgramEnd{uint16_t(EndNormal << 8 | r.al()), 0};
  throw DoorProcessEnd{r.al()};
}

void KeepResident(Registers& r) {
  if (nativeDepth > 0) throw ProgramEnd{uint16_t(EndResident << 8 | r.al()), r.dx};
  // The door itself cannot stay behind on the host: it ends.
  throw DoorProcessEnd{r.al()};
}

void GetReturnCode(Registers& r) {
  r.ax = returnCode;
  // DOS hands the code out once.
  returnCode = 0;
  r.Succeed();
}

// DOS's own critical-error handler asks Abort, Retry, Ignore, Fail; nobody is there to answer a
// door's, so it fails the call.
void DefaultCriticalError(Registers& r) { r.SetAl(CriticalFail); }

}  // namespace

void RegisterDosProgram(const std::string& dosPath, DosProgramBody body) {
  programs.push_back({Upper(dosPath), body});
}

void ClearDosPrograms() { programs.clear(); }

uint16_t LastReturnCode() { return returnCode; }

void SetConsoleLending(const ConsoleLending& with) { lending = with; }

// Forgets the last return code and the nesting depth. Registered programs and the console lending
// stay as they were.
void InstallDosExecFunctions() {
  returnCode = 0;
  nativeDepth = 0;
  SetIntVec(VectorCritical, DefaultCriticalError);
  SetDosFunction(0x31, KeepResident);
  SetDosFunction(0x4B, Exec);
  SetDosFunction(0x4C, Terminate);
  SetDosFunction(0x4D, GetReturnCode);
}
