/*
 * Takes over INT 21h to play the child: Hook answers EXEC (4B00h) and, after a run, the exit code
 * call (4Dh), and hands the rest to the vector it replaced. Exec copies what the door passed into
 * the FakeChild. The state is global, so only one FakeExec may live at a time.
 */
#include "shell/testing/fake_child.h"

#include <cstring>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"

namespace {

FakeChild* active = nullptr;
FarPtr realDos;
uint16_t residentBlock = 0;

std::string Asciz(FarPtr p) {
  std::string s;
  for (int i = 0; i < 128; ++i) {
    uint8_t c = PeekB(FarPtr(p.segment, p.offset + i));
    if (!c) break;
    s += static_cast<char>(c);
  }
  return s;
}

void Exec(Registers& r) {
  FakeChild& c = *active;
  c.program = Asciz(FarPtr(r.ds, r.dx));
  // The EXEC block holds the environment segment at 0 and the tail's far pointer at 2; the tail
  // starts with its length byte.
  FarPtr block(r.es, r.bx);
  c.environmentSegment = PeekW(block);
  FarPtr tail = FarPtr::FromPacked(PeekD(FarPtr(block.segment, block.offset + 2)));
  c.tail.clear();
  for (int i = 0; i < PeekB(tail); ++i)
    c.tail += static_cast<char>(PeekB(FarPtr(tail.segment, tail.offset + 1 + i)));
  // Segment 0 means the child inherits the caller's environment.
  uint16_t env =
      c.environmentSegment ? c.environmentSegment : PeekW(FarPtr(CurrentPsp(), PspEnvironment));
  c.environment.clear();
  for (uint16_t at = 0; PeekB(FarPtr(env, at)) != 0;) {
    std::string s = Asciz(FarPtr(env, at));
    c.environment.push_back(s);
    at += s.size() + 1;
  }
  c.doorParas = ReadMcb(CurrentPsp() - 1).sizeParas;
  // Refused only after the recording, so a test can still see what was passed; runs stays as it
  // was.
  if (c.refuseWith) {
    r.Fail(c.refuseWith);
    return;
  }
  ++c.runs;
  std::vector<McbInfo> blocks;
  WalkArena(blocks);
  c.largestFree = 0;
  for (const McbInfo& b : blocks)
    if (b.owner == OwnerFree && b.sizeParas > c.largestFree) c.largestFree = b.sizeParas;
  c.poisonedParas = PoisonFreeMemory();
  if (c.while_) c.while_();
  if (c.stayResident) ArenaAllocate(0x100, FakeChildPsp, &residentBlock);
  r.Succeed();
}

void Hook(Registers& r) {
  if (active && r.ax == 0x4B00) return Exec(r);
  if (active && r.ah() == 0x4D && active->runs > 0) {
    // Exit code 3 gives AX=0003h; the zero in AH reports a normal end.
    r.ax = active->exitCode;
    r.Succeed();
    return;
  }
  FarCall(realDos, r);
}

}  // namespace

uint32_t PoisonFreeMemory() {
  std::vector<McbInfo> blocks;
  WalkArena(blocks);
  uint32_t paras = 0;
  for (const McbInfo& b : blocks) {
    if (b.owner != OwnerFree) continue;
    // Starting one paragraph past the header keeps the arena chain walkable.
    std::memset(HostPtr(FarPtr(b.mcb + 1, 0), b.sizeParas * 16u), PoisonByte, b.sizeParas * 16u);
    paras += b.sizeParas;
  }
  return paras;
}

FakeExec::FakeExec(FakeChild& child) {
  active = &child;
  realDos = SetIntVec(0x21, Hook);
}

FakeExec::~FakeExec() {
  SetIntVec(0x21, realDos);
  active = nullptr;
}
