/*
 * Drives the FOSSIL device layer through the public port calls and then looks at both ends: the
 * port record and last error on one side, the driver object and an in-memory host line on the
 * other. Before each test the fixture sets up the registry, installs the layer, attaches the line
 * and opens COM1, in that order. Some tests swap the INT 14h vector for a handler that records and
 * forwards calls, or for one with preset answers, and put the real driver back at the end. The
 * last test runs against a pseudo-terminal instead of the in-memory line.
 */
#include "comm/fossil_layer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/null_layer.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "platform/bios/fossil.h"
#include "platform/hardware/board.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/testing/machine_fixture.h"
#include "platform/testing/memory_line.h"
#include "platform/testing/pty_caller.h"
#include "support/port_error.h"

namespace {

class FossilLayerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The old setting is kept so that TearDown can put it back for tests outside this fixture.
    advancedWhenIdle_ = ManualClockAdvancesWhenIdle();
    SetManualClockAdvancesWhenIdle(true);
    Start();
  }
  // Undoes SetUp in reverse: the ports are shut down first, and the base class comes last.
  void TearDown() override {
    PortExitHook();
    SetManualClockAdvancesWhenIdle(advancedWhenIdle_);
    MachineTest::TearDown();
  }
  // The registry and the layer on a fresh machine, COM1 on a line the test drives, open.
  void Start(std::vector<std::string> env = {}) {
    // An environment only takes effect through a reboot, so this must come before the registry and
    // the layer are set up.
    if (!env.empty()) Reboot({}, env);
    InitPortRegistry();
    InstallFossilLayer();
    auto owned = std::make_unique<MemoryLine>();
    // The raw pointer is taken before the move, because ownership passes to the attached line. The
    // test only borrows it from then on.
    line = owned.get();
    AttachComLine(0, std::move(owned), false);
    port = FarPtr();
    // With an environment given, port stays nil and nothing is opened, so the test can make the
    // open itself and check its outcome.
    if (env.empty()) {
      PortOpen(port, 0, 5000, 5000);
      ASSERT_EQ(GetLastPortError(), 0);
    }
  }
  FossilPort& Driver() { return *FossilPortOf(0); }
  // Bytes that stay in the driver's transmit buffer: the far end takes nothing.
  void Stuff(int count) {
    // The limit stays at 0 after the call, so a test that wants bytes to flow again has to raise
    // it. The count below is the driver's total, which means the transmit buffer must be empty on
    // entry.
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

// The fixture's port holds entry 9, so the 27 opens here take 10 to 36 and port i lands on 9 + i.
// All are opened on COM1, which shows that one line may have several records. The next open finds
// no entry left.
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
  // A made-up non-nil address, so that a refused open which wrote nil or anything else to the
  // variable would show.
  const FarPtr before(0x1234, 0x0010);
  port = before;
  PortOpen(port, 0, 5000, 5000);
  EXPECT_EQ(GetLastPortError(), 2950);
  EXPECT_EQ(port, before);
  port = FarPtr();
  // A refused open must not leave a registry entry behind either.
  for (int i = PortRegistryFirst; i <= PortRegistryLast; ++i) EXPECT_TRUE(PortRegistry[i].IsNil());
}

// One setting tried from 38400 8N1, with the expected error and host line. Refused rows expect
// 38400 and 'N', the state before the attempt.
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
    // Each case starts from the same known line, otherwise a refused setting could not be told
    // from one left by the case before.
    PortSetLine(port, 38400, 0, 8, 1);
    ASSERT_EQ(GetLastPortError(), 0);
    PortSetLine(port, c.baud, c.parity, 8, 1);
    EXPECT_EQ(GetLastPortError(), c.error);
    EXPECT_EQ(line->settings.bitRate, c.lineRate);
    EXPECT_EQ(line->settings.parity, c.lineParity);
    const ComPort& rec = PortRecord(port);
    // The record keeps the rate as asked, not as set: 9601 is stored as 9601 while the host line
    // runs at 9600.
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
  // A rate of 0 changes parity, data bits and stop bits but leaves the bit rate alone.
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
  // With the last argument false the answer is what was set, not what the driver reports, so
  // parity 2 and 7 data bits come back.
  PortGetLine(port, baud, parity, dataBits, stopBits, false);
  EXPECT_EQ(parity, 2);
  EXPECT_EQ(dataBits, 7);
}

