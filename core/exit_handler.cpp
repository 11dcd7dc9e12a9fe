#include "core/exit_handler.h"

#include "core/call_state.h"
#include "core/host_files.h"
#include "platform/runtime.h"

void DoorExitHandler() {
  // Back first, so the chain goes on with the next handler even if the write-back fails.
  ExitProc = Call.previousExitHandler;
  SaveHostFiles();
  FileOpenMode = OpenModeDefault;
}
