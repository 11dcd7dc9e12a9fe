// DOS's memory arena: the chain of memory-control blocks in conventional memory and the
// INT 21h calls that allocate (48h), free (49h) and resize (4Ah) blocks on it.
#pragma once

#include <cstdint>
#include <vector>

// A memory-control block: the paragraph just before every block of the arena.
constexpr uint16_t McbType = 0x00;   // McbMiddle or McbLast
constexpr uint16_t McbOwner = 0x01;  // PSP segment of the owner
constexpr uint16_t McbSize = 0x03;   // paragraphs in the block, not counting the MCB
constexpr uint16_t McbName = 0x08;   // 8 bytes, the owner's program name
constexpr int McbNameLength = 8;
constexpr uint8_t McbMiddle = 'M';
constexpr uint8_t McbLast = 'Z';
constexpr uint16_t OwnerFree = 0;
constexpr uint16_t OwnerDos = 8;

// Where the arena sits: DOS's own data below the first MCB, the last block ending at A000h.
constexpr uint16_t SegFirstMcb = 0x0200;
// DOS's list of lists (AH=52h answers ES:BX); the word just before it is the first MCB.
constexpr uint16_t SegDosData = 0x0070;
constexpr uint16_t OffsetListOfLists = 0x0026;

// One block as its MCB describes it.
struct McbInfo {
  uint16_t mcb = 0;  // segment of the MCB; the block starts one paragraph later
  uint8_t type = 0;
  uint16_t owner = 0;
  uint16_t sizeParas = 0;
};

uint16_t FirstMcb();
McbInfo ReadMcb(uint16_t mcb);
void WriteMcb(const McbInfo& block);
// Stores up to 8 characters of name in the MCB's name field, NUL-padded.
void SetMcbName(uint16_t mcb, const char* name);

// Makes the arena one free block from firstMcb up to endSeg.
void InitArena(uint16_t firstMcb, uint16_t endSeg);
// The chain from the first MCB, or DosMcbDestroyed when a type byte is neither 'M' nor 'Z' or a
// block runs past the end of conventional memory.
uint16_t WalkArena(std::vector<McbInfo>& blocks);

// The operations behind the INT 21h calls; each answers 0 or a DOS error code.
// Allocates paras (first fit) owned by owner; segment of the block, or on DosInsufficientMemory
// the largest free block in *result.
uint16_t ArenaAllocate(uint16_t paras, uint16_t owner, uint16_t* result);
// Frees the block at blockSeg (the segment after its MCB).
uint16_t ArenaFree(uint16_t blockSeg);
// Grows or shrinks the block at blockSeg to paras; on DosInsufficientMemory *most is the largest
// size the block can take.
uint16_t ArenaResize(uint16_t blockSeg, uint16_t paras, uint16_t* most);

// Installs the INT 21h memory functions (48h, 49h, 4Ah, 52h).
void InstallDosMemoryFunctions();
