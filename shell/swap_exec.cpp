/*
 * Turns a program name and its arguments into one DoExec call, reserving room for the door's
 * memory first when it has to be swapped out. SwapExec resolves the program, splits off
 * redirections, builds an environment block and picks between chaining, staying in memory and
 * swapping. For swapping, PrepareSwap walks the DOS arena to total the paragraphs to save, then
 * tries the allowed methods until one gives the space. The outcome is shared through SwapControl,
 * which PrepareSwap resets, so a value stored there earlier is lost.
 */
#include "shell/swap_exec.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "shell/command_resolution.h"
#include "shell/do_exec.h"
#include "shell/redirections.h"
#include "shell/resident.h"
#include "support/alloc.h"
#include "support/env.h"

namespace {

constexpr uint8_t DosGetVersion = 0x30;
constexpr uint8_t DosGetVector = 0x35;
constexpr uint8_t DosAllocate = 0x48;
constexpr uint8_t DosGetPsp = 0x62;
constexpr uint16_t AllMemory = 0xFFFF;
constexpr uint8_t VectorEms = 0x67;
constexpr uint8_t VectorMultiplex = 0x2F;
constexpr uint8_t EmsStatus = 0x40;
constexpr uint8_t EmsFrame = 0x41;
constexpr uint8_t EmsAllocate = 0x43;
constexpr uint8_t EmsVersion = 0x46;
constexpr uint8_t EmsLeastVersion = 0x30;
constexpr uint16_t EmsNameOffset = 0x000A;
constexpr char EmsName[] = "EMMXXXX0";
constexpr uint16_t XmsCheck = 0x4300;
constexpr uint8_t XmsPresentAnswer = 0x80;
constexpr uint16_t XmsEntryQuery = 0x4310;
constexpr uint8_t XmsAllocateKb = 0x09;
constexpr uint16_t AttrHiddenFile = 0x02;
constexpr uint16_t DosSeekStart = 0x4200;
constexpr uint8_t DosWriteHandle = 0x40;
constexpr uint16_t HandleRemoteBit = 0x8000;
constexpr char SwapFileName[] = "TELVIK.$$$";
constexpr uint8_t UniqueNameMajor = 3;

// Set once PrepareSwap has walked the arena; a layout error returns earlier and leaves the
// previous figure.
uint32_t preparedParas = 0;

uint16_t Psp() {
  Registers r;
  r.SetAh(DosGetPsp);
  MsDos(r);
  return r.bx;
}

// A loaded EMS manager is a character device whose header starts at offset 0 of the segment in
// vector 67h, with its name at 0Ah. The name is compared before the first Intr(67h), because
// without a manager that vector need not lead to code.
bool EmsDriverThere() {
  Registers r;
  r.ax = DosGetVector << 8 | VectorEms;
  MsDos(r);
  for (int i = 0; EmsName[i]; ++i)
    if (PeekB(FarPtr(r.es, EmsNameOffset + i)) != static_cast<uint8_t>(EmsName[i])) return false;
  return true;
}

// Allocation comes last, so a refusal at an earlier step leaves no pages to give back.
bool TryEms(uint32_t total) {
  if (!EmsDriverThere()) return false;
  Registers r;
  r.SetAh(EmsStatus);
  Intr(VectorEms, r);
  if (r.ah() != 0) return false;
  r = Registers();
  r.SetAh(EmsVersion);
  Intr(VectorEms, r);
  if (r.ah() != 0 || r.al() < EmsLeastVersion) return false;
  r = Registers();
  r.SetAh(EmsFrame);
  Intr(VectorEms, r);
  if (r.ah() != 0) return false;
  SwapControl.emsFrame = r.bx;
  r = Registers();
  r.SetAh(EmsAllocate);
  // Rounds up to 16 KB pages of 0x400 paragraphs: 0x400 gives 0x7FF / 0x400 = 1 page, 0x401 gives
  // 0x800 / 0x400 = 2.
  r.bx = static_cast<uint16_t>((total + 0x3FF) / EmsPageParagraphs);
  Intr(VectorEms, r);
  if (r.ah() != 0) return false;
  SwapControl.handle = r.dx;
  return true;
}

bool TryXms(uint32_t total) {
  Registers r;
  r.ax = XmsCheck;
  Intr(VectorMultiplex, r);
  if (r.al() != XmsPresentAnswer) return false;
  r = Registers();
  r.ax = XmsEntryQuery;
  Intr(VectorMultiplex, r);
  SwapControl.xmsEntrySegment = r.es;
  SwapControl.xmsEntryOffset = r.bx;
  r = Registers();
  r.SetAh(XmsAllocateKb);
  r.dx = static_cast<uint16_t>((total + 0x3F) / 64);
  FarCall(FarPtr(SwapControl.xmsEntrySegment, SwapControl.xmsEntryOffset), r);
  if (r.ax == 0) return false;
  SwapControl.handle = r.dx;
  return true;
}

bool TryFile(uint16_t methods, const Str255& swapPath, uint32_t total) {
  uint16_t attributes = (methods & SwapFileHidden) ? AttrHiddenFile : 0;
  uint16_t handle = 0;
  std::string path = swapPath.ToStdString();
  if (methods & SwapUniqueName) {
    std::string name;
    if (DosCreateUnique(path, attributes, &handle, &name) != 0) return false;
    path += name;
  } else if (DosCreate(path, attributes, &handle) != 0) {
    return false;
  }
  std::memset(SwapControl.swapPath, 0, sizeof SwapControl.swapPath);
  std::memcpy(SwapControl.swapPath, path.data(), std::min<size_t>(path.size(), SwapPathSize - 1));
  SwapControl.handle = handle;
  bool remote = false;
  bool extend = !(methods & SwapNoPrealloc) && !((methods & SwapCheckNetwork) &&
                                                 DosHandleIsRemote(handle, &remote) == 0 && remote);
  // One byte written at the last position makes DOS claim the whole length now, so a full disk is
  // found while the door is still in memory. For 0x1000 paragraphs the byte goes to offset 0xFFFF.
  if (extend) {
    // The byte written is whatever lies at PSP:0; the image overwrites it.
    uint32_t last = total * 16 - 1;
    Registers r;
    r.ax = DosSeekStart;
    r.bx = handle;
    r.cx = static_cast<uint16_t>(last >> 16);
    r.dx = static_cast<uint16_t>(last);
    MsDos(r);
    bool ok = !r.Carry() && (uint32_t(r.dx) << 16 | r.ax) == last;
    if (ok) {
      r = Registers();
      r.SetAh(DosWriteHandle);
      r.bx = handle;
      r.cx = 1;
      r.ds = Psp();
      r.dx = 0;
      MsDos(r);
      // DOS reports a full disk without the carry flag, by a count below the one asked for, so
      // both are checked.
      ok = !r.Carry() && r.ax == 1;
    }
    if (ok) {
      r = Registers();
      r.ax = DosSeekStart;
      r.bx = handle;
      MsDos(r);
      ok = !r.Carry();
    }
    if (!ok) {
      DosClose(handle);
      DosDelete(path);
      return false;
    }
  }
  return true;
}

// The child's environment: every entry of the kit's copy with its NUL, and one more NUL.
uint16_t EnvironmentSize(const EnvTable& table) {
  // The closing NUL is not counted, so 0 means there are no entries to pass; "A=1" and "BC=2" give
  // 4 + 5 = 9.
  uint32_t size = 0;
  for (int16_t i = 0; i < table.count; ++i) {
    Str255 e = EnvEntry(i);
    if (!e.Empty()) size += e.Length() + 1;
  }
  return static_cast<uint16_t>(size);
}

// The block must hold EnvironmentSize plus 1 bytes. Empty entries are skipped here too, since a
// lone NUL would end the environment early.
void FillEnvironment(const EnvTable& table, FarPtr block) {
  uint16_t at = 0;
  for (int16_t i = 0; i < table.count; ++i) {
    Str255 e = EnvEntry(i);
    if (e.Empty()) continue;
    CopyToMemory(FarPtr(block.segment, block.offset + at), e.data(), e.Length());
    at += e.Length();
    PokeB(FarPtr(block.segment, block.offset + at++), 0);
  }
  PokeB(FarPtr(block.segment, block.offset + at), 0);
}

uint16_t LargestFreeBlock() {
  Registers r;
  r.SetAh(DosAllocate);
  r.bx = AllMemory;
  MsDos(r);
  return r.bx;
}

uint8_t DosMajor() {
  Registers r;
  r.SetAh(DosGetVersion);
  MsDos(r);
  return r.al();
}

// The next name to try on DOS 2: the last character counts up, carrying to the left past 'Z'.
void NextSwapName(Str255& path, int& pos) {
  // pos is one-based and kept by the caller between calls; a character it has moved off keeps its
  // value. "$$$" becomes "$$%", then "$$&".
  if (path[pos] >= 'Z') --pos;
  if (path[pos] == '.') --pos;
  ++path[pos];
}

}  // namespace

