#include "core/kit_init.h"

#include <gtest/gtest.h>

#include "comm/com_port.h"
#include "comm/port_api.h"
#include "comm/port_registry.h"
#include "comm/uart_layer.h"
#include "console/status_bar.h"
#include "core/call_state.h"
#include "core/exit_handler.h"
#include "core/startup.h"
#include "core/sysop_key_hook.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/runtime/runtime.h"
#include "support/port_error.h"
#include "support/random.h"
#include "sysop/sysop_keys.h"

namespace {

using KitInitTest = HostDirTest;

void BeforeTheKit() {}

// The port registry starts before the UART layer and the kit core after both, so the handlers
// run the other way round: the kit's, the UART layer's, the registry's, then what was there.
TEST_F(KitInitTest, ExitHandlersRunInTheReverseOrderOfTheUnits) {
  ExitProc = BeforeTheKit;
  StartKit();
  EXPECT_EQ(ExitProc, UartLayerExitHook);
  UartLayerExitHook();
  EXPECT_EQ(ExitProc, PortExitHook);
  PortExitHook();
  EXPECT_EQ(ExitProc, BeforeTheKit);
  ExitProc = nullptr;
}

ExitProcedure firstHandler = nullptr, nextHandler = nullptr;
void StartTheDoor() {
  StartKit();
  DoorStartup();
  firstHandler = ExitProc;
  nextHandler = Call.previousExitHandler;
}

TEST_F(KitInitTest, TheKitsExitHandlerComesFirst) {
  WriteRecord("ZVXDOOR.DA0", LocalCaller(0, 30));
  WriteRecord("ZAVRIX.CF0", Config(0));
  BootWith({});
  firstHandler = nextHandler = nullptr;
  EXPECT_EQ(RunCaptured(StartTheDoor, nullptr), 0);
  EXPECT_EQ(firstHandler, DoorExitHandler);
  EXPECT_EQ(nextHandler, UartLayerExitHook);
}

// What each unit leaves: the FOSSIL layer is installed after the port registry's null layer and
// the UART layer after it, so a port opens on the UART unless the port set-up says otherwise.
TEST_F(KitInitTest, EachUnitLeavesItsStartingState) {
  RandomSeed = 12345;
  Call.twoMinuteWarningGiven = true;
  statusBarPage = 4;
  SysopKeyHook = NoSysopKey;
  StartKit();
  EXPECT_EQ(RandomSeed, 0u);
  EXPECT_FALSE(Call.twoMinuteWarningGiven);
  EXPECT_EQ(statusBarPage, 0);
  EXPECT_EQ(SysopKeyHook, SysopKey);
  FarPtr port;
  PortOpen(port, 0, 100, 100);
  ASSERT_EQ(GetLastPortError(), 0);
  EXPECT_TRUE(PortRecord(port).directAccess) << "the UART layer's port";
  EXPECT_EQ(PortRecord(port).registryIndex, 1);
  PortClose(port);
  SysopKeyHook = NoSysopKey;
  ExitProc = nullptr;
}

}  // namespace
