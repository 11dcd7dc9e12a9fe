// The door's memory through a swap and back, for each method, with a fake child that poisons
// every free paragraph while it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_memory.h"
#include "platform/ems.h"
#include "platform/heap.h"
#include "platform/memory.h"
#include "platform/psp.h"
#include "platform/xms.h"
#include "shell/do_exec.h"
#include "shell/door_shell.h"
#include "shell/swap_exec.h"
#include "shell/swap_layout.h"
#include "shell/testing/fake_child.h"
#include "shell/testing/shell_fixture.h"
#include "support/env.h"

namespace fs = std::filesystem;

namespace {

uint8_t Pattern(uint32_t linear) {
  return static_cast<uint8_t>((linear * 2654435761u) >> 13 ^ (linear >> 4));
}

struct Block {
  FarPtr at;
  uint32_t size;
};

class SwapImageTest : public ShellTest {
 protected:
  void Boot(std::vector<std::string> env) {
    BootWith(std::move(env));
    MakeFile("COMMAND.COM");
    MakeDir("TEMP");
    EnvPut("TMP=C:\\TEMP");
  }
  // Fills the heap with patterned blocks, leaving a little for the shell's own allocations.
  void FillHeap() {
    constexpr uint32_t Piece = 16000;
    while (HeapMemAvail() > 65536 + Piece) {
      FarPtr p = HeapGetMem(Piece);
      ASSERT_FALSE(p.IsNil());
      blocks.push_back({p, Piece});
      uint8_t* host = HostPtr(p, Piece);
      for (uint32_t i = 0; i < Piece; ++i) host[i] = Pattern(Linear(p) + i);
    }
  }
  void ExpectHeapIntact() {
    for (const Block& b : blocks) {
      const uint8_t* host = HostPtr(b.at, b.size);
      uint32_t bad = 0;
      for (uint32_t i = 0; i < b.size; ++i) bad += host[i] != Pattern(Linear(b.at) + i);
      ASSERT_EQ(bad, 0u) << "block at " << std::hex << b.at.segment;
    }
  }
  std::string Region(uint32_t from, uint32_t to) {
    return std::string(reinterpret_cast<const char*>(MemoryBase() + from), to - from);
  }
  std::vector<std::string> ArenaNow() {
    std::vector<McbInfo> chain;
    EXPECT_EQ(WalkArena(chain), 0);
    std::vector<std::string> out;
    for (const McbInfo& b : chain)
      out.push_back(std::to_string(b.mcb) + ":" + char(b.type) + ":" + std::to_string(b.owner) +
                    ":" + std::to_string(b.sizeParas));
    return out;
  }
  std::vector<std::string> TempFiles() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(drive / "TEMP")) out.push_back(e.path().string());
    return out;
  }
  std::vector<Block> blocks;
};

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
    std::string pspBefore = Region(Linear(psp, 0), Linear(psp, ResidentBytes));
    std::string envBefore = Region(Linear(envSeg, 0), Linear(envSeg, envBlock.sizeParas * 16));
    std::vector<std::string> arenaBefore = ArenaNow();
    uint16_t emsFree = EmsFreePages();
    uint32_t xmsFree = XmsFreeKb();
    uint32_t ownParas = ReadMcb(psp - 1).sizeParas;

    FakeChild child;
    child.exitCode = 7;
    bool sawFile = false;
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
      ASSERT_EQ(image.size(), own + 16 + (envBlock.sizeParas + 1) * 16u);
      EXPECT_EQ(PreparedSwapParas() * 16, image.size());
      for (const Block& b : blocks) {
        uint32_t at = Linear(b.at) - Linear(psp, ResidentBytes);
        uint32_t bad = 0;
        for (uint32_t i = 0; i < b.size; ++i)
          bad += uint8_t(image[at + i]) != Pattern(Linear(b.at) + i);
        EXPECT_EQ(bad, 0u);
      }
      auto word = [&](uint32_t at) { return uint8_t(image[at]) | uint8_t(image[at + 1]) << 8; };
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
    EXPECT_EQ(child.doorParas, ResidentParas + ((envBytes + 1) / 2 + 7) / 8);
    EXPECT_GE(child.poisonedParas, ownParas - child.doorParas);
    EXPECT_EQ(child.environmentSegment, psp + ResidentParas);
    EXPECT_NE(std::find(child.environment.begin(), child.environment.end(), "TMP=C:\\TEMP"),
              child.environment.end());
    EXPECT_EQ(sawFile, m.method == MethodFile);

    ExpectHeapIntact();
    EXPECT_EQ(Region(Linear(psp, 0), Linear(psp, ResidentBytes)), pspBefore);
    EXPECT_EQ(Region(Linear(envSeg, 0), Linear(envSeg, envBlock.sizeParas * 16)), envBefore);
    EXPECT_EQ(ArenaNow(), arenaBefore);
    EXPECT_EQ(EmsFreePages(), emsFree);
    EXPECT_EQ(XmsFreeKb(), xmsFree);
    EXPECT_TRUE(TempFiles().empty());
  }
}

}  // namespace
