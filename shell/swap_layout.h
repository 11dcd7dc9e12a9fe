// The swap's fixed layouts: the control block, the block records of the swap image, and the
// resident part in the first 88 paragraphs of the door's PSP.
#pragma once

#include <cstddef>
#include <cstdint>

// Methods and options of SwapExec.
constexpr uint16_t SwapUseEms = 0x0001;
constexpr uint16_t SwapUseXms = 0x0002;
constexpr uint16_t SwapUseFile = 0x0004;
constexpr uint16_t SwapXmsFirst = 0x0010;
constexpr uint16_t SwapFileHidden = 0x0040;
constexpr uint16_t SwapUniqueName = 0x0080;
constexpr uint16_t SwapNoPrealloc = 0x0100;
constexpr uint16_t SwapCheckNetwork = 0x0200;
constexpr uint16_t SwapKeepEnvironment = 0x4000;

// The method byte of the control block, and DoExec's method argument.
constexpr int16_t MethodChain = -1;
constexpr int16_t MethodNoSwap = 0;
constexpr uint8_t MethodEms = 1;
constexpr uint8_t MethodXms = 2;
constexpr uint8_t MethodFile = 4;
constexpr uint8_t MethodNone = 0xFF;
constexpr uint8_t MethodLayoutError = 0xFE;

// Result words of SwapExec and DoShell besides the child's own (AH=4Dh).
constexpr uint16_t ResultNoSwapSpace = 0x0101;
constexpr uint16_t ResultLayoutError = 0x0102;
constexpr uint16_t ResultNotFound = 0x0200;
constexpr uint16_t ResultNoProcessor = 0x0207;
constexpr uint16_t ResultExecFailed = 0x0300;
constexpr uint16_t ResultNoEnvironment = 0x0400;
constexpr uint16_t ResultNotPrepared = 0x0500;
constexpr uint16_t ResultBlockMissing = 0x0501;
constexpr uint16_t ResultWriteFailed = 0x0502;
constexpr uint16_t ResultRedirection = 0x0600;

constexpr int SwapPathSize = 81;

// Filled by PrepareSwap, copied byte for byte into the resident part.
struct SwapControlBlock {
  uint16_t xmsEntryOffset = 0;
  uint16_t xmsEntrySegment = 0;
  uint16_t firstBlock = 0;  // arena header of the first further block; 0 = none
  uint16_t ownHeader = 0;   // PSP - 1
  uint16_t envHeader = 0;
  uint16_t keptEnvHeader = 0;  // the environment's header when it stays, else 0
  uint16_t emsFrame = 0;
  uint16_t handle = 0;      // EMS, XMS or file handle; 0xFFFF once the file is closed
  uint16_t blockCount = 0;  // further blocks
  uint8_t method = 0;
  char swapPath[SwapPathSize] = {};
};
static_assert(sizeof(SwapControlBlock) == 100);
static_assert(offsetof(SwapControlBlock, firstBlock) == 4);
static_assert(offsetof(SwapControlBlock, emsFrame) == 12);
static_assert(offsetof(SwapControlBlock, blockCount) == 16);
static_assert(offsetof(SwapControlBlock, method) == 18);
static_assert(offsetof(SwapControlBlock, swapPath) == 19);

// The record before each further block in the image (the own block's travels in the resident
// part).
struct SwapBlockRecord {
  uint16_t header = 0;      // segment of the block's arena header
  uint16_t sizeParas = 0;   // from the arena header
  uint16_t dataOffset = 0;  // where the saved data starts, from the header's segment
  uint16_t savedParas = 0;
  uint16_t following = 0;  // further blocks after this one in the image
  uint8_t unused[6] = {};
};
static_assert(sizeof(SwapBlockRecord) == 16);

// A walk of the arena chain ends here at the latest, whatever the headers say.
constexpr uint32_t LastArenaSegment = 0xFFFF;

constexpr uint16_t ResidentParas = 0x58;
constexpr uint16_t ResidentBytes = ResidentParas * 16;
constexpr uint16_t OwnDataOffset = 0x0590;  // from the own block's header: PSP + 0x580
constexpr uint16_t SwapRecordOffsetFurther = 0;
constexpr uint16_t EmsPageParagraphs = 1024;
// File pieces: the whole rest below FilePieceLimit paragraphs, else FilePieceParas.
constexpr uint16_t FilePieceLimit = 0x900;
constexpr uint16_t FilePieceParas = 0x800;

// The resident part, offsets from the PSP.
constexpr uint16_t ResSavedFrom = 0x5C;           // 0x5C-0x57F are kept in the door meanwhile
constexpr uint16_t ResSavedBytes = 0x580 - 0x5C;  // 1316
constexpr uint16_t ResDoorStack = 0x5C;           // segment, pointer
constexpr uint16_t ResFcb1 = 0x60;
constexpr uint16_t ResFcb2 = 0x70;
constexpr uint16_t ResOwnTail = 0x80;
constexpr uint16_t ResExecBlock = 0x82;
constexpr uint16_t ResEntryStack = 0x90;
constexpr uint16_t ResDivideVector = 0x92;
constexpr uint16_t ResHandleCopy = 0x96;
constexpr uint16_t ResHandleCountCopy = 0xAA;
constexpr uint16_t ResDuplicates5To10 = 0xB0;
constexpr uint16_t ResStdDuplicates = 0xB6;  // words: a handle's saved duplicate, or NoDuplicate
constexpr uint16_t NoDuplicate = 0xFFFF;
constexpr uint16_t ResProgramPath = 0xBC;
constexpr uint16_t ResProgramPathSize = 82;
constexpr uint16_t ResCommandTail = 0x10E;
constexpr uint16_t ResStackTop = 0x28E;
constexpr uint16_t ResControlBlock = 0x28F;
constexpr uint16_t ResCurrentRecord = 0x2F3;
constexpr uint16_t ResXmsMove = 0x303;
constexpr uint16_t ResExecAx = 0x313;
constexpr uint16_t ResExecFlags = 0x315;
constexpr uint16_t ResRestoreBlockPtr = 0x317;
constexpr uint16_t ResCommonCode = 0x31A;
constexpr uint16_t ResCommonCodeSize = 438;
constexpr uint16_t ResDivideHandler = 0x405;
constexpr uint16_t ResEntryPoint = 0x40A;
constexpr uint16_t ResSwapInCode = 0x4D0;
constexpr uint16_t ResSwapInCodeSize = 168;
constexpr uint16_t ResEnvironment = 0x580;
static_assert(ResCommonCode + ResCommonCodeSize == ResSwapInCode);
static_assert(ResSwapInCode + ResSwapInCodeSize == 0x578);

// The command tail holds at most this many characters before its carriage return.
constexpr int CommandTailMax = 126;
constexpr int StandardHandleCount = 3;
constexpr int HandleTableEntries = 20;
constexpr int FirstHiddenHandle = 5;
constexpr int DuplicateSlots = 6;  // handle entries 5-10
