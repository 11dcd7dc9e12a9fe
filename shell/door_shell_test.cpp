#include "shell/door_shell.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "core/kit_init.h"
#include "core/port_setup.h"
#include "core/record_layout.h"
#include "core/startup.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_ports.h"
#include "platform/machine/machine.h"
#include "platform/testing/socket_peer.h"
#include "shell/testing/fake_child.h"

namespace {

constexpr uint16_t Com1Base = 0x3F8;
constexpr uint16_t UartIer = 1;
constexpr uint16_t PicMask = 0x21;
constexpr uint8_t Irq4Bit = 0x10;
constexpr uint8_t Com1Vector = 0x0C;

class DoorShellUartTest : public HostDirTest {
 protected:
  void SetUp() override {
    HostDirTest::SetUp();
    BootWith({});
    StartKit();
    DoorInfo = LocalCaller(0, 30);
    DoorInfo.SetFlag(OffsetLocalLogin, false);
    DoorInfo.SetU8(OffsetCommDriver, 0);
    DoorInfo.SetU8(OffsetComPort, 1);
    HostConfig = Config(0);
    Call.localMode = false;
    Call.carrierCheck = true;
  }
  void TearDown() override {
    if (!Call.port.IsNil()) PortClose(Call.port);
    HostDirTest::TearDown();
  }
};

TEST_F(DoorShellUartTest, ThePortSleepsWhileTheChildRunsAndItsTypingIsThrownAway) {
  FarPtr vectorBefore = GetIntVec(Com1Vector);
  SocketPeer peer(0);
  ASSERT_TRUE(peer.opened());
  SetUpPort();
  ASSERT_FALSE(Call.port.IsNil());
  FarPtr kitHandler = GetIntVec(Com1Vector);
  ASSERT_NE(kitHandler, vectorBefore);

  FakeChild child;
  child.exitCode = 5;
  uint8_t ier = 0xFF, mask = 0;
  FarPtr vectorDuring;
  std::string toldBefore;
  child.while_ = [&] {
    toldBefore = peer.Receive();
    ier = PortIn(Com1Base + UartIer);
    mask = PortIn(PicMask);
    vectorDuring = GetIntVec(Com1Vector);
    peer.Send("typed while the sysop was away");
  };
  uint16_t result;
  const std::string farewell = "SysOp has left the building...";
  {
    FakeExec exec(child);
    PortPutString(Call.port, Str255(farewell));
    result = DoorShell("");
  }
  EXPECT_EQ(result, 5);
  EXPECT_EQ(toldBefore, farewell) << "the caller is told before the port sleeps";
  EXPECT_EQ(child.runs, 1);
  EXPECT_EQ(ier, 0);
  EXPECT_TRUE(mask & Irq4Bit);
  EXPECT_EQ(vectorDuring, vectorBefore);
  EXPECT_EQ(GetIntVec(Com1Vector), kitHandler);
  EXPECT_FALSE(PortIn(PicMask) & Irq4Bit);

  for (int i = 0; i < 20; ++i) IdleWait(2);
  EXPECT_EQ(PortInCount(Call.port), 0) << "the caller's typing during the shell is gone";
  peer.Send("k");
  uint8_t ch = 0;
  PortGetCharTimeout(Call.port, ch, 36);
  EXPECT_EQ(ch, 'k');
  PortPutString(Call.port, "back");
  std::string got;
  for (int i = 0; i < 200 && got.size() < 4; ++i) {
    IdleWait(5);
    got += peer.Receive();
  }
  EXPECT_EQ(got, "back");
}

// The caller hangs up while the sysop is in the shell: after it the door ends with 99 and writes
// the records back.
FakeChild* hangingUp = nullptr;
SocketPeer* caller = nullptr;
void ShellWhileTheCallerHangsUp() {
  DoorStartup();
  ASSERT_FALSE(Call.localMode);
  DoorInfo.SetU16(OffsetSecurityLevel, 77);
  FakeExec exec(*hangingUp);
  DoorShell("");
  ADD_FAILURE() << "the door went on without its caller";
}

TEST_F(DoorShellUartTest, ACallerWhoHangsUpDuringTheShellEndsTheDoorWith99AndTheRecords) {
  WriteRecord("ZVXDOOR.DA0", DoorInfo);
  WriteRecord("ZAVRIX.CF0", HostConfig);
  BootWith({});
  SocketPeer peer(0);
  ASSERT_TRUE(peer.opened());
  caller = &peer;
  FakeChild child;
  child.while_ = [] { caller->Close(); };
  hangingUp = &child;
  std::string out;
  EXPECT_EQ(RunCaptured(ShellWhileTheCallerHangsUp, &out), 99);
  Call.port = FarPtr();  // closed by the exit handlers
  EXPECT_EQ(child.runs, 1);
  EXPECT_NE(out.find("No carrier..."), std::string::npos) << out;
  std::string written = home.Read("ZVXDOOR.DA0");
  EXPECT_EQ(uint8_t(written[OffsetSecurityLevel]), 77);
}

}  // namespace
