#include "platform/runtime/heap.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/process.h"
#include "platform/dos/psp.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr int kRunErrorBadPointer = 204;
constexpr uint32_t kParagraph = 16;

uint16_t blockMcb = 0;
uint16_t heapOrg = 0;
uint16_t heapEnd = 0;
// The free list, by first paragraph: size in paragraphs. It is kept outside the emulated memory,
// so a record written past its end, or memory swapped out and back, never corrupts it, and the
// heap writes nothing at all into the machine.
std::map<uint32_t, uint32_t> freeList;

uint64_t Paragraphs(uint32_t size) { return (uint64_t(size) + kParagraph - 1) / kParagraph; }

// One past the last paragraph the heap may hand out: the heap's end, or the owning block's
// end when the program has shrunk it below that.
uint32_t UsableEnd() {
  McbInfo block = ReadMcb(blockMcb);
  if (block.type != McbMiddle && block.type != McbLast) return heapOrg;
  return std::min<uint32_t>(heapEnd, uint32_t(blockMcb) + 1 + block.sizeParas);
}

}  // namespace

void InitHeap(uint16_t mcb, uint16_t orgSeg, uint16_t endSeg) {
  blockMcb = mcb;
  heapOrg = orgSeg;
  heapEnd = std::max(orgSeg, endSeg);
  freeList.clear();
  if (heapEnd > heapOrg) freeList[heapOrg] = heapEnd - heapOrg;
}

FarPtr HeapGetMem(uint32_t size) {
  if (size == 0) return FarPtr();
  uint64_t paras = Paragraphs(size);
  uint32_t limit = UsableEnd();
  for (auto it = freeList.begin(); it != freeList.end(); ++it) {
    auto [seg, free] = *it;
    if (free < paras || seg + paras > limit) continue;
    freeList.erase(it);
    if (free > paras) freeList[seg + paras] = static_cast<uint32_t>(free - paras);
    return FarPtr(static_cast<uint16_t>(seg), 0);
  }
  return FarPtr();
}

void HeapFreeMem(FarPtr block, uint32_t size) {
  if (size == 0) return;
  uint32_t linear = Linear(block);
  uint64_t paras = Paragraphs(size);
  uint32_t seg = linear / kParagraph;
  if (linear % kParagraph != 0 || seg < heapOrg || seg + paras > heapEnd)
    RunError(kRunErrorBadPointer);
  auto next = freeList.lower_bound(seg);
  auto prev = next == freeList.begin() ? freeList.end() : std::prev(next);
  // Releasing memory that is already free would count it twice.
  if ((next != freeList.end() && seg + paras > next->first) ||
      (prev != freeList.end() && prev->first + prev->second > seg))
    RunError(kRunErrorBadPointer);
  uint32_t start = seg;
  uint32_t count = static_cast<uint32_t>(paras);
  if (next != freeList.end() && seg + paras == next->first) {
    count += next->second;
    freeList.erase(next);
  }
  if (prev != freeList.end() && prev->first + prev->second == seg) {
    start = prev->first;
    count += prev->second;
  }
  freeList[start] = count;
}

uint32_t HeapMemAvail() {
  uint32_t paras = 0;
  for (const auto& [seg, free] : freeList) paras += free;
  return paras * kParagraph;
}

uint32_t HeapMaxAvail() {
  uint32_t paras = 0;
  for (const auto& [seg, free] : freeList) paras = std::max(paras, free);
  return paras * kParagraph;
}

FarPtr HeapOrg() { return FarPtr(heapOrg, 0); }
FarPtr HeapEnd() { return FarPtr(heapEnd, 0); }

void InitProgramHeap() {
  uint16_t psp = CurrentPsp();
  uint16_t top = PeekW(Linear(psp, PspMemoryTop));
  InitHeap(uint16_t(psp - 1), uint16_t(psp + PspSize / 16 + kImageParas), top);
}
