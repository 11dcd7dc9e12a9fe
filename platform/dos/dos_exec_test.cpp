/*
 * Runs EXEC through INT 21h as a DOS program would and checks what the child, the caller and the
 * arena look like afterwards. ExecRun lays path, tail and parameter block into the door's own
 * memory, calls 4B00h and then takes the return code with 4Dh. Host-side behaviour is tested with
 * shell commands and scripts in a scratch directory, and DOS-side behaviour with registered
 * functions that record what they see in a global. The door's block must be shrunk before a child
 * can be loaded, which the fixture does at set-up and a test that reboots the machine must repeat.
 */
#include "platform/dos/dos_exec.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/drives.h"
#include "platform/dos/process.h"
#include "platform/dos/psp.h"
#include "platform/host/signals.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_ports.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

// 2000h paragraphs are 128 KiB; what lies above them is free for children.
constexpr uint16_t kDoorParas = 0x2000;
constexpr uint16_t kScratchParas = 0x20;  // inside the door's block, past its PSP

class DosExecTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Shrink();
  }
  void TearDown() override {
    // Registrations are global and would otherwise reach the next test.
    ClearDosPrograms();
    MachineTest::TearDown();
  }
  // The door leaves room for a child, as the DOS shell does before it runs one.
  static void Shrink() {
    uint16_t most = 0;
    ASSERT_EQ(ArenaResize(CurrentPsp(), kDoorParas, &most), 0);
  }
  std::string DosPath(const std::string& hostPath) { return HostToDosPath(hostPath); }
  ScratchDir dir;
};

struct Exec {
  bool carry;
  // The DOS error when carry is set.
  uint16_t ax;
  uint16_t code;  // AH=4Dh afterwards
};

// Function 48h with an impossible FFFFh paragraphs fails and reports the largest free block in BX,
// so asking changes nothing in the arena.
uint16_t LargestFree() {
  Registers q;
  q.SetAh(0x48);
  q.bx = 0xFFFF;
  MsDos(q);
  return q.bx;
}

uint16_t Scratch() { return uint16_t(CurrentPsp() + kScratchParas); }

// Uses the scratch segment as path at 0, tail at 100h and parameter block at 200h. A tail of more
// than 254 characters would, with its length byte and CR, run into the parameter block. An envSeg
// of 0 passes on the door's environment.
Exec ExecRun(const std::string& path, const std::string& tail, uint16_t envSeg = 0) {
  uint16_t seg = Scratch();
  WriteAsciz(FarPtr(seg, 0), path);
  PokeB(Linear(seg, 0x100), uint8_t(tail.size()));
  CopyToMemory(FarPtr(seg, 0x101), tail.data(), tail.size());
  PokeB(Linear(seg, uint16_t(0x101 + tail.size())), '\r');
  uint32_t block = Linear(seg, 0x200);
  PokeW(block + ExecEnvironment, envSeg);
  PokeD(block + ExecCommandTail, FarPtr(seg, 0x100).Packed());
  PokeD(block + ExecFcb1, FarPtr(CurrentPsp(), PspFcb1).Packed());
  PokeD(block + ExecFcb2, FarPtr(CurrentPsp(), PspFcb2).Packed());
  Registers r;
  r.ax = 0x4B00;
  r.ds = seg;
  r.dx = 0;
  r.es = seg;
  r.bx = 0x200;
  MsDos(r);
  // Asked even after a refusal, so the code is already cleared when ExecRun returns.
  Registers c;
  c.ax = 0x4D00;
  MsDos(c);
  return {r.Carry(), r.ax, c.ax};
}

// Standard output (or another handle) on a new file while it lives, as a redirection does.
class Redirect {
 public:
  // The old target is saved before the handle is forced onto the file. The file's first handle can
  // then be closed, because the redirected handle keeps it open.
  Redirect(const std::string& dosPath, uint16_t handle) : handle_(handle) {
    uint16_t file = 0;
    EXPECT_EQ(DosCreate(dosPath, 0, &file), 0);
    EXPECT_EQ(DosDuplicate(handle, &saved_), 0);
    EXPECT_EQ(DosForceDuplicate(file, handle), 0);
    DosClose(file);
  }
  ~Redirect() {
    DosForceDuplicate(saved_, handle_);
    DosClose(saved_);
  }

 private:
  uint16_t handle_;
  uint16_t saved_ = 0;
};

