// A booted machine with the port registry and the device layers started as the kit starts them,
// and a port open on a scripted COM1 the way the kit's port set-up opens a UART port. Idle waits
// move the manual clock, so time-outs end at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "comm/testing/scripted_line.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

// The device layer a port is opened through.
enum class PortLayer { Uart, Fossil };

// Opens port on comIndex as the kit's port set-up does, short of flow control and the modem
// record: through the UART layer with the UART's FIFO on at an 8-byte receive trigger, or through
// the FOSSIL layer and the platform's driver; then DTR and RTS up. False when it did not open
// (LastPortError says why).
bool OpenPortAsSetUp(FarPtr& port, uint8_t comIndex, uint16_t inSize, uint16_t outSize,
                     PortLayer layer = PortLayer::Uart);

class ScriptedPortTest : public MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Closes the port and opens it again on a fresh line: through the UART layer with rings of
  // these sizes, or through the FOSSIL layer and the platform's driver, which keeps buffers of
  // its own.
  void Reopen(uint16_t inSize, uint16_t outSize, PortLayer layer = PortLayer::Uart);
  // Waits as a program ending its output does, until everything queued has left the port (at
  // most a second); answers what the far end has taken.
  std::string SentWhenDrained();

  std::unique_ptr<ScriptedLine> line;
  FarPtr port;

 private:
  bool advancedWhenIdle_ = false;
};