// The last decimal digit of a rate does not count: 38409 / 10 is 3840, the same as for 38400, so
// both give code 1. No match has to be -1, since 0 is the valid code of 19200.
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
  // A marker value: a read from an empty buffer gives 12922 and leaves the variable alone, unlike
  // a timeout, which stores 255.
  ch = 42;
  PortGetChar(port, ch);
  EXPECT_EQ(GetLastPortError(), 12922);
  EXPECT_EQ(ch, 42);
  PortPeekChar(port, ch, 1);
  EXPECT_EQ(GetLastPortError(), 12922);
  PortPutString(port, "hi");
  // Sent bytes sit in the driver's buffer until the machine is serviced, so the line is looked at
  // only afterwards.
  ServiceMachine();
  EXPECT_EQ(line->taken, "hi");
}

// The driver's peek reaches the next character only. Position 2 is refused even though 'B' is
// waiting there.
TEST_F(FossilLayerTest, PeekPastTheFirstIs18904And255) {
  line->Send("AB");
  uint8_t ch = 0;
  PortPeekChar(port, ch, 2);
  EXPECT_EQ(GetLastPortError(), 18904);
  EXPECT_EQ(ch, 255);
}

TEST_F(FossilLayerTest, SendWithoutWaitRefusedIs12921) {
  // With the option set the layer uses the driver's waiting send, and here room would never come
  // because the line takes nothing.
  PortClearOptions(port, OptFossilWaitSend);
  Stuff(FossilTransmitSize);
  PortPutChar(port, 'y');
  EXPECT_EQ(GetLastPortError(), 12921);
}

// Both kinds of flow control share one driver call that sets all the bits at once. The layer
// therefore has to merge them, and switching one kind on or off must keep the bits of the other.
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

