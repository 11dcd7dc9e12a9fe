#include "shell/do_exec.h"

#include <cassert>
#include <cstring>

#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/machine/far_code.h"
#include "platform/machine/interrupts.h"
#include "platform/text/control_chars.h"
#include "shell/resident.h"
#include "shell/swap_out.h"

SwapControlBlock SwapControl;

namespace {

constexpr uint8_t DosGetVersion = 0x30;
constexpr uint8_t DosCreate = 0x3C;
constexpr uint16_t DosOpenReadOnly = 0x3D00;
constexpr uint16_t DosOpenReadWrite = 0x3D02;
constexpr uint8_t DosClose = 0x3E;
constexpr uint16_t DosSeekEnd = 0x4202;
constexpr uint8_t DosDuplicate = 0x45;
constexpr uint8_t DosForceDuplicate = 0x46;
constexpr uint8_t DosReturnCode = 0x4D;
constexpr uint8_t DosListOfLists = 0x52;
constexpr uint8_t DosGetPsp = 0x62;
constexpr uint16_t DosParseName = 0x2901;
constexpr uint8_t VectorDivide = 0x00;
constexpr uint8_t Dos333Minor = 33;
constexpr int MovedTableEntries = 5;

// The door's data while the resident part stands in its PSP.
uint8_t savedResident[ResSavedBytes];
// Static because the jump ends in BackInTheDoor, which gets nothing from DoExec but registers and
// memory.
uint16_t savedInterruptFlag = 0;

uint16_t Psp() {
  Registers r;
  r.SetAh(DosGetPsp);
  MsDos(r);
  return r.bx;
}

// Gives the DOS error code, or 0 on success; the registers hold a usable answer only after 0.
uint16_t Dos(Registers& r) {
  MsDos(r);
  return r.Carry() ? r.ax : 0;
}

// AL is the major and AH the minor version: 3.30 fails with 30 < 33, while 4.0 passes on its major
// number alone.
bool Dos333OrLater() {
  Registers r;
  r.SetAh(DosGetVersion);
  MsDos(r);
  return r.al() > 3 || (r.al() == 3 && r.ah() >= Dos333Minor);
}

FarPtr P(uint16_t psp, uint16_t offset) { return FarPtr(psp, offset); }

// The door's stack, where the language run-time keeps it: at the top of the program image.
uint32_t DoorStack(uint16_t psp) { return FarPtr(psp + PspSize / 16, 0xFFFE).Packed(); }

// Back in the door: the far return from the resident part lands here.
void BackInTheDoor(Registers& r) {
  uint16_t psp = r.ds;
  // The door's stack comes back from where the jump left it.
  assert(PeekD(P(psp, ResDoorStack)) == DoorStack(psp));
  CopyToMemory(P(psp, PspHandleTable), HostPtr(P(psp, ResHandleCopy), HandleTableEntries),
               HandleTableEntries);
  // Six bytes hold the handle count word and the far pointer to the handle table right behind it.
  uint8_t countAndPointer[6];
  CopyFromMemory(countAndPointer, P(psp, ResHandleCountCopy), sizeof countAndPointer);
  CopyToMemory(P(psp, PspHandleCount), countAndPointer, sizeof countAndPointer);
  SetIntVec(VectorDivide, FarPtr::FromPacked(PeekD(P(psp, ResDivideVector))));
  // The EXEC results are fetched before savedResident goes back, since that copy ends the resident
  // data's stay in the PSP.
  uint16_t ax = PeekW(P(psp, ResExecAx));
  uint16_t flags = PeekW(P(psp, ResExecFlags));
  CopyToMemory(P(psp, ResSavedFrom), savedResident, sizeof savedResident);
  RestoreInterrupts(savedInterruptFlag);
  // Carry means that EXEC itself failed: DOS error 2, file not found, becomes ResultExecFailed +
  // 2.
  if (flags & FlagCarry) {
    r.ax = ResultExecFailed + (ax & 0xFF);
    return;
  }
  // DOS hands out the return code once, with the exit code in AL and the manner of ending in AH,
  // so it is asked for only after a child has run.
  Registers c;
  c.SetAh(DosReturnCode);
  MsDos(c);
  r.ax = c.ax;
}

// Undoes the handle work before the jump after a redirection failed.
void UndoHandles(uint16_t psp) {
  // The standard handles go first, while the duplicates' numbers still stand in the resident area
  // and the table they were made in is still in use.
  PutStandardHandlesBack(psp);
  CopyToMemory(P(psp, PspHandleTable), HostPtr(P(psp, ResHandleCopy), HandleTableEntries),
               HandleTableEntries);
  uint8_t countAndPointer[6];
  CopyFromMemory(countAndPointer, P(psp, ResHandleCountCopy), sizeof countAndPointer);
  CopyToMemory(P(psp, PspHandleCount), countAndPointer, sizeof countAndPointer);
  CopyToMemory(P(psp, ResSavedFrom), savedResident, sizeof savedResident);
}

// The next block after mcb owned by the door and swapped, or 0 when the chain ends first.
uint16_t NextSwappedBlock(uint32_t mcb, uint16_t psp, const SwapControlBlock& c) {
  // mcb is 32 bits wide so that a step past FFFFh ends the loop instead of wrapping to low memory.
  // A header at 2000h with 10h paragraphs is followed by one at 2011h.
  while (mcb <= LastArenaSegment) {
    McbInfo m = ReadMcb(mcb);
    if (m.type != McbMiddle && m.type != McbLast) return 0;
    // The door's own block has a record of its own, and a kept environment must stay in memory, so
    // neither counts as a further block.
    if (m.owner == psp && mcb != c.ownHeader && (c.keptEnvHeader == 0 || mcb != c.keptEnvHeader))
      return static_cast<uint16_t>(mcb);
    if (m.type == McbLast) return 0;
    mcb += 1 + m.sizeParas;
  }
  return 0;
}

// Writes the door's block and then its further blocks, handing SwapOut each record together with
// the next one. following counts down: starting from 2, the records carry 2, 1 and 0, which makes
// three SwapOut calls.
uint16_t WriteImage(uint16_t psp, SwapBlockRecord& own) {
  SwapWriter writer;
  writer.method = SwapControl.method;
  writer.control = &SwapControl;
  writer.psp = psp;
  SwapBlockRecord current = own;
  uint32_t scan = SwapControl.firstBlock;
  for (;;) {
    SwapBlockRecord next;
    bool more = current.following > 0;
    if (more) {
      uint16_t found = scan ? NextSwappedBlock(scan, psp, SwapControl) : 0;
      // The chain held fewer blocks than blockCount promised, so the swap space is given up.
      if (found == 0) {
        ReleaseSwapSpace(SwapControl);
        return ResultBlockMissing;
      }
      McbInfo m = ReadMcb(found);
      next.header = found;
      next.sizeParas = m.sizeParas;
      next.dataOffset = SwapRecordOffsetFurther;
      // The extra paragraph is the block's memory control header, saved along with its contents.
      next.savedParas = static_cast<uint16_t>(m.sizeParas + 1);
      next.following = static_cast<uint16_t>(current.following - 1);
      scan = uint32_t(found) + 1 + m.sizeParas;
    }
    if (!SwapOut(writer, current, more ? &next : nullptr)) return ResultWriteFailed;
    if (!more) break;
    current = next;
  }
  if (!FinishSwapOut(writer)) return ResultWriteFailed;
  return 0;
}

// room includes the closing zero: with room 64, a text of 64 characters is cut to 63.
void CopyAsciz(FarPtr to, const Str255& text, uint16_t room) {
  uint16_t n = text.Length() < room ? text.Length() : room - 1;
  CopyToMemory(to, text.data(), n);
  PokeB(FarPtr(to.segment, to.offset + n), 0);
}

// DOS moves SI past the name it parsed, so a second call with the same si picks up the next
// argument. The 01h in AL makes DOS skip leading separators.
void ParseFcb(uint16_t psp, uint16_t& si, uint16_t fcb) {
  Registers r;
  r.ax = DosParseName;
  r.ds = psp;
  r.si = si;
  r.es = psp;
  r.di = fcb;
  MsDos(r);
  si = r.si;
}

}  // namespace

