// The door's memory through a swap and back, for each method, with a fake child that poisons
// every free paragraph while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bios/ems.h"
#include "platform/bios/xms.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/runtime/heap.h"
#include "platform/runtime/runtime.h"
#include "shell/do_exec.h"
#include "shell/door_shell.h"
#include "shell/swap_exec.h"
#include "shell/swap_layout.h"
#include "shell/testing/fake_child.h"
#include "shell/testing/swap_fixture.h"
#include "support/env.h"

namespace fs = std::filesystem;

namespace {

class SwapImageTest : public SwapTest {};

// env switches off the methods tried earlier, so that method is the first one that works.
struct MethodCase {
  const char* name;
  std::vector<std::string> env;
  uint8_t method;
};

const MethodCase kMethods[] = {
    {"EMS", {}, MethodEms},
    {"XMS", {"TELVIK_EMS=off"}, MethodXms},
    {"file", {"TELVIK_EMS=off", "TELVIK_XMS=off"}, MethodFile},
};

TEST_F(SwapImageTest, EveryMethodBringsTheDoorBackByteForByte) {
  for (const MethodCase& m : kMethods) {
    SCOPED_TRACE(m.name);
    Boot(m.env);
    blocks.clear();
    FillHeap();
    uint16_t psp = CurrentPsp();
    uint16_t envSeg = PeekW(FarPtr(psp, PspEnvironment));
    McbInfo envBlock = ReadMcb(envSeg - 1);
    std::string envBefore = Region(Linear(envSeg, 0), Linear(envSeg, envBlock.sizeParas * 16));
    uint16_t emsFree = EmsFreePages();
    uint32_t xmsFree = XmsFreeKb();
    TakeSnapshot();
    // Read now, because during the swap the header shows only what the door keeps.
    uint32_t ownParas = ReadMcb(psp - 1).sizeParas;

    FakeChild child;
    child.exitCode = 7;
    bool sawFile = false;
    // Runs in the child's place while the door is swapped out, and so sees SwapControl, the free
    // pages and the swap file in use.
    child.while_ = [&] {
      EXPECT_EQ(SwapControl.method, m.method);
      if (m.method == MethodEms) {
        EXPECT_LT(EmsFreePages(), emsFree);
      }
      if (m.method == MethodXms) {
        EXPECT_LT(XmsFreeKb(), xmsFree);
      }
      std::vector<std::string> files = TempFiles();
      if (m.method != MethodFile) {
        EXPECT_TRUE(files.empty());
        return;
      }
      ASSERT_EQ(files.size(), 1u);
      sawFile = true;
      auto perms = fs::status(files[0]).permissions();
      EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
      std::ifstream in(files[0], std::ios::binary);
      std::string image((std::istreambuf_iterator<char>(in)), {});
      // The own block from PSP:580h, then the environment block's record, header and data.
      uint32_t own = (ownParas - ResidentParas) * 16;
      // A further block costs its own paragraphs plus one for the record and one for the header:
      // with an environment of 0x20 paragraphs, 16 + 0x21 * 16 = 0x220 bytes follow the own part.
      ASSERT_EQ(image.size(), own + 16 + (envBlock.sizeParas + 1) * 16u);
      EXPECT_EQ(PreparedSwapParas() * 16, image.size());
      for (const Block& b : blocks) {
        // The image starts at PSP:580h, so a block at PSP:1580h is found at offset 0x1000.
        uint32_t at = Linear(b.at) - Linear(psp, ResidentBytes);
        uint32_t bad = 0;
        for (uint32_t i = 0; i < b.size; ++i)
          bad += uint8_t(image[at + i]) != Pattern(Linear(b.at) + i);
        EXPECT_EQ(bad, 0u);
      }
      auto word = [&](uint32_t at) { return uint8_t(image[at]) | uint8_t(image[at + 1]) << 8; };
      // A record holds the header's segment at 0, the block's size at 2 and, at 6, the paragraphs
      // saved with it, one more because the header goes along.
      EXPECT_EQ(word(own + 0), envSeg - 1);
      EXPECT_EQ(word(own + 2), envBlock.sizeParas);
      EXPECT_EQ(word(own + 4), 0);
      EXPECT_EQ(word(own + 6), envBlock.sizeParas + 1);
      EXPECT_EQ(word(own + 8), 0);
      EXPECT_EQ(image.substr(own + 16 + 16, envBefore.size()), envBefore);
    };
    uint16_t result;
    {
      FakeExec exec(child);
      result = DoorShell("ECHO hi");
    }
    EXPECT_EQ(result, 7);
    EXPECT_EQ(child.runs, 1);
    EXPECT_EQ(child.program, "C:\\COMMAND.COM");
    EXPECT_EQ(child.tail, "/C ECHO hi");
    // Only the resident part and the environment's copy stayed; everything else was poisoned.
    uint32_t envBytes = 1;
    for (const std::string& e : child.environment) envBytes += e.size() + 1;
    // The environment is copied in whole words and the block then rounded up to paragraphs: 33
    // bytes make 17 words, and (17 + 7) / 8 = 3 paragraphs.
    EXPECT_EQ(child.doorParas, ResidentParas + ((envBytes + 1) / 2 + 7) / 8);
    EXPECT_GE(child.poisonedParas, ownParas - child.doorParas);
    EXPECT_EQ(child.environmentSegment, psp + ResidentParas);
    EXPECT_NE(std::find(child.environment.begin(), child.environment.end(), "TMP=C:\\TEMP"),
              child.environment.end());
    // A failing ASSERT in while_ leaves only the lambda, so the flag proves that the checks of the
    // file were reached.
    EXPECT_EQ(sawFile, m.method == MethodFile);

    ExpectUnchanged();
  }
}

}  // namespace