TEST_F(DosExecTest, CommandProcessorRunsTheCommandOnTheDosHandles) {
  {
    Redirect out(DosPath(dir.path()) + "\\OUT.TXT", 1);
    Exec e = ExecRun(kCommandProcessor, " /C echo hi");
    EXPECT_FALSE(e.carry) << e.ax;
    EXPECT_EQ(e.code, 0);
  }
  // Read after the block has ended, when the redirection is undone. The line end is a bare LF
  // because the shell writes straight to the host file.
  EXPECT_EQ(dir.Read("OUT.TXT"), "hi\n");
}

TEST_F(DosExecTest, TheProcessorIsAFileOfTheBootDrive) {
  uint16_t attributes = 0;
  EXPECT_EQ(DosGetAttributes("C:\\COMMAND.COM", &attributes), 0);
  EXPECT_FALSE(attributes & AttrDirectory);
  Registers r;
  r.SetAh(0x4E);
  // Attribute mask 16h lets the search also return hidden and system files and directories.
  r.cx = 0x16;
  WriteAsciz(FarPtr(Scratch(), 0), "C:\\COMMAND.COM");
  r.ds = Scratch();
  r.dx = 0;
  MsDos(r);
  EXPECT_FALSE(r.Carry()) << "found by a directory search, as a path check looks for it";
  std::string comspec;
  std::vector<std::string> env;
  ReadEnvironmentStrings(PeekW(Linear(CurrentPsp(), PspEnvironment)), &env);
  for (const auto& e : env)
    if (e.rfind("COMSPEC=", 0) == 0) comspec = e.substr(8);
  EXPECT_EQ(comspec, "C:\\COMMAND.COM");
}

struct CodeCase {
  const char* name;
  const char* command;
  uint16_t code;
};

class ExecCodeTest : public DosExecTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ExecCodeTest, ReturnCodeThroughFunction4D) {
  Exec e = ExecRun(kCommandProcessor, std::string(" /C ") + GetParam().command);
  ASSERT_FALSE(e.carry) << e.ax;
  EXPECT_EQ(e.code, GetParam().code);
}

// $$ is the shell itself, so these cases end it by a signal rather than by an exit code: 128 + 2
// is 82h, with 1 in the high byte for Ctrl-C. exit 300 keeps 300 - 256 = 44, which is 2Ch.
INSTANTIATE_TEST_SUITE_P(Codes, ExecCodeTest,
                         ::testing::Values(CodeCase{"Zero", "true", 0x0000},
                                           CodeCase{"Three", "exit 3", 0x0003},
                                           CodeCase{"Wraps", "exit 300", 0x002C},
                                           CodeCase{"CtrlC", "kill -INT $$", 0x0182},
                                           CodeCase{"Killed", "kill -TERM $$", 0x008F}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosExecTest, ReturnCodeIsHandedOutOnce) {
  // ExecRun has already collected the 7, so the call below is the second one and must get 0.
  ExecRun(kCommandProcessor, " /C exit 7");
  Registers c;
  c.ax = 0x4D00;
  MsDos(c);
  EXPECT_EQ(c.ax, 0);
}

struct RefusalCase {
  const char* name;
  const char* file;  // in the scratch directory; "" for none
  const char* mode;  // "x" executable, "-" plain, "d" a directory
  const char* path;  // relative to the scratch directory's DOS path
  uint16_t error;
};

class ExecRefusalTest : public DosExecTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ExecRefusalTest, RefusedWithDosError) {
  const RefusalCase& c = GetParam();
  if (std::string(c.mode) == "d")
    ::mkdir((dir / c.file).c_str(), 0755);
  else if (*c.file)
    dir.Write(c.file, std::string(c.mode) == "x" ? "#!/nonexistent/interpreter\n" : "data\n");
  if (std::string(c.mode) == "x") ::chmod((dir / c.file).c_str(), 0755);
  // Measured after the files are prepared and before the EXEC, so a difference afterwards can only
  // come from the refused child.
  uint16_t before = LargestFree();
  Exec e = ExecRun(DosPath(dir.path()) + c.path, "");
  EXPECT_TRUE(e.carry);
  EXPECT_EQ(e.ax, c.error);
  EXPECT_EQ(LargestFree(), before) << "no memory stays with a program that never ran";
}

