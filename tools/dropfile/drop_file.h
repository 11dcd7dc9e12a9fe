// The drop files today's BBS software writes for a door (DOOR32.SYS and DOOR.SYS), read into the
// figures the kit's node records carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/host_records.h"

enum class DropFormat { Door32, DoorSys };

// How the caller reaches the door.
enum class CallLine {
  Local,   // the sysop at the board's own console
  Serial,  // a serial port: a tty handle (DOOR32.SYS) or the COM port of DOOR.SYS
  Telnet,  // a socket handle (DOOR32.SYS)
};

// What one drop file says; a field the file does not carry (or carries empty) stays unset, so
// the template's value is kept.
struct DropInfo {
  DropFormat format = DropFormat::Door32;
  CallLine line = CallLine::Local;
  std::optional<int> handle;   // DOOR32.SYS: the inherited descriptor of the caller's line
  std::optional<int> comPort;  // DOOR.SYS: COMn
  std::optional<int> node;
  std::optional<int32_t> baudRate;
  std::optional<int32_t> lockedRate;
  std::optional<std::string> realName;
  std::optional<std::string> alias;
  std::optional<std::string> location;
  std::optional<std::string> phone;
  std::optional<int> securityLevel;
  std::optional<int> callCount;
  std::optional<std::string> lastCallDate;  // MM-DD-YY
  std::optional<std::string> lastCallTime;  // HH:MM
  std::optional<std::string> birthDate;     // MM-DD-YY
  std::optional<int> minutesLeft;
  std::optional<bool> ansi;
  std::optional<int> pageLength;
  std::vector<int> conferences;   // the conferences the caller is registered in
  std::optional<int> conference;  // the one the caller left for the door
  std::optional<int> uploadCount;
  std::optional<int> downloadCount;
  std::optional<int32_t> dailyDownloadKb;
  std::optional<int32_t> uploadKb;
  std::optional<int32_t> downloadKb;
  std::optional<std::string> sysopName;
  std::optional<std::string> comment;
};

// The format a file's name stands for (door32.sys, door.sys, any case), else the one its first
// line looks like (DOOR.SYS starts with COMn:).
DropFormat GuessDropFormat(const std::string& path, const std::string& bytes);

// Reads the lines (CR LF, LF or CR alone, a trailing Ctrl-Z ignored). False with a message when the
// file lacks what a door cannot start without: DOOR32.SYS its line type, and the handle of a remote
// call; DOOR.SYS its COM port line.
bool ParseDropFile(const std::string& bytes, DropFormat format, DropInfo* info, std::string* error);

// A drop file's date (MM/DD/YY, MM-DD-YY, MM/DD/YYYY, MM-DD-YYYY) the way the records hold it,
// MM-DD-YY; other texts as they are.
std::string RecordDate(const std::string& text);

struct ApplyOptions {
  int node = 0;
  int comPort = 1;        // the COM port the door finds its caller on
  bool fossil = false;    // drive it through the FOSSIL driver
  bool useAlias = false;  // the caller's handle as the user name, when the file has one
};

// Puts the drop file's figures into the node's records (a template, read before): the caller's
// name and statistics, the node, the port and driver, local or remote, ANSI.
void ApplyDropInfo(const DropInfo& info, const ApplyOptions& options, DoorInfoRecord* doorInfo,
                   HostConfigRecord* config);
