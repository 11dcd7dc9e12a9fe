#include "core/port_setup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comm/com_port.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/uart_hardware.h"
#include "core/call_state.h"
#include "core/kit_init.h"
#include "core/record_layout.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/hardware/board.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_ports.h"
#include "platform/machine/machine.h"
#include "platform/testing/memory_line.h"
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
    // Ports count from 1 here but from 0 in the COM tables and in SocketPeer, so port 4 goes with
    // index 3.
    DoorInfo.SetU8(OffsetComPort, comPort);
    HostConfig = Config(0);
    Call.localMode = false;
    Call.carrierCheck = true;
  }
  void TearDown() override {
    // A test whose port is already closed sets Call.port to nil, which keeps this from closing it
    // a second time.
    if (!Call.port.IsNil()) PortClose(Call.port);
    HostDirTest::TearDown();
  }

  // Both ways through the open port.
  static void ExpectBytesBothWays(SocketPeer& peer) {
    PortPutString(Call.port, "to the caller");
    std::string got;
    // The 13 bytes may arrive in pieces, so they are collected over at most 200 short waits; a
    // lost byte fails the test instead of hanging it.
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
  // SetUpPort sets these two options only for the FOSSIL driver, so the expected value is the
  // reverse of usesUart.
  EXPECT_EQ(PortHasOptions(Call.port, OptFossilWaitSend | OptFossilOneIsEmpty),
            !GetParam().usesUart);
  ExpectBytesBothWays(peer);
  // The door ends without a hang-up: the host keeps its caller.
  PortClose(Call.port);
  Call.port = FarPtr();
  // A hang-up would need time to reach the peer, so the machine idles a little before the check.
  for (int i = 0; i < 10; ++i) IdleWait(5);
  EXPECT_FALSE(peer.HungUp());
}

// Only the FOSSIL value selects that driver; 7 stands for the other values, which fall to the
// UART.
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
  // Both fields must be nonzero for SetUpPort to use them, and they are set after Prepare, which
  // replaces HostConfig. The vector is 08h plus IRQ 5, which is 0Dh.
  HostConfig.SetU8(OffsetComIrq, 5);
  HostConfig.SetU16(OffsetComBaseAddress, 0x2E8);
  SetUpPort();
  ASSERT_FALSE(Call.port.IsNil());
  EXPECT_EQ(ComBaseTable[3], 0x2E8);
  EXPECT_EQ(ComIrqTable[3], 5);
  EXPECT_EQ(ComVectorTable[3], 0x0D);
  ExpectBytesBothWays(peer);
}

// The caller's port on the emulated UART with a line the test drives, the manual clock moving
// while the door idles (the FIFO's character time-out then comes by itself).
class PortSetupLineTest : public PortSetupTest {
 protected:
  void PrepareLine(uint8_t comPort, ComWiring wiring) {
    Prepare(0, comPort);
    comIndex = comPort - 1;
    InstallComUart(comIndex, UartVariant::Uart16550A, wiring);
    auto owned = std::make_unique<MemoryLine>();
    line = owned.get();
    AttachComLine(comIndex, std::move(owned), false);
    SetManualClockAdvancesWhenIdle(true);
  }
  void TearDown() override {
    SetManualClockAdvancesWhenIdle(false);
    PortSetupTest::TearDown();
  }
  Uart8250& Uart() { return *ComUart(comIndex); }
  // The far end sends bytes; the door serves its line until the ring holds count.
  void Receive(const std::string& bytes, uint16_t count) {
    line->Send(bytes);
    for (int i = 0; i < 1000 && PortInCount(Call.port) < count; ++i) IdleWait(1);
    ASSERT_EQ(PortInCount(Call.port), count);
  }
  std::string ReadAll() {
    std::string s;
    uint8_t ch;
    while (PortInCount(Call.port) > 0) {
      PortGetChar(Call.port, ch);
      s.push_back(char(ch));
    }
    return s;
  }

  int comIndex = 0;
  MemoryLine* line = nullptr;
};

// Passes everything to the UART behind it and keeps what is written to FCR.
class FcrTap final : public IoPortDevice {
 public:
  explicit FcrTap(Uart8250& uart) : uart_(uart) {}
  uint8_t ReadPort(uint16_t offset) override { return uart_.ReadPort(offset); }
  void WritePort(uint16_t offset, uint8_t value) override {
    if (offset == 2) written.push_back(value);
    uart_.WritePort(offset, value);
  }
  std::vector<uint8_t> written;

 private:
  Uart8250& uart_;
};

