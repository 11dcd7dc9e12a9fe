#include "comm/uart_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "comm/port_api.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "comm/uart_hardware.h"
#include "platform/hardware/board.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_ports.h"
#include "platform/testing/machine_fixture.h"
#include "platform/testing/memory_line.h"
#include "platform/testing/pty_peer.h"
#include "platform/testing/socket_peer.h"
#include "support/alloc.h"
#include "support/port_error.h"

// Counts allocations while a test asks for it (the interrupt path must not allocate).
namespace {
// Set just while CountingHandler runs, so that the test's own allocations do not count. Atomic,
// because operator new may be entered from any thread.
std::atomic<bool> countAllocations{false};
std::atomic<int> allocations{0};
}  // namespace
// The replacement pair is malloc and free on both sides, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  if (countAllocations) ++allocations;
  // malloc(0) may answer null, which would look like a failure, so a size of 0 asks for one byte.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr uint16_t Com1 = 0x3F8;

// A test starts with a fresh registry and layer and with no port open; it calls Open itself when
// it needs the port on COM index 0.
class UartLayerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InitPortRegistry();
    UartLayerStartup();
    auto owned = std::make_unique<MemoryLine>();
    // AttachComLine takes the ownership, so this plain pointer is good for as long as the machine
    // keeps the line.
    line = owned.get();
    AttachComLine(0, std::move(owned), false);
  }
  void TearDown() override {
    // Closing writes registers and vectors, so it has to happen while the emulated machine still
    // exists. A test that failed midway may have left ports open.
    for (int i = PortRegistryFirst; i <= PortRegistryLast; ++i)
      if (!PortRegistry[i].IsNil()) PortClose(PortRegistry[i]);
    MachineTest::TearDown();
  }
  // A failed ASSERT in a helper ends the helper, not the test that called it.
  void Open(uint16_t inSize = 100, uint16_t outSize = 100) {
    PortOpen(port, 0, inSize, outSize);
    ASSERT_EQ(GetLastPortError(), 0);
  }
  // Lets the machine serve the line and the interrupt.
  void Serve(int times = 4) {
    for (int i = 0; i < times; ++i) ServiceMachine();
  }
  // Serves the machine first, because bytes on the line enter the ring through the interrupt
  // handler. It does not wait for later bytes; ReadWaiting does.
  std::string ReadAll() {
    std::string s;
    Serve();
    uint8_t ch;
    while (PortCharReady(port)) {
      PortGetChar(port, ch);
      s.push_back(static_cast<char>(ch));
    }
    return s;
  }
  // Reads from a host line as a key wait does, until want bytes came or a second passed.
  std::string ReadWaiting(size_t want) {
    // A timeout shows as a string that is too short, not as an error raised here.
    std::string s;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (s.size() < want && std::chrono::steady_clock::now() < limit) {
      PortIdle();
      ServiceMachine();
      uint8_t ch;
      while (PortCharReady(port)) {
        PortGetChar(port, ch);
        s.push_back(static_cast<char>(ch));
      }
    }
    return s;
  }
  // Lets a host line's buffers go out, as the machine's idle waits do.
  void ServeHost(int ms) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < limit) IdleWait(1);
  }
  // Allocates and frees a small block to learn where the next one would lie. The same address
  // before and after a failed open shows that the open gave its blocks back.
  FarPtr NextHeapBlock() {
    FarPtr p;
    TryAlloc(p, 16);
    FarPtr at = p;
    ReleaseBlock(p, 16);
    return at;
  }

  MemoryLine* line = nullptr;
  FarPtr port;
};

// The sizes are judged before the UART is looked for, so the first four cases fail on COM index 0
// although it works. The last has good sizes and fails for want of a UART.
TEST_F(UartLayerTest, OpenFailuresLeaveNothingBehind) {
  struct Case {
    uint8_t comIndex;
    uint16_t inSize, outSize;
    uint16_t error;
  };
  UartConfigureCom(1, 0x3E0, 0, 0);  // nothing decodes 3E0h
  FarPtr heap = NextHeapBlock();
  for (Case c : {Case{0, 9, 100, 8901}, Case{0, 100, 9, 8901}, Case{0, 65522, 100, 8901},
                 Case{0, 100, 65522, 8901}, Case{1, 100, 100, 8906}}) {
    SCOPED_TRACE(c.inSize + c.outSize);
    // Not nil to begin with, so the check below proves that the open itself cleared the handle.
    FarPtr p(1, 1);
    PortOpen(p, c.comIndex, c.inSize, c.outSize);
    EXPECT_EQ(GetLastPortError(), c.error);
    EXPECT_TRUE(p.IsNil());
    EXPECT_EQ(NextHeapBlock(), heap) << "nothing allocated";
    EXPECT_TRUE(PortRegistry[1].IsNil());
  }
}