// The first three are refused while the path is checked, before memory is taken. NotExecutable and
// BadInterpreter fail when the host tries to start the file, so they also check that a loaded
// child is unloaded again. A missing interpreter makes the host report ENOENT, hence file not
// found although the script exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExecRefusalTest,
    ::testing::Values(RefusalCase{"Missing", "", "", "\\NOPROG.EXE", DosFileNotFound},
                      RefusalCase{"MissingDirectory", "", "", "\\NODIR\\PROG.EXE", DosPathNotFound},
                      RefusalCase{"Directory", "sub", "d", "\\SUB", DosAccessDenied},
                      RefusalCase{"NotExecutable", "plain.exe", "-", "\\PLAIN.EXE",
                                  DosAccessDenied},
                      RefusalCase{"BadInterpreter", "bad.exe", "x", "\\BAD.EXE", DosFileNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DosExecTest, NoMemoryForTheChild) {
  uint16_t most = 0;
  // The first resize asks for too much and learns the most the block can have; the second takes
  // exactly that, which undoes the fixture's shrinking and leaves no room for the child's
  // environment.
  ArenaResize(CurrentPsp(), 0xFFFF, &most);
  ASSERT_EQ(ArenaResize(CurrentPsp(), most, &most), 0);
  Exec e = ExecRun(kCommandProcessor, " /C true");
  EXPECT_TRUE(e.carry);
  EXPECT_EQ(e.ax, DosInsufficientMemory);
}

TEST_F(DosExecTest, HostProgramGetsArgumentsEnvironmentAndDirectory) {
  // The bar after each argument shows where it ends, so a split at the quoted blank or an extra
  // empty argument from the double blank would be visible. Exit code 5 shows the script reached
  // its end.
  dir.Write("show.sh",
            "#!/bin/sh\n"
            "{ printf '%s|' \"$@\"; echo; echo \"$GREETING\"; echo \"$PATH\"; pwd; } > out.txt\n"
            "exit 5\n");
  ::chmod((dir / "show.sh").c_str(), 0755);
  dir.Write("bin/.keep", "");
  std::string dosDir = DosPath(dir.path());
  ASSERT_EQ(ChangeDirectory(dosDir), 0);
  // The second PATH element is on a drive with no host directory and must vanish from the host
  // PATH without leaving a colon.
  std::vector<uint8_t> env = EnvironmentBlock(
      {"GREETING=hello there", "PATH=" + DosPath(dir / "bin") + ";Q:\\NOWHERE"}, "X");
  // 40h paragraphs are 400h bytes, clear of the parameter block ExecRun writes at 200h.
  uint16_t envSeg = uint16_t(Scratch() + 0x40);
  CopyToMemory(FarPtr(envSeg, 0), env.data(), env.size());
  Exec e = ExecRun(dosDir + "\\SHOW.SH", " a \"b c\"  d", envSeg);
  ASSERT_FALSE(e.carry) << e.ax;
  EXPECT_EQ(e.code, 5);
  EXPECT_EQ(dir.Read("out.txt"),
            "a|b c|d|\nhello there\n" + dir.path() + "/bin\n" + dir.path() + "\n");
}

TEST_F(DosExecTest, DoorFilesAreNotInherited) {
  uint16_t own = 0;
  // Left open across the EXEC; if the child inherited it, its descriptor would show in the
  // listing.
  ASSERT_EQ(DosCreate(DosPath(dir.path()) + "\\DOOR.DAT", 0, &own), 0);
  ASSERT_GE(own, 3);
  {
    Redirect out(DosPath(dir.path()) + "\\FDS.TXT", 1);
    ASSERT_FALSE(ExecRun(kCommandProcessor, " /C ls /proc/self/fd").carry);
  }
  // 0-2, and the directory ls reads.
  EXPECT_EQ(dir.Read("FDS.TXT"), "0\n1\n2\n3\n");
  uint16_t done = 0;
  EXPECT_EQ(DosWrite(own, "x", 1, &done), 0) << "still the door's after the child";
}

TEST_F(DosExecTest, StandardInputFromAFile) {
  dir.Write("IN.TXT", "from the file\n");
  uint16_t in = 0, saved = 0;
  ASSERT_EQ(DosOpen(DosPath(dir.path()) + "\\IN.TXT", 0, &in), 0);
  // Keeps the old standard input so that it can be put back after the run.
  DosDuplicate(0, &saved);
  DosForceDuplicate(in, 0);
  DosClose(in);
  {
    Redirect out(DosPath(dir.path()) + "\\OUT.TXT", 1);
    ASSERT_FALSE(ExecRun(kCommandProcessor, " /C tr a-z A-Z").carry);
  }
  DosForceDuplicate(saved, 0);
  DosClose(saved);
  EXPECT_EQ(dir.Read("OUT.TXT"), "FROM THE FILE\n");
}

// What a program inside the machine saw of DOS while it ran.
struct Seen {
  uint16_t psp = 0;
  uint16_t blockParas = 0;
  uint16_t parent = 0;
  std::string tail;
  std::string firstString;
  uint8_t handle1 = 0;
} seen;
uint16_t largestBefore = 0;

void Observe() {
  seen.psp = CurrentPsp();
  seen.blockParas = ReadMcb(uint16_t(seen.psp - 1)).sizeParas;
  seen.parent = PeekW(Linear(seen.psp, PspParent));
  uint8_t n = PeekB(Linear(seen.psp, PspCommandTail));
  seen.tail.assign(n, '\0');
  CopyFromMemory(seen.tail.data(), FarPtr(seen.psp, PspCommandTail + 1), n);
  std::vector<std::string> env;
  ReadEnvironmentStrings(PeekW(Linear(seen.psp, PspEnvironment)), &env);
  seen.firstString = env.empty() ? "" : env[0];
  seen.handle1 = PeekB(Linear(seen.psp, PspHandleTable + 1));
}

void ObserveAndEnd() {
  Observe();
  Registers r;
  // AL carries exit code 2Ah, and the call does not return: it throws out of this function to the
  // EXEC that started it.
  r.ax = 0x4C2A;
  MsDos(r);
  ADD_FAILURE() << "still running after AH=4Ch";
}

TEST_F(DosExecTest, ChildGetsTheLargestBlockAndItsOwnPsp) {
  std::string look = DosPath(dir.path()) + "\\LOOK.EXE";
  RegisterDosProgram(look, ObserveAndEnd);
  largestBefore = LargestFree();
  uint16_t door = CurrentPsp();
  Exec e = ExecRun(look, " one two");
  ASSERT_FALSE(e.carry) << e.ax;
  EXPECT_EQ(e.code, 0x002A);
  EXPECT_EQ(CurrentPsp(), door);
  EXPECT_EQ(seen.parent, door);
  EXPECT_NE(seen.psp, door);
  // The environment copy comes out of the same free space first; the rest is all the child's.
  uint16_t envParas = ReadMcb(uint16_t(PeekW(Linear(seen.psp, PspEnvironment)) - 1)).sizeParas;
  // The 1 is the paragraph of the extra MCB: with 1000h free and an environment of 10h, the child
  // gets FEFh.
  EXPECT_EQ(seen.blockParas, largestBefore - envParas - 1);
  EXPECT_EQ(seen.tail, " one two");
  EXPECT_EQ(seen.firstString, "COMSPEC=C:\\COMMAND.COM") << "the parent's environment copied";
  EXPECT_EQ(seen.handle1, 1);
  // Equality here needs the environment and the program block both freed and joined again.
  EXPECT_EQ(LargestFree(), largestBefore) << "the child's memory is free again";
}

void StayResident() {
  Registers r;
  r.SetAh(0x31);
  r.SetAl(0);
  // Paragraphs to keep, PSP included: 40h are 1 KiB. The test looks for a block of just this size.
  r.dx = 0x40;
  MsDos(r);
}

TEST_F(DosExecTest, ResidentChildKeepsItsBlock) {
  RegisterDosProgram(DosPath(dir.path()) + "\\TSR.COM", StayResident);
  Exec e = ExecRun(DosPath(dir.path()) + "\\TSR.COM", "");
  ASSERT_FALSE(e.carry);
  // 3 in the high byte says the program stayed resident, and the low byte is its exit code 0.
  EXPECT_EQ(e.code, 0x0300);
  std::vector<McbInfo> chain;
  WalkArena(chain);
  bool kept = false;
  // A program block is owned by its own segment, one past its MCB. That tells it from the child's
  // environment block, which has the same owner, and the door's own block is ruled out by name.
  for (const McbInfo& b : chain)
    if (b.owner == b.mcb + 1 && b.owner != CurrentPsp() && b.sizeParas == 0x40) kept = true;
  EXPECT_TRUE(kept);
}

// Points vector 24h at 1234:5678 and returns without restoring it, so putting it back is left to
// EXEC.
void Install24() {
  Registers r;
  r.ax = 0x2524;
  r.ds = 0x1234;
  r.dx = 0x5678;
  MsDos(r);
}

TEST_F(DosExecTest, CriticalErrorVectorComesBackAfterTheChild) {
  RegisterDosProgram(DosPath(dir.path()) + "\\HOOK.EXE", Install24);
  FarPtr before = GetIntVec(0x24);
  ASSERT_NE(NativeAt(before), nullptr) << "DOS has a handler of its own";
  Registers fail;
  // Raises the interrupt directly to see the answer the default handler leaves in AL.
  Intr(0x24, fail);
  EXPECT_EQ(fail.al(), 3) << "which fails the call";
  ASSERT_FALSE(ExecRun(DosPath(dir.path()) + "\\HOOK.EXE", "").carry);
  EXPECT_EQ(GetIntVec(0x24), before);
}

TEST_F(DosExecTest, EndAskedWhileAChildRunsEndsTheChildAndStaysPending) {
  pid_t self = ::getpid();
  // A separate process sends the signal because this one is held inside EXEC at that moment. It
  // signals the door, not the shell, after 300 ms, which gives the shell time to start its own
  // child.
  pid_t helper = ::fork();
  if (helper == 0) {
    ::usleep(300 * 1000);
    ::kill(self, SIGTERM);
    ::_exit(0);
  }
  auto start = std::chrono::steady_clock::now();
  // The shell's own child must go too, not only the shell.
  std::string pidFile = dir.path() + "/sleeper";
  // The sleep runs in the background with its process number written to a file, and wait keeps the
  // shell alive until the signal comes.
  Exec e = ExecRun(kCommandProcessor, " /C sleep 30 & echo $! > " + pidFile + "; wait");
  auto took = std::chrono::steady_clock::now() - start;
  int status = 0;
  ::waitpid(helper, &status, 0);
  ASSERT_FALSE(e.carry);
  // Far below the 30 seconds of the sleep, so the run must have been cut short.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(e.code & 0xFF, 128 + SIGTERM);
  // Passing the signal on to the child must not use up the door's own request to end.
  EXPECT_TRUE(EndRequested());
  pid_t sleeper = std::stoi(dir.Read("sleeper"));
  // The third field of a process's stat file is its state. A zombie counts as gone, and so does a
  // file that can no longer be opened, because the reads then fail.
  auto alive = [sleeper] {
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string pid, name, state;
    return bool(stat >> pid >> name >> state) && state != "Z";
  };
  // The sleeper may take a moment to disappear, so this polls for up to 200 times 10 ms, 2
  // seconds.
  for (int i = 0; i < 200 && alive(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(alive()) << "the shell's child outlived the end";
  if (alive()) ::kill(sleeper, SIGKILL);
}

}  // namespace

namespace {

TEST_F(DosExecTest, BatchFileThroughTheProcessorRunsWithSh) {
  // The contents are shell syntax, $1 and not %1, so the expected text appears only if sh runs the
  // file and is given the x.
  dir.Write("GO.BAT", "echo \"batch $1\" > ran.txt\nexit 4\n");
  ASSERT_EQ(ChangeDirectory(DosPath(dir.path())), 0);
  Exec e = ExecRun(kCommandProcessor, " /c " + DosPath(dir.path()) + "\\GO.BAT x");
  ASSERT_FALSE(e.carry) << e.ax;
  EXPECT_EQ(e.code, 4);
  EXPECT_EQ(dir.Read("ran.txt"), "batch x\n");
}

}  // namespace

namespace {

constexpr uint16_t Com1 = 0x3F8;
// Offset from the port's base, so the register is read at 3FDh; its lowest bit says a received
// byte is waiting.
constexpr uint16_t LineStatus = 5;
constexpr uint8_t DataReady = 0x01;

// The caller types while the sysop's program runs (the port's interrupt off, nothing serving
// the machine): the bytes wait on the host side and are there afterwards, for the kit to read
// or to flush.
TEST_F(DosExecTest, CallerInputDuringAChildWaitsOnTheLine) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // Starts the machine again with one end of the socket pair as COM1; the test plays the caller on
  // the other end.
  Reboot({}, {"TELVIK_COM1=fd:" + std::to_string(pair[0])});
  // The reboot replaces the machine that SetUp had shrunk, so room for a child has to be made
  // anew.
  Shrink();
  ASSERT_EQ(::write(pair[1], "ab", 2), 2);
  std::thread peer([&] {
    // Two bytes are on the line before the EXEC, and two more follow after 100 ms, meant to fall
    // within the child's 0.3 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ssize_t n = ::write(pair[1], "cd", 2);
    (void)n;
  });
  Exec e = ExecRun(kCommandProcessor, " /C sleep 0.3");
  peer.join();
  ASSERT_FALSE(e.carry);
  std::string got;
  // Waits between looks instead of spinning, and the bound of 200 rounds turns lost bytes into a
  // failed comparison rather than a hang.
  for (int i = 0; i < 200 && got.size() < 4; ++i) {
    if (PortIn(Com1 + LineStatus) & DataReady)
      got += char(PortIn(Com1));
    else
      IdleWait(5);
  }
  EXPECT_EQ(got, "abcd");
  ::close(pair[1]);
}

}  // namespace
