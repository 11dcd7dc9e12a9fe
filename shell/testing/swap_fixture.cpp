/*
 * Fills the door's heap with bytes computed from their own addresses and compares the machine's
 * state before and after a child. Boot comes first because it forgets the heap blocks; FillHeap
 * records new ones, TakeSnapshot keeps the rest of the state, and ExpectUnchanged measures it
 * again. The pattern needs no saved copy.
 */
#include "shell/testing/swap_fixture.h"

#include <filesystem>

#include "platform/bios/ems.h"
#include "platform/bios/xms.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/runtime/heap.h"
#include "shell/swap_layout.h"
#include "support/env.h"

namespace fs = std::filesystem;

// The product wraps at 32 bits and the shifts bind before the XOR: address 10h gives BCh ^ 01h =
// BDh. Data put back at a wrong address therefore tends to show as errors.
uint8_t Pattern(uint32_t linear) {
  return static_cast<uint8_t>((linear * 2654435761u) >> 13 ^ (linear >> 4));
}

void FillPattern(FarPtr at, uint32_t size) {
  uint8_t* host = HostPtr(at, size);
  for (uint32_t i = 0; i < size; ++i) host[i] = Pattern(Linear(at) + i);
}

uint32_t PatternErrors(FarPtr at, uint32_t size) {
  const uint8_t* host = HostPtr(at, size);
  uint32_t bad = 0;
  for (uint32_t i = 0; i < size; ++i) bad += host[i] != Pattern(Linear(at) + i);
  return bad;
}

void SwapTest::Boot(std::vector<std::string> env) {
  BootWith(std::move(env));
  blocks.clear();
  MakeDir("TEMP");
  // Set after the boot, since BootWith resets the environment table.
  EnvPut("TMP=C:\\TEMP");
}

void SwapTest::FillHeap() {
  constexpr uint32_t Piece = 16000;
  constexpr size_t Reserve = 5;  // blocks given back: room for the shell's own allocations
  for (;;) {
    FarPtr p = HeapGetMem(Piece);
    if (p.IsNil()) break;
    blocks.push_back({p, Piece});
  }
  // More than five blocks must exist, so at least one stays patterned after 5 * 16000 = 80000
  // bytes go back.
  ASSERT_GT(blocks.size(), Reserve);
  for (size_t i = 0; i < Reserve; ++i) {
    HeapFreeMem(blocks.back().at, Piece);
    blocks.pop_back();
  }
  for (const Block& b : blocks) FillPattern(b.at, b.size);
}

void SwapTest::ExpectHeapIntact() {
  // A failed ASSERT leaves only this function, so ExpectUnchanged still makes its other checks.
  for (const Block& b : blocks)
    ASSERT_EQ(PatternErrors(b.at, b.size), 0u) << "block at " << std::hex << b.at.segment;
}

std::string SwapTest::Region(uint32_t from, uint32_t to) {
  return std::string(reinterpret_cast<const char*>(MemoryBase() + from), to - from);
}

std::vector<std::string> SwapTest::ArenaNow() {
  std::vector<McbInfo> chain;
  EXPECT_EQ(WalkArena(chain), 0);
  std::vector<std::string> out;
  for (const McbInfo& b : chain)
    out.push_back(std::to_string(b.mcb) + ":" + char(b.type) + ":" + std::to_string(b.owner) + ":" +
                  std::to_string(b.sizeParas));
  return out;
}

std::vector<std::string> SwapTest::TempFiles() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(drive / "TEMP")) out.push_back(e.path().string());
  return out;
}

void SwapTest::TakeSnapshot() {
  uint16_t psp = CurrentPsp();
  uint16_t envSeg = PeekW(FarPtr(psp, PspEnvironment));
  pspBefore_ = Region(Linear(psp, 0), Linear(psp, ResidentBytes));
  // The environment's arena header lies one paragraph below its segment and gives the size to
  // copy.
  envBefore_ = Region(Linear(envSeg, 0), Linear(envSeg, ReadMcb(envSeg - 1).sizeParas * 16));
  arenaBefore_ = ArenaNow();
  emsFree_ = EmsFreePages();
  xmsFree_ = XmsFreeKb();
}

void SwapTest::ExpectUnchanged() {
  ExpectHeapIntact();
  uint16_t psp = CurrentPsp();
  uint16_t envSeg = PeekW(FarPtr(psp, PspEnvironment));
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 1408-byte regions.
  EXPECT_TRUE(Region(Linear(psp, 0), Linear(psp, ResidentBytes)) == pspBefore_)
      << "the PSP and the bytes of the resident part differ";
  EXPECT_EQ(Region(Linear(envSeg, 0), Linear(envSeg, ReadMcb(envSeg - 1).sizeParas * 16)),
            envBefore_);
  EXPECT_EQ(ArenaNow(), arenaBefore_);
  EXPECT_EQ(EmsFreePages(), emsFree_);
  EXPECT_EQ(XmsFreeKb(), xmsFree_);
  EXPECT_TRUE(TempFiles().empty());
}
