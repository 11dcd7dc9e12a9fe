#include "comm/fossil_layer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "comm/null_layer.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "platform/bios/fossil.h"
#include "platform/hardware/board.h"
#include "platform/machine/clock.h"
#include "platform/testing/machine_fixture.h"
#include "platform/testing/memory_line.h"
#include "platform/testing/pty_caller.h"
#include "support/port_error.h"

namespace {

class FossilLayerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    advancedWhenIdle_ = ManualClockAdvancesWhenIdle();
    SetManualClockAdvancesWhenIdle(true);
    Start();
  }
  void TearDown() override {
    PortExitHook();
    SetManualClockAdvancesWhenIdle(advancedWhenIdle_);
    MachineTest::TearDown();
  }
  // The registry and the layer on a fresh machine, COM1 on a line the test drives, open.
  void Start(std::vector<std::string> env = {}) {
    if (!env.empty()) Reboot({}, env);
    InitPortRegistry();
    InstallFossilLayer();
    auto owned = std::make_unique<MemoryLine>();
    line = owned.get();
    AttachComLine(0, std::move(owned), false);
    port = FarPtr();
    if (env.empty()) {
      PortOpen(port, 0, 5000, 5000);
      ASSERT_EQ(GetLastPortError(), 0);
    }
  }
  FossilPort& Driver() { return *FossilPortOf(0); }
  // Bytes that stay in the driver's transmit buffer: the far end takes nothing.
  void Stuff(int count) {
    line->takeLimit = 0;
    for (int i = 0; i < count; ++i) PortPutChar(port, 'z');
    ASSERT_EQ(Driver().TransmitCount(), count);
  }

  MemoryLine* line = nullptr;
  FarPtr port;
  bool advancedWhenIdle_ = false;
};

TEST_F(FossilLayerTest, OpenTakesARegistryEntryFrom9AndTheDefaults) {
  const ComPort& rec = PortRecord(port);
  EXPECT_EQ(rec.registryIndex, 9);
  EXPECT_EQ(PortRegistry[9], port);
  EXPECT_EQ(rec.options, 0xA077);
  EXPECT_EQ(rec.inSize, 65535);
  EXPECT_EQ(rec.outSize, 65535);
  EXPECT_FALSE(rec.directAccess);
  EXPECT_EQ(rec.baud, 38400) << "the line as the driver had it";
  EXPECT_EQ(rec.parity, 0);
  EXPECT_EQ(rec.dataBits, 8);
  EXPECT_EQ(rec.stopBits, 1);
}

TEST_F(FossilLayerTest, RegistryFullGives2900) {
  FarPtr ports[28];
  for (int i = 1; i < 28; ++i) {
    PortOpen(ports[i], 0, 10, 10);
    ASSERT_EQ(GetLastPortError(), 0) << i;
  }
  EXPECT_EQ(PortRecord(ports[27]).registryIndex, 36);
  FarPtr extra;
  PortOpen(extra, 0, 10, 10);
  EXPECT_EQ(GetLastPortError(), 2900);
  EXPECT_TRUE(extra.IsNil());
}

TEST_F(FossilLayerTest, NoDriverGives2950AndLeavesTheVariable) {
  Start({"TELVIK_FOSSIL=off"});
  const FarPtr before(0x1234, 0x0010);
  port = before;
  PortOpen(port, 0, 5000, 5000);
  EXPECT_EQ(GetLastPortError(), 2950);
  EXPECT_EQ(port, before);
  port = FarPtr();
  for (int i = PortRegistryFirst; i <= PortRegistryLast; ++i) EXPECT_TRUE(PortRegistry[i].IsNil());
}

struct LineCase {
  int32_t baud;
  uint8_t parity;
  uint16_t error;
  int32_t lineRate;  // what the host line is set to (38400 is the line as it was)
  char lineParity;
};

