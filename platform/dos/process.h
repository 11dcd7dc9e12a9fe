// The door as a DOS process: its environment block and its program block (PSP, program image,
// heap), laid out in the arena at boot the way DOS loads a program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

// Paragraphs of the program's code, data and stack between the PSP and the heap.
constexpr uint16_t kImageParas = 0x1000;
// The resident command processor that started the door: the door's parent.
constexpr uint16_t kShellParas = 0x00C0;
constexpr const char* kCommandProcessor = "C:\\COMMAND.COM";
// DOS keeps an environment block within 32 KiB.
constexpr size_t kEnvironmentMaxBytes = 32768;
constexpr size_t kCommandTailMax = 126;
constexpr uint8_t kInt20Opcode = 0xCD;

// The strings of the door's environment from the host's: PATH in DOS form (through the drives,
// which must be booted; elements no drive reaches are left out), ZAVRIX in DOS form when it is a
// host path (a long one through a drive of its own, see DirectoryInDosForm; one that names no
// directory as it is), COMSPEC added when the host sets none.
std::vector<std::string> DosEnvironmentStrings(const std::vector<std::string>& environment);
// The bytes of an environment block: NAME=value NUL each, NUL, the word 1, the program's path,
// NUL. Strings that would take the block past 32 KiB are left out.
std::vector<uint8_t> EnvironmentBlock(const std::vector<std::string>& strings,
                                      const std::string& programDosPath);
// The command tail at PSP:80h: length, the arguments each after a blank (cut to 126), CR.
std::vector<uint8_t> CommandTail(const std::vector<std::string>& args);

// Fills the PSP at psp as DOS does for a program it loads: INT 20h, memory top, the vectors 22h,
// 23h and 24h as they are now (DOS puts them back from here when the program ends), parent,
// a 20-entry handle table with 0-2 on the standard devices, environment segment, INT 21h call,
// blank FCBs and the command tail (length, text, CR).
void BuildProgramPsp(uint16_t psp, uint16_t parent, uint16_t memoryTop, uint16_t environment,
                     const std::vector<uint8_t>& tail);
// The bytes of an environment block up to its strings' end (the NUL after the last), at most
// kEnvironmentMaxBytes; false when there is no end within that.
bool ReadEnvironmentStrings(uint16_t segment, std::vector<std::string>* strings);

// The running program's DOS path as its environment block ends.
const std::string& ProgramDosPath();

// The arena, the primary command processor, the drives, the door's environment and program
// block with its PSP; the run-time's heap is set up in the block afterwards.
void BootDosMemory(const MachineConfig& config);
