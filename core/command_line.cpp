/*
 * Serves the program's arguments from the current machine configuration, read afresh on each call;
 * index 0 gives an empty text.
 */
#include "core/command_line.h"

#include "platform/machine/machine.h"

int ParamCount() { return static_cast<int>(CurrentMachineConfig().args.size()); }

Str255 ParamStr(int i) {
  const auto& args = CurrentMachineConfig().args;
  if (i < 1 || i > static_cast<int>(args.size())) return Str255();
  return Str255(args[i - 1]);
}