// Indexes 0-7 use up the eight slots. The ninth open goes to index 0 again, where the hardware
// answers, so what stops it is the lack of a free place.
TEST_F(UartLayerTest, NinthPortFindsNoInterruptEntry) {
  for (int i = 4; i < 8; ++i) InstallComUart(i, UartVariant::Uart16550A, {ComBaseTable[i], 3});
  FarPtr ports[9];
  for (int i = 0; i < 8; ++i) {
    PortOpen(ports[i], i, 10, 10);
    ASSERT_EQ(GetLastPortError(), 0) << i;
    EXPECT_EQ(PortRecord(ports[i]).irqSlot, i + 1);
    EXPECT_EQ(PortRecord(ports[i]).registryIndex, i + 1);
  }
  FarPtr heap = NextHeapBlock();
  PortOpen(ports[8], 0, 10, 10);
  EXPECT_EQ(GetLastPortError(), 2900);
  EXPECT_TRUE(ports[8].IsNil());
  EXPECT_EQ(NextHeapBlock(), heap);
  // ports[3] held slot 4, which is then the lowest free one for the next open.
  PortClose(ports[3]);
  PortOpen(ports[8], 0, 10, 10);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(PortRecord(ports[8]).irqSlot, 4);
}

TEST_F(UartLayerTest, RestoreUartPutsEverySavedRegisterBack) {
  // As another program left COM1: 2400 bit/s 7E1, FIFO on, some interrupts enabled.
  PortOut(Com1 + RegLcr, 0x80);
  // 30h is 48, and 115200 / 48 = 2400. The 0x80 before it opens the divisor latch; the 0x1A after
  // it closes the latch and sets 7 bits, even parity and 1 stop bit.
  PortOut(Com1 + RegData, 0x30);
  PortOut(Com1 + RegIer, 0x00);
  PortOut(Com1 + RegLcr, 0x1A);
  PortOut(Com1 + RegIer, 0x01);
  PortOut(Com1 + RegMcr, 0x0B);
  SetUartFifo(Com1, true, 8);
  // Vector 0x0C belongs to IRQ 4, since IRQs 0-7 start at vector 8; 0x10 in the mask at port 0x21
  // is the same line.
  FarPtr hostVector(0x1234, 0x0010);
  SetIntVec(0x0C, hostVector);
  uint8_t mask = PortIn(0x21);
  Open();
  EXPECT_NE(GetIntVec(0x0C), hostVector);
  EXPECT_EQ(PortIn(0x21) & 0x10, 0) << "IRQ 4 unmasked";
  // Changes rate, framing and FIFO, so that the restore has something to undo; untouched registers
  // would pass the checks below by themselves.
  PortSetLine(port, 38400, 0, 8, 1);
  SetUartFifo(Com1, false, 0);
  // With this option set the close would write 0 to MCR after the restore, and the check for 0x0B
  // would fail.
  PortClearOptions(port, OptDropOnClose);
  PortClose(port);
  EXPECT_EQ(PortIn(Com1 + RegIer), 0x01);
  EXPECT_EQ(PortIn(Com1 + RegMcr), 0x0B);
  EXPECT_EQ(PortIn(Com1 + RegLcr), 0x1A);
  // 0x9A is 0x1A with the latch bit, so offsets 0 and 1 now show the divisor. IER had to be
  // checked before this.
  PortOut(Com1 + RegLcr, 0x9A);
  EXPECT_EQ(PortIn(Com1 + RegData), 0x30);
  EXPECT_EQ(PortIn(Com1 + RegIer), 0x00);
  PortOut(Com1 + RegLcr, 0x1A);
  EXPECT_TRUE(UartFifoEnabled(Com1));
  EXPECT_EQ(GetIntVec(0x0C), hostVector);
  EXPECT_EQ(PortIn(0x21), mask);
  EXPECT_TRUE(PortRegistry[1].IsNil());
}

TEST_F(UartLayerTest, ClosingWithoutDropOnCloseLeavesDtrUp) {
  Open();
  PortClearOptions(port, OptDropOnClose);
  PortClose(port);
  EXPECT_EQ(line->dtrDrops, 0);
  EXPECT_TRUE(PortIn(Com1 + RegMcr) & ModemControlDtr);
  // This open gets the default options again, so the one drop counted comes from its close.
  Open();
  PortClose(port);  // the defaults drop DTR
  EXPECT_EQ(line->dtrDrops, 1);
}

