/*
 * Keeps the DOS memory arena as a chain of MCBs in the machine's own memory, where each MCB's size
 * leads to the next. McbInfo is only a copy: a change counts once WriteMcb stores it, and walks
 * read the chain afresh from firstMcb. The register handlers at the top pass their arguments to
 * the Arena functions and turn the results into AX, BX and carry. InitArena sets both bounds and
 * the first MCB, so it must run before anything walks the chain.
 */
#include "platform/dos/dos_memory.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"

namespace {

uint16_t firstMcb = SegFirstMcb;
// The first segment past the arena, so the last block may end exactly here.
uint16_t arenaEnd = SegTopOfConventional;

bool ValidType(uint8_t type) { return type == McbMiddle || type == McbLast; }

// Segment of the MCB after block, or 0 when block is the last or runs past the arena.
uint32_t NextMcb(const McbInfo& block) { return uint32_t(block.mcb) + 1 + block.sizeParas; }

bool InsideArena(const McbInfo& block) {
  // A middle block must leave room for another MCB below arenaEnd. The sum is 32-bit, so a huge
  // size cannot wrap round to a segment that looks valid.
  uint32_t next = NextMcb(block);
  return block.type == McbLast ? next <= arenaEnd : next < arenaEnd;
}

// Joins the free blocks that follow block into it, as DOS does before it hands memory out.
uint16_t JoinFollowingFree(McbInfo& block) {
  while (block.type == McbMiddle) {
    McbInfo next = ReadMcb(NextMcb(block));
    if (!ValidType(next.type) || !InsideArena(next)) return DosMcbDestroyed;
    if (next.owner != OwnerFree) break;
    // The extra 1 is the swallowed MCB: 16 and 16 paragraphs join to 33. Taking over the type ends
    // the loop once the last block is absorbed.
    block.sizeParas += 1 + next.sizeParas;
    block.type = next.type;
  }
  WriteMcb(block);
  return 0;
}

// Cuts block down to paras; the rest becomes a free block of its own.
void Split(McbInfo& block, uint16_t paras) {
  if (block.sizeParas <= paras) return;
  McbInfo rest;
  rest.mcb = block.mcb + 1 + paras;
  rest.type = block.type;
  rest.owner = OwnerFree;
  // One paragraph goes to the new MCB: 256 cut to 16 leaves 239. A surplus of one paragraph leaves
  // a free block of size 0.
  rest.sizeParas = block.sizeParas - paras - 1;
  WriteMcb(rest);
  block.type = McbMiddle;
  block.sizeParas = paras;
  WriteMcb(block);
}

// The MCB of the block at blockSeg, found by walking the chain, so that a stray segment never
// has its bytes taken for an MCB.
uint16_t FindBlock(uint16_t blockSeg, McbInfo& found) {
  uint32_t mcb = firstMcb;
  for (;;) {
    McbInfo block = ReadMcb(mcb);
    if (!ValidType(block.type) || !InsideArena(block)) return DosMcbDestroyed;
    if (mcb + 1 == blockSeg) {
      found = block;
      return 0;
    }
    // Segments only rise along the chain, so once past blockSeg no later block can match.
    if (block.type == McbLast || mcb + 1 > blockSeg) return DosInvalidBlock;
    mcb = NextMcb(block);
  }
}

uint16_t Requester() {
  // Memory asked for before any program runs belongs to DOS, never to "free".
  return CurrentPsp() ? CurrentPsp() : OwnerDos;
}

void Allocate(Registers& r) {
  uint16_t result = 0;
  uint16_t error = ArenaAllocate(r.bx, Requester(), &result);
  if (error) {
    // Only this error brings a size back; on a destroyed chain BX stays as the caller set it.
    if (error == DosInsufficientMemory) r.bx = result;
    r.Fail(error);
    return;
  }
  r.ax = result;
  r.Succeed();
}

void Free(Registers& r) {
  uint16_t error = ArenaFree(r.es);
  if (error) {
    r.Fail(error);
    return;
  }
  r.Succeed();
}

void Resize(Registers& r) {
  uint16_t most = 0;
  uint16_t error = ArenaResize(r.es, r.bx, &most);
  if (error) {
    if (error == DosInsufficientMemory) r.bx = most;
    r.Fail(error);
    return;
  }
  r.Succeed();
}

void ListOfLists(Registers& r) {
  r.es = SegDosData;
  r.bx = OffsetListOfLists;
}

}  // namespace

uint16_t FirstMcb() { return firstMcb; }