// Without OptFossilTrueFree the free output room is only 65535 or 0, depending on whether the
// whole-number percentage is above 90. With 92 bytes waiting, 932 * 100 / 1024 gives 91 and so
// 65535; with 93, 931 * 100 / 1024 gives 90 and so 0. A single waiting byte counts as none, in the
// used count and in the true free count alike.
TEST_F(FossilLayerTest, BufferStatusFromTheDriverInformation) {
  const RoomCase cases[] = {
      {"1000 of 1024 free is 97 %", 0, 24, 65535, 24},
      {"900 of 1024 free is 87 %", 0, 124, 0, 124},
      {"932 of 1024 free is 91 %: above 90", 0, 92, 65535, 92},
      {"931 of 1024 free is 90 %: not above", 0, 93, 0, 93},
      {"two bytes left are two", 0, 2, 65535, 2},
      {"true free with two bytes left", OptFossilTrueFree, 2, 1022, 2},
      {"one byte left counts as empty", 0, 1, 65535, 0},
      {"true free count", OptFossilTrueFree, 24, 1000, 24},
      {"true free with one byte left", OptFossilTrueFree, 1, 1024, 0},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    PortFlushBuffers(port, true, true);
    // Options set by one case stay on the port, so the one under test is cleared before the case
    // adds its own.
    PortClearOptions(port, OptFossilTrueFree);
    PortSetOptions(port, c.extraOptions);
    Stuff(c.stuffed);
    uint16_t inFree, outFree, inUsed, outUsed;
    PortBufferStatus(port, inFree, outFree, inUsed, outUsed);
    EXPECT_EQ(outFree, c.outFree);
    EXPECT_EQ(outUsed, c.outUsed);
    EXPECT_EQ(PortOutFree(port), c.outFree);
  }
  // Relies on the last case above having left exactly one byte in the transmit buffer; a case
  // added after it must do the same.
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

// Room to send is line-status bit 5, not the empty transmitter of bit 6.
TEST_F(FossilLayerTest, TransmitReadyWhileTheDriverHasRoom) {
  struct Case {
    int stuffed;
    bool ready;
  };
  // The limit is the full buffer: at 1023 bytes there is still room for one, at 1024 there is
  // none. With 5 bytes waiting a test of the empty transmitter would wrongly say not ready.
  for (Case c : {Case{0, true}, Case{5, true}, Case{1023, true}, Case{1024, false}}) {
    PortFlushBuffers(port, true, true);
    Stuff(c.stuffed);
    EXPECT_EQ(PortTransmitReady(port), c.ready) << c.stuffed << " bytes waiting";
  }
}

// Every driver call the layer makes, on its way to the driver.
struct DriverCall {
  uint8_t ah, al;
  uint16_t bx, cx, dx;
  bool operator==(const DriverCall&) const = default;
};
// Global because an interrupt handler is a plain function and cannot reach the fixture. The calls
// pile up until a test clears them.
std::vector<DriverCall> driverCalls;
FarPtr realDriver;
void RecordingDriver(Registers& r) {
  // Recorded before forwarding, since the driver puts its answer in the same registers. realDriver
  // must hold the old vector by then.
  driverCalls.push_back({r.ah(), r.al(), r.bx, r.cx, r.dx});
  NativeAt(realDriver)(r);
}

std::vector<uint8_t> Functions() {
  std::vector<uint8_t> ah;
  for (const DriverCall& c : driverCalls) ah.push_back(c.ah);
  return ah;
}

TEST_F(FossilLayerTest, EachOperationCallsItsDriverFunctions) {
  struct Case {
    const char* what;
    std::function<void(FarPtr&)> operation;
    std::vector<uint8_t> functions;
  };
  uint8_t ch = 0;
  uint16_t a, b, c, d;
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  const Case cases[] = {
      {"open: initialise, then the driver information",
       [](FarPtr& p) {
         // Closing adds nothing to the expected list, so this case also shows that a close makes
         // no driver call. The new port goes back into the fixture's variable, and the cases after
         // it use that one.
         PortClose(p);
         PortOpen(p, 0, 5000, 5000);
       },
       {0x04, 0x1B}},
      {"set line", [](FarPtr& p) { PortSetLine(p, 9600, 0, 8, 1); }, {0x00}},
      {"get line from the driver",
       [&](FarPtr& p) { PortGetLine(p, baud, parity, dataBits, stopBits, true); },
       {0x1B}},
      {"send with wait", [](FarPtr& p) { PortPutChar(p, 'a'); }, {0x01}},
      {"send without wait",
       [](FarPtr& p) {
         PortClearOptions(p, OptFossilWaitSend);
         PortPutChar(p, 'a');
         // Put back for the cases that follow; changing options makes no driver call of its own.
         PortSetOptions(p, OptFossilWaitSend);
       },
       {0x0B}},
      {"character ready", [](FarPtr& p) { PortCharReady(p); }, {0x03}},
      {"receive: status, then receive with wait",
       [&](FarPtr& p) { PortGetChar(p, ch); },
       {0x03, 0x02}},
      {"peek", [&](FarPtr& p) { PortPeekChar(p, ch, 1); }, {0x0C}},
      {"transmit ready", [](FarPtr& p) { PortTransmitReady(p); }, {0x03}},
      {"carrier", [](FarPtr& p) { PortCarrierDetect(p); }, {0x03}},
      {"DTR", [](FarPtr& p) { PortSetModemControl(p, false, true); }, {0x06}},
      {"purge input", [](FarPtr& p) { PortFlushBuffers(p, true, false); }, {0x0A}},
      {"purge output", [](FarPtr& p) { PortFlushBuffers(p, false, true); }, {0x09}},
      {"hardware flow", [](FarPtr& p) { PortSetHardwareFlow(p, true, 0, 0, 0x0A); }, {0x0F}},
      {"software flow", [](FarPtr& p) { PortSetSoftwareFlow(p, true, 0, 0, 0x03); }, {0x0F}},
      {"buffer status", [&](FarPtr& p) { PortBufferStatus(p, a, b, c, d); }, {0x1B}},
  };
  realDriver = SetIntVec(0x14, RecordingDriver);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The receive case needs a waiting byte to get past the status call to the receive itself.
    line->Send("z");
    ServiceMachine();
    driverCalls.clear();
    k.operation(port);
    EXPECT_EQ(Functions(), k.functions);
    for (const DriverCall& call : driverCalls) EXPECT_EQ(call.dx, 0) << "COM1 is port 0";
  }
  SetIntVec(0x14, realDriver);
}