uint32_t PreparedSwapParas() { return preparedParas; }

int16_t PrepareSwap(uint16_t methods, const Str255& swapPath) {
  uint16_t psp = Psp();
  // The walk below counts blockCount up from 0 and notes firstBlock at the first hit, so the
  // values of an earlier swap must go.
  SwapControl = SwapControlBlock();
  SwapControl.ownHeader = static_cast<uint16_t>(psp - 1);
  SwapControl.envHeader = static_cast<uint16_t>(PeekW(FarPtr(psp, PspEnvironment)) - 1);
  SwapControl.keptEnvHeader = (methods & SwapKeepEnvironment) ? SwapControl.envHeader : 0;
  FarPtr templates = TemplateCodeAddress();
  if (templates.segment >= psp && templates.segment < psp + ResidentParas) {
    SwapControl.method = MethodLayoutError;
    return -2;
  }

  // The first ResidentParas paragraphs of the own block stay in memory. Each further block adds
  // its size plus 2, for its arena header and a record: with ResidentParas 0x58, an own block of
  // 0x1000 and an environment of 0x20 give 0xFA8 + 0x22 = 0xFCA.
  uint32_t total = ReadMcb(SwapControl.ownHeader).sizeParas - ResidentParas;
  uint32_t mcb = FirstArenaHeader(SwapControl.ownHeader);
  for (;;) {
    McbInfo m = ReadMcb(static_cast<uint16_t>(mcb));
    // The own block is already in total; a kept environment stays in place for the child to
    // inherit.
    if (m.owner == psp && mcb != SwapControl.ownHeader &&
        !(SwapControl.keptEnvHeader != 0 && mcb == SwapControl.keptEnvHeader)) {
      total += m.sizeParas + 2;
      if (SwapControl.blockCount++ == 0) SwapControl.firstBlock = static_cast<uint16_t>(mcb);
    }
    mcb += 1 + m.sizeParas;
    if (m.type != McbMiddle || mcb > LastArenaSegment) break;
  }
  preparedParas = total;

  const uint8_t emsFirst[] = {MethodEms, MethodXms, MethodFile};
  const uint8_t xmsFirst[] = {MethodXms, MethodEms, MethodFile};
  for (uint8_t method : (methods & SwapXmsFirst) ? xmsFirst : emsFirst) {
    bool ok = false;
    if (method == MethodEms && (methods & SwapUseEms)) ok = TryEms(total);
    if (method == MethodXms && (methods & SwapUseXms)) ok = TryXms(total);
    if (method == MethodFile && (methods & SwapUseFile)) ok = TryFile(methods, swapPath, total);
    if (ok) {
      SwapControl.method = method;
      return method;
    }
  }
  SwapControl.method = MethodNone;
  return -1;
}

