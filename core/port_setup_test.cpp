#include "core/port_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/com_port.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/uart_hardware.h"
#include "core/call_state.h"
#include "core/kit_init.h"
#include "core/record_layout.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/hardware/board.h"
#include "platform/machine/machine.h"
#include "platform/testing/socket_peer.h"

namespace {

constexpr uint8_t FossilDriver = 3;

class PortSetupTest : public HostDirTest {
 protected:
  // A remote caller's records for comPort, with the kit started as the door starts it.
  void Prepare(uint8_t commDriver, uint8_t comPort, std::vector<std::string> env = {}) {
    BootWith({}, std::move(env));
    StartKit();
    DoorInfo = LocalCaller(0, 30);
    DoorInfo.SetFlag(OffsetLocalLogin, false);
    DoorInfo.SetU8(OffsetCommDriver, commDriver);
    DoorInfo.SetU8(OffsetComPort, comPort);
    HostConfig = Config(0);
    Call.localMode = false;
    Call.carrierCheck = true;
  }
  void TearDown() override {
    if (!Call.port.IsNil()) PortClose(Call.port);
    HostDirTest::TearDown();
  }

  // Both ways through the open port.
  static void ExpectBytesBothWays(SocketPeer& peer) {
    PortPutString(Call.port, "to the caller");
    std::string got;
    for (int i = 0; i < 200 && got.size() < 13; ++i) {
      IdleWait(5);
      got += peer.Receive();
    }
    EXPECT_EQ(got, "to the caller");
    peer.Send("k");
    uint8_t ch = 0;
    PortGetCharTimeout(Call.port, ch, 36);
    EXPECT_EQ(ch, 'k');
  }
};

struct DriverCase {
  const char* name;
  uint8_t commDriver;
  bool usesUart;
};

class PortSetupDriverTest : public PortSetupTest,
                            public ::testing::WithParamInterface<DriverCase> {};

TEST_P(PortSetupDriverTest, OpensTheCallersPortThroughTheNamedDriver) {
  Prepare(GetParam().commDriver, 1);
  SocketPeer peer(0);
  ASSERT_TRUE(peer.opened());
  SetUpPort();
  ASSERT_FALSE(Call.port.IsNil());
  EXPECT_EQ(Call.usesUart, GetParam().usesUart);
  EXPECT_FALSE(Call.modemState.IsNil());
  EXPECT_TRUE(PortCarrierDetect(Call.port));
  EXPECT_FALSE(PortHasOptions(Call.port, OptDropOnClose));
  EXPECT_EQ(PortHasOptions(Call.port, OptFossilWaitSend | OptFossilOneIsEmpty),
            !GetParam().usesUart);
  ExpectBytesBothWays(peer);
  // The door ends without a hang-up: the host keeps its caller.
  PortClose(Call.port);
  Call.port = FarPtr();
  for (int i = 0; i < 10; ++i) IdleWait(5);
  EXPECT_FALSE(peer.HungUp());
}

INSTANTIATE_TEST_SUITE_P(Drivers, PortSetupDriverTest,
                         ::testing::Values(DriverCase{"Uart", 0, true},
                                           DriverCase{"AnyOtherValue", 7, true},
                                           DriverCase{"Fossil", FossilDriver, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A port at a configured address: IRQ 5 at 2E8h on COM4 comes in on vector 0Dh.
TEST_F(PortSetupTest, ConfiguredAddressAndIrq) {
  Prepare(0, 4);
  InstallComUart(3, UartVariant::Uart16550A, ComWiring{0x2E8, 5});
  SocketPeer peer(3);
  ASSERT_TRUE(peer.opened());
  HostConfig.SetU8(OffsetComIrq, 5);
  HostConfig.SetU16(OffsetComBaseAddress, 0x2E8);
  SetUpPort();
  ASSERT_FALSE(Call.port.IsNil());
  EXPECT_EQ(ComBaseTable[3], 0x2E8);
  EXPECT_EQ(ComIrqTable[3], 5);
  EXPECT_EQ(ComVectorTable[3], 0x0D);
  ExpectBytesBothWays(peer);
}

void SetUpThePort() { SetUpPort(); }

TEST_F(PortSetupTest, NoCarrierEndsTheDoorWith99) {
  Prepare(0, 1);  // COM1 has no line: no carrier
  std::string out;
  EXPECT_EQ(RunCaptured(SetUpThePort, &out), 99);
  EXPECT_NE(out.find("No carrier..."), std::string::npos) << out;
  Call.port = FarPtr();  // closed by the exit handlers
}

// The caller's side stays as it was; the host learns on standard error what to set. A setting
// that does not open has the platform's own word, and the kit adds none.
TEST_F(PortSetupTest, APortWithoutALineSaysWhatToSet) {
  const struct {
    uint8_t commDriver;
    uint8_t comPort;
    std::vector<std::string> env;
    int exitCode;
    const char* out;
    std::string errors;
  } cases[] = {
      {0,
       2,
       {},
       99,
       "\r\nNo carrier...\a\r\nError code: 99\r\n",
       "TELViK: no line behind COM2 (comPort in ZVXDOOR.DA0): set TELVIK_COM2 to the caller's "
       "line (fd:N, stdio, tty:DEVICE, tcp:HOST:PORT, listen:HOST:PORT, pty), or give -L for a "
       "local call\r\n"},
      {FossilDriver,
       1,
       {},
       99,
       "\r\nNo carrier...\a\r\nError code: 99\r\n",
       "TELViK: no line behind COM1 (comPort in ZVXDOOR.DA0): set TELVIK_COM1 to the caller's "
       "line (fd:N, stdio, tty:DEVICE, tcp:HOST:PORT, listen:HOST:PORT, pty), or give -L for a "
       "local call\r\n"},
      {0,
       0,
       {},
       202,
       "\r\nFailed to open port...\a\r\nError code: 202\r\n",
       "TELViK: ZVXDOOR.DA0 names comPort 0, which is no COM port: give it 1..8, or -L for a local "
       "call\r\n"},
      {0, 1, {"TELVIK_COM1=nothing:here"}, 99, "\r\nNo carrier...\a\r\nError code: 99\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.comPort));
    Prepare(c.commDriver, c.comPort, c.env);
    std::string out, errors;
    EXPECT_EQ(RunCaptured(SetUpThePort, &out, &errors), c.exitCode);
    Call.port = FarPtr();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(errors, c.errors);
  }
}

TEST_F(PortSetupTest, WithoutCarrierCheckingTheDoorRunsWithoutACarrier) {
  Prepare(0, 1);
  Call.carrierCheck = false;
  SetUpPort();
  EXPECT_FALSE(Call.port.IsNil());
  EXPECT_FALSE(PortCarrierDetect(Call.port));
}

TEST_F(PortSetupTest, APortThatCannotOpenEndsWithTheErrorsLowByte) {
  Prepare(FossilDriver, 1, {"TELVIK_FOSSIL=off"});
  std::string out;
  int code = RunCaptured(SetUpThePort, &out);
  Call.port = FarPtr();
  EXPECT_NE(code, 0);
  EXPECT_NE(out.find("Failed to open port..."), std::string::npos) << out;
  EXPECT_NE(out.find("Error code: " + std::to_string(code)), std::string::npos) << out;
}

}  // namespace