McbInfo ReadMcb(uint16_t mcb) {
  McbInfo block;
  block.mcb = mcb;
  block.type = PeekB(Linear(mcb, McbType));
  block.owner = PeekW(Linear(mcb, McbOwner));
  block.sizeParas = PeekW(Linear(mcb, McbSize));
  return block;
}

// The name bytes are left alone, so a block keeps its name when its size or owner changes.
void WriteMcb(const McbInfo& block) {
  PokeB(Linear(block.mcb, McbType), block.type);
  PokeW(Linear(block.mcb, McbOwner), block.owner);
  PokeW(Linear(block.mcb, McbSize), block.sizeParas);
}

void SetMcbName(uint16_t mcb, const char* name) {
  for (int i = 0; i < McbNameLength; ++i) {
    // The pointer stops at the terminator, so the remaining bytes become 0; a name of eight
    // characters fills the field without a NUL.
    uint8_t c = *name ? static_cast<uint8_t>(*name++) : 0;
    PokeB(Linear(mcb, McbName + i), c);
  }
}

void InitArena(uint16_t first, uint16_t endSeg) {
  firstMcb = first;
  arenaEnd = endSeg;
  PokeW(Linear(SegDosData, OffsetListOfLists - 2), first);
  // One paragraph is the MCB itself: 1000h to 1101h gives 256. endSeg must lie above first.
  WriteMcb(McbInfo{first, McbLast, OwnerFree, static_cast<uint16_t>(endSeg - first - 1)});
}

uint16_t WalkArena(std::vector<McbInfo>& blocks) {
  blocks.clear();
  uint32_t mcb = firstMcb;
  for (;;) {
    McbInfo block = ReadMcb(mcb);
    if (!ValidType(block.type) || !InsideArena(block)) return DosMcbDestroyed;
    // After an error the vector still holds the blocks ahead of the damaged one.
    blocks.push_back(block);
    if (block.type == McbLast) return 0;
    mcb = NextMcb(block);
  }
}

uint16_t ArenaAllocate(uint16_t paras, uint16_t owner, uint16_t* result) {
  uint16_t largest = 0;
  uint32_t mcb = firstMcb;
  for (;;) {
    McbInfo block = ReadMcb(mcb);
    if (!ValidType(block.type) || !InsideArena(block)) return DosMcbDestroyed;
    if (block.owner == OwnerFree) {
      // Joining comes before the size test, so neighbouring holes count as one. The joined blocks
      // stay joined even when the request fails.
      if (uint16_t error = JoinFollowingFree(block)) return error;
      if (block.sizeParas >= paras) {
        Split(block, paras);
        block.owner = owner;
        // Needed after Split too, which writes the block while it is still marked free, or writes
        // nothing on an exact fit.
        WriteMcb(block);
        *result = block.mcb + 1;
        return 0;
      }
      largest = std::max(largest, block.sizeParas);
    }
    if (block.type == McbLast) break;
    mcb = NextMcb(block);
  }
  *result = largest;
  return DosInsufficientMemory;
}

uint16_t ArenaFree(uint16_t blockSeg) {
  McbInfo block;
  if (uint16_t error = FindBlock(blockSeg, block)) return error;
  block.owner = OwnerFree;
  WriteMcb(block);
  return 0;
}

uint16_t ArenaResize(uint16_t blockSeg, uint16_t paras, uint16_t* most) {
  McbInfo block;
  if (uint16_t error = FindBlock(blockSeg, block)) return error;
  uint16_t available = block.sizeParas;
  McbInfo next;
  bool freeBehind = false;
  if (block.type == McbMiddle) {
    next = ReadMcb(NextMcb(block));
    if (!ValidType(next.type) || !InsideArena(next)) return DosMcbDestroyed;
    if (next.owner == OwnerFree) {
      if (uint16_t error = JoinFollowingFree(next)) return error;
      freeBehind = true;
      available += 1 + next.sizeParas;
    }
  }
  if (paras > available) {
    // The joined free space stays behind the block, which keeps its size.
    *most = available;
    return DosInsufficientMemory;
  }
  // The block first takes all the free space, then Split returns the surplus as one free block.
  // Shrinking 64 to 16 with 191 free behind gives 64 + 1 + 191 = 256, then 16 and 239.
  if (freeBehind) {
    block.sizeParas = available;
    block.type = next.type;
  }
  WriteMcb(block);
  Split(block, paras);
  return 0;
}

void InstallDosMemoryFunctions() {
  SetDosFunction(0x48, Allocate);
  SetDosFunction(0x49, Free);
  SetDosFunction(0x4A, Resize);
  SetDosFunction(0x52, ListOfLists);
}
