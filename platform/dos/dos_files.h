// DOS's file handles: the system file table behind every process's handle table, and the
// INT 21h file, directory and search services. The Dos* calls are what the INT 21h routines
// do, for platform code that holds its data on the host side; each answers 0 or a DOS error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/machine.h"
#include "platform/machine/memory.h"

// Files open at once in the whole system (CONFIG.SYS FILES=).
constexpr int SystemFileCount = 40;
// System file numbers of the standard devices: handles 0-2 of every process start on them.
constexpr int StandardSystemFiles = 3;
// Handles 0 and 1 are CON; handle 2, standard error, is the error device (dos_console.h).
constexpr uint16_t StandardErrorHandle = 2;

// Device information word (INT 21h AX=4400h).
constexpr uint16_t DevInfoDriveMask = 0x003F;   // files: drive number, 0 = A:
constexpr uint16_t DevInfoNotWritten = 0x0040;  // files: unchanged since opened
constexpr uint16_t DevInfoConsoleIn = 0x0001;
constexpr uint16_t DevInfoConsoleOut = 0x0002;
constexpr uint16_t DevInfoNul = 0x0004;
constexpr uint16_t DevInfoSpecial = 0x0010;  // CON answers INT 29h
constexpr uint16_t DevInfoNotEof = 0x0040;   // devices: input not at its end
constexpr uint16_t DevInfoDevice = 0x0080;
// Remote bits of AX=4409h (drive) and AX=440Ah (handle).
constexpr uint16_t DriveInfoRemote = 0x1000;
constexpr uint16_t HandleInfoRemote = 0x8000;

// Origins of a seek (AH=42h, AL).
constexpr uint8_t SeekFromStart = 0;
constexpr uint8_t SeekFromCurrent = 1;
constexpr uint8_t SeekFromEnd = 2;

uint16_t DosCreate(const std::string& path, uint16_t attributes, uint16_t* handle);
// Creates a file with a new name in directory (which ends in '\' or is empty); *name gets the
// name made.
uint16_t DosCreateUnique(const std::string& directory, uint16_t attributes, uint16_t* handle,
                         std::string* name);
uint16_t DosOpen(const std::string& path, uint8_t openMode, uint16_t* handle);
uint16_t DosClose(uint16_t handle);
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done);
// Writing 0 bytes truncates the file at the current position.
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done);
uint16_t DosSeek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t* position);
uint16_t DosDuplicate(uint16_t handle, uint16_t* copy);
uint16_t DosForceDuplicate(uint16_t handle, uint16_t target);
uint16_t DosDeviceInfo(uint16_t handle, uint16_t* info);
uint16_t DosHandleIsRemote(uint16_t handle, bool* remote);
// The file's modification time in local time, packed as DOS packs it (AX=5700h); a device
// gives the current time.
uint16_t DosFileDateTime(uint16_t handle, uint16_t* time, uint16_t* date);

uint16_t DosDelete(const std::string& path);
uint16_t DosGetAttributes(const std::string& path, uint16_t* attributes);
uint16_t DosSetAttributes(const std::string& path, uint16_t attributes);
uint16_t DosRename(const std::string& from, const std::string& to);
uint16_t DosMakeDirectory(const std::string& path);
uint16_t DosRemoveDirectory(const std::string& path);

// Writes text to the program's standard error (handle 2); a text longer than one DOS write is
// cut.
void DosErrorWrite(const std::string& text);

// The host descriptor behind a file handle, or -1 (devices, unknown handles); for EXEC.
int HostDescriptorOf(uint16_t handle);

// What a handle of the current process stands for, for a host program EXEC starts on it.
enum class HandleTarget { Closed, File, Console, ErrorDevice, Nul };
// *fd: the host descriptor for File, else -1.
HandleTarget TargetOfHandle(uint16_t handle, int* fd);
// A new process's handle table holds the entries of its parent's: each open file gains a
// reference, as DOS counts them. For EXEC, with the new PSP current.
void InheritHandles();
// Closes every handle of the current process (its end).
void CloseProcessHandles();

// An ASCIZ text in emulated memory, at most max bytes.
std::string ReadAsciz(FarPtr p, size_t max = 128);
void WriteAsciz(FarPtr p, const std::string& text);

// Parts of the INT 21h services kept in files of their own.
void InstallDosPathFunctions();
void InstallDosFindFunctions();
void ResetDosFind();
// Is the host file or directory on a network file system?
bool HostPathIsRemote(const std::string& hostPath);

void BootDosFiles(const MachineConfig& config);
void ShutdownDosFiles();