TEST_F(FossilLayerTest, SetLineRatesAndParities) {
  const LineCase cases[] = {
      {57600, 0, 8903, 38400, 'N'}, {115200, 0, 8903, 38400, 'N'}, {38400, 0, 0, 38400, 'N'},
      {19200, 0, 0, 19200, 'N'},    {300, 0, 0, 300, 'N'},         {2400, 1, 0, 2400, 'O'},
      {9600, 2, 0, 9600, 'E'},      {9600, 3, 8907, 38400, 'N'},   {9600, 4, 8907, 38400, 'N'},
      {9601, 0, 0, 9600, 'N'},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.baud);
    SCOPED_TRACE(int(c.parity));
    PortSetLine(port, 38400, 0, 8, 1);
    ASSERT_EQ(GetLastPortError(), 0);
    PortSetLine(port, c.baud, c.parity, 8, 1);
    EXPECT_EQ(GetLastPortError(), c.error);
    EXPECT_EQ(line->settings.bitRate, c.lineRate);
    EXPECT_EQ(line->settings.parity, c.lineParity);
    const ComPort& rec = PortRecord(port);
    EXPECT_EQ(rec.baud, c.error ? 38400 : c.baud) << "a refused setting changes nothing";
    EXPECT_EQ(rec.parity, c.error ? 0 : c.parity);
  }
}

TEST_F(FossilLayerTest, SetLine38400PassesCode1AndKeepsTheRateOnZero) {
  PortSetLine(port, 1200, 0, 7, 2);
  PortSetLine(port, 38400, 0, 8, 1);
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  PortGetLine(port, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, 38400);
  EXPECT_EQ(FossilBaudCode(38400), 1);
  PortSetLine(port, 0, 2, 7, 2);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(line->settings.bitRate, 38400);
  EXPECT_EQ(line->settings.dataBits, 7);
  EXPECT_EQ(line->settings.stopBits, 2);
  PortGetLine(port, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, 38400);
  EXPECT_EQ(parity, 0) << "the driver's answer has 8N1 always";
  EXPECT_EQ(dataBits, 8);
  EXPECT_EQ(stopBits, 1);
  PortGetLine(port, baud, parity, dataBits, stopBits, false);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(dataBits, 7);
}

TEST_F(FossilLayerTest, BaudCodesByTheTenth) {
  const std::pair<int32_t, int> table[] = {{300, 2},    {600, 3},  {1200, 4},  {2400, 5},
                                           {4800, 6},   {9600, 7}, {19200, 0}, {38400, 1},
                                           {57600, -1}, {110, -1}, {38409, 1}, {0, -1}};
  for (auto [rate, code] : table) EXPECT_EQ(FossilBaudCode(rate), code) << rate;
}

TEST_F(FossilLayerTest, CharactersComeThroughTheDriver) {
  line->Send("AB");
  uint8_t ch = 0;
  EXPECT_TRUE(PortCharReady(port));
  PortPeekChar(port, ch, 1);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(ch, 'A');
  PortGetChar(port, ch);
  EXPECT_EQ(ch, 'A');
  PortGetChar(port, ch);
  EXPECT_EQ(ch, 'B');
  ch = 42;
  PortGetChar(port, ch);
  EXPECT_EQ(GetLastPortError(), 12922);
  EXPECT_EQ(ch, 42);
  PortPeekChar(port, ch, 1);
  EXPECT_EQ(GetLastPortError(), 12922);
  PortPutString(port, "hi");
  ServiceMachine();
  EXPECT_EQ(line->taken, "hi");
}

TEST_F(FossilLayerTest, PeekPastTheFirstIs18904And255) {
  line->Send("AB");
  uint8_t ch = 0;
  PortPeekChar(port, ch, 2);
  EXPECT_EQ(GetLastPortError(), 18904);
  EXPECT_EQ(ch, 255);
}

TEST_F(FossilLayerTest, SendWithoutWaitRefusedIs12921) {
  PortClearOptions(port, OptFossilWaitSend);
  Stuff(FossilTransmitSize);
  PortPutChar(port, 'y');
  EXPECT_EQ(GetLastPortError(), 12921);
}

