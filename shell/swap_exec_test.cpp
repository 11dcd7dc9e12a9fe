/*
 * Checks SwapExec and DoorShell from the caller's side: the result word, what the child receives
 * and the state of the door afterwards. A test boots the machine, prepares files and heap, takes a
 * snapshot where the whole state matters, makes the call, mostly with a FakeExec in scope to stand
 * in for the child, and then compares. The INT 21h hooks and the exit procedure are plain
 * functions, so what they share with the tests sits in namespace variables.
 */
#include "shell/swap_exec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/file_size_limit.h"
#include "shell/do_exec.h"
#include "shell/door_shell.h"
#include "shell/testing/fake_child.h"
#include "shell/testing/swap_fixture.h"
#include "support/env.h"

namespace {

class SwapExecTest : public SwapTest {};

// The door's own block goes out whole, the record of the next block only half.
constexpr uint64_t OwnImageAndHalfARecord = 1;

// With both drivers off, the swap file is the one method left.
const std::vector<std::string> kNoEmsNoXms = {"TELVIK_EMS=off", "TELVIK_XMS=off"};

// Every refusal leaves the door as it was: nothing run, nothing released, nothing left behind.
TEST_F(SwapExecTest, RefusalsGiveTheirResultWordAndLeaveTheDoorAsItWas) {
  // A fileSizeLimit of 0 sets no limit, and OwnImageAndHalfARecord is a marker replaced in the
  // loop; other values are bytes. methods counts only where program is set.
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::function<void(SwapExecTest&)> setUp;
    const char* program;  // nullptr: DoorShell(args)
    const char* args;
    uint16_t result;
    uint16_t methods = 0x0207;
    uint64_t fileSizeLimit = 0;
  };
  // A full disk is met at two points. Stretching the file beforehand fails inside PrepareSwap and
  // gives ResultNoSwapSpace; with SwapNoPrealloc the file is created and only writing the image
  // fails, with ResultWriteFailed.
  const Case cases[] = {
      {"no EMS, no XMS and no file allowed", kNoEmsNoXms, nullptr, "", "/C X", ResultNoSwapSpace,
       SwapUseEms | SwapUseXms},
      {"a full swap directory", kNoEmsNoXms, nullptr, nullptr, "X", ResultNoSwapSpace, 0x0207,
       4096},
      {"a swap directory that fills up while the image is written", kNoEmsNoXms, nullptr, "",
       "/C X", ResultWriteFailed, SwapUseFile | SwapNoPrealloc, OwnImageAndHalfARecord},
      {"a program that is not there", {}, nullptr, "NOSUCH", "", ResultNotFound},
      {"a drive that is not there", {}, nullptr, "Q:X", "", ResultNotFound + 1},
      {"a directory that is not there", {}, nullptr, "C:\\NOWHERE\\X.EXE", "", ResultNotFound + 2},
      {"a wildcard", {}, nullptr, "*.EXE", "", ResultNotFound + 3},
      {"a drive that is no letter", {}, nullptr, "1:X", "", ResultNotFound + 4},
      {"a directory part over 66 characters",
       {},
       nullptr,
       "\\AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\\X.EXE",
       "",
       ResultNotFound + 5},
      {"no file name", {}, nullptr, "C:\\TEMP\\", "", ResultNotFound + 3},
      {"a COMSPEC naming nothing",
       {},
       [](SwapExecTest&) { EnvPut("COMSPEC=C:\\NOPE\\SHELL.COM"); },
       nullptr,
       "X",
       ResultNoProcessor},
      {"a batch file without a command processor",
       {},
       [](SwapExecTest& t) {
         t.MakeFile("GO.BAT");
         EnvPut("COMSPEC=C:\\NOPE\\SHELL.COM");
       },
       "GO.BAT",
       "",
       ResultNoProcessor},
      {"a malformed redirection", {}, nullptr, nullptr, "echo >", ResultRedirection},
      {"a stream redirected twice", {}, nullptr, nullptr, "echo >a >b", ResultRedirection},
      {"an input file that is not there",
       {},
       nullptr,
       nullptr,
       "cat <C:\\MISSING.TXT",
       ResultRedirection + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.env);
    // Runs before the snapshot, so that its changes belong to the state the door must come back
    // to.
    if (c.setUp) c.setUp(*this);
    FillHeap();
    TakeSnapshot();
    FakeChild child;
    uint16_t result;
    {
      FakeExec exec(child);
      std::unique_ptr<FileSizeLimit> full;
      // The marker becomes a size only now, as the door's block is known after Boot: for 0x1000
      // paragraphs, (0x1000 - 0x58) * 16 + 8 = 0xFA88, where 8 is half of a 16-byte record.
      uint64_t limit = c.fileSizeLimit;
      if (limit == OwnImageAndHalfARecord)
        limit = (ReadMcb(CurrentPsp() - 1).sizeParas - ResidentParas) * 16u + 8;
      if (limit) full = std::make_unique<FileSizeLimit>(limit);
      result = c.program ? SwapExec(c.program, c.args, c.methods, 0xFFFF, true) : DoorShell(c.args);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(child.runs, 0);
    ExpectUnchanged();
  }
}

// A critical error while the program's path is checked (a drive that is not ready).
FarPtr dosUnder;
// Function 47h, which asks for the current directory, first raises critical error 24h with
// registers of its own, so the request in r reaches DOS unchanged.
void NotReady(Registers& r) {
  if (r.ah() == 0x47) {
    Registers c;
    Intr(0x24, c);
  }
  FarCall(dosUnder, r);
}

TEST_F(SwapExecTest, ACriticalErrorDuringThePathCheckGives0206) {
  Boot();
  FillHeap();
  TakeSnapshot();
  dosUnder = SetIntVec(0x21, NotReady);
  FakeChild child;
  uint16_t result;
  {
    FakeExec exec(child);
    result = SwapExec("A:PROG.EXE", "", 0x0207, 0xFFFF, true);
  }
  SetIntVec(0x21, dosUnder);
  // ResolveProgram answers -6, which SwapExec turns into ResultNotFound + 6.
  EXPECT_EQ(result, ResultNotFound + 6);
  EXPECT_EQ(child.runs, 0);
  ExpectUnchanged();
}

TEST_F(SwapExecTest, AProgramDosCannotLoadGives03xxAndTheDoorCarriesOn) {
  Boot();
  MakeFile("BAD.EXE", "not a program");
  FillHeap();
  TakeSnapshot();
  // No FakeExec is in scope here: the file is found, and it is the load itself that fails.
  EXPECT_EQ(SwapExec("C:\\BAD.EXE", "", 0x0207, 0xFFFF, true), ResultExecFailed + 5);
  ExpectUnchanged();
  // A second command shows that the failed load left the door able to run a child again.
  EXPECT_EQ(DoorShell("exit 4"), 4);
}

TEST_F(SwapExecTest, WhatTheChildIsGiven) {
  struct Case {
    const char* name;
    const char* program;
    const char* args;
    const char* childProgram;
    const char* tail;
  };
  const Case cases[] = {
      {"the command processor", "", "/C DIR", "C:\\COMMAND.COM", "/C DIR"},
      {"a batch file", "GO.BAT", "x", "C:\\COMMAND.COM", "/c C:\\GO.BAT x"},
      {"only the later redirection", "", "/C prog <in.txt >C:\\OUT.TXT", "C:\\COMMAND.COM",
       "/C prog <in.txt "},
      {"arguments of COMSPEC first", "", "/C DIR", "C:\\DOS\\COMMAND.COM", "/E:1024 /C DIR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    MakeFile("GO.BAT");
    if (std::string(c.childProgram) == "C:\\DOS\\COMMAND.COM") {
      MakeFile("DOS/COMMAND.COM");
      EnvPut("COMSPEC=C:\\DOS\\COMMAND.COM /E:1024");
    }
    FakeChild child;
    {
      FakeExec exec(child);
      EXPECT_EQ(SwapExec(c.program, c.args, 0x0207, 0xFFFF, true), 0);
    }
    EXPECT_EQ(child.runs, 1);
    EXPECT_EQ(child.program, c.childProgram);
    EXPECT_EQ(child.tail, c.tail);
  }
  EXPECT_TRUE(drive.Exists("OUT.TXT"));
  // in.txt does not exist, and yet the call gave 0: had the first redirection been taken, it would
  // have failed like MISSING.TXT in the refusals.
  EXPECT_FALSE(drive.Exists("IN.TXT"));
}

TEST_F(SwapExecTest, WithMemoryToSpareBelowTheThresholdNothingIsSwapped) {
  Boot();
  uint16_t psp = CurrentPsp();
  uint16_t most = 0;
  // Gives 0x100 paragraphs back to DOS, so that the largest free block exceeds the threshold of 0
  // used below.
  ASSERT_EQ(ArenaResize(psp, ReadMcb(psp - 1).sizeParas - 0x100, &most), 0);
  FillHeap();
  uint16_t door = ReadMcb(psp - 1).sizeParas;
  FakeChild child;
  {
    FakeExec exec(child);
    EXPECT_EQ(SwapExec("", "/C X", 0x0207, 0, true), 0);
  }
  EXPECT_EQ(child.runs, 1);
  EXPECT_EQ(child.doorParas, door);
  // The environment block is passed where it lies in the heap.
  EXPECT_GE(child.environmentSegment, HeapOrg().segment);
  ExpectHeapIntact();
}

// DOS before version 3 makes no names: TELVIK.$$$ counts up past the names already there.
FarPtr dosBelow;
void Dos2(Registers& r) {
  if (r.ah() == 0x30) {
    // AL holds the major version and AH the minor, so this is 2.0; SwapExec then has to find a
    // free name itself.
    r.ax = 0x0002;
    return;
  }
  FarCall(dosBelow, r);
}

// Two names are taken, so NextSwapName runs twice: '$' (24h) to '%' (25h) to '&' (26h).
TEST_F(SwapExecTest, OnDos2TheSwapFileNameCountsUp) {
  Boot(kNoEmsNoXms);
  MakeFile("TEMP/TELVIK.$$$");
  MakeFile("TEMP/TELVIK.$$%");
  dosBelow = SetIntVec(0x21, Dos2);
  FakeChild child;
  std::string swapPath;
  child.while_ = [&] { swapPath = SwapControl.swapPath; };
  {
    FakeExec exec(child);
    EXPECT_EQ(SwapExec("", "/C X", 0x0207, 0xFFFF, true), 0);
  }
  SetIntVec(0x21, dosBelow);
  EXPECT_EQ(swapPath, "C:\\TEMP\\TELVIK.$$&");
  EXPECT_FALSE(drive.Exists("TEMP/TELVIK.$$&"));
  EXPECT_TRUE(drive.Exists("TEMP/TELVIK.$$%"));
}

// Chain: the child runs in place of the door, whose process ends with the child's code.
bool chainExitRan = false;
ExitProcedure chainPrevious = nullptr;
FakeChild* chainChild = nullptr;
// The exit procedure puts the previous one back and records that it ran. Methods 0 selects
// chaining, and without the table the child gets environment segment 0.
void Chain() {
  chainPrevious = ExitProc;
  ExitProc = [] {
    ExitProc = chainPrevious;
    chainExitRan = true;
  };
  FakeExec exec(*chainChild);
  SwapExec("", "/C X", 0, 0xFFFF, false);
  ADD_FAILURE() << "the door came back";
}

TEST_F(SwapExecTest, ChainEndsTheDoorWithTheChildsCode) {
  Boot();
  uint16_t psp = CurrentPsp();
  FakeChild child;
  child.exitCode = 9;
  chainChild = &child;
  chainExitRan = false;
  std::string output;
  EXPECT_EQ(RunCaptured(Chain, &output), 9);
  EXPECT_EQ(child.runs, 1);
  // The process must end without running the exit procedures, since the memory behind the resident
  // part has gone back to DOS.
  EXPECT_FALSE(chainExitRan);
  // All but the resident part went back to DOS; the inherited environment stayed.
  EXPECT_EQ(child.doorParas, ResidentParas);
  EXPECT_EQ(child.environmentSegment, 0);
  EXPECT_EQ(ReadMcb(PeekW(FarPtr(psp, PspEnvironment)) - 1).owner, psp);
}

}  // namespace