TEST_F(UartLayerTest, DetectUartTypeTellsEachVariant) {
  struct Case {
    UartVariant variant;
    uint8_t type;
  };
  for (Case c : {Case{UartVariant::Uart8250B, 1}, Case{UartVariant::Uart16450, 2},
                 Case{UartVariant::Uart16550, 3}, Case{UartVariant::Uart16550A, 4}}) {
    InstallComUart(0, c.variant, {Com1, 4});
    EXPECT_EQ(DetectUartType(Com1, true), c.type);
    EXPECT_FALSE(UartFifoEnabled(Com1)) << "a FIFO found off is left off";
    EXPECT_EQ(UartTypeNames[c.type], UartTypeNames[DetectUartType(Com1, false)]);
  }
  EXPECT_EQ(DetectUartType(0x3E0, true), 0);
  EXPECT_FALSE(UartResponds(0x3E0));
  SetUartFifo(Com1, true, 8);
  EXPECT_EQ(DetectUartType(Com1, true), 4);
  EXPECT_TRUE(UartFifoEnabled(Com1)) << "a FIFO found on stays on";
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(UartTypeNames[2].chars), UartTypeNames[2].length),
      "8250A/16450");
}

TEST(UartTypeNamesTest, OneForEachTypeDetectUartTypeAnswers) {
  const char* const names[] = {"No UART", "8250B", "8250A/16450", "16550", "16550A"};
  for (int type = 0; type < 5; ++type)
    EXPECT_EQ(std::string(UartTypeNames[type].View()), names[type]) << type;
}

// Registers that read back what was written, with an IIR whose FIFO bits answer the reserved
// pattern 01 once the FIFO is switched on.
class ReservedFifoUart final : public IoPortDevice {
 public:
  // LSR answers 0x60, both transmitter bits set, so a wait for it ends at once. IIR keeps bits 5-4
  // at 0 in both answers, as UartResponds demands.
  uint8_t ReadPort(uint16_t offset) override {
    if (offset == RegIir) return fifoOn ? 0x41 : 0x01;
    return offset == RegLsr ? 0x60 : regs[offset];
  }
  void WritePort(uint16_t offset, uint8_t value) override {
    // Written, offset 2 is FIFO control and bit 0 enables the FIFO; read, it is IIR, so the value
    // itself is not kept.
    if (offset == RegIir)
      fifoOn = value & 1;
    else
      regs[offset] = value;
  }
  uint8_t regs[8] = {};
  bool fifoOn = false;
};

// Type 3 means a 16550 whose FIFO cannot be used. The fake lives on the stack, so it has to be
// unmapped before the test ends.
TEST_F(UartLayerTest, ReservedFifoBitsCountAsAnUnusableFifo) {
  ReservedFifoUart fake;
  MapIoPorts(0x3E0, 8, &fake);
  EXPECT_EQ(DetectUartType(0x3E0, true), 3);
  EXPECT_FALSE(fake.fifoOn) << "switched off again";
  UnmapIoPorts(&fake);
}

// Keeps what is written to the FIFO control register; IIR answers fifoBits.
class FcrRecorder final : public IoPortDevice {
 public:
  uint8_t ReadPort(uint16_t offset) override {
    if (offset == 2) return uint8_t(0x01 | fifoBits);
    if (offset == 7) return scratch;
    return offset == 5 ? 0x60 : 0x00;
  }
  void WritePort(uint16_t offset, uint8_t value) override {
    if (offset == 2) written.push_back(value);
    if (offset == 7) scratch = value;
  }
  uint8_t fifoBits = 0;
  uint8_t scratch = 0;
  std::vector<uint8_t> written;
};

TEST_F(UartLayerTest, FifoLevelsGiveTheirControlBytes) {
  struct Case {
    bool enable;
    uint8_t level;
    std::vector<uint8_t> fcr;
  };
  const Case cases[] = {
      {true, 0, {0x01, 0x01}},   {true, 1, {0x01, 0x01}},  {true, 3, {0x01, 0x01}},
      {true, 4, {0x01, 0x41}},   {true, 7, {0x01, 0x41}},  {true, 8, {0x01, 0x81}},
      {true, 13, {0x01, 0x81}},  {true, 14, {0x01, 0xC1}}, {true, 255, {0x01, 0xC1}},
      {false, 14, {0x01, 0x00}},
  };
  FcrRecorder fake;
  MapIoPorts(0x3E0, 8, &fake);
  for (const Case& c : cases) {
    fake.written.clear();
    SetUartFifo(0x3E0, c.enable, c.level);
    EXPECT_EQ(fake.written, c.fcr) << c.enable << " " << int(c.level);
  }
  UnmapIoPorts(&fake);
}

