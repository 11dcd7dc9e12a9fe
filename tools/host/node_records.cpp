#include "tools/host/node_records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/host_records.h"
#include "core/record_layout.h"
#include "tools/hostfile/record_text.h"

namespace {

constexpr int BoardNameCapacity = 30;
constexpr int MaxComPort = 8;

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return !in.bad();
}

// The template of one file for one node: the first of the candidates that exists.
bool LoadTemplate(const std::string& home, const std::string& base, int node, size_t recordSize,
                  std::string* bytes, std::string* from, std::string* error) {
  std::vector<int> nodes = {node, 1, 0};
  // Text goes before binary whatever the node: for node 3 the order is 3.txt, 1.txt, 0.txt, then
  // 3, 1, 0, so a text file for node 0 wins over a binary one for node 3.
  for (bool text : {true, false}) {
    for (int n : nodes) {
      std::string path = home + "/" + base + std::to_string(n) + (text ? ".txt" : "");
      std::string content;
      // Only a file that can't be read moves the search on; one that is read but malformed or too
      // short ends it, so a mistake isn't hidden by a fallback.
      if (!ReadWhole(path, &content)) continue;
      if (text && !MakeRecordFile(content, bytes, error)) {
        *error = path + ": " + *error;
        return false;
      }
      if (!text) *bytes = content;
      if (bytes->size() < recordSize) {
        *error = path + ": " + std::to_string(bytes->size()) + " bytes, shorter than its " +
                 std::to_string(recordSize) + "-byte record";
        return false;
      }
      *from = path;
      return true;
    }
  }
  *error = "no " + base + std::to_string(node) + " template in " + home + " (tried " + base +
           "<n>.txt and " + base + "<n> for nodes " + std::to_string(node) + ", 1 and 0)";
  return false;
}

template <typename Record>
Record FirstRecord(const std::string& bytes) {
  Record r;
  std::copy_n(bytes.data(), std::min(bytes.size(), size_t{Record::kSize}), r.bytes);
  return r;
}

template <typename Record>
void PutFirstRecord(const Record& r, std::string* bytes) {
  // The string must already hold a whole record, as nothing here makes it longer.
  std::copy_n(r.bytes, Record::kSize, bytes->begin());
}

// Through a temporary name of this write's own in the same directory, so a door never reads
// half a record and two hosts given the same node (a misconfiguration) never write or rename
// each other's temporary file.
bool WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // The permissions a new file of the host's gets, not mkstemp's owner-only ones.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    at += n;
  }
  int why = errno;
  if (close(fd) != 0 && at == bytes.size()) {
    why = errno;
    at = 0;
  }
  if (at != bytes.size()) {
    *error = "cannot write " + temp + ": " + std::strerror(why);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool LoadTemplates(const std::string& home, int nodes, std::vector<NodeTemplates>* templates,
                   std::string* error) {
  templates->assign(nodes, NodeTemplates{});
  for (int n = 1; n <= nodes; ++n)
    if (!LoadNodeTemplates(home, n, &(*templates)[n - 1], error)) return false;
  return true;
}

bool LoadNodeTemplates(const std::string& home, int node, NodeTemplates* t, std::string* error) {
  return LoadTemplate(home, "ZVXDOOR.DA", node, DoorInfoSize, &t->doorInfo, &t->doorInfoFrom,
                      error) &&
         LoadTemplate(home, "ZAVRIX.CF", node, HostConfigSize, &t->config, &t->configFrom, error);
}

std::string MakeDoorInfo(const NodeTemplates& t, int node, const std::string& callerName) {
  auto info = FirstRecord<DoorInfoRecord>(t.doorInfo);
  // An empty name keeps the one in the template.
  if (!callerName.empty()) info.SetText<30>(OffsetUserName, Str30(callerName));
  info.SetU8(OffsetNodeNumber, static_cast<uint8_t>(node));
  int port = info.U8(OffsetComPort);
  // Ports outside 1 to 8 become 1: 0 and 9 both change, 3 stays.
  if (port < 1 || port > MaxComPort) info.SetU8(OffsetComPort, 1);
  info.SetFlag(OffsetLocalLogin, false);
  std::string bytes = t.doorInfo;
  PutFirstRecord(info, &bytes);
  return bytes;
}

bool WriteNodeRecords(const std::string& home, int node, const std::string& doorInfo,
                      const std::string& config, std::string* error) {
  std::string n = std::to_string(node);
  return WriteFile(home + "/ZVXDOOR.DA" + n, doorInfo, error) &&
         WriteFile(home + "/ZAVRIX.CF" + n, config, error);
}

std::string UserNameOf(const std::string& doorInfo) {
  return std::string(FirstRecord<DoorInfoRecord>(doorInfo).Text<30>(OffsetUserName).View());
}

int ComPortOf(const std::string& doorInfo) {
  return FirstRecord<DoorInfoRecord>(doorInfo).U8(OffsetComPort);
}

std::string BoardNameOf(const std::string& config) {
  auto c = FirstRecord<HostConfigRecord>(config);
  return std::string(c.Text<BoardNameCapacity>(OffsetBoardName).View());
}

bool ReadWrittenBack(const std::string& home, int node, WrittenBack* back, std::string* error) {
  std::string path = home + "/ZVXDOOR.DA" + std::to_string(node);
  std::string bytes;
  // A file cut short counts as unreadable, and *back is left as it was.
  if (!ReadWhole(path, &bytes) || bytes.size() < DoorInfoSize) {
    *error = "cannot read " + path;
    return false;
  }
  auto info = FirstRecord<DoorInfoRecord>(bytes);
  back->minutesLeft = info.I16(OffsetMinutesLeft);
  back->securityLevel = info.U16(OffsetSecurityLevel);
  back->vip = info.Flag(OffsetVipUser);
  back->kill = info.Flag(OffsetKillUser);
  return true;
}
