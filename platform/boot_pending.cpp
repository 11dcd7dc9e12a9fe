// Parts of the machine not yet built start as nothing.
#include "platform/boot.h"

void BootDosFiles(const MachineConfig&) {}
void ShutdownDosFiles() {}