namespace {

// Records the sizes of the reads and writes on the swap file.
struct FileIo {
  std::vector<uint16_t> writes, reads;
};
FileIo* io = nullptr;
FarPtr dosBelow;
void CountingDos(Registers& r) {
  // Handles 0 to 2 are the standard streams and not the swap file; CX is the byte count asked for,
  // not the one achieved.
  if (io && r.bx > 2 && r.ah() == 0x40) io->writes.push_back(r.cx);
  if (io && r.bx > 2 && r.ah() == 0x3F) io->reads.push_back(r.cx);
  FarCall(dosBelow, r);
}

// Blocks travel with their header, so the two sizes sit on either side of the limit: 0x8FE + 1 =
// 0x8FF goes in one piece, 0x8FF + 1 = 0x900 splits into 0x800 and 0x100.
TEST_F(SwapImageTest, FurtherBlocksTravelInPiecesOfAtMost8FFParagraphs) {
  struct Case {
    uint16_t methods;
    bool preallocated;
  };
  const Case cases[] = {{SwapUseFile, true}, {SwapUseFile | SwapNoPrealloc, false}};
  for (const Case& c : cases) {
    Boot({"TELVIK_EMS=off", "TELVIK_XMS=off"});
    uint16_t psp = CurrentPsp();
    uint16_t most = 0;
    // The two blocks and their headers take 0x8FF + 0x900 = 0x11FF paragraphs, which fit in the
    // 0x1300 released here.
    ASSERT_EQ(ArenaResize(psp, ReadMcb(psp - 1).sizeParas - 0x1300, &most), 0);
    uint16_t a = 0, b = 0;
    ASSERT_EQ(ArenaAllocate(0x8FE, psp, &a), 0);
    ASSERT_EQ(ArenaAllocate(0x8FF, psp, &b), 0);
    FillPattern(FarPtr(a, 0), 0x8FE * 16);
    FillPattern(FarPtr(b, 0), 0x8FF * 16);
    FillHeap();
    TakeSnapshot();
    uint16_t ownSaved = ReadMcb(psp - 1).sizeParas - ResidentParas;

    FileIo seen;
    io = &seen;
    dosBelow = SetIntVec(0x21, CountingDos);
    FakeChild child;
    uint16_t result;
    {
      FakeExec exec(child);
      result = SwapExec("", "/C X", c.methods, 0xFFFF, true);
    }
    SetIntVec(0x21, dosBelow);
    io = nullptr;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(child.runs, 1);
    EXPECT_EQ(PatternErrors(FarPtr(a, 0), 0x8FE * 16), 0u);
    EXPECT_EQ(PatternErrors(FarPtr(b, 0), 0x8FF * 16), 0u);
    ExpectUnchanged();

    std::vector<uint16_t> expected;
    // The single byte with which TryFile stretches the file comes before the image.
    if (c.preallocated) expected.push_back(1);
    // Fewer than 0x900 paragraphs go in one piece, and 0x8FF * 16 = 0x8FF0 bytes still fit the
    // 16-bit count. 0x10FF paragraphs would give 0x800 and then 0x8FF.
    for (uint16_t left = ownSaved; left;) {
      uint16_t n = left < 0x900 ? left : 0x800;
      expected.push_back(n * 16);
      left -= n;
    }
    uint16_t envParas = ReadMcb(PeekW(FarPtr(psp, PspEnvironment)) - 1).sizeParas;
    // In arena order the environment comes first, then the blocks a and b, each after its 16-byte
    // record.
    for (uint16_t n :
         {uint16_t(16), uint16_t((envParas + 1) * 16), uint16_t(16), uint16_t(0x8FF * 16),
          uint16_t(16), uint16_t(0x800 * 16), uint16_t(0x100 * 16)})
      expected.push_back(n);
    EXPECT_EQ(seen.writes, expected);
    // The stretching byte is not read back; otherwise reading repeats the order of writing.
    if (c.preallocated) expected.erase(expected.begin());
    EXPECT_EQ(seen.reads, expected);
  }
}

// The child keeps memory where the door's blocks must come back: the door cannot return, and
// its process ends with 255 whatever the method, the swap space given back.
bool exitChainRan = false;
ExitProcedure previousExit = nullptr;
void NoteExitChain() {
  ExitProc = previousExit;
  exitChainRan = true;
}
FakeChild* residentChild = nullptr;
// RunCaptured gets a function without parameters, so the child comes in through residentChild. The
// failure is added only if DoorShell returns, which it must not.
void ShellWithResidentChild() {
  previousExit = ExitProc;
  ExitProc = NoteExitChain;
  FakeExec exec(*residentChild);
  DoorShell("TSR");
  ADD_FAILURE() << "the door came back";
}

TEST_F(SwapImageTest, AChildThatStaysResidentEndsTheProcessWith255) {
  enum class Way { BehindTheResidentPart, InAFurtherBlocksHole, ImageLost };
  const std::pair<Way, const char*> ways[] = {
      {Way::BehindTheResidentPart, "resident behind the resident part"},
      {Way::InAFurtherBlocksHole, "resident in a further block's hole"},
      {Way::ImageLost, "the swap image lost"}};
  for (const MethodCase& m : kMethods) {
    for (const auto& [way, wayName] : ways) {
      SCOPED_TRACE(std::string(m.name) + ", " + wayName);
      Boot(m.env);
      uint16_t psp = CurrentPsp();
      uint16_t most = 0;
      ASSERT_EQ(ArenaResize(psp, ReadMcb(psp - 1).sizeParas - 0x400, &most), 0);
      uint16_t further = 0;
      ASSERT_EQ(ArenaAllocate(0x200, psp, &further), 0);
      uint16_t emsFree = EmsFreePages();
      uint32_t xmsFree = XmsFreeKb();
      FakeChild child;
      if (way == Way::BehindTheResidentPart) {
        child.stayResident = true;
      } else if (way == Way::InAFurtherBlocksHole) {
        // Changing only the owner keeps the arena chain whole while the hole is no longer free, so
        // the block cannot be taken back at its old segment.
        child.while_ = [further] {
          McbInfo hole = ReadMcb(further - 1);
          hole.owner = FakeChildPsp;
          WriteMcb(hole);
        };
      } else {
        // Gives up the swap space through each method's own release call, so that there is no
        // image left to read back.
        child.while_ = [] {
          Registers r;
          switch (SwapControl.method) {
            case MethodEms:
              r.SetAh(0x45);
              r.dx = SwapControl.handle;
              Intr(0x67, r);
              break;
            case MethodXms:
              r.SetAh(0x0A);
              r.dx = SwapControl.handle;
              FarCall(FarPtr(SwapControl.xmsEntrySegment, SwapControl.xmsEntryOffset), r);
              break;
            default:
              DosDelete(SwapControl.swapPath);
          }
        };
      }
      residentChild = &child;
      exitChainRan = false;
      std::string output;
      EXPECT_EQ(RunCaptured(ShellWithResidentChild, &output), 255);
      EXPECT_EQ(child.runs, 1);
      // The exit procedures are the door's own code, which did not come back, so they must not
      // run.
      EXPECT_FALSE(exitChainRan);
      // The counts must match those from before the child in all three ways, including the one
      // where the space was already released while the child ran.
      EXPECT_EQ(EmsFreePages(), emsFree);
      EXPECT_EQ(XmsFreeKb(), xmsFree);
      EXPECT_TRUE(TempFiles().empty());
    }
  }
}

}  // namespace
