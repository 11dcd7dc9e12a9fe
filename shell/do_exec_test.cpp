// The child as DOS's EXEC really runs it: host programs through the platform's command
// processor, and programs inside the machine that poison the memory they were given.
#include "shell/do_exec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"
#include "shell/door_shell.h"
#include "shell/swap_exec.h"
#include "shell/testing/fake_child.h"
#include "shell/testing/swap_fixture.h"
#include "support/env.h"

namespace {

class DoExecTest : public SwapTest {};

struct Seen {
  int runs = 0;
  uint16_t parentParas = 0;
  uint32_t ownParas = 0;
  std::string handles;  // the child's handle table as it got it
  uint16_t handleCount = 0;
};
Seen seen;

void Poison() {
  ++seen.runs;
  uint16_t psp = CurrentPsp();
  uint16_t parent = PeekW(FarPtr(psp, PspParent));
  seen.parentParas = ReadMcb(parent - 1).sizeParas;
  seen.ownParas = ReadMcb(psp - 1).sizeParas;
  seen.handles.assign(reinterpret_cast<const char*>(HostPtr(FarPtr(psp, PspHandleTable), 20)), 20);
  seen.handleCount = PeekW(FarPtr(psp, PspHandleCount));
  // Everything the child was given, and every other free paragraph.
  uint32_t from = Linear(psp, PspSize);
  std::memset(MemoryBase() + from, PoisonByte, (psp + seen.ownParas) * 16u - from);
  PoisonFreeMemory();
  Registers r;
  r.ax = 0x4C00 | 42;
  MsDos(r);
}

void StayResident() {
  ++seen.runs;
  Registers r;
  r.ax = 0x3100;
  r.dx = 0x200;
  MsDos(r);
}

struct MethodCase {
  const char* name;
  std::vector<std::string> env;
};
const MethodCase kMethods[] = {
    {"EMS", {}},
    {"XMS", {"TELVIK_EMS=off"}},
    {"file", {"TELVIK_EMS=off", "TELVIK_XMS=off"}},
};

TEST_F(DoExecTest, AChildThatPoisonsAllItWasGivenFindsTheDoorBack) {
  for (const MethodCase& m : kMethods) {
    SCOPED_TRACE(m.name);
    Boot(m.env);
    MakeFile("POISON.EXE");
    RegisterDosProgram("C:\\POISON.EXE", Poison);
    FillHeap();
    TakeSnapshot();
    uint32_t door = ReadMcb(CurrentPsp() - 1).sizeParas;
    seen = Seen();
    EXPECT_EQ(SwapExec("C:\\POISON.EXE", "", 0x0207, 0xFFFF, true), 42);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_LT(seen.parentParas, ResidentParas + 0x40);
    // DOS gave the child the largest block: nearly all the door had.
    EXPECT_GT(seen.ownParas, door - 0x100);
    ExpectUnchanged();
  }
}

TEST_F(DoExecTest, AChildThatStaysResidentEndsTheDoorWith255) {
  for (const MethodCase& m : kMethods) {
    SCOPED_TRACE(m.name);
    Boot(m.env);
    MakeFile("TSR.COM");
    RegisterDosProgram("C:\\TSR.COM", StayResident);
    seen = Seen();
    std::string output;
    EXPECT_EQ(RunCaptured([] { SwapExec("C:\\TSR.COM", "", 0x0207, 0xFFFF, true); }, &output), 255);
    EXPECT_EQ(seen.runs, 1);
    EXPECT_TRUE(TempFiles().empty());
  }
}

TEST_F(DoExecTest, HostCommandsThroughTheCommandProcessor) {
  Boot();
  FillHeap();
  TakeSnapshot();
  struct Case {
    const char* command;
    uint16_t result;
    const char* file;  // under C:
    const char* contents;
  };
  const Case cases[] = {
      {"exit 3", 3, nullptr, nullptr},
      {"echo hello >C:\\OUT.TXT", 0, "OUT.TXT", "hello\n"},
      {"echo more >>C:\\OUT.TXT", 0, "OUT.TXT", "hello\nmore\n"},
      {"cat /telvik/no/such/file >&C:\\ERR.TXT", 1, "ERR.TXT", nullptr},
      // sh reads the script from the redirected standard input.
      {"sh <C:\\IN.SH", 0, "COPY.TXT", "from stdin\n"},
      {"echo $TELVIKTEST >C:\\ENV.TXT", 0, "ENV.TXT", "from the kit\n"},
  };
  EnvPut("TELVIKTEST=from the kit");
  MakeFile("IN.SH", "echo from stdin | tee COPY.TXT\n");
  for (const Case& c : cases) {
    EXPECT_EQ(DoorShell(c.command), c.result) << c.command;
    if (c.contents) {
      EXPECT_EQ(drive.Read(c.file), c.contents) << c.command;
    } else if (c.file) {
      EXPECT_NE(drive.Read(c.file).find("No such file"), std::string::npos) << c.command;
    }
  }
  ExpectUnchanged();
}

TEST_F(DoExecTest, TheDoorsOwnFilesAreHiddenFromTheChildAndUsableAfterwards) {
  Boot();
  MakeFile("POISON.EXE");
  RegisterDosProgram("C:\\POISON.EXE", Poison);
  uint16_t handles[3];
  for (uint16_t& h : handles) ASSERT_EQ(DosCreate("C:\\DOOR.DAT", 0, &h), 0);
  ASSERT_GE(handles[0], 3);
  seen = Seen();
  EXPECT_EQ(SwapExec("C:\\POISON.EXE", "", SwapUseFile, 0xFFFF, false), 42);
  EXPECT_EQ(seen.handleCount, 20);
  for (int i = 5; i < 20; ++i) EXPECT_EQ(uint8_t(seen.handles[i]), HandleUnused) << i;
  uint16_t done = 0;
  for (uint16_t h : handles) {
    EXPECT_EQ(DosWrite(h, "x", 1, &done), 0);
    EXPECT_EQ(DosClose(h), 0);
  }
}

TEST_F(DoExecTest, AnEnlargedHandleTableGivesTheChildTwentyEntriesWithTheFirstFive) {
  Boot();
  MakeFile("POISON.EXE");
  RegisterDosProgram("C:\\POISON.EXE", Poison);
  uint16_t psp = CurrentPsp();
  // AH=67h moves the table into a block of the door's own, which is swapped with the rest.
  constexpr uint16_t Entries = 40;
  uint16_t most = 0;
  ASSERT_EQ(ArenaResize(psp, ReadMcb(psp - 1).sizeParas - 0x100, &most), 0);
  Registers r;
  r.SetAh(0x67);
  r.bx = Entries;
  MsDos(r);
  ASSERT_FALSE(r.Carry());
  FarPtr moved = FarPtr::FromPacked(PeekD(FarPtr(psp, PspHandleTablePtr)));
  ASSERT_NE(moved, FarPtr(psp, PspHandleTable));
  ASSERT_EQ(PeekW(FarPtr(psp, PspHandleCount)), Entries);
  std::vector<uint16_t> handles(25);
  for (uint16_t& h : handles) ASSERT_EQ(DosCreate("C:\\DOOR.DAT", 0, &h), 0);
  EXPECT_GE(handles.back(), 20);
  std::string first5(reinterpret_cast<const char*>(HostPtr(moved, 5)), 5);
  seen = Seen();
  EXPECT_EQ(SwapExec("C:\\POISON.EXE", "", SwapUseEms, 0xFFFF, false), 42);
  EXPECT_EQ(seen.handleCount, 20);
  EXPECT_EQ(seen.handles.substr(0, 5), first5);
  for (int i = 5; i < 20; ++i) EXPECT_EQ(uint8_t(seen.handles[i]), HandleUnused) << i;
  EXPECT_EQ(PeekW(FarPtr(psp, PspHandleCount)), Entries);
  EXPECT_EQ(FarPtr::FromPacked(PeekD(FarPtr(psp, PspHandleTablePtr))), moved);
  uint16_t done = 0;
  for (uint16_t h : handles) {
    EXPECT_EQ(DosWrite(h, "x", 1, &done), 0) << h;
    EXPECT_EQ(DosClose(h), 0) << h;
  }
}

}  // namespace