// What the layer passes along with the function numbers.
TEST_F(FossilLayerTest, DriverCallsCarryTheirArguments) {
  realDriver = SetIntVec(0x14, RecordingDriver);
  driverCalls.clear();
  PortSetModemControl(port, true, false);
  PortSetModemControl(port, false, false);
  EXPECT_EQ(driverCalls, (std::vector<DriverCall>{{0x06, 1, 0, 0, 0}, {0x06, 0, 0, 0, 0}}));
  driverCalls.clear();
  PortSetSoftwareFlow(port, false, 0, 0, 0);
  PortSetHardwareFlow(port, true, 0, 0, 0x0A);
  PortSetSoftwareFlow(port, true, 0, 0, 0x01);
  PortSetSoftwareFlow(port, true, 0, 0, 0x02);
  std::vector<uint8_t> flowBits;
  for (const DriverCall& call : driverCalls) flowBits.push_back(call.al);
  // The first call clears everything and the second sets 0x02 for RTS and CTS. Software mode 0x01
  // then adds driver bit 0x08, giving 0x0A. Mode 0x02 stands for driver bit 0x01 and replaces the
  // earlier mode, giving 0x03.
  EXPECT_EQ(flowBits, (std::vector<uint8_t>{0x00, 0x02, 0x0A, 0x03}));
  driverCalls.clear();
  PortSetLine(port, 2400, 2, 7, 2);  // code 5, even parity bits 3, stop 2, 7 data bits
  ASSERT_EQ(driverCalls.size(), 1u);
  // The sum is 160 + 24 + 4 + 2 = 190. Parity 2 of the port call becomes 3 in the driver's byte,
  // and 7 data bits go in as 7 - 5 = 2.
  EXPECT_EQ(driverCalls[0].al, 5 * 32 + 3 * 8 + 1 * 4 + 2);
  driverCalls.clear();
  uint16_t a, b, c, d;
  PortBufferStatus(port, a, b, c, d);
  ASSERT_EQ(driverCalls.size(), 1u);
  // CX tells the driver how many bytes it may write, so it must not exceed the buffer the layer
  // passes.
  EXPECT_EQ(driverCalls[0].cx, 21);
  FarPtr other;
  PortClose(port);
  driverCalls.clear();
  PortOpen(other, 3, 10, 10);
  ASSERT_EQ(GetLastPortError(), 0);
  ASSERT_GE(driverCalls.size(), 1u);
  EXPECT_EQ(driverCalls[0], (DriverCall{0x04, 0, 0, 0, 3})) << "COM4 is port 3, BX 0";
  PortClose(other);
  SetIntVec(0x14, realDriver);
}

// A driver whose answers the test sets: data waiting, and what a receive returns in AH.
uint16_t fakeSignature = 0x1954;
uint8_t fakeReceiveStatus = 0;
// When set, the handler leaves AX of the set-line call untouched, as if nothing had answered the
// interrupt.
bool fakeEchoesSetLine = false;
// Reports data ready on every status call, so a receive goes on to function 0x02 with nothing on
// the line. Functions not listed return with their registers unchanged.
void FakeDriver(Registers& r) {
  switch (r.ah()) {
    case 0x04:
      r.ax = fakeSignature;
      break;
    case 0x00:
      if (!fakeEchoesSetLine) r.ax = 0x6000;
      break;
    case 0x03:
      r.ax = 0x6180;  // data ready, room, empty; carrier
      break;
    case 0x02:
      r.ax = uint16_t(fakeReceiveStatus << 8 | 'q');
      break;
    default:
      break;
  }
}

TEST_F(FossilLayerTest, TheDriversAnswersAtTheirLimits) {
  FarPtr saved = SetIntVec(0x14, FakeDriver);
  struct Case {
    uint8_t status;
    uint16_t error;
    uint8_t ch;
  };
  // A receive has timed out when AH bits 2-0 are all set, whatever the others.
  for (Case c : {Case{0x07, 12923, 255}, Case{0x87, 12923, 255}, Case{0x06, 0, 'q'},
                 Case{0x03, 0, 'q'}, Case{0x05, 0, 'q'}}) {
    // 0x87 has bits 2-0 all set and is a timeout in spite of bit 7, while 0x06 lacks bit 0 and
    // delivers 'q'.
    fakeReceiveStatus = c.status;
    uint8_t ch = 0;
    PortGetChar(port, ch);
    EXPECT_EQ(GetLastPortError(), c.error) << int(c.status);
    EXPECT_EQ(ch, c.ch) << int(c.status);
  }
  fakeEchoesSetLine = true;
  // An AX that returns unchanged is taken as a failed setting. The second call gets 0x6000 back
  // and succeeds.
  PortSetLine(port, 9600, 0, 8, 1);
  EXPECT_EQ(GetLastPortError(), 8900) << "AX came back as it went";
  fakeEchoesSetLine = false;
  PortSetLine(port, 9600, 0, 8, 1);
  EXPECT_EQ(GetLastPortError(), 0);
  for (auto [signature, error] :
       {std::pair<uint16_t, uint16_t>{0x1954, 0}, {0x1955, 2950}, {0x1854, 2950}, {0x0000, 2950}}) {
    // The whole word must match: 0x1955 differs in the low byte only and 0x1854 in the high byte
    // only, and both count as no driver.
    fakeSignature = signature;
    FarPtr p;
    PortOpen(p, 1, 10, 10);
    EXPECT_EQ(GetLastPortError(), error) << std::hex << signature;
    if (!p.IsNil()) PortClose(p);
  }
  // The fake's settings are globals and outlive the test, so the signature is left valid.
  fakeSignature = 0x1954;
  SetIntVec(0x14, saved);
}