// The FIFO test switches the FIFO on at the 14-byte level and, when it was off, off again.
TEST_F(UartLayerTest, FifoTestLeavesARunningFifoAtFourteenAndAStoppedOneStopped) {
  struct Case {
    uint8_t fifoBits;
    std::vector<uint8_t> fcr;
  };
  FcrRecorder fake;
  MapIoPorts(0x3E0, 8, &fake);
  for (const Case& c :
       {Case{0x00, {0xC1, 0x01, 0x00}}, Case{0x80, {0xC1, 0x01, 0x00}}, Case{0xC0, {0xC1}}}) {
    fake.fifoBits = c.fifoBits;
    fake.written.clear();
    DetectUartType(0x3E0, false);
    EXPECT_EQ(fake.written, c.fcr) << int(c.fifoBits);
  }
  UnmapIoPorts(&fake);
}

// Passes everything to the UART behind it and keeps what is written to IER (with DLAB off).
class IerTap final : public IoPortDevice {
 public:
  explicit IerTap(Uart8250& uart) : uart_(uart) {}
  uint8_t ReadPort(uint16_t offset) override { return uart_.ReadPort(offset); }
  void WritePort(uint16_t offset, uint8_t value) override {
    if (offset == 1 && !(uart_.Lcr() & 0x80)) written.push_back(value);
    uart_.WritePort(offset, value);
  }
  std::vector<uint8_t> written;

 private:
  Uart8250& uart_;
};

// A byte to send switches the transmit interrupt on (IER 0Fh), the interrupt that finds the ring
// empty switches it off (0Dh), and the handler ends writing IER 0 and back, but on an 8250B.
TEST_F(UartLayerTest, InterruptEnablesWhileSendingAndTheRearmAtTheEnd) {
  struct Case {
    UartVariant variant;
    std::vector<uint8_t> ier;
  };
  for (const Case& c : {Case{UartVariant::Uart16450, {0x0F, 0x0D, 0x00, 0x0D}},
                        Case{UartVariant::Uart8250B, {0x0F, 0x0D}}}) {
    SCOPED_TRACE(int(c.variant));
    InstallComUart(0, c.variant, {Com1, 4});
    auto owned = std::make_unique<MemoryLine>();
    line = owned.get();
    AttachComLine(0, std::move(owned), false);
    Open();
    IerTap tap(*ComUart(0));
    MapIoPorts(Com1, 8, &tap);
    PortPutChar(port, 'a');
    Serve(10);
    UnmapIoPorts(&tap);
    EXPECT_EQ(line->taken, "a");
    EXPECT_EQ(tap.written, c.ier);
    PortClose(port);
  }
}

struct FlowMarks {
  uint16_t offMark, onMark;
};

class UartFlowMarkTest : public UartLayerTest, public ::testing::WithParamInterface<FlowMarks> {};

// Without a FIFO every byte is an interrupt of its own. The byte that arrives with offMark bytes
// in the ring drops RTS and sends XOFF; the read that leaves fewer than onMark raises RTS and
// sends XON.
TEST_P(UartFlowMarkTest, RtsAndXoffAtTheExactCounts) {
  const FlowMarks m = GetParam();
  InstallComUart(0, UartVariant::Uart16450, {Com1, 4});
  auto owned = std::make_unique<MemoryLine>();
  line = owned.get();
  AttachComLine(0, std::move(owned), false);
  Open(100, 100);
  PortHardwareFlowOn(port, m.offMark, m.onMark, 0x0A);
  ASSERT_EQ(GetLastPortError(), 0);
  PortSetSoftwareFlow(port, true, m.offMark, m.onMark, 0x01);  // bit 0: send XOFF
  ASSERT_EQ(GetLastPortError(), 0);
  ASSERT_TRUE(line->rts);
  // Once RTS is down the far end sends nothing more.
  for (uint16_t n = 1; n <= m.offMark + 1; ++n) {
    line->Send("x");
    for (int i = 0; i < 20 && PortInCount(port) < n; ++i) ServiceMachine();
    ASSERT_EQ(PortInCount(port), n);
    bool held = n > m.offMark;
    EXPECT_EQ(line->rts, !held) << n << " bytes in the ring";
    EXPECT_EQ(line->taken, held ? "\x13" : "") << n << " bytes in the ring";
  }
  uint8_t ch;
  for (int left = m.offMark; left >= 0; --left) {
    PortGetChar(port, ch);
    Serve();
    bool held = left >= m.onMark;
    EXPECT_EQ(line->rts, !held) << left << " bytes left";
    EXPECT_EQ(line->taken, held ? "\x13" : "\x13\x11") << left << " bytes left";
  }
}

