// DROX: the door that ships with the kit.
#include "platform/machine.h"

namespace {
void DoorMain() {}
}  // namespace

int main(int argc, char** argv, char** envp) { return RunDosProgram(argc, argv, envp, DoorMain); }
