// The host's per-node record files: sharing modes, the existence test, opening with retries,
// loading at start-up and writing back at exit.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/dos/share.h"
#include "platform/runtime/files.h"
#include "platform/text/str.h"

// The open-mode byte every file open of the kit uses: the run-time's FileMode itself.
inline uint8_t& FileOpenMode = FileMode;
constexpr uint8_t OpenModeDefault = 0x02;  // read and write, compatibility sharing

// Attempts of OpenWithRetry in a row, with no pause between them.
constexpr int OpenAttempts = 21;
// The write-back makes as many attempts with this pause after each one refused by another
// process's sharing, about two seconds in all: a node or the host reading a record for a moment
// must not cost the caller's time.
constexpr uint16_t WriteBackPauseMs = 100;

// Read and write access with the sharing the two permissions give.
void SetShareMode(bool othersMayRead, bool othersMayWrite);
// Read access with deny-write sharing, for the files the kit only reads: any number of readers
// (nodes, the host) may hold them at once.
void SetReadOnlyShareMode();
// The path (cut to 79 characters) names an existing file: not a directory, a volume label or a
// name with wildcards.
bool FileFound(const Str79& path);
// Calls open (a DOS result: 0 when the file opened) up to attempts times, pausing pauseMs of the
// machine's clock after each sharing or lock violation but the last; the last result.
uint16_t RetryOpen(int attempts, uint16_t pauseMs, const std::function<uint16_t()>& open);
// Opens the assigned, existing file with FileOpenMode, trying up to OpenAttempts times; the
// last DOS result goes to Call.lastOpenResult.
bool OpenWithRetry(File& file, uint16_t recordSize);
// Attempts the latest RetryOpen made.
int LastOpenAttempts();

// DOS's words for an error opening a shared file: the run-time's texts, and those of the
// sharing and lock violations it has none for.
Str255 DosErrorText(uint16_t code);

Str79 DoorInfoPath();
Str79 HostConfigPath();
// BBS.DAT in the home directory (or the current directory when there is none).
Str79 BbsCountersPath();

// Read the first record of each file into DoorInfo / HostConfig, with read access and
// deny-write sharing. A file that is missing,
// locked for every attempt or shorter than one record is not loaded.
void LoadDoorInfo();
void LoadHostConfig();

// How the latest load of each record went, for the host's note when it was not loaded.
enum class RecordLoadOutcome : uint8_t { NotTried, Loaded, NotFound, Refused, Short };
struct RecordLoad {
  RecordLoadOutcome outcome = RecordLoadOutcome::NotTried;
  uint16_t error = 0;  // Refused: the DOS error of the last attempt
  uint16_t size = 0;   // Short: the bytes the file holds
};
const RecordLoad& DoorInfoLoad();
const RecordLoad& HostConfigLoad();
// Writes the loaded records back, whole, as the first record of their files, opened exclusively
// (deny-all). A file that cannot be opened in OpenAttempts tries WriteBackPauseMs apart, or
// whose write fails, is said on standard error with the file's path and the error and skipped,
// the other record still written and the exit code left alone; a failed write leaves the old
// record as it stood. With the time limit enforced, minutesLeft gets DoorTimeLeft().
void SaveHostFiles();
