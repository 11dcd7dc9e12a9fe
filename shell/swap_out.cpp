/*
 * Writes the door's memory blocks, one after another, to EMS pages, an XMS block or a file.
 * SwapOut sends a block's saved paragraphs and then the next block's record through the writer
 * that w.method selects. SwapWriter keeps the EMS and XMS position and DOS keeps the file's, so
 * blocks must come in image order on one SwapWriter, with FinishSwapOut after the last. A failed
 * write gives the space back by the control block's method, so both method fields must agree.
 */
#include "shell/swap_out.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/dos_files.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"

namespace {

constexpr uint8_t VectorEms = 0x67;
constexpr uint8_t EmsMap = 0x44;
constexpr uint8_t EmsRelease = 0x45;
constexpr uint16_t EmsUnmap = 0xFFFF;
constexpr uint8_t XmsFreeBlock = 0x0A;
constexpr uint8_t XmsMoveBlock = 0x0B;
constexpr uint8_t FnClose = 0x3E;
constexpr uint8_t FnWrite = 0x40;
constexpr uint16_t ClosedFile = 0xFFFF;
// The move descriptor is built where the resident part will keep its own.
constexpr uint16_t MoveDescriptor = ResXmsMove;

FarPtr XmsEntryOf(const SwapControlBlock& c) { return FarPtr(c.xmsEntrySegment, c.xmsEntryOffset); }

// The local copy gets a forced final zero, so a path filling all 81 bytes still ends.
void DeleteSwapFile(SwapControlBlock& c) {
  char path[SwapPathSize];
  std::memcpy(path, c.swapPath, sizeof path);
  path[SwapPathSize - 1] = 0;
  DosDelete(path);
}

struct Span {
  FarPtr from;
  uint32_t paras;
};

bool EmsWrite(SwapWriter& w, Span s) {
  while (s.paras) {
    // Mapping waits until more data is at hand, so an image that exactly fills its last page asks
    // for none beyond it. With 1000 paragraphs used, a span of 100 is cut into 24 and, after the
    // next map, 76.
    if (w.emsUsed == EmsPageParagraphs) {
      Registers r;
      r.ax = EmsMap << 8;
      r.bx = static_cast<uint16_t>(++w.emsPage);
      r.dx = w.control->handle;
      Intr(VectorEms, r);
      if (r.ah() != 0) return false;
      w.emsUsed = 0;
    }
    uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(s.paras, EmsPageParagraphs - w.emsUsed));
    std::memmove(HostPtr(FarPtr(w.control->emsFrame, w.emsUsed * 16), n * 16u),
                 HostPtr(s.from, n * 16u), n * 16u);
    s.from.segment += n;
    s.paras -= n;
    w.emsUsed += n;
  }
  return true;
}

// Source handle 0 makes XMS take the source offset as segment:offset. The descriptor occupies
// 303h-312h, just behind the record at 2F3h-302h, so building it leaves a record being sent
// intact.
bool XmsWrite(SwapWriter& w, Span s) {
  uint32_t bytes = s.paras * 16;
  PokeD(FarPtr(w.psp, MoveDescriptor + 0), bytes);
  PokeW(FarPtr(w.psp, MoveDescriptor + 4), 0);
  PokeD(FarPtr(w.psp, MoveDescriptor + 6), s.from.Packed());
  PokeW(FarPtr(w.psp, MoveDescriptor + 10), w.control->handle);
  PokeD(FarPtr(w.psp, MoveDescriptor + 12), w.xmsPosition);
  Registers r;
  r.SetAh(XmsMoveBlock);
  r.ds = w.psp;
  r.si = MoveDescriptor;
  FarCall(XmsEntryOf(*w.control), r);
  if (r.ax == 0) return false;
  w.xmsPosition += bytes;
  return true;
}

bool FileWrite(SwapWriter& w, Span s) {
  while (s.paras) {
    // 1000h paragraphs go out as two pieces of 800h; the largest piece, 8FFh paragraphs, is 8FF0h
    // bytes and fits CX.
    uint16_t n = s.paras < FilePieceLimit ? static_cast<uint16_t>(s.paras) : FilePieceParas;
    Registers r;
    r.SetAh(FnWrite);
    r.bx = w.control->handle;
    r.cx = n * 16;
    r.ds = s.from.segment;
    r.dx = s.from.offset;
    MsDos(r);
    // A full disk shows as a short count in AX with carry clear, so both are tested.
    if (r.Carry() || r.ax != n * 16) return false;
    s.from.segment += n;
    s.paras -= n;
  }
  return true;
}

bool Write(SwapWriter& w, Span s) {
  switch (w.method) {
    case MethodEms:
      return EmsWrite(w, s);
    case MethodXms:
      return XmsWrite(w, s);
    case MethodFile:
      return FileWrite(w, s);
  }
  return false;
}

}  // namespace

void ReleaseSwapSpace(SwapControlBlock& c) {
  Registers r;
  switch (c.method) {
    case MethodEms:
      r.SetAh(EmsRelease);
      r.dx = c.handle;
      Intr(VectorEms, r);
      break;
    case MethodXms:
      r.SetAh(XmsFreeBlock);
      r.dx = c.handle;
      FarCall(XmsEntryOf(c), r);
      break;
    case MethodFile:
      if (c.handle != ClosedFile) {
        r.SetAh(FnClose);
        r.bx = c.handle;
        MsDos(r);
        c.handle = ClosedFile;
      }
      DeleteSwapFile(c);
      break;
  }
}

// Only next decides whether a record follows; record.following isn't read, so the caller passes
// null for the last block.
bool SwapOut(SwapWriter& w, const SwapBlockRecord& record, const SwapBlockRecord* next) {
  bool ok = Write(w, Span{FarPtr(record.header, record.dataOffset), record.savedParas});
  if (ok && next) {
    // The record goes out through the PSP as well: the writers take memory, not host data.
    CopyToMemory(FarPtr(w.psp, ResCurrentRecord), next, sizeof *next);
    ok = Write(w, Span{FarPtr(w.psp, ResCurrentRecord), 1});
  }
  if (!ok) ReleaseSwapSpace(*w.control);
  return ok;
}

bool FinishSwapOut(SwapWriter& w) {
  Registers r;
  if (w.method == MethodFile) {
    r.SetAh(FnClose);
    r.bx = w.control->handle;
    MsDos(r);
    // Marked before the carry test, so a later release can't close the number again.
    w.control->handle = ClosedFile;
    if (r.Carry()) {
      DeleteSwapFile(*w.control);
      return false;
    }
  } else if (w.method == MethodEms) {
    r.ax = EmsMap << 8;
    r.bx = EmsUnmap;
    Intr(VectorEms, r);
  }
  return true;
}
