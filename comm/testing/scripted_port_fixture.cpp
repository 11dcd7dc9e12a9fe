/*
 * Sets up and tears down the port that tests run on: it starts the registry and device layers on a
 * booted machine, then opens COM index 0 on a fresh scripted line. Reopen repeats that last step,
 * so a test can change ring sizes or layer midway.
 */
#include "comm/testing/scripted_port_fixture.h"

#include "comm/fossil_layer.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_registry.h"
#include "comm/timers.h"
#include "comm/uart_hardware.h"
#include "comm/uart_layer.h"
#include "platform/machine/clock.h"
#include "support/port_error.h"

namespace {

constexpr uint16_t DefaultRingSize = 64;
constexpr uint8_t FifoReceiveTrigger = 8;
constexpr int32_t DrainTicks = 18;

}  // namespace

bool OpenPortAsSetUp(FarPtr& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize,
                     PortLayer layer) {
  if (layer == PortLayer::Fossil) {
    InstallFossilLayer();
  } else {
    InstallUartLayer();
    uint16_t base = ComBaseTable[comIndex];
    DetectUartType(base, false);
    if (!UartFifoEnabled(base)) SetUartFifo(base, true, FifoReceiveTrigger);
  }
  PortOpen(port, comIndex, inSize, outSize);
  if (port.IsNil() || GetLastPortError() != 0) return false;
  PortSetDTR(port, true);
  PortSetRTS(port, true);
  return true;
}

void ScriptedPortTest::SetUp() {
  MachineTest::SetUp();
  // Saved so that TearDown can restore it.
  advancedWhenIdle_ = ManualClockAdvancesWhenIdle();
  SetManualClockAdvancesWhenIdle(true);
  InitPortRegistry();
  InstallFossilLayer();
  UartLayerStartup();
  Reopen(DefaultRingSize, DefaultRingSize);
}

void ScriptedPortTest::TearDown() {
  PortClose(port);
  line.reset();
  SetManualClockAdvancesWhenIdle(advancedWhenIdle_);
  MachineTest::TearDown();
}

void ScriptedPortTest::Reopen(uint16_t inSize, uint16_t outSize, PortLayer layer) {
  PortClose(port);
  // The old line must go first: the new one's constructor asserts that its COM index is free.
  line.reset();
  line = std::make_unique<ScriptedLine>(0);
  ASSERT_TRUE(OpenPortAsSetUp(port, 0, inSize, outSize, layer)) << GetLastPortError();
}

std::string ScriptedPortTest::SentWhenDrained() {
  EventTimer timer;
  TimerStartTicks(timer, DrainTicks);
  // An empty ring is not enough, as the transmitter may still hold the last byte. If the far end
  // takes nothing, the timer ends the wait after 18 ticks of about 55 ms.
  while ((PortOutCount(port) > 0 || !PortTransmitterEmpty(port)) && !TimerExpired(timer))
    PortIdle();
  return line->Sent();
}