TEST_F(FossilLayerTest, HardwareFlowNeedsRtsAndCtsTogether) {
  PortSetHardwareFlow(port, true, 4000, 500, 0x02);
  EXPECT_EQ(GetLastPortError(), 8904);
  EXPECT_EQ(PortHardwareFlowState(port), 0);
  EXPECT_EQ(Driver().flowControl(), 0);
  PortSetHardwareFlow(port, true, 4000, 500, 0x0A);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(PortHardwareFlowState(port), 1);
  EXPECT_EQ(Driver().flowControl(), FossilFlowCtsRts);
  PortSetSoftwareFlow(port, true, 0, 0, 0x03);
  EXPECT_EQ(Driver().flowControl(), FossilFlowCtsRts | FossilFlowObeyXoff | FossilFlowSendXoff);
  EXPECT_EQ(PortSoftwareFlowState(port), 1);
  PortSetHardwareFlow(port, false, 0, 0, 0);
  EXPECT_EQ(Driver().flowControl(), FossilFlowObeyXoff | FossilFlowSendXoff);
  PortSetHardwareFlow(port, true, 0, 0, 0x0A);
  PortSetSoftwareFlow(port, false, 0, 0, 0);
  EXPECT_EQ(Driver().flowControl(), FossilFlowCtsRts);
  EXPECT_EQ(PortSoftwareFlowState(port), 0);
  PortSetSoftwareFlow(port, true, 0, 0, SwFlowObeyXoff);
  EXPECT_EQ(Driver().flowControl(), FossilFlowCtsRts | FossilFlowObeyXoff);
}

struct RoomCase {
  const char* name;
  uint16_t extraOptions;
  int stuffed;
  uint16_t outFree, outUsed;
};

TEST_F(FossilLayerTest, BufferStatusFromTheDriverInformation) {
  const RoomCase cases[] = {
      {"1000 of 1024 free is 97 %", 0, 24, 65535, 24},
      {"900 of 1024 free is 87 %", 0, 124, 0, 124},
      {"one byte left counts as empty", 0, 1, 65535, 0},
      {"true free count", OptFossilTrueFree, 24, 1000, 24},
      {"true free with one byte left", OptFossilTrueFree, 1, 1024, 0},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortFlushBuffers(port, true, true);
    PortClearOptions(port, OptFossilTrueFree);
    PortSetOptions(port, c.extraOptions);
    Stuff(c.stuffed);
    uint16_t inFree, outFree, inUsed, outUsed;
    PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(outFree, c.outFree);
    EXPECT_EQ(outUsed, c.outUsed);
    EXPECT_EQ(PortOutFree(port), c.outFree);
  }
  PortClearOptions(port, OptFossilOneIsEmpty);
  EXPECT_EQ(PortOutCount(port), 1) << "without the option one byte is one byte";
  line->takeLimit = SIZE_MAX;
  line->Send("abc");
  ServiceMachine();
  uint16_t inFree, outFree, inUsed, outUsed;
  PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(inUsed, 3);
  EXPECT_EQ(inFree, FossilReceiveSize - 3);
  PortFlushInput(port);
  EXPECT_EQ(PortInCount(port), 0);
}

TEST_F(FossilLayerTest, DrainOutputReturnsAtOnce) {
  Stuff(100);
  int64_t before = LocalNowMs();
  PortDrainOutput(port, 18 * 60);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(LocalNowMs(), before);
}

int hookCalls = 0;
void CountingHook(FarPtr, uint16_t&) { ++hookCalls; }

TEST_F(FossilLayerTest, OperationsWithoutAFossilCounterpart) {
  PortRecord(port).errorHook = CountingHook;
  hookCalls = 0;
  bool dtr = false, rts = false;
  PortGetModemControl(port, dtr, rts);
  EXPECT_EQ(GetLastPortError(), 18911);
  EXPECT_TRUE(dtr);
  EXPECT_TRUE(rts);
  PortSendBreak(port);
  EXPECT_EQ(GetLastPortError(), 18911);
  EXPECT_FALSE(line->breakOn);
  PortSetFlowChars(port, 1, 2, true);
  EXPECT_EQ(GetLastPortError(), 18911);
  EXPECT_EQ(hookCalls, 3) << "reported";
  PortConfigureCom(0, 0x2E8, 5, 0x0D);
  EXPECT_EQ(GetLastPortError(), 18911);
  EXPECT_EQ(hookCalls, 3) << "stored, not reported";
  SetLastPortError(77);
  UartSavedState state;
  PortActivate(port, true);
  PortDeactivate(port, true);
  PortSaveUartState(port, state);
  PortRestoreUartState(port, state);
  EXPECT_EQ(GetLastPortError(), 77);
}

