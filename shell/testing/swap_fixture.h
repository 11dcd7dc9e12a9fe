// A door ready to swap: TMP=C:\TEMP on the scratch drive (C:\COMMAND.COM is the platform's), its
// heap full of a pattern, and the state that must come back unchanged after a child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/memory.h"
#include "shell/testing/shell_fixture.h"

uint8_t Pattern(uint32_t linear);
void FillPattern(FarPtr at, uint32_t size);
// Bytes at which memory differs from the pattern.
uint32_t PatternErrors(FarPtr at, uint32_t size);

class SwapTest : public ShellTest {
 protected:
  void Boot(std::vector<std::string> env = {});
  // Fills the heap with patterned blocks, leaving a little for the shell's own allocations.
  void FillHeap();
  void ExpectHeapIntact();
  // Everything that must be as before after a child or a refusal: heap, PSP and resident
  // bytes, the environment block, the arena, EMS and XMS, no swap file left.
  void TakeSnapshot();
  void ExpectUnchanged();
  std::string Region(uint32_t from, uint32_t to);
  std::vector<std::string> ArenaNow();
  std::vector<std::string> TempFiles();

  struct Block {
    FarPtr at;
    uint32_t size;
  };
  std::vector<Block> blocks;

 private:
  std::string pspBefore_, envBefore_;
  std::vector<std::string> arenaBefore_;
  uint16_t emsFree_ = 0;
  uint32_t xmsFree_ = 0;
};