INSTANTIATE_TEST_SUITE_P(Marks, UartFlowMarkTest,
                         ::testing::Values(FlowMarks{20, 10}, FlowMarks{10, 10}, FlowMarks{99, 98},
                                           FlowMarks{50, 11}));

// A byte that came with several line errors at once reports the first of overrun, parity and
// framing; the error goes with it, the next byte is clean.
TEST_F(UartLayerTest, SeveralLineErrorsReportTheFirstOfOverrunParityFraming) {
  struct Case {
    bool overrun;
    uint8_t errors;
    uint16_t code;
  };
  const Case cases[] = {
      {true, 0, 12901},           {true, LsrParity | LsrFraming, 12901},
      {true, LsrFraming, 12901},  {false, LsrParity | LsrFraming, 12902},
      {false, LsrFraming, 12903},
  };
  InstallComUart(0, UartVariant::Uart16450, {Com1, 4});
  auto owned = std::make_unique<MemoryLine>();
  line = owned.get();
  AttachComLine(0, std::move(owned), false);
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Without a service point between them the second character finds the first unread.
    if (c.overrun) ComUart(0)->ReceiveCharacter('a');
    ComUart(0)->ReceiveCharacter('b', c.errors);
    Serve();
    line->Send("c");
    Serve();
    uint8_t ch = 0;
    PortGetChar(port, ch);
    EXPECT_EQ(ch, 'b');
    EXPECT_EQ(GetLastPortError(), c.code);
    PortGetChar(port, ch);
    EXPECT_EQ(ch, 'c');
    EXPECT_EQ(GetLastPortError(), 0);
  }
}

// IRQ 16 is refused in UartActivate, by which time memory, slot and registry entry are taken. The
// test shows that ReleasePort hands them all back and that neither mask register has changed.
TEST_F(UartLayerTest, IrqOutsideTheControllersIsRefused) {
  UartConfigureCom(0, 0, 16, 0);
  FarPtr heap = NextHeapBlock();
  uint8_t masks[2] = {PortIn(0x21), PortIn(0xA1)};
  PortOpen(port, 0, 100, 100);
  EXPECT_EQ(GetLastPortError(), 18904);
  EXPECT_TRUE(port.IsNil());
  EXPECT_EQ(NextHeapBlock(), heap);
  EXPECT_TRUE(PortRegistry[1].IsNil());
  EXPECT_EQ(PortIn(0x21), masks[0]);
  EXPECT_EQ(PortIn(0xA1), masks[1]);
  UartConfigureCom(0, 0, 4, 0);
  Open();
  EXPECT_EQ(PortRecord(port).irqSlot, 1) << "the refused open gave its slot back";
}

// Serves the door's side as a key wait does until the carrier has gone; answers how long that
// took on the host's clock.
std::chrono::milliseconds UntilCarrierLost(FarPtr port) {
  // If the carrier stays, the two seconds themselves are returned and fail the comparison with
  // OneTick.
  auto start = std::chrono::steady_clock::now();
  auto limit = start + std::chrono::seconds(2);
  while (PortCarrierDetect(port) && std::chrono::steady_clock::now() < limit) {
    PortIdle();
    ServiceMachine();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// The PC's timer ticks about 18.2 times a second, so one tick is some 55 ms.
constexpr std::chrono::milliseconds OneTick(55);

TEST_F(UartLayerTest, CarrierLostWithinATickWhenTheSocketPeerCloses) {
  SocketPeer peer(0);
  ASSERT_TRUE(peer.opened());
  Open();
  Serve();
  ASSERT_TRUE(PortCarrierDetect(port));
  // Receiving the text first proves that the connection works before the peer goes away.
  peer.Send("hello");
  EXPECT_EQ(ReadWaiting(5), "hello");
  peer.Close();
  EXPECT_LT(UntilCarrierLost(port), OneTick);
  EXPECT_FALSE(PortCarrierDetect(port));
}

TEST_F(UartLayerTest, CarrierLostWithinATickWhenThePtyOtherSideCloses) {
  PtyPeer peer(0);
  ASSERT_TRUE(peer.opened());
  Open();
  for (int i = 0; i < 100 && !PortCarrierDetect(port); ++i) {
    PortIdle();
    ServiceMachine();
  }
  ASSERT_TRUE(PortCarrierDetect(port));
  peer.Close();
  EXPECT_LT(UntilCarrierLost(port), OneTick);
  EXPECT_FALSE(PortCarrierDetect(port));
}

// Both runs have to deliver the text; they differ in DTR. With OptDropOnClose the close writes 0
// to MCR and the peer sees a hang-up, without it the connection outlives the port.
TEST_F(UartLayerTest, ClosingKeepsOrHangsUpTheCallerAsTheOptionsSay) {
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop);
    SocketPeer peer(0);
    Open();
    PortSetModemControl(port, true, true);
    PortPutString(port, Str255("bye"));
    // The close frees the transmit ring with whatever is left in it, so the output has to be gone
    // before.
    PortDrainOutput(port, 18);
    if (!drop) PortClearOptions(port, OptDropOnClose);
    PortClose(port);
    ServeHost(20);
    EXPECT_EQ(peer.Receive(), "bye");
    EXPECT_EQ(peer.HungUp(), drop);
    EXPECT_EQ(bool(PortIn(Com1 + RegMcr) & ModemControlDtr), !drop);
  }
}

