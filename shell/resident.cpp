#include "shell/resident.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/machine/far_code.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/runtime/runtime.h"

namespace {

constexpr uint8_t DosClose = 0x3E;
constexpr uint16_t DosOpenReadOnly = 0x3D00;
constexpr uint8_t DosRead = 0x3F;
constexpr uint8_t DosDelete = 0x41;
constexpr uint8_t DosForceDuplicate = 0x46;
constexpr uint8_t DosFree = 0x49;
constexpr uint8_t DosResize = 0x4A;
constexpr uint16_t DosExec = 0x4B00;
constexpr uint8_t DosReturnCode = 0x4D;
constexpr uint8_t DosEnd = 0x4C;
constexpr uint8_t ExitLost = 0xFF;
constexpr uint8_t EmsMap = 0x44;
constexpr uint8_t EmsRelease = 0x45;
constexpr uint8_t XmsFreeBlock = 0x0A;
constexpr uint8_t XmsMoveBlock = 0x0B;
constexpr uint8_t VectorDivide = 0x00;
constexpr uint8_t VectorEms = 0x67;

// Inside the common code: the stubs and the words the routines keep between calls.
constexpr uint16_t StubRestoreBlock = ResCommonCode;
constexpr uint16_t ScanStart = ResCommonCode + FarJumpSize;
constexpr uint16_t StubDivide = ResDivideHandler;
constexpr uint16_t StubEntry = ResEntryPoint;
static_assert(StubDivide + FarJumpSize <= StubEntry);

// The control block's fields in the resident part.
constexpr uint16_t CbXmsEntry = ResControlBlock + 0;
constexpr uint16_t CbFirstBlock = ResControlBlock + 4;
constexpr uint16_t CbOwnHeader = ResControlBlock + 6;
constexpr uint16_t CbEnvHeader = ResControlBlock + 8;
constexpr uint16_t CbKeptEnv = ResControlBlock + 10;
constexpr uint16_t CbEmsFrame = ResControlBlock + 12;
constexpr uint16_t CbHandle = ResControlBlock + 14;
constexpr uint16_t CbMethod = ResControlBlock + 18;
constexpr uint16_t CbSwapPath = ResControlBlock + 19;

// The current record's fields.
constexpr uint16_t RecHeader = ResCurrentRecord + 0;
constexpr uint16_t RecSize = ResCurrentRecord + 2;
constexpr uint16_t RecOffset = ResCurrentRecord + 4;
constexpr uint16_t RecSaved = ResCurrentRecord + 6;
constexpr uint16_t RecFollowing = ResCurrentRecord + 8;

uint16_t W(uint16_t psp, uint16_t offset) { return PeekW(FarPtr(psp, offset)); }
void SetW(uint16_t psp, uint16_t offset, uint16_t v) { PokeW(FarPtr(psp, offset), v); }

uint16_t Dos(Registers& r) {
  MsDos(r);
  return r.Carry() ? r.ax : 0;
}

[[noreturn]] void EndDoorProcess(uint8_t code) {
  Registers r;
  r.ax = DosEnd << 8 | code;
  MsDos(r);
  // DOS does not come back from 4Ch.
  EndProcess(code);
}

// The far return into the door: the address pushed on the resident stack before the jump.
void ReturnIntoDoor(uint16_t psp, Registers& r) {
  uint16_t sp = W(psp, ResEntryStack);
  FarPtr back(W(psp, sp + 2), W(psp, sp));
  r.ds = psp;
  RunCodeAt(back, r);
}

bool ValidType(uint8_t type) { return type == McbMiddle || type == McbLast; }

// Recreates the block of the current record at its old address, free and of its old size.
void RestoreBlock(Registers& r) {
  uint16_t psp = r.ds;
  uint16_t target = W(psp, RecHeader);
  uint16_t need = W(psp, RecSize);
  auto fail = [&r] { r.SetCarry(true); };
  uint32_t mcb = W(psp, ScanStart);
  for (;;) {
    McbInfo m = ReadMcb(mcb);
    if (!ValidType(m.type) || mcb > target) return fail();
    if (mcb == target) break;
    uint32_t end = mcb + 1 + m.sizeParas;
    if (target < end) {
      if (m.owner != OwnerFree) return fail();
      McbInfo tail{target, m.type, OwnerFree, static_cast<uint16_t>(end - target - 1)};
      m.type = McbMiddle;
      m.sizeParas = static_cast<uint16_t>(target - mcb - 1);
      WriteMcb(m);
      WriteMcb(tail);
      break;
    }
    if (m.type == McbLast) return fail();
    mcb = end;
  }
  McbInfo block = ReadMcb(target);
  if (!ValidType(block.type) || block.owner != OwnerFree) return fail();
  while (block.sizeParas < need) {
    if (block.type != McbMiddle) return fail();
    McbInfo next = ReadMcb(target + 1 + block.sizeParas);
    if (!ValidType(next.type) || next.owner != OwnerFree) return fail();
    block.sizeParas += 1 + next.sizeParas;
    block.type = next.type;
  }
  if (block.sizeParas > need) {
    WriteMcb(McbInfo{static_cast<uint16_t>(target + 1 + need), block.type, OwnerFree,
                     static_cast<uint16_t>(block.sizeParas - need - 1)});
    block.type = McbMiddle;
    block.sizeParas = need;
  }
  WriteMcb(block);
  SetW(psp, ScanStart, target);
  if (target == W(psp, CbEnvHeader)) SetW(psp, PspEnvironment, target + 1);
  r.SetCarry(false);
}

bool CallRestoreBlock(uint16_t psp) {
  Registers r;
  r.ds = psp;
  r.SetCarry(true);
  if (RunCodeAt(FarPtr(psp, W(psp, ResRestoreBlockPtr)), r) != CodeRun::Ran) return false;
  return !r.Carry();
}

// Where the next paragraphs of a block go: its segment advances, the offset stays.
struct Cursor {
  uint16_t segment;
  uint16_t offset;
  uint16_t left;
};
Cursor BlockCursor(uint16_t psp) {
  return Cursor{W(psp, RecHeader), W(psp, RecOffset), W(psp, RecSaved)};
}

void ReleaseEms(uint16_t psp) {
  Registers r;
  r.SetAh(EmsRelease);
  r.dx = W(psp, CbHandle);
  Intr(VectorEms, r);
}

void SwapInEms(Registers& regs) {
  uint16_t psp = regs.ds;
  uint16_t frame = W(psp, CbEmsFrame);
  uint16_t handle = W(psp, CbHandle);
  int page = -1;
  uint16_t used = EmsPageParagraphs;
  auto lost = [psp] {
    ReleaseEms(psp);
    EndDoorProcess(ExitLost);
  };
  // Copies paragraphs out of the frame, mapping the next page whenever one is used up.
  auto take = [&](Cursor& to) {
    while (to.left) {
      if (used == EmsPageParagraphs) {
        Registers r;
        r.ax = EmsMap << 8;
        r.bx = static_cast<uint16_t>(++page);
        r.dx = handle;
        Intr(VectorEms, r);
        if (r.ah() != 0) lost();
        used = 0;
      }
      uint16_t n = std::min<uint16_t>(to.left, EmsPageParagraphs - used);
      std::memmove(HostPtr(FarPtr(to.segment, to.offset), n * 16u),
                   HostPtr(FarPtr(frame, used * 16), n * 16u), n * 16u);
      to.segment += n;
      to.left -= n;
      used += n;
    }
  };
  for (;;) {
    Cursor block = BlockCursor(psp);
    take(block);
    if (W(psp, RecFollowing) == 0) break;
    Cursor record{psp, ResCurrentRecord, 1};
    take(record);
    if (!CallRestoreBlock(psp)) lost();
  }
  ReleaseEms(psp);
  ReturnIntoDoor(psp, regs);
}

bool XmsCall(uint16_t psp, Registers& r) {
  FarPtr entry(W(psp, CbXmsEntry + 2), W(psp, CbXmsEntry));
  FarCall(entry, r);
  return r.ax != 0;
}

void FreeXms(uint16_t psp) {
  Registers r;
  r.SetAh(XmsFreeBlock);
  r.dx = W(psp, CbHandle);
  XmsCall(psp, r);
}

void SwapInXms(Registers& regs) {
  uint16_t psp = regs.ds;
  uint32_t position = 0;
  // A lost image ends the process with the code of every other method.
  auto lost = [psp] {
    FreeXms(psp);
    EndDoorProcess(ExitLost);
  };
  auto move = [&](FarPtr to, uint32_t bytes) {
    PokeD(FarPtr(psp, ResXmsMove + 0), bytes);
    SetW(psp, ResXmsMove + 4, W(psp, CbHandle));
    PokeD(FarPtr(psp, ResXmsMove + 6), position);
    SetW(psp, ResXmsMove + 10, 0);
    PokeD(FarPtr(psp, ResXmsMove + 12), to.Packed());
    Registers r;
    r.SetAh(XmsMoveBlock);
    r.ds = psp;
    r.si = ResXmsMove;
    if (!XmsCall(psp, r)) lost();
    position += bytes;
  };
  for (;;) {
    move(FarPtr(W(psp, RecHeader), W(psp, RecOffset)), uint32_t(W(psp, RecSaved)) * 16);
    if (W(psp, RecFollowing) == 0) break;
    move(FarPtr(psp, ResCurrentRecord), sizeof(SwapBlockRecord));
    if (!CallRestoreBlock(psp)) lost();
  }
  FreeXms(psp);
  ReturnIntoDoor(psp, regs);
}

void SwapInFile(Registers& regs) {
  uint16_t psp = regs.ds;
  uint16_t handle = NoDuplicate;
  auto lost = [psp, &handle] {
    Registers r;
    if (handle != NoDuplicate) {
      r.SetAh(DosClose);
      r.bx = handle;
      Dos(r);
    }
    r = Registers();
    r.SetAh(DosDelete);
    r.ds = psp;
    r.dx = CbSwapPath;
    Dos(r);
    EndDoorProcess(ExitLost);
  };
  Registers r;
  r.ax = DosOpenReadOnly;
  r.ds = psp;
  r.dx = CbSwapPath;
  if (Dos(r)) lost();
  handle = r.ax;
  auto read = [&](uint16_t segment, uint16_t offset, uint16_t bytes) {
    Registers q;
    q.SetAh(DosRead);
    q.bx = handle;
    q.cx = bytes;
    q.ds = segment;
    q.dx = offset;
    if (Dos(q) || q.ax != bytes) lost();
  };
  for (;;) {
    Cursor block = BlockCursor(psp);
    while (block.left) {
      uint16_t n = block.left < FilePieceLimit ? block.left : FilePieceParas;
      read(block.segment, block.offset, n * 16);
      block.segment += n;
      block.left -= n;
    }
    if (W(psp, RecFollowing) == 0) break;
    read(psp, ResCurrentRecord, sizeof(SwapBlockRecord));
    if (!CallRestoreBlock(psp)) lost();
  }
  r = Registers();
  r.SetAh(DosClose);
  r.bx = handle;
  Dos(r);
  r = Registers();
  r.SetAh(DosDelete);
  r.ds = psp;
  r.dx = CbSwapPath;
  Dos(r);
  ReturnIntoDoor(psp, regs);
}

void DeleteSwapFile(uint16_t psp) {
  Registers r;
  r.SetAh(DosDelete);
  r.ds = psp;
  r.dx = CbSwapPath;
  Dos(r);
}

// The door cannot come back: its swap space goes back before the process ends.
[[noreturn]] void Lost(uint16_t psp) {
  switch (PeekB(FarPtr(psp, CbMethod))) {
    case MethodEms:
      ReleaseEms(psp);
      break;
    case MethodXms:
      FreeXms(psp);
      break;
    case MethodFile:
      DeleteSwapFile(psp);
      break;
  }
  EndDoorProcess(ExitLost);
}

// A divide error while the child runs ends the program that made it; returning would fault
// again at once.
void DivideError(Registers&) { EndDoorProcess(ExitLost); }

void ReleaseDoorBlocks(uint16_t psp) {
  uint16_t own = W(psp, CbOwnHeader);
  uint16_t kept = W(psp, CbKeptEnv);
  uint16_t env = W(psp, CbEnvHeader);
  uint32_t mcb = W(psp, CbFirstBlock);
  if (mcb == 0) return;
  for (;;) {
    McbInfo m = ReadMcb(mcb);
    if (!ValidType(m.type)) return;
    if (m.owner == psp && mcb != own && mcb != kept) {
      Registers r;
      r.SetAh(DosFree);
      r.es = static_cast<uint16_t>(mcb + 1);
      Dos(r);
      if (mcb == env) SetW(psp, PspEnvironment, 0);
    }
    mcb += 1 + m.sizeParas;
    if (m.type == McbLast || mcb > LastArenaSegment) return;
  }
}

void ResidentEntry(Registers& regs) {
  uint16_t psp = regs.ds;
  int16_t method = static_cast<int16_t>(regs.dx);
  EnableInterrupts();
  if (regs.cx)
    std::memmove(HostPtr(FarPtr(psp, ResEnvironment), regs.cx * 2u),
                 HostPtr(FarPtr(regs.es, regs.si), regs.cx * 2u), regs.cx * 2u);
  if (regs.bx) {
    Registers r;
    r.SetAh(DosResize);
    r.es = psp;
    r.bx = regs.bx;
    Dos(r);
    ReleaseDoorBlocks(psp);
  }

  Registers r;
  r.ax = DosExec;
  r.ds = psp;
  r.dx = ResProgramPath;
  r.es = psp;
  r.bx = ResExecBlock;
  MsDos(r);
  SetW(psp, ResExecAx, r.ax);
  SetW(psp, ResExecFlags, r.flags);
  bool execFailed = r.Carry();

  for (int i = 0; i < DuplicateSlots; ++i)
    PokeB(FarPtr(psp, PspHandleTable + FirstHiddenHandle + i),
          PeekB(FarPtr(psp, ResDuplicates5To10 + i)));
  PutStandardHandlesBack(psp);

  if (method == MethodNoSwap) return ReturnIntoDoor(psp, regs);
  if (method == MethodChain) {
    SetIntVec(VectorDivide, FarPtr::FromPacked(PeekD(FarPtr(psp, ResDivideVector))));
    uint8_t code = ExitLost;
    if (!execFailed) {
      Registers c;
      c.SetAh(DosReturnCode);
      MsDos(c);
      code = c.al();
    }
    EndDoorProcess(code);
  }
  Registers g;
  g.SetAh(DosResize);
  g.es = psp;
  g.bx = W(psp, RecSize);
  if (Dos(g)) Lost(psp);
  SetW(psp, ScanStart, W(psp, CbFirstBlock));
  regs.ds = psp;
  if (RunCodeAt(FarPtr(psp, ResSwapInCode), regs) == CodeRun::NoCode) Lost(psp);
}

}  // namespace

