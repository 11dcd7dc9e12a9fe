/*
 * Writes a native routine's ROM address as the five bytes of a far jump and, going the other way,
 * finds and calls the routine that the bytes at an address lead to.
 */
#include "platform/machine/far_code.h"

void EncodeFarJump(uint8_t* bytes, NativeRoutine routine) {
  FarPtr target = NativeAddress(routine);
  bytes[0] = OpcodeJumpFar;
  bytes[1] = target.offset & 0xFF;
  bytes[2] = target.offset >> 8;
  bytes[3] = target.segment & 0xFF;
  bytes[4] = target.segment >> 8;
}

CodeRun RunCodeAt(FarPtr address, Registers& regs) {
  if (NativeRoutine routine = NativeAt(address)) {
    routine(regs);
    return CodeRun::Ran;
  }
  uint8_t opcode = PeekB(address);
  if (opcode == OpcodeReturnFar) return CodeRun::Returned;
  if (opcode != OpcodeJumpFar) return CodeRun::NoCode;
  // The offset word comes before the segment word, so the bytes EA 31 00 00 50 lead to 5000:0031.
  FarPtr target(PeekW(FarPtr(address.segment, address.offset + 3)),
                PeekW(FarPtr(address.segment, address.offset + 1)));
  NativeRoutine routine = NativeAt(target);
  if (!routine) return CodeRun::NoCode;
  routine(regs);
  return CodeRun::Ran;
}
