/*
 * Boots a test machine whose ZAVRIX variable names a scratch home, and makes the records and bytes
 * that tests store there. BootWith adds the variable and hands over to BootWithEnv, which reboots
 * first and then puts the call state and both host records back to their defaults.
 */
#include "core/testing/host_dir_fixture.h"

#include <random>

#include "core/call_state.h"

void HostDirTest::SetUp() {
  MachineTest::SetUp();
  BootWith({});
}

void HostDirTest::BootWith(std::vector<std::string> args, std::vector<std::string> env) {
  env.push_back("ZAVRIX=" + home.path());
  BootWithEnv(std::move(args), std::move(env));
}

void HostDirTest::BootWithEnv(std::vector<std::string> args, std::vector<std::string> env) {
  Reboot(std::move(args), std::move(env));
  ResetCallState();
  DoorInfo = DoorInfoRecord{};
  HostConfig = HostConfigRecord{};
}

std::string HostDirTest::RandomBytes(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

DoorInfoRecord HostDirTest::LocalCaller(uint8_t node, int16_t minutesLeft) {
  DoorInfoRecord r;
  // Only the last digit is shown: node 12 becomes "CALLER ON NODE 2".
  r.SetText<30>(OffsetUserName, Str30("CALLER ON NODE ") + Str30::OfChar('0' + node % 10));
  r.SetU8(OffsetNodeNumber, node);
  r.SetI16(OffsetMinutesLeft, minutesLeft);
  r.SetFlag(OffsetAnsi, true);
  r.SetFlag(OffsetLocalLogin, true);
  return r;
}

HostConfigRecord HostDirTest::Config(uint8_t node) {
  HostConfigRecord r;
  r.SetText<30>(OffsetBoardName, Str30("BOARD NODE ") + Str30::OfChar('0' + node % 10));
  return r;
}
