// A remote call for the tests of the key wait and the exit: the host records in a scratch home,
// a scripted COM1 with the carrier up, the manual clock moving while the door idles, and keys
// that reach the local keyboard at set times.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/testing/scripted_line.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/bios/keyboard.h"

class RemoteCallTest : public HostDirTest {
 protected:
  RemoteCallTest();
  ~RemoteCallTest() override;
  void SetUp() override;
  void TearDown() override;

  // Writes the node's records (a remote caller with ANSI and minutesLeft) and a TIMEOUT screen,
  // then boots with args and a fresh line.
  void Prepare(int16_t minutesLeft, std::vector<std::string> args = {});
  // Runs body as the door's program after a remote start-up; returns the exit code, with
  // standard output in *output.
  int RunDoor(std::function<void()> body, std::string* output = nullptr);
  // Inside a body: what the kit's start-up does for a remote call on the scripted line.
  static void StartRemoteCall();
  // Inside a body: queues bytes until the transmit ring is full and stays full, as on a line
  // that takes nothing the UART first takes two of them (its shift and holding registers).
  static void FillTransmitRing();

  // A key typed on the local keyboard delayMs from now.
  void TypeLocalKeyAfterMs(int64_t delayMs, BiosKey key);
  // Milliseconds of the manual clock since the fixture booted.
  static int64_t ElapsedMs();

  static constexpr const char* TimeoutScreen = "TIMEOUT SCREEN\r\n";
  std::unique_ptr<ScriptedLine> line;

 private:
  class KeySchedule;
  std::unique_ptr<KeySchedule> keys_;
};
