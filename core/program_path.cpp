#include "core/program_path.h"

#include "platform/dos/dos.h"
#include "platform/dos/psp.h"
#include "platform/machine/memory.h"

namespace {

// DOS keeps an environment block within 32 KiB.
constexpr uint32_t EnvironmentLimit = 32768;
constexpr uint16_t PathCountBytes = 2;

}  // namespace

Str255 ProgramPath() {
  uint16_t seg = PeekW(Linear(CurrentPsp(), PspEnvironment));
  if (seg == 0) return Str255();
  uint32_t start = Linear(seg, 0);
  uint32_t limit = start + EnvironmentLimit;
  uint32_t at = start;
  // The strings end with an empty one; an empty environment is just that NUL.
  while (at < limit && PeekB(at) != 0) {
    while (at < limit && PeekB(at) != 0) ++at;
    ++at;
  }
  at += 1;
  if (at + PathCountBytes > limit || PeekW(at) == 0) return Str255();
  at += PathCountBytes;
  Str255 path;
  while (at < limit && PeekB(at) != 0 && path.Length() < 255) path += PeekB(at++);
  return path;
}