// The word just below the DOS list of lists is the segment of the first memory control block. If
// no middle block starts there, the caller's fallback is used.
uint16_t FirstArenaHeader(uint16_t fallback) {
  Registers r;
  r.SetAh(DosListOfLists);
  MsDos(r);
  uint16_t first = PeekW(FarPtr(r.es, static_cast<uint16_t>(r.bx - 2)));
  return PeekB(FarPtr(first, 0)) == McbMiddle ? first : fallback;
}

// Opens the file, keeps the handle's present target in a duplicate and then forces the file onto
// the handle. slot receives the duplicate only when all steps succeed; on failure what was opened
// is closed and the DOS error returned. An empty name changes nothing.
uint16_t RedirectHandle(const RedirectionName& name, uint16_t handle, uint16_t& slot) {
  slot = NoDuplicate;
  Str255 text = name.Text();
  if (text.Empty()) return 0;
  Registers r;
  r.ds = name.block.segment;
  r.dx = name.block.offset;
  if (handle == 0) {
    r.ax = DosOpenReadOnly;
    if (uint16_t e = Dos(r)) return e;
  } else if (text[1] == '>') {
    // A leading '>' asks for appending. DX steps over it so that DOS sees the bare name; if the
    // file cannot be opened, it is created.
    ++r.dx;
    Registers open = r;
    open.ax = DosOpenReadWrite;
    if (Dos(open) == 0) {
      Registers seek;
      seek.ax = DosSeekEnd;
      seek.bx = open.ax;
      if (uint16_t e = Dos(seek)) {
        Registers c;
        c.SetAh(DosClose);
        c.bx = open.ax;
        Dos(c);
        return e;
      }
      r.ax = open.ax;
    } else {
      r.SetAh(DosCreate);
      r.cx = 0;
      if (uint16_t e = Dos(r)) return e;
    }
  } else {
    r.SetAh(DosCreate);
    r.cx = 0;
    if (uint16_t e = Dos(r)) return e;
  }
  uint16_t file = r.ax;
  auto closeFile = [file] {
    Registers c;
    c.SetAh(DosClose);
    c.bx = file;
    Dos(c);
  };
  Registers d;
  d.SetAh(DosDuplicate);
  d.bx = handle;
  if (uint16_t e = Dos(d)) {
    closeFile();
    return e;
  }
  uint16_t duplicate = d.ax;
  Registers f;
  f.SetAh(DosForceDuplicate);
  f.bx = file;
  f.cx = handle;
  if (uint16_t e = Dos(f)) {
    Registers c;
    c.SetAh(DosClose);
    c.bx = duplicate;
    Dos(c);
    closeFile();
    return e;
  }
  // The standard handle now refers to the file by itself, so the first handle is no longer needed.
  closeFile();
  slot = duplicate;
  return 0;
}

