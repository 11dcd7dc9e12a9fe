// A door for telvik-host's tests: says who and where it is on the line it was handed, waits for
// a key when asked, writes figures back into the door information and ends as told. With
// --sighup-exit, a SIGHUP ends the key wait as it ends a door: the figures are written a while
// later, and the door ends with exit code N.
//   host_stand_in_door [--wait-key] [--hangup] [--exit N] [--minutes N] [--security N] [--vip]
//                      [--kill] [--sighup-exit N] -N<node>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/host_records.h"
#include "core/record_layout.h"

namespace {

constexpr int ExitCarrierLost = 99;
// Long enough for a host that reads the records too early to read the old ones.
constexpr useconds_t WriteBackDelayUs = 300000;

volatile sig_atomic_t hungUp = 0;
void OnHangUp(int) { hungUp = 1; }

// write may take part of the text, so the loop goes on from what was accepted; a zero or failed
// result drops the rest without a report.
void Say(int fd, const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return;
    at += n;
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool waitKey = false, hangup = false, vip = false, killUser = false;
  int code = 0, minutes = -1, security = -1, node = 0, sighupCode = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--wait-key") waitKey = true;
    if (a == "--hangup") hangup = true;
    if (a == "--vip") vip = true;
    if (a == "--kill") killUser = true;
    if (a == "--exit" && i + 1 < argc) code = std::atoi(argv[++i]);
    if (a == "--minutes" && i + 1 < argc) minutes = std::atoi(argv[++i]);
    if (a == "--security" && i + 1 < argc) security = std::atoi(argv[++i]);
    if (a == "--sighup-exit" && i + 1 < argc) sighupCode = std::atoi(argv[++i]);
    if (a.rfind("-N", 0) == 0) node = std::atoi(a.c_str() + 2);
  }
  int port = 0, fd = -1;
  std::string line;
  for (int n = 1; n <= 8 && fd < 0; ++n) {
    const char* value = std::getenv(("TELVIK_COM" + std::to_string(n)).c_str());
    if (!value) continue;
    line = value;
    port = n;
    if (line.rfind("fd:", 0) == 0) fd = std::atoi(line.c_str() + 3);
  }
  const char* home = std::getenv("ZAVRIX");
  if (fd < 0 || !home) return 2;
  std::string path = std::string(home) + "/ZVXDOOR.DA" + std::to_string(node);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string bytes = whole.str();
  if (bytes.size() < DoorInfoSize) return 3;
  DoorInfoRecord info;
  std::copy_n(bytes.data(), DoorInfoSize, info.bytes);
  Say(fd, "STAND-IN DOOR node " + std::to_string(node) + " record node " +
              std::to_string(info.U8(OffsetNodeNumber)) + " COM" + std::to_string(port) + "=" +
              line + " name <" + std::string(info.Text<30>(OffsetUserName).View()) + ">\r\n");
  if (sighupCode >= 0) {
    struct sigaction a {};
    a.sa_handler = OnHangUp;  // no restart: the key wait ends
    sigaction(SIGHUP, &a, nullptr);
  }
  if (waitKey) {
    char key;
    ssize_t n = read(fd, &key, 1);
    if (n < 0 && errno == EINTR && hungUp) {
      usleep(WriteBackDelayUs);
      code = sighupCode;
    } else {
      if (n != 1) code = ExitCarrierLost;
      Say(fd, "KEY TAKEN\r\n");
    }
  }
  if (minutes >= 0) info.SetI16(OffsetMinutesLeft, static_cast<int16_t>(minutes));
  if (security >= 0) info.SetU16(OffsetSecurityLevel, static_cast<uint16_t>(security));
  info.SetFlag(OffsetVipUser, vip);
  info.SetFlag(OffsetKillUser, killUser);
  std::copy_n(info.bytes, DoorInfoSize, bytes.begin());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  if (hangup) shutdown(fd, SHUT_RDWR);
  return code;
}