TEST_F(UartLayerTest, LineSettingsAndTheirLimits) {
  Open();
  PortSetLine(port, 9600, 2, 7, 1);
  EXPECT_EQ(line->settings.bitRate, 9600);
  EXPECT_EQ(line->settings.parity, 'E');
  EXPECT_EQ(line->settings.dataBits, 7);
  // One below and one above the accepted range of 10 to 115200. The refusal comes before any
  // register is written, so the line keeps 9600.
  for (int32_t bad : {9, 115201}) {
    PortSetLine(port, bad, 0, 8, 1);
    EXPECT_EQ(GetLastPortError(), 18903);
    EXPECT_EQ(line->settings.bitRate, 9600);
  }
  PortSetLine(port, 0, 0, 8, 2);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(line->settings.bitRate, 9600);
  EXPECT_EQ(line->settings.stopBits, 2);
  // Puts a divisor of 0 into the latch; 0x83 is 8 data bits plus the latch bit. UartGetLine takes
  // it for 115200 instead of dividing by it.
  PortOut(Com1 + RegLcr, 0x83);
  PortOut(Com1 + RegData, 0);
  PortOut(Com1 + RegIer, 0);
  PortOut(Com1 + RegLcr, 0x03);
  int32_t baud;
  uint8_t parity, dataBits, stopBits;
  PortGetLine(port, baud, parity, dataBits, stopBits, true);
  EXPECT_EQ(baud, 115200);
}

// A 0 is filled in from the other value: IRQ 5 gives vector 8 + 5 = 0x0D, IRQ 10 gives 0x70 + (10
// - 8) = 0x72, and vector 0x0B leads back to IRQ 3.
TEST_F(UartLayerTest, ConfigureComFillsIrqAndVector) {
  struct Case {
    uint8_t irq, vector;
    uint8_t wantIrq, wantVector;
  };
  for (Case c : {Case{5, 0, 5, 0x0D}, Case{10, 0, 10, 0x72}, Case{0, 0x72, 10, 0x72},
                 Case{0, 0x0B, 3, 0x0B}}) {
    UartConfigureCom(1, 0, c.irq, c.vector);
    EXPECT_EQ(ComIrqTable[1], c.wantIrq);
    EXPECT_EQ(ComVectorTable[1], c.wantVector);
  }
  Reboot({}, {"TELVIK_MODEL=ps2"});
  InitPortRegistry();
  UartLayerStartup();
  FarPtr p;
  PortOpen(p, 2, 10, 10);
  EXPECT_EQ(PortRecord(p).baseAddress, 0x3220) << "PS/2 addresses on a PS/2";
  PortClose(p);
  InstallComUart(5, UartVariant::Uart16550A, {0x3E8, 5});
  // An explicit configuration has to stand at the next open, although this PS/2 would otherwise
  // place index 2 at its own address.
  UartConfigureCom(2, 0x3E8, 5, 0);
  PortOpen(p, 2, 10, 10);
  ASSERT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(PortRecord(p).baseAddress, 0x3E8) << "configured addresses stay";
  EXPECT_EQ(PortRecord(p).vector, 0x0D);
  PortClose(p);
}

TEST_F(UartLayerTest, IsPs2MachineFollowsModelAndTable) {
  struct Case {
    const char* model;
    bool ps2;
  };
  for (Case c : {Case{"at", false}, Case{"ps2", true}, Case{"xt", false}, Case{"F8:00", true},
                 Case{"FC:03", false}, Case{"FA:80", false}}) {
    Reboot({}, {std::string("TELVIK_MODEL=") + c.model});
    EXPECT_EQ(IsPs2Machine(), c.ps2) << c.model;
  }
}

