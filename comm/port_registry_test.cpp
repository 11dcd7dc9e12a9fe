/*
 * Checks the registry through opens and closes on scripted lines. The fixture only runs
 * InitPortRegistry, so a test works on the null layer, where operations fail with 8905, until it
 * calls UartLayerStartup. The exit test runs a small program up to its Halt and then inspects the
 * table and the lines.
 */
#include "comm/port_registry.h"

#include <gtest/gtest.h>

#include "comm/null_layer.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/testing/scripted_line.h"
#include "comm/uart_layer.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/machine_fixture.h"
#include "support/port_error.h"

namespace {

class PortRegistryTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InitPortRegistry();
  }
};

bool earlierHandlerRan = false;
void EarlierHandler() { earlierHandlerRan = true; }

ScriptedLine* lineA = nullptr;
ScriptedLine* lineB = nullptr;

// Both ports raise DTR but only the first gives up OptDropOnClose, so the closes made by the exit
// hook leave the two lines in different states. Halt ends the program with both ports still open.
void OpenTwoAndEnd() {
  FarPtr a, b;
  PortOpen(a, 0, 32, 32);
  PortOpen(b, 1, 32, 32);
  PortClearOptions(a, OptDropOnClose);
  PortSetDTR(a, true);
  PortSetDTR(b, true);
  Halt(3);
}

}  // namespace

TEST_F(PortRegistryTest, NullLayerFailsEveryOperation) {
  FarPtr port;
  PortOpen(port, 0, 100, 100);
  EXPECT_EQ(GetLastPortError(), 8905);
  EXPECT_TRUE(port.IsNil());
  // Cleared so that the 8905 checked next can only come from the call in between.
  SetLastPortError(0);
  EXPECT_FALSE(PortCharReady(port));
  EXPECT_EQ(GetLastPortError(), 8905);
  SetLastPortError(0);
  EXPECT_EQ(PortGetModemStatus(port), 0);
  EXPECT_EQ(GetLastPortError(), 8905);
  SetLastPortError(0);
  PortConfigureCom(1, 0x2F8, 3, 0);
  EXPECT_EQ(GetLastPortError(), 8905);
  // The error report still works for a port nobody could open.
  PortReportError(port, 12923);
  EXPECT_EQ(GetLastPortError(), 12923);
}

TEST_F(PortRegistryTest, InstallingTheNullLayerKeepsTheErrorReport) {
  UartLayerStartup();
  auto report = portDeviceTable.portReportError;
  InstallNullLayer();
  EXPECT_EQ(portDeviceTable.portReportError, report);
}

TEST_F(PortRegistryTest, ExitHookClosesEveryOpenPortAndChainsOn) {
  ResetRuntime();
  earlierHandlerRan = false;
  // SetUp has already run InitPortRegistry once. Putting this handler in ExitProc makes the second
  // run see something other than PortExitHook, so it saves EarlierHandler and hooks in ahead of
  // it.
  ExitProc = EarlierHandler;
  InitPortRegistry();
  UartLayerStartup();
  ScriptedLine a(0), b(1);
  lineA = &a;
  lineB = &b;
  EXPECT_EQ(RunProgram(OpenTwoAndEnd), 3);
  EXPECT_TRUE(earlierHandlerRan);
  for (int i = PortRegistryFirst; i <= PortRegistryLast; ++i)
    EXPECT_TRUE(PortRegistry[i].IsNil()) << i;
  EXPECT_TRUE(a.port().IsNil());
  EXPECT_TRUE(b.port().IsNil());
  EXPECT_TRUE(a.Dtr());   // closed without a hang-up
  EXPECT_FALSE(b.Dtr());  // dropped on close
}

TEST_F(PortRegistryTest, CloseOfNilIsIgnored) {
  UartLayerStartup();
  FarPtr port;
  PortClose(port);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_TRUE(port.IsNil());
}

TEST_F(PortRegistryTest, OpenTakesTheLowestFreeEntry) {
  UartLayerStartup();
  ScriptedLine a(0), b(1), c(2);
  FarPtr pa, pb, pc;
  PortOpen(pa, 0, 16, 16);
  PortOpen(pb, 1, 16, 16);
  EXPECT_EQ(PortRecord(pb).registryIndex, 2);
  PortClose(pa);
  EXPECT_TRUE(pa.IsNil());
  EXPECT_TRUE(PortRegistry[1].IsNil());
  // Closing the first port freed entry 1 while entry 2 is still taken, so the third port lands in
  // entry 1: the entry follows the order of opening, not the port number passed to PortOpen.
  PortOpen(pc, 2, 16, 16);
  EXPECT_EQ(PortRecord(pc).registryIndex, 1);
  EXPECT_EQ(PortRegistry[1], pc);
  PortClose(pb);
  PortClose(pc);
}