FarPtr TemplateCodeAddress() { return NativeAddress(ResidentEntry); }

void BuildCommonTemplate(uint8_t (&bytes)[ResCommonCodeSize]) {
  std::memset(bytes, OpcodeBreakpoint, sizeof bytes);
  EncodeFarJump(bytes + (StubRestoreBlock - ResCommonCode), RestoreBlock);
  EncodeFarJump(bytes + (StubDivide - ResCommonCode), DivideError);
  EncodeFarJump(bytes + (StubEntry - ResCommonCode), ResidentEntry);
}

void BuildSwapInTemplate(uint8_t method, uint8_t (&bytes)[ResSwapInCodeSize]) {
  std::memset(bytes, OpcodeBreakpoint, sizeof bytes);
  switch (method) {
    case MethodEms:
      EncodeFarJump(bytes, SwapInEms);
      break;
    case MethodXms:
      EncodeFarJump(bytes, SwapInXms);
      break;
    case MethodFile:
      EncodeFarJump(bytes, SwapInFile);
      break;
    default:
      bytes[0] = OpcodeReturnFar;
  }
}

void PutStandardHandlesBack(uint16_t psp) {
  for (int i = 0; i < StandardHandleCount; ++i) {
    uint16_t duplicate = W(psp, ResStdDuplicates + 2 * i);
    if (duplicate == NoDuplicate) continue;
    Registers r;
    r.SetAh(DosForceDuplicate);
    r.bx = duplicate;
    r.cx = static_cast<uint16_t>(i);
    Dos(r);
    r = Registers();
    r.SetAh(DosClose);
    r.bx = duplicate;
    Dos(r);
  }
}