// Returns the child's DOS return code or one of the Result values. Every early return after the
// PSP has been written puts the saved bytes back; once the jump is made, BackInTheDoor does that
// work.
uint16_t DoExec(int16_t method, const Str255& program, const Str255& args, uint16_t envSize,
                FarPtr env, const RedirectionName& inName, const RedirectionName& outName,
                const RedirectionName& errName) {
  uint16_t psp = Psp();
  bool dos333 = Dos333OrLater();
  FarPtr templates = TemplateCodeAddress();
  // The templates are copied into the resident area, so they must not lie where that area will be
  // overwritten.
  if (templates.segment >= psp && templates.segment < psp + ResidentParas) return ResultLayoutError;
  if (method > 0 && SwapControl.method != MethodEms && SwapControl.method != MethodXms &&
      SwapControl.method != MethodFile)
    return ResultNotPrepared;

  // Taken before the swap is written, because the writers already use these bytes.
  CopyFromMemory(savedResident, P(psp, ResSavedFrom), sizeof savedResident);

  SwapControlBlock control = SwapControl;
  McbInfo ownBlock = ReadMcb(psp - 1);
  SwapBlockRecord own;
  own.header = static_cast<uint16_t>(psp - 1);
  own.sizeParas = ownBlock.sizeParas;
  own.dataOffset = OwnDataOffset;
  // The first ResidentParas paragraphs stay in memory to run the child and are left out of the
  // image.
  own.savedParas = static_cast<uint16_t>(ownBlock.sizeParas - ResidentParas);
  if (method == MethodChain) {
    control = SwapControlBlock();
    control.ownHeader = static_cast<uint16_t>(psp - 1);
    control.envHeader = static_cast<uint16_t>(PeekW(P(psp, PspEnvironment)) - 1);
    // With no new environment the child inherits the door's, so that block has to be kept.
    control.keptEnvHeader = envSize == 0 ? control.envHeader : 0;
    control.firstBlock = FirstArenaHeader(control.ownHeader);
    control.method = MethodNone;
  } else if (method == MethodNoSwap) {
    control = SwapControlBlock();
    control.method = 0;
  } else {
    own.following = SwapControl.blockCount;
    if (uint16_t e = WriteImage(psp, own)) {
      // The writers passed their records through the PSP's spare bytes.
      CopyToMemory(P(psp, ResSavedFrom), savedResident, sizeof savedResident);
      return e;
    }
    // Copied again because WriteImage worked on SwapControl itself, and the resident part needs
    // the state after writing.
    control = SwapControl;
  }

  uint8_t swapIn[ResSwapInCodeSize];
  BuildSwapInTemplate(method > 0 ? control.method : 0, swapIn);
  CopyToMemory(P(psp, ResSwapInCode), swapIn, sizeof swapIn);
  uint8_t common[ResCommonCodeSize];
  BuildCommonTemplate(common);
  CopyToMemory(P(psp, ResCommonCode), common, sizeof common);
  CopyToMemory(P(psp, ResControlBlock), &control, sizeof control);
  CopyToMemory(P(psp, ResCurrentRecord), &own, sizeof own);
  PokeW(P(psp, ResRestoreBlockPtr), ResCommonCode);
  PokeW(P(psp, ResExecAx), 0);
  PokeW(P(psp, ResExecFlags), 0);

  // The child sees the first five handles only; the door's own files stay open behind them.
  CopyToMemory(P(psp, ResHandleCopy), HostPtr(P(psp, PspHandleTable), HandleTableEntries),
               HandleTableEntries);
  uint8_t countAndPointer[6];
  CopyFromMemory(countAndPointer, P(psp, PspHandleCount), sizeof countAndPointer);
  CopyToMemory(P(psp, ResHandleCountCopy), countAndPointer, sizeof countAndPointer);
  PokeW(P(psp, PspHandleCount), HandleTableEntries);
  FarPtr table = FarPtr::FromPacked(PeekD(P(psp, PspHandleTablePtr)));
  // The handle table can lie outside the PSP. The child's view is made from the PSP's own table,
  // so the pointer is turned back to it and the first five entries are copied over.
  if (dos333 && !(table == P(psp, PspHandleTable))) {
    PokeD(P(psp, PspHandleTablePtr), P(psp, PspHandleTable).Packed());
    for (int i = 0; i < MovedTableEntries; ++i)
      PokeB(P(psp, PspHandleTable + i), PeekB(FarPtr(table.segment, table.offset + i)));
  }
  for (int i = FirstHiddenHandle; i < HandleTableEntries; ++i)
    PokeB(P(psp, PspHandleTable + i), HandleUnused);

  const RedirectionName* names[StandardHandleCount] = {&inName, &outName, &errName};
  // All slots start as NoDuplicate, because UndoHandles may run before the later handles have been
  // reached.
  for (int i = 0; i < StandardHandleCount; ++i)
    PokeW(P(psp, ResStdDuplicates + 2 * i), NoDuplicate);
  for (int i = 0; i < StandardHandleCount; ++i) {
    uint16_t slot = NoDuplicate;
    uint16_t e = RedirectHandle(*names[i], static_cast<uint16_t>(i), slot);
    PokeW(P(psp, ResStdDuplicates + 2 * i), slot);
    if (e) {
      UndoHandles(psp);
      if (method > 0) ReleaseSwapSpace(SwapControl);
      return ResultRedirection + (e & 0xFF);
    }
  }
  // The duplicates just made take handles from those freed above; their entries are set aside for
  // the resident part and hidden from the child.
  for (int i = 0; i < DuplicateSlots; ++i) {
    FarPtr entry = P(psp, PspHandleTable + FirstHiddenHandle + i);
    PokeB(P(psp, ResDuplicates5To10 + i), PeekB(entry));
    PokeB(entry, HandleUnused);
  }

  // The child's command tail, its file control blocks and the EXEC parameter block.
  Str255 tail = args.Copy(1, CommandTailMax);
  // DOS wants a length byte, the text and a carriage return that is not counted: "/C DIR" is
  // stored as 6, six characters and 0Dh.
  PokeB(P(psp, ResCommandTail), static_cast<uint8_t>(tail.Length()));
  CopyToMemory(P(psp, ResCommandTail + 1), tail.data(), tail.Length());
  PokeB(P(psp, ResCommandTail + 1 + tail.Length()), Cr);
  std::memset(HostPtr(P(psp, ResFcb1), 0x20), 0, 0x20);
  uint16_t si = ResCommandTail + 1;
  ParseFcb(psp, si, ResFcb1);
  ParseFcb(psp, si, ResFcb2);
  PokeB(P(psp, ResOwnTail), 0);
  PokeB(P(psp, ResOwnTail + 1), Cr);
  // A zero environment segment makes the child inherit its parent's.
  PokeW(P(psp, ResExecBlock), 0);
  PokeD(P(psp, ResExecBlock + 2), P(psp, ResCommandTail).Packed());
  PokeD(P(psp, ResExecBlock + 6), P(psp, ResFcb1).Packed());
  PokeD(P(psp, ResExecBlock + 10), P(psp, ResFcb2).Packed());
  CopyAsciz(P(psp, ResProgramPath), program, ResProgramPathSize);

  uint16_t keep = ResidentParas;
  uint16_t words = 0;
  if (envSize != 0 && method == MethodNoSwap) {
    // EXEC takes only a segment, so the address is rounded up to a paragraph: offset 0123h adds
    // 13h to the segment.
    PokeW(P(psp, ResExecBlock), static_cast<uint16_t>(env.segment + (env.offset + 15) / 16));
    keep = 0;
  } else if (method == MethodNoSwap) {
    keep = 0;
  } else if (envSize != 0) {
    // The environment is copied right behind the resident part: 257 bytes are 129 words, which
    // need 17 more paragraphs.
    words = static_cast<uint16_t>((envSize + 1) / 2);
    keep = static_cast<uint16_t>(ResidentParas + (words + 7) / 8);
    PokeW(P(psp, ResExecBlock), static_cast<uint16_t>(psp + ResidentParas));
  }

  PokeD(P(psp, ResDoorStack), DoorStack(psp));
  // The flag is given back in BackInTheDoor, after the PSP and the vector are as they were.
  savedInterruptFlag = SaveAndDisableInterrupts();
  uint16_t sp = ResStackTop;
  PokeD(P(psp, ResDivideVector), GetIntVec(VectorDivide).Packed());
  SetIntVec(VectorDivide, P(psp, ResDivideHandler));
  FarPtr back = NativeAddress(BackInTheDoor);
  // Puts a far return address on the resident stack, offset below segment as a far return pops it,
  // so the resident part's last return enters BackInTheDoor.
  sp -= 4;
  PokeW(P(psp, sp), back.offset);
  PokeW(P(psp, sp + 2), back.segment);
  PokeW(P(psp, ResEntryStack), sp);

  // The resident part's inputs: DS the PSP, CX words of environment at ES:SI, BX paragraphs to
  // keep and DX the method. AX comes back as the result.
  Registers r;
  r.ds = psp;
  r.cx = words;
  r.es = env.segment;
  r.si = env.offset;
  r.bx = keep;
  r.dx = static_cast<uint16_t>(method);
  [[maybe_unused]] CodeRun run = RunCodeAt(P(psp, ResEntryPoint), r);
  assert(run == CodeRun::Ran);
  return r.ax;
}
