#include "comm/testing/scripted_port_fixture.h"

#include "comm/port_device_table.h"
#include "comm/port_registry.h"
#include "platform/machine/clock.h"
#include "support/port_error.h"

namespace {

constexpr uint16_t DefaultRingSize = 64;

}  // namespace

void ScriptedPortTest::SetUp() {
  MachineTest::SetUp();
  advancedWhenIdle_ = ManualClockAdvancesWhenIdle();
  SetManualClockAdvancesWhenIdle(true);
  InitPortRegistry();
  ScriptedLine::InstallLayer();
  Reopen(DefaultRingSize, DefaultRingSize);
}

void ScriptedPortTest::TearDown() {
  PortClose(port);
  line.reset();
  SetManualClockAdvancesWhenIdle(advancedWhenIdle_);
  MachineTest::TearDown();
}

void ScriptedPortTest::Reopen(uint16_t inSize, uint16_t outSize, bool directAccess) {
  PortClose(port);
  line.reset();
  line = std::make_unique<ScriptedLine>(0, directAccess);
  PortOpen(port, 0, inSize, outSize);
  ASSERT_EQ(GetLastPortError(), 0);
  ASSERT_FALSE(port.IsNil());
}
