// A booted machine with a scratch BBS home directory for the tests of the host files and
// start-up.
#pragma once

#include <string>
#include <vector>

#include "core/host_records.h"
#include "platform/testing/machine_fixture.h"

class HostDirTest : public MachineTest {
 protected:
  void SetUp() override;
  // Boots with these arguments and ZAVRIX naming the scratch home (plus env).
  void BootWith(std::vector<std::string> args, std::vector<std::string> env = {});
  // Boots with exactly this environment.
  void BootWithEnv(std::vector<std::string> args, std::vector<std::string> env);

  template <uint16_t Size>
  void WriteRecord(const std::string& name, const RecordImage<Size>& record) const {
    home.Write(name, std::string(reinterpret_cast<const char*>(record.bytes), Size));
  }
  static std::string RandomBytes(size_t n, unsigned seed);
  // A local-login door information record for node with minutesLeft minutes.
  static DoorInfoRecord LocalCaller(uint8_t node, int16_t minutesLeft);
  static HostConfigRecord Config(uint8_t node);

  ScratchDir home;
};