// The 100 bytes cannot leave, so a drain that waited would move the clock on. An unchanged time
// with error 0 shows that the call neither waits nor reports what is left.
TEST_F(FossilLayerTest, DrainOutputReturnsAtOnce) {
  Stuff(100);
  int64_t before = LocalNowMs();
  PortDrainOutput(port, 18 * 60);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(LocalNowMs(), before);
}

int hookCalls = 0;
// Leaves the error code it is handed by reference as it is, so the tests still see the reported
// number.
void CountingHook(FarPtr, uint16_t&) { ++hookCalls; }

TEST_F(FossilLayerTest, OperationsWithoutAFossilCounterpart) {
  PortRecord(port).errorHook = CountingHook;
  hookCalls = 0;
  // Both start false, so the true answers show that they are filled in although the call ends in
  // an error.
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
  // This call names a COM line and not an open port, so the port's hook is not called.
  PortConfigureCom(0, 0x2E8, 5, 0x0D);
  EXPECT_EQ(GetLastPortError(), 18911);
  EXPECT_EQ(hookCalls, 3) << "stored, not reported";
  // A marker: the four calls below must do nothing at all, not even reset the last error to 0.
  SetLastPortError(77);
  UartSavedState state;
  PortActivate(port, true);
  PortDeactivate(port, true);
  PortSaveUartState(port, state);
  PortRestoreUartState(port, state);
  EXPECT_EQ(GetLastPortError(), 77);
}

TEST_F(FossilLayerTest, StartTransmitSlotKeepsWhatItHeld) {
  // Gives the slot a known content from another layer, since the fixture has already installed
  // this one.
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
  // The driver call carries DTR only, so a change of RTS shows in the record and not on the line.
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

// PortInit opens first and sets the line afterwards. When 57600 is refused for want of a baud
// code, it must undo the open, or entry 9 would stay taken.
TEST_F(FossilLayerTest, InitSetsTheLineAndOptionsOrGivesTheEntryBack) {
  PortClose(port);
  FarPtr p;
  PortInit(p, 0, 57600, 0, 8, 1, 10, 10, 0x0005);
  EXPECT_EQ(GetLastPortError(), 8903);
  EXPECT_TRUE(p.IsNil());
  EXPECT_TRUE(PortRegistry[9].IsNil());
  PortInit(p, 0, 2400, 2, 7, 1, 10, 10, 0x0005);
  ASSERT_EQ(GetLastPortError(), 0);
  // The options replace the defaults as a whole; added to 0xA077 they would have left 0xA077.
  EXPECT_EQ(PortRecord(p).options, 0x0005);
  EXPECT_EQ(line->settings.bitRate, 2400);
  EXPECT_EQ(line->settings.parity, 'E');
  PortClose(p);
}

// A caller on a real pseudo-terminal: bytes both ways, then the caller goes away.
TEST_F(FossilLayerTest, PtyCallerBothWaysAndCarrierLost) {
  // The ports of the first machine are shut down before Start reboots with COM2 on a
  // pseudo-terminal.
  PortExitHook();
  Start({"TELVIK_COM2=pty"});
  PtyCaller caller(ComLineNote(1));
  ASSERT_TRUE(caller.IsOpen());
  PortOpen(port, 1, 5000, 5000);
  ASSERT_EQ(GetLastPortError(), 0);
  // Carrier does not have to be up right after the open, so the test polls for it, with a limit
  // that keeps a failure from hanging.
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
  // The callback keeps the machine running while the test waits, so the driver can pass on its
  // buffered bytes. The 8 is the length of the text with its CR and LF.
  EXPECT_EQ(caller.Read(8, 2000, [] { IdleWait(1); }), "screen\r\n");
  caller.Close();
  for (int i = 0; i < 200 && PortCarrierDetect(port); ++i) IdleWait(5);
  EXPECT_FALSE(PortCarrierDetect(port)) << "carrier lost";
  uint8_t ch = 0;
  // A read with a timeout ends in 12923 and 255, where a plain read of an empty buffer gives 12922
  // and stores nothing.
  PortGetCharTimeout(port, ch, 18);
  EXPECT_EQ(GetLastPortError(), 12923);
  EXPECT_EQ(ch, 255);
  PortPutString(port, "farewell");
  EXPECT_EQ(GetLastPortError(), 0) << "a dead line takes what is sent and it goes nowhere";
}

}  // namespace