TEST_F(FossilLayerTest, StartTransmitSlotKeepsWhatItHeld) {
  InstallNullLayer();
  auto before = portDeviceTable.portStartTransmit;
  InstallFossilLayer();
  EXPECT_EQ(portDeviceTable.portStartTransmit, before);
  EXPECT_EQ(portDeviceTable.portReportError, PortReportErrorCommon);
}

TEST_F(FossilLayerTest, DtrAndCarrierThroughTheDriver) {
  EXPECT_TRUE(PortCarrierDetect(port));
  line->inputs &= ~LineDcd;
  EXPECT_FALSE(PortCarrierDetect(port));
  PortSetRTS(port, false);
  EXPECT_TRUE(line->dtr) << "RTS alone leaves DTR up";
  EXPECT_EQ(PortRecord(port).modemControl, ModemControlDtr);
  PortSetDTR(port, false);
  EXPECT_EQ(line->dtrDrops, 1);
  EXPECT_EQ(PortRecord(port).modemControl, 0);
}

TEST_F(FossilLayerTest, CloseLeavesTheDriverAndTheLineAsTheyAre) {
  PortClose(port);
  EXPECT_TRUE(port.IsNil());
  EXPECT_TRUE(PortRegistry[9].IsNil());
  EXPECT_TRUE(line->dtr);
  EXPECT_EQ(line->dtrDrops, 0);
  EXPECT_EQ(FossilPortOf(0)->line(), line) << "the driver keeps the line";
}

TEST_F(FossilLayerTest, InitSetsTheLineAndOptionsOrGivesTheEntryBack) {
  PortClose(port);
  FarPtr p;
  PortInit(p, 0, 57600, 0, 8, 1, 10, 10, 0x0005);
  EXPECT_EQ(GetLastPortError(), 8903);
  EXPECT_TRUE(p.IsNil());
  EXPECT_TRUE(PortRegistry[9].IsNil());
  PortInit(p, 0, 2400, 2, 7, 1, 10, 10, 0x0005);
  ASSERT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(PortRecord(p).options, 0x0005);
  EXPECT_EQ(line->settings.bitRate, 2400);
  EXPECT_EQ(line->settings.parity, 'E');
  PortClose(p);
}

// A caller on a real pseudo-terminal: bytes both ways, then the caller goes away.
TEST_F(FossilLayerTest, PtyCallerBothWaysAndCarrierLost) {
  PortExitHook();
  Start({"TELVIK_COM2=pty"});
  PtyCaller caller(ComLineNote(1));
  ASSERT_TRUE(caller.IsOpen());
  PortOpen(port, 1, 5000, 5000);
  ASSERT_EQ(GetLastPortError(), 0);
  for (int i = 0; i < 200 && !PortCarrierDetect(port); ++i) IdleWait(5);
  ASSERT_TRUE(PortCarrierDetect(port));
  ASSERT_TRUE(caller.Write("key"));
  std::string got;
  for (int i = 0; i < 3; ++i) {
    uint8_t ch = 0;
    PortGetCharTimeout(port, ch, 36);
    ASSERT_EQ(GetLastPortError(), 0) << got;
    got.push_back(char(ch));
  }
  EXPECT_EQ(got, "key");
  PortPutString(port, "screen\r\n");
  EXPECT_EQ(caller.Read(8, 2000, [] { IdleWait(1); }), "screen\r\n");
  caller.Close();
  for (int i = 0; i < 200 && PortCarrierDetect(port); ++i) IdleWait(5);
  EXPECT_FALSE(PortCarrierDetect(port)) << "carrier lost";
  uint8_t ch = 0;
  PortGetCharTimeout(port, ch, 18);
  EXPECT_EQ(GetLastPortError(), 12923);
  EXPECT_EQ(ch, 255);
  PortPutString(port, "farewell");
  EXPECT_EQ(GetLastPortError(), 0) << "a dead line takes what is sent and it goes nowhere";
}

}  // namespace
