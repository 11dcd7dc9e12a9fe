// DOS drives over host directories: drive letters, current directories, 8.3 names and aliases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

constexpr int DriveCount = 26;
constexpr int DriveC = 2;
// Longest path DOS accepts, drive and root included ("C:\" + 64).
constexpr size_t MaxDosPathLength = 67;

// Directory attribute bits as DOS reports them.
constexpr uint8_t AttrReadOnly = 0x01;
constexpr uint8_t AttrHidden = 0x02;
constexpr uint8_t AttrSystem = 0x04;
constexpr uint8_t AttrVolume = 0x08;
constexpr uint8_t AttrDirectory = 0x10;
constexpr uint8_t AttrArchive = 0x20;

// Drive roots from TELVIK_DRIVE_<L> (C: is the host root by default); the current drive and its
// directory from the host's current directory.
void BootDrives(const MachineConfig& config);

bool DriveExists(int drive);
// Host directory of a drive's root, "" for a drive that does not exist.
std::string DriveRoot(int drive);
// 0 = A:.
int CurrentDrive();
void SetCurrentDrive(int drive);
// The drive's current directory without drive and leading backslash ("BBS\FILES", "" at root).
std::string CurrentDirectory(int drive);
// Makes dosPath the current directory of its drive; 0 or a DOS error code.
uint16_t ChangeDirectory(const std::string& dosPath);

// One entry of a host directory as DOS sees it.
struct DosDirEntry {
  std::string hostName;
  std::string dosName;  // "NAME.EXT", upper case
  bool isDirectory = false;
};
// The entries of a host directory with their 8.3 names, ordered by DOS name. Host names that
// do not fit 8.3 (or collide without regard to case) get aliases such as "BBS-FI~1".
std::vector<DosDirEntry> ListDosDirectory(const std::string& hostDir);

struct ResolvedPath {
  int drive = 0;
  std::string dosPath;   // "C:\BBS\FILE.TXT"
  std::string hostDir;   // host directory holding the last component
  std::string name;      // last component as given (upper case), or the host name when found
  std::string hostPath;  // hostDir + "/" + name
  bool exists = false;
  bool isDirectory = false;
};

enum class NameUse {
  Existing,  // a name to look up; invalid names are "file not found"
  New,       // a name to create; must be valid 8.3 (longer parts are cut as DOS does)
  Wildcard,  // a search pattern; '?' and '*' allowed in the last component
};
// Maps a DOS path (drive optional, '\' or '/') to the host. Every directory on the way must
// exist; the last component need not. 0 or a DOS error code (15 drive, 3 path, 2 name).
uint16_t ResolveDosPath(const std::string& dosPath, NameUse use, ResolvedPath& out);

// A host path in DOS form ("C:\BBS\FILES"), or "" when no drive holds it.
std::string HostToDosPath(const std::string& hostPath);
// The host path of an existing file or directory named by a DOS path, or "" (for messages to
// the host, which knows its files by their host names).
std::string DosToHostPath(const std::string& dosPath);

// Longest 8.3 name ("ZVXDOOR.DA1" and the like), which a directory's DOS form must leave room
// for within a DOS path.
constexpr size_t LongestShortName = 12;
// The DOS form of an existing host directory that a program puts file names into (a BBS home
// directory): through the drives when a backslash and an 8.3 name still fit a DOS path after it,
// else the root of a drive of its own, the first free letter from Z: down, which stays until the
// drives boot again. "" when the directory does not exist or no letter is free.
std::string DirectoryInDosForm(const std::string& hostDir);

// The platform's command processor is a file of C:'s root that has no host file of its own:
// DOS finds it there (unless a host file of that name is there), and EXEC of it runs the host
// shell. Its attributes, size and date are those of CommandProcessorHostFile.
constexpr const char* CommandProcessorName = "COMMAND.COM";
constexpr const char* CommandProcessorHostFile = "/bin/sh";
// True when hostDir is where the command processor is shown (the root of C:).
bool HoldsCommandProcessor(const std::string& hostDir);

// True when name fits 8.3 with DOS's characters; canonical receives its upper-case form.
bool FitsShortName(const std::string& name, std::string* canonical = nullptr);
// Matches an 8.3 name against a pattern with '?' and '*' as DOS's directory search does.
bool MatchesDosPattern(const std::string& pattern, const std::string& dosName);