// What the host left in the UART stays but for the FIFO, the interrupts and the modem lines:
// the divisor and the framing are the host's (12: 9600 bit/s, 7E1 here). The set-up's FIFO
// test, then its 8-byte FIFO when the test found none running; the open's own FIFO tests leave
// the 14-byte level.
TEST_F(PortSetupLineTest, TheUartAsTheSetUpLeavesIt) {
  struct Case {
    const char* what;
    uint8_t hostFcr;
    std::vector<uint8_t> setUpFcr;  // the first FCR writes
  };
  for (const Case& c : {Case{"a stopped FIFO", 0x00, {0xC1, 0x01, 0x00, 0x01, 0x81}},
                        Case{"a running FIFO", 0x41, {0xC1}}}) {
    SCOPED_TRACE(c.what);
    PrepareLine(1, {0x3F8, 4});
    PortOut(0x3FB, 0x80);
    PortOut(0x3F8, 12);
    PortOut(0x3F9, 0);
    PortOut(0x3FB, 0x1A);
    PortOut(0x3FA, c.hostFcr);
    FcrTap tap(Uart());
    MapIoPorts(0x3F8, 8, &tap);
    SetUpPort();
    UnmapIoPorts(&tap);
    ASSERT_FALSE(Call.port.IsNil());
    ASSERT_GE(tap.written.size(), c.setUpFcr.size());
    EXPECT_EQ(std::vector<uint8_t>(tap.written.begin(), tap.written.begin() + c.setUpFcr.size()),
              c.setUpFcr);
    EXPECT_EQ(Uart().Fcr(), 0xC1);
    EXPECT_EQ(PortIn(0x3F9), 0x0D) << "received data, line and modem status";
    EXPECT_EQ(Uart().Mcr(), 0x0B) << "DTR, RTS and OUT2";
    EXPECT_EQ(Uart().Divisor(), 12);
    EXPECT_EQ(Uart().Lcr(), 0x1A);
    uint16_t inFree, outFree, inUsed, outUsed;
    PortBufferStatus(Call.port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(inFree, 5000);
    EXPECT_EQ(outFree, 5000);
    PortClose(Call.port);
    Call.port = FarPtr();
  }
}

// RTS stops the caller from the byte that finds 4000 in the ring until fewer than 500 are
// left; the door sends only while CTS is up, whatever DSR does.
TEST_F(PortSetupLineTest, FlowControlOnRtsAndCtsAt4000And500) {
  PrepareLine(1, {0x3F8, 4});
  SetUpPort();
  ASSERT_FALSE(Call.port.IsNil());
  Receive(std::string(4000, 'x'), 4000);
  EXPECT_TRUE(line->rts);
  Receive("y", 4001);
  EXPECT_FALSE(line->rts);
  EXPECT_TRUE(line->dtr) << "DTR is not a flow line here";
  uint8_t ch;
  while (PortInCount(Call.port) > 500) PortGetChar(Call.port, ch);
  EXPECT_FALSE(line->rts);
  PortGetChar(Call.port, ch);
  EXPECT_TRUE(line->rts) << "499 left";
  PortFlushInput(Call.port);

  line->inputs &= ~LineDsr;
  PortPutString(Call.port, "a");
  for (int i = 0; i < 10; ++i) IdleWait(1);
  EXPECT_EQ(line->taken, "a") << "DSR does not hold the door";
  line->inputs &= ~LineCts;
  for (int i = 0; i < 10; ++i) IdleWait(1);
  PortPutString(Call.port, "b");
  for (int i = 0; i < 10; ++i) IdleWait(1);
  EXPECT_EQ(line->taken, "a") << "without CTS nothing goes";
  line->inputs |= LineCts;
  for (int i = 0; i < 10; ++i) IdleWait(1);
  EXPECT_EQ(line->taken, "ab");
}

// IRQ 2-7 come in on vectors 0Ah-0Fh, 8-15 on 70h-77h through the second controller, whose
// cascade the set-up unmasks; each interrupt ends at both controllers, or the next one never
// comes.
TEST_F(PortSetupLineTest, AConfiguredIrqOnEitherController) {
  struct Case {
    uint8_t irq, vector;
  };
  for (Case c : {Case{7, 0x0F}, Case{9, 0x71}, Case{10, 0x72}, Case{15, 0x77}}) {
    SCOPED_TRACE(int(c.irq));
    PrepareLine(4, {0x2E8, c.irq});
    HostConfig.SetU8(OffsetComIrq, c.irq);
    HostConfig.SetU16(OffsetComBaseAddress, 0x2E8);
    FarPtr before = GetIntVec(c.vector);
    PortOut(0x21, PortIn(0x21) | 0x04);  // the cascade masked, as a program may leave it
    SetUpPort();
    ASSERT_FALSE(Call.port.IsNil());
    EXPECT_EQ(ComVectorTable[3], c.vector);
    EXPECT_NE(GetIntVec(c.vector), before) << "the kit's handler is on the vector";
    for (const char* bytes : {"first8by", "second8b", "third8by"}) {
      Receive(bytes, 8);
      EXPECT_EQ(ReadAll(), bytes);
    }
    PortClose(Call.port);
    Call.port = FarPtr();
  }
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
  // Prepare turns the check on, so it is turned off afterwards. The setup is otherwise that of the
  // test before, which ends with 99.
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
  // The report must show the same number as the exit code, which is the port error modulo 256.
  EXPECT_NE(out.find("Error code: " + std::to_string(code)), std::string::npos) << out;
}

}  // namespace