// Tries both ways out of a hold: XON (0x11) from the far end, and PortSetFlowChars with resume,
// which lets the queued text go although no XON came.
TEST_F(UartLayerTest, XoffFromTheFarEndHoldsTransmissionUntilXon) {
  Open();
  PortSetSoftwareFlow(port, true, 80, 20, SwFlowObeyXoff);
  line->Send("\x13");
  Serve();
  EXPECT_EQ(ReadAll(), "") << "flow characters are not stored";
  PortPutString(port, Str255("held"));
  Serve();
  EXPECT_EQ(line->taken, "");
  EXPECT_EQ(PortSoftwareFlowState(port), 2);
  line->Send("\x11");
  Serve(10);
  EXPECT_EQ(line->taken, "held");
  line->Send("\x13");
  Serve();
  PortPutString(port, Str255("again"));
  Serve();
  EXPECT_EQ(line->taken, "held");
  PortSetFlowChars(port, 0x11, 0x13, true);
  Serve(10);
  EXPECT_EQ(line->taken, "heldagain");
}

// Errors are noted for the port: 'c' arrives damaged while 'a' and 'b' still wait, so the parity
// error comes with 'a', and 'c' itself reads without one.
TEST_F(UartLayerTest, LineErrorsGoWithTheNextByteRead) {
  Open();
  line->Send("ab");
  Serve();
  ComUart(0)->ReceiveCharacter('c', LsrParity);
  Serve();
  uint8_t ch;
  PortGetChar(port, ch);
  EXPECT_EQ(ch, 'a');
  EXPECT_EQ(GetLastPortError(), 12902);
  PortGetChar(port, ch);
  EXPECT_EQ(ch, 'b');
  EXPECT_EQ(GetLastPortError(), 0);
  PortGetChar(port, ch);
  EXPECT_EQ(ch, 'c');
  EXPECT_EQ(GetLastPortError(), 0);
  PortPeekChar(port, ch, 1);
  EXPECT_EQ(GetLastPortError(), 2922);
}

// The ring takes 0-9, and the five bytes A-E are dropped. The first read reports them as one error
// and resets the count, so the second reports none.
TEST_F(UartLayerTest, OverflowingRingReports12921Once) {
  Open(10, 10);
  line->Send("0123456789ABCDE");
  Serve(20);
  uint8_t ch;
  PortPeekChar(port, ch, 10);
  EXPECT_EQ(ch, '9');
  PortGetChar(port, ch);
  EXPECT_EQ(ch, '0');
  EXPECT_EQ(GetLastPortError(), 12921);
  PortGetChar(port, ch);
  EXPECT_EQ(GetLastPortError(), 0);
}

// Sends bytes one by one while the interrupt runs at every service point: without the
// sections that hold interrupts off (PortPutChar's, SendByteNow's), the handler and the
// foreground both take the same byte and the count goes wrong.
TEST_F(UartLayerTest, DisabledSectionsKeepTheTransmitRingWhole) {
  Open(100, 64);
  std::string sent;
  for (int i = 0; i < 3000; ++i) {
    // 13 is odd, so the values run through all 256 bytes before they repeat. 3000 bytes take head
    // and tail more than 40 times round a ring of 64.
    uint8_t b = static_cast<uint8_t>(i * 13);
    for (int k = 0; k < 10000 && !PortTransmitReady(port); ++k) ServiceMachine();
    ASSERT_TRUE(PortTransmitReady(port)) << "the ring's count went wrong at byte " << i;
    PortPutChar(port, b);
    ASSERT_EQ(GetLastPortError(), 0);
    sent.push_back(static_cast<char>(b));
  }
  for (int i = 0; i < 1000 && PortOutCount(port) > 0; ++i) ServiceMachine();
  Serve();
  EXPECT_EQ(line->taken, sent);
}

// The layer's own routine for this vector. CountingHandler takes its place, calls it and is
// removed at the end of the test.
FarPtr kitHandler;
void CountingHandler(Registers& r) {
  countAllocations = true;
  NativeAt(kitHandler)(r);
  countAllocations = false;
}

