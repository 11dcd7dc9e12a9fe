// A booted machine with the port registry started, the scripted layer installed and a port
// open on a scripted COM1. Idle waits move the manual clock, so time-outs end at once.
#pragma once

#include <memory>

#include "comm/testing/scripted_line.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

class ScriptedPortTest : public MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Closes the port and opens it again on a fresh line with these settings.
  void Reopen(uint16_t inSize, uint16_t outSize, bool directAccess = true);

  std::unique_ptr<ScriptedLine> line;
  FarPtr port;

 private:
  bool advancedWhenIdle_ = false;
};