uint16_t SwapExec(const Str255& program, const Str255& args, uint16_t methods, uint16_t threshold,
                  bool useEnvTable) {
  FindCommandProcessor();
  Str255 path = program;
  int16_t kind = ResolveProgram(path);
  // kind is 0 or negative here and its size goes into the result: -3 gives ResultNotFound + 3.
  if (kind <= 0) return static_cast<uint16_t>(ResultNotFound - kind);
  Str255 text = args;
  if (kind == ProgramBatch || kind == ProgramProcessor) {
    if (ComspecPath.Empty()) return ResultNoProcessor;
    // DOS cannot load a batch file itself, so the command processor runs it. text is built before
    // path is replaced because it needs the batch file's path: GO.BAT with x gives "/c C:\GO.BAT
    // x".
    text = kind == ProgramBatch ? ComspecArgs + "/c " + path + " " + args : ComspecArgs + args;
    path = ComspecPath;
  }

  RedirectionName inName, outName, errName;
  FarPtr env;
  uint16_t envSize = 0;
  uint16_t envBytes = 0;
  // Returns from here on pass through finish. DoExec is called as its argument, so the environment
  // block and the names live until DoExec has returned.
  auto finish = [&](uint16_t result) {
    ReleaseBlock(env, envBytes);
    ReleaseRedirection(inName);
    ReleaseRedirection(outName);
    ReleaseRedirection(errName);
    return result;
  };

  // Parsing starts at the later of the first '<' and the first '>'; an earlier one stays in the
  // text. In "/C prog <in.txt >C:\OUT.TXT" they stand at 9 and 17, so it starts at 17.
  int p = std::max(text.Pos('<'), text.Pos('>'));
  if (p > 0 && !ParseRedirections(text, p, inName, outName, errName))
    return finish(ResultRedirection);

  const EnvTable* table = CurrentEnvTable();
  if (useEnvTable && table) {
    envSize = EnvironmentSize(*table);
    if (envSize > 0) {
      envBytes = static_cast<uint16_t>(envSize + 1);
      if (!TryAlloc(env, envBytes)) return finish(ResultNoEnvironment);
      FillEnvironment(*table, env);
    }
  }

  int16_t method;
  Str255 swapPath;
  if (methods == 0) {
    method = MethodChain;
  } else if (threshold < LargestFreeBlock()) {
    method = MethodNoSwap;
  } else {
    method = static_cast<int16_t>(methods);
    if (method & SwapUseFile) {
      Str81 dir;
      if (!FindSwapDirectory(dir)) {
        method &= ~SwapUseFile;
      } else if (DosMajor() >= UniqueNameMajor) {
        method |= SwapUniqueName;
        swapPath = dir;
      } else {
        swapPath = Str81(dir + SwapFileName);
        int pos = swapPath.Length();
        while (FileExists(swapPath)) NextSwapName(swapPath, pos);
      }
    }
  }

  if (method > 0) {
    // Without a block of its own the child inherits the door's environment, which must then not be
    // swapped out.
    if (envSize == 0) method |= SwapKeepEnvironment;
    int16_t r = PrepareSwap(static_cast<uint16_t>(method), swapPath);
    // -1 gives ResultNoSwapSpace, -2 gives ResultNoSwapSpace + 1.
    if (r < 0) return finish(static_cast<uint16_t>(ResultNoSwapSpace - 1 - r));
    method = r;
  }

  // The platform's run-time takes over no interrupt vectors, so there are none to hand back
  // around the child; the divide-error vector is DoExec's own business.
  return finish(DoExec(method, path, text, envBytes, env, inName, outName, errName));
}