TEST_F(UartLayerTest, InterruptPathDoesNotAllocate) {
  Open(5000, 5000);
  PortHardwareFlowOn(port, 4000, 500, 0x0A);
  PortSetSoftwareFlow(port, true, 3000, 400, SwFlowSendXoff);
  kitHandler = GetIntVec(0x0C);
  SetIntVec(0x0C, CountingHandler);
  line->taken.reserve(8000);  // the test's line, not the handler, would allocate here
  allocations = 0;
  // 4800 bytes pass the XOFF mark of 3000 and the RTS mark of 4000 but still fit the ring of 5000,
  // so no byte is dropped.
  std::string data(4800, 'x');
  line->Send(data);
  uint16_t written;
  PortPutBlock(port, reinterpret_cast<const uint8_t*>(data.data()), 4000, written);
  for (int i = 0; i < 200; ++i) ServiceMachine();
  EXPECT_GE(PortInCount(port), 4000);
  EXPECT_EQ(PortHardwareFlowState(port), 3) << "RTS dropped at the off mark";
  EXPECT_EQ(PortSoftwareFlowState(port), 3) << "XOFF sent";
  // The 4000 queued bytes and one XOFF.
  EXPECT_EQ(line->taken.size(), 4001u);
  EXPECT_EQ(allocations, 0);
  SetIntVec(0x0C, kitHandler);
}

// 1 MB each way through a pty at full speed; the door reads only after its ring has filled and
// the far end pauses its reading once.
void MegabyteEachWay(UartLayerTest& t, FarPtr& port, bool xonXoff) {
  PtyPeer peer(0);
  ASSERT_TRUE(peer.opened());
  // What is already on its way when XOFF goes out (the host's pty buffers) still arrives: the
  // ring has room for it above the off mark.
  PortOpen(port, 0, xonXoff ? 60000 : 16000, 5000);
  ASSERT_EQ(GetLastPortError(), 0);
  if (xonXoff)
    PortSetSoftwareFlow(port, true, 4000, 1000, SwFlowSendXoff | SwFlowObeyXoff);
  else
    PortHardwareFlowOn(port, 4000, 500, 0x0A);  // RTS for receiving, CTS for sending
  constexpr size_t Size = 1 << 20;
  std::string toDoor, fromDoor;
  for (size_t i = 0; toDoor.size() < Size; ++i) {
    char c = static_cast<char>((i * 7 + i / 251) & 0xFF);
    // Flow characters are not data either way: neither c nor its complement may be one.
    if (xonXoff && (c == 0x11 || c == 0x13 || ~c == 0x11 || ~c == 0x13)) c = 'x';
    toDoor.push_back(c);
    fromDoor.push_back(static_cast<char>(~c));
  }
  peer.Start(toDoor, Size, Size / 2, 1000, xonXoff);
  std::string got;
  size_t sent = 0;
  bool sawHeld = false, sawTxHeld = false;
  uint16_t error = 0;
  SetManualClockAdvancesWhenIdle(true);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((got.size() < Size || sent < Size) && std::chrono::steady_clock::now() < deadline) {
    if (sent < Size) {
      uint16_t written = 0;
      uint16_t n = static_cast<uint16_t>(std::min<size_t>(PortOutFree(port), Size - sent));
      if (n > 0)
        PortPutBlock(port, reinterpret_cast<const uint8_t*>(fromDoor.data()) + sent, n, written);
      sent += written;
    }
    uint8_t state = xonXoff ? PortSoftwareFlowState(port) : PortHardwareFlowState(port);
    if (state == 3 || state == 4) sawHeld = true;
    if (state == 2 || state == 4) sawTxHeld = true;
    if (sawHeld) {
      uint8_t ch;
      while (PortCharReady(port)) {
        PortGetChar(port, ch);
        if (GetLastPortError() != 0 && !error) error = GetLastPortError();
        got.push_back(static_cast<char>(ch));
      }
    }
    PortIdle();
    // The time-slice release may hold interrupts off while it waits; a service point with
    // the flag set lets the handler run.
    ServiceMachine();
  }
  // The last bytes leave the host buffers at service points: the door keeps serving its line
  // until the far end has had everything.
  while (!peer.done() && std::chrono::steady_clock::now() < deadline) {
    PortIdle();
    ServiceMachine();
  }
  SetManualClockAdvancesWhenIdle(false);
  std::string received = peer.Finish();
  EXPECT_TRUE(sawHeld) << "the receive ring reached the off mark";
  EXPECT_TRUE(sawTxHeld) << "the pausing far end held the transmitter";
  EXPECT_EQ(error, 0);
  EXPECT_EQ(PortRecord(port).overflowCount, 0);
  ASSERT_EQ(got.size(), Size);
  EXPECT_TRUE(got == toDoor) << "bytes lost or reordered on the way in";
  ASSERT_EQ(received.size(), Size);
  EXPECT_TRUE(received == fromDoor) << "bytes lost or reordered on the way out";
  (void)t;
}

TEST_F(UartLayerTest, MegabyteEachWayWithRtsCts) { MegabyteEachWay(*this, port, false); }
TEST_F(UartLayerTest, MegabyteEachWayWithXonXoff) { MegabyteEachWay(*this, port, true); }

}  // namespace
