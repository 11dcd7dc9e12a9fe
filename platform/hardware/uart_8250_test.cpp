/*
 * Drives the emulated UART through its register ports and checks what then shows in the registers,
 * on the interrupt wire and on an in-memory host line. The UartTest fixture holds the line, the
 * chip and a clock, nowUs, that moves when a test changes it. In and Out let the chip catch up to
 * that clock before they touch a port, so they count as service points; direct ReadPort and
 * WritePort calls show what happens between two service points. Tables cover interrupt priority,
 * read side effects, bit rates and line errors, and the remaining tests cover FIFOs, pacing,
 * loopback and chip variants.
 */
#include "platform/hardware/uart_8250.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/memory_line.h"

namespace {

// The interrupt wire of the UART under test.
bool* irqSeen = nullptr;
// The callback gets no pointer to the fixture, so it writes through irqSeen, which must point at a
// live flag before the chip can report a level.
void IrqChanged(uint32_t, bool level) { *irqSeen = level; }

class UartTest : public ::testing::Test {
 public:
  explicit UartTest(UartVariant variant = UartVariant::Uart16450) : uart(variant) {
    // As the host leaves it: DTR and RTS up.
    uart.WritePort(UartMcr, McrDtr | McrRts);
    // Attached after the MCR write, so the line meets a chip whose DTR and RTS are already up.
    uart.SetLine(&line);
    irqSeen = &irq;
    uart.SetIrqOutput(IrqChanged, 1);
  }
  // Catching up first brings line input and transmitter progress up to nowUs into the value that
  // is read.
  uint8_t In(uint16_t reg) {
    uart.CatchUp(nowUs);
    return uart.ReadPort(reg);
  }
  void Out(uint16_t reg, uint8_t value) {
    uart.CatchUp(nowUs);
    uart.WritePort(reg, value);
  }
  // The divisor latch shares its two ports with the data and interrupt enable registers, so DLAB
  // has to be set before the bytes go out and the final LCR value comes last. Divisor 0x0180 is
  // written as 0x80, then 0x01. If lcr itself contains DLAB, the latch stays open for reading
  // back.
  void SetDivisor(uint16_t divisor, uint8_t lcr) {
    Out(UartLcr, LcrDlab);
    Out(UartDll, divisor & 0xFF);
    Out(UartDlm, divisor >> 8);
    Out(UartLcr, lcr);
  }
  // The holding register stays full: the line takes nothing, one byte waits in the shift
  // register and one in THR.
  void FillTransmitter() {
    line.takeLimit = 0;
    Out(UartThr, 'a');
    Out(UartThr, 'b');
  }

  // Declared before uart and so destroyed after it: the chip holds a pointer to this line.
  MemoryLine line;
  Uart8250 uart;
  bool irq = false;
  int64_t nowUs = 1000000;
};

// The four flags choose which sources are raised, ier chooses which of them may interrupt, and iir
// is the identification expected from the two together.
struct IirCase {
  const char* name;
  uint8_t ier;
  bool lineError, receivedData, thrEmpty, modemDelta;
  uint8_t iir;
};

class UartIirTest : public UartTest, public ::testing::WithParamInterface<IirCase> {};

TEST_P(UartIirTest, HighestPrioritySourceShows) {
  const IirCase& c = GetParam();
  // Reading MSR clears old input changes, so a modem interrupt can come only from the row's own
  // modemDelta.
  In(UartMsr);
  // OUT2 connects the interrupt to the wire; without it the check on irq below would fail for the
  // rows that expect an interrupt.
  Out(UartMcr, McrOut2 | McrRts);
  Out(UartIer, c.ier);
  // An idle transmitter is itself a pending source, so a row that doesn't want it has to fill it.
  if (!c.thrEmpty) FillTransmitter();
  if (c.lineError) uart.ReceiveCharacter('e', LsrFraming);
  // The byte with the error already counts as received data. A second one would overrun the single
  // receive buffer of this variant.
  if (c.receivedData && !c.lineError) uart.ReceiveCharacter('x');
  // Flipping CTS gives a change whatever level it had before.
  if (c.modemDelta) line.inputs ^= LineCts;
  EXPECT_EQ(In(UartIir), c.iir);
  // The IIR read has just acknowledged a transmitter interrupt if that was the one shown. Both
  // rows that expect 0x02 also have an enabled modem change pending, which keeps the wire up.
  EXPECT_EQ(irq, c.iir != IirNoInterrupt);
}

// In ier, 0x01 enables received data, 0x02 the transmitter, 0x04 line status and 0x08 modem
// status. So 0x0B hides the line status source, and a byte with a framing error shows as plain
// data, 0x04.
INSTANTIATE_TEST_SUITE_P(
    Table, UartIirTest,
    ::testing::Values(IirCase{"nothing enabled", 0x00, true, true, true, true, 0x01},
                      IirCase{"line status first", 0x0F, true, true, true, true, 0x06},
                      IirCase{"then received data", 0x0F, false, true, true, true, 0x04},
                      IirCase{"then transmitter", 0x0F, false, false, true, true, 0x02},
                      IirCase{"then modem status", 0x0F, false, false, false, true, 0x00},
                      IirCase{"nothing pending", 0x0F, false, false, false, false, 0x01},
                      IirCase{"error byte is data", 0x0B, true, false, true, true, 0x04},
                      IirCase{"data not enabled", 0x0A, false, true, true, true, 0x02},
                      IirCase{"only modem enabled", 0x08, false, true, true, true, 0x00}),
    [](const auto& info) {
      // Test names may not contain spaces, so the readable row names get underscores.
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

// After setup two registers are read in turn: the first value shows the prepared state, the second
// what the first read changed or left alone.
struct SideEffectCase {
  const char* name;
  void (*setup)(UartTest&, Uart8250&, MemoryLine&);
  uint16_t first;
  uint8_t firstValue;
  uint16_t second;
  uint8_t secondValue;
};

class UartReadTest : public UartTest, public ::testing::WithParamInterface<SideEffectCase> {
 public:
  void Call() { GetParam().setup(*this, uart, line); }
};

TEST_P(UartReadTest, ReadingHasItsSideEffect) {
  const SideEffectCase& c = GetParam();
  // With the inputs low and MSR read once, later change bits come from setup alone.
  // MsrClearsDeltas then reads 0x99: DCD (0x80) and CTS (0x10) with their change bits 0x08 and
  // 0x01. The second read keeps the levels, 0x90.
  line.inputs = 0;
  In(UartMsr);
  Call();
  EXPECT_EQ(In(c.first), c.firstValue);
  EXPECT_EQ(In(c.second), c.secondValue);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UartReadTest,
    ::testing::Values(
        SideEffectCase{"LsrClearsOverrun",
                       [](UartTest&, Uart8250& u, MemoryLine&) {
                         // The second character arrives while the first is unread. 0x63 is the two
                         // transmitter empty bits (0x60), overrun (0x02) and data ready (0x01);
                         // reading drops the overrun and keeps the rest.
                         u.ReceiveCharacter('1');
                         u.ReceiveCharacter('2');
                       },
                       UartLsr, 0x63, UartLsr, 0x61},
        SideEffectCase{
            "LsrClearsParity",
            [](UartTest&, Uart8250& u, MemoryLine&) { u.ReceiveCharacter('1', LsrParity); },
            UartLsr, 0x65, UartLsr, 0x61},
        SideEffectCase{"LsrClearsBreakAndFraming",
                       [](UartTest&, Uart8250& u, MemoryLine&) {
                         // 0x79 is 0x60 for the idle transmitter, 0x10 for break, 0x08 for framing
                         // and 0x01 for data ready.
                         u.ReceiveCharacter(0, LsrBreak | LsrFraming);
                       },
                       UartLsr, 0x79, UartLsr, 0x61},
        SideEffectCase{"OverrunKeepsNewestByte",
                       [](UartTest&, Uart8250& u, MemoryLine&) {
                         // Without a FIFO the newer byte replaces the older. Reading RBR clears
                         // data ready but not the overrun, hence 0x62 afterwards.
                         u.ReceiveCharacter('1');
                         u.ReceiveCharacter('2');
                       },
                       UartRbr, '2', UartLsr, 0x62},
        SideEffectCase{"RbrClearsDataReady",
                       [](UartTest&, Uart8250& u, MemoryLine&) { u.ReceiveCharacter('A'); },
                       UartRbr, 'A', UartLsr, 0x60},
        SideEffectCase{"MsrClearsDeltas",
                       [](UartTest&, Uart8250&, MemoryLine& l) { l.inputs = LineCts | LineDcd; },
                       UartMsr, 0x99, UartMsr, 0x90},
        SideEffectCase{"MsrTrailingEdgeOfRing",
                       [](UartTest& t, Uart8250&, MemoryLine& l) {
                         l.inputs = LineRi;
                         // This read lets the chip see RI high. Without it the input would go up
                         // and down unnoticed, and there would be no trailing edge to report.
                         t.In(UartMsr);
                         l.inputs = 0;
                       },
                       UartMsr, 0x04, UartMsr, 0x00},
        SideEffectCase{"IirAcknowledgesTransmitter",
                       [](UartTest& t, Uart8250&, MemoryLine&) { t.Out(UartIer, IerTxEmpty); },
                       UartIir, 0x02, UartIir, 0x01},
        SideEffectCase{"IirLeavesReceivedData",
                       [](UartTest& t, Uart8250& u, MemoryLine&) {
                         // Received data outranks the transmitter and isn't acknowledged by
                         // reading IIR, so the same value shows twice.
                         t.Out(UartIer, IerReceivedData | IerTxEmpty);
                         u.ReceiveCharacter('x');
                       },
                       UartIir, 0x04, UartIir, 0x04},
        SideEffectCase{"LsrLeavesDataReady",
                       [](UartTest&, Uart8250& u, MemoryLine&) { u.ReceiveCharacter('x'); },
                       UartLsr, 0x61, UartLsr, 0x61},
        SideEffectCase{"ThrWriteClearsTransmitterInterrupt",
                       [](UartTest& t, Uart8250&, MemoryLine& l) {
                         t.Out(UartIer, IerTxEmpty);
                         // With the line stuck, 'a' stays in the shift register and 'b' in the
                         // holding register. Both transmitter empty bits are then off and the
                         // interrupt raised by the IER write is gone.
                         l.takeLimit = 0;
                         t.Out(UartThr, 'a');
                         t.Out(UartThr, 'b');
                       },
                       UartIir, 0x01, UartLsr, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UartTest, UnusedBitsReadZeroAndTheDivisorLatchHidesIer) {
  Out(UartIer, 0xFF);
  // The loop bit is left out so that the outputs keep going to the line.
  Out(UartMcr, 0xFF & ~McrLoop);
  EXPECT_EQ(In(UartIer), 0x0F);
  EXPECT_EQ(In(UartMcr), 0x0F);
  EXPECT_EQ(In(UartIir) & 0x30, 0);
  // DLAB stays set here, so the two reads that follow return the latch and not the data and
  // interrupt enable registers.
  SetDivisor(0x0180, LcrDlab | 0x03);
  EXPECT_EQ(In(UartDll), 0x80);
  EXPECT_EQ(In(UartDlm), 0x01);
  Out(UartLcr, 0x03);
  // The divisor's high byte 0x01 went through the same port as IER; that IER still reads 0x0F
  // shows the byte reached the latch alone.
  EXPECT_EQ(In(UartIer), 0x0F);
  EXPECT_EQ(uart.Divisor(), 0x0180);
}

TEST_F(UartTest, DivisorAndFramingReachTheLine) {
  // The divisor divides 115200, so 12 gives 9600 bit/s.
  SetDivisor(12, LcrWordLength | LcrParityEnable | LcrEvenParity);
  EXPECT_EQ(line.settings.bitRate, 9600);
  EXPECT_EQ(line.settings.dataBits, 8);
  EXPECT_EQ(line.settings.parity, 'E');
  EXPECT_EQ(line.settings.stopBits, 1);
  // Start, eight data, parity, stop: eleven bits at 9600 bit/s.
  EXPECT_EQ(uart.CharTimeUs(), 11 * 1000000 / 9600);
  // Word length 0 means five data bits, and with those the two-stop setting means one and a half.
  // The 7.5 bits take 781 us after integer division.
  Out(UartLcr, 0x00 | LcrTwoStop);
  EXPECT_EQ(uart.CharTimeUs(), 1000000 * 75 / 10 / 9600);  // 1 + 5 + 1.5 bits
  Out(UartLcr, LcrWordLength | LcrBreak);
  EXPECT_TRUE(line.breakOn);
  Out(UartLcr, LcrWordLength);
  EXPECT_FALSE(line.breakOn);
}

TEST_F(UartTest, TransmitterWaitsForTheLine) {
  FillTransmitter();
  EXPECT_EQ(In(UartLsr) & (LsrThrEmpty | LsrTxEmpty), 0);
  // takeLimit counts the total the line accepts. With 1, 'a' leaves, 'b' moves into the shift
  // register, and only the holding register becomes empty.
  line.takeLimit = 1;
  EXPECT_EQ(In(UartLsr) & (LsrThrEmpty | LsrTxEmpty), LsrThrEmpty);
  line.takeLimit = SIZE_MAX;
  EXPECT_EQ(In(UartLsr) & (LsrThrEmpty | LsrTxEmpty), LsrThrEmpty | LsrTxEmpty);
  EXPECT_EQ(line.taken, "ab");
}

TEST_F(UartTest, PacedLineMovesOneCharacterPerCharacterTime) {
  SetDivisor(12, LcrWordLength);  // 9600 8N1: 1041 us a character
  uart.SetPaced(true);
  line.Send(std::string(100, 'r'));
  int64_t start = nowUs;
  int sent = 0, received = 0;
  // Steps of 100 us are about a tenth of a character time, so the polling loop keeps up with both
  // directions.
  for (; nowUs < start + 100000; nowUs += 100) {
    if (In(UartLsr) & LsrThrEmpty) {
      Out(UartThr, 't');
      ++sent;
    }
    if (In(UartLsr) & LsrDataReady) {
      In(UartRbr);
      ++received;
    }
  }
  // 100 ms of line time carries 96 characters each way.
  EXPECT_NEAR(static_cast<int>(line.taken.size()), 96, 2);
  EXPECT_NEAR(received, 96, 2);
  // Characters still inside the transmitter at the end were sent but not yet taken by the line.
  EXPECT_GE(sent, static_cast<int>(line.taken.size()));
}

TEST_F(UartTest, LoopbackTurnsOutputsIntoInputsAndKeepsTheLine) {
  Out(UartIer, IerReceivedData);
  Out(UartMcr, McrLoop | McrOut2 | McrOut1 | McrRts);
  Out(UartThr, 'Z');
  EXPECT_EQ(In(UartRbr), 'Z');
  EXPECT_EQ(line.taken, "");
  // Loopback feeds RTS to CTS, OUT1 to RI and OUT2 to DCD. DTR, which would show as DSR, is off.
  // The mask leaves out the change bits.
  EXPECT_EQ(In(UartMsr) & 0xF0, MsrCts | MsrRi | MsrDcd);
  // DTR is off in the register, but the host line is not hung up.
  EXPECT_TRUE(line.dtr);
  EXPECT_EQ(line.dtrDrops, 0);
  Out(UartThr, 'Y');
  In(UartLsr);
  EXPECT_EQ(In(UartIir), IirReceivedData);
  EXPECT_FALSE(irq) << "loopback gates the interrupt output off";
  // The unread 'Y' is still pending, so the wire rises as soon as loopback ends with OUT2 on. The
  // outputs drive the line again too, and this value has RTS off.
  Out(UartMcr, McrOut2 | McrDtr);
  EXPECT_TRUE(irq);
  EXPECT_FALSE(line.rts);
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
  // The empty transmitter raises its interrupt here, but the fixture's MCR value lacks OUT2. The
  // interrupt stays pending until OUT2 lets it through.
  Out(UartIer, IerTxEmpty);
  EXPECT_FALSE(irq);
  Out(UartMcr, McrOut2);
  EXPECT_TRUE(irq);
  In(UartIir);
  EXPECT_FALSE(irq);
}

TEST_F(UartTest, LinesHeldByRtsStayOnTheHostSide) {
  Out(UartMcr, McrOut2 | McrDtr);  // RTS down
  line.Send("ab");
  EXPECT_EQ(In(UartLsr) & LsrDataReady, 0);
  // This variant holds one received byte, so 'b' has to wait on the line until 'a' has been read;
  // taking both at once would overrun.
  Out(UartMcr, McrOut2 | McrDtr | McrRts);
  EXPECT_EQ(In(UartRbr), 'a');
  EXPECT_EQ(In(UartRbr), 'b');
  EXPECT_EQ(line.dtrDrops, 0);
  // Dropping DTR is the hang-up, which the line counts once; dropping RTS earlier didn't count.
  Out(UartMcr, McrOut2);
  EXPECT_EQ(line.dtrDrops, 1);
}

class UartFifoTest : public UartTest {
 protected:
  UartFifoTest() : UartTest(UartVariant::Uart16550A) {}
};

TEST_F(UartFifoTest, ReceivedDataWaitsForTheTriggerLevelOrTheTimeout) {
  // Bit 0 of fcr enables the FIFO and the top two bits choose the trigger: 1, 4, 8 or 14
  // characters.
  struct Level {
    uint8_t fcr;
    int trigger;
  };
  SetDivisor(12, LcrWordLength);
  uart.SetPaced(true);
  for (Level level : {Level{0x01, 1}, Level{0x41, 4}, Level{0x81, 8}, Level{0xC1, 14}}) {
    SCOPED_TRACE(level.trigger);
    // Rounds with a trigger above 1 leave characters behind, two of four at trigger 4, so the FIFO
    // is cleared before the next count.
    Out(UartFcr, level.fcr | FcrClearRx);
    Out(UartIer, IerReceivedData);
    for (int i = 0; i < level.trigger - 1; ++i) uart.ReceiveCharacter('0' + i);
    EXPECT_EQ(In(UartIir), IirFifoPresent | IirFifoUsable | IirNoInterrupt);
    uart.ReceiveCharacter('!');
    EXPECT_EQ(In(UartIir), IirFifoPresent | IirFifoUsable | IirReceivedData);
    // One read takes the FIFO below its trigger and starts the silence anew, so the timeout is
    // measured from here.
    In(UartRbr);
    if (level.trigger > 1) {
      // Below the trigger: four character times of silence give the timeout indication. A
      // character at 9600 bit/s 8N1 lasts 1041 2/3 us, four of them 4166 2/3 us.
      int64_t readAt = nowUs;
      nowUs = readAt + 4160;
      EXPECT_EQ(In(UartIir) & IirSourceMask, IirNoInterrupt);
      nowUs = readAt + 4170;
      EXPECT_EQ(In(UartIir) & IirSourceMask, IirCharTimeout);
      // Reading a character ends the timeout indication although others are still waiting.
      In(UartRbr);
      EXPECT_EQ(In(UartIir) & IirSourceMask, IirNoInterrupt);
    }
  }
}

TEST_F(UartFifoTest, SixteenCharactersThenOverrunWithoutLosingTheFifo) {
  Out(UartFcr, FcrEnable);
  // 'a' to 'p' fill the sixteen places; the seventeenth character, 'q', is lost and sets the
  // overrun bit.
  for (int i = 0; i < 17; ++i) uart.ReceiveCharacter('a' + i);
  EXPECT_TRUE(In(UartLsr) & LsrOverrun);
  std::string got;
  while (In(UartLsr) & LsrDataReady) got.push_back(static_cast<char>(In(UartRbr)));
  EXPECT_EQ(got, "abcdefghijklmnop");
}

TEST_F(UartFifoTest, ErrorsShowWhenTheirCharacterReachesTheTop) {
  Out(UartFcr, FcrEnable);
  uart.ReceiveCharacter('a');
  uart.ReceiveCharacter('b', LsrParity);
  // The character at the top, 'a', is clean, so only bit 7 tells of the error further down.
  EXPECT_EQ(In(UartLsr) & (LsrParity | LsrFifoError), LsrFifoError);
  EXPECT_EQ(In(UartRbr), 'a');
  // Bit 7 stays while the character with the error is still in the FIFO.
  EXPECT_EQ(In(UartLsr) & (LsrParity | LsrFifoError), LsrParity | LsrFifoError);
  // The read before this one cleared the parity error, and bit 7 goes with it even though 'b' is
  // still unread.
  EXPECT_EQ(In(UartLsr) & (LsrParity | LsrFifoError), 0);
  EXPECT_EQ(In(UartRbr), 'b');
}

TEST_F(UartFifoTest, TransmitFifoTakesSixteenAndSwitchingOffEmptiesIt) {
  Out(UartFcr, FcrEnable);
  line.takeLimit = 0;
  for (int i = 0; i < 17; ++i) Out(UartThr, 'a' + i);  // one in the shift register
  EXPECT_EQ(In(UartLsr) & LsrThrEmpty, 0);
  line.takeLimit = SIZE_MAX;
  In(UartLsr);
  EXPECT_EQ(line.taken, "abcdefghijklmnopq");
  Out(UartFcr, FcrEnable);
  uart.ReceiveCharacter('x');
  // Switching the FIFO off throws away the received 'x' and clears the FIFO bits in IIR.
  Out(UartFcr, 0);
  EXPECT_EQ(In(UartLsr) & LsrDataReady, 0);
  EXPECT_EQ(In(UartIir) & 0xC0, 0);
}

// The classic identification: scratch register, then the FIFO bits after FCR C1h.
int Identify(Uart8250& u) {
  // A chip without a scratch register doesn't return the last value written, which makes it type
  // 1.
  u.WritePort(UartScr, 0x55);
  u.WritePort(UartScr, 0xF0);
  if (u.ReadPort(UartScr) != 0xF0) return 1;
  u.WritePort(UartFcr, 0xC1);
  // No FIFO bits mean type 2, 0x80 alone a FIFO that is present but not usable, type 3, and both
  // bits type 4.
  uint8_t v = u.ReadPort(UartIir) & 0xC0;
  u.WritePort(UartFcr, 0x00);
  return v == 0 ? 2 : v == 0x80 ? 3 : 4;
}

// A handler that sends one byte for each transmitter interrupt, as the kit's does, run only at
// service points far apart: the wire does not wait for them.
class UartPacedServiceTest : public UartFifoTest {
 protected:
  void StartSending(uint16_t divisor) {
    SetDivisor(divisor, LcrWordLength);  // 8N1: ten bits a character
    uart.SetPaced(true);
    Out(UartFcr, FcrEnable | FcrClearTx);
    // Serve watches the wire, so OUT2 must be on. The IER write then raises the first interrupt
    // because the transmitter is empty.
    Out(UartMcr, McrDtr | McrRts | McrOut2);
    Out(UartIer, IerTxEmpty);
  }
  // One service point: the handler keeps the transmitter fed while it asks.
  void Serve() {
    uart.CatchUp(nowUs);
    // No time passes inside this loop. Reading IIR acknowledges the interrupt, the write gives the
    // transmitter its next byte, and the loop ends once the chip no longer asks.
    while (irq && (uart.ReadPort(UartIir) & IirSourceMask) == IirTxEmpty)
      uart.WritePort(UartThr, 'x');
  }
};

// perSecond is 115200 divided by the divisor and by ten bits a character: divisor 3 gives 3840.
struct PacedRateCase {
  uint16_t divisor;
  int serviceEveryUs;
  size_t perSecond;
};

class UartPacedRateTest : public UartPacedServiceTest,
                          public ::testing::WithParamInterface<PacedRateCase> {};

TEST_P(UartPacedRateTest, APacedLineCarriesItsBitRateWhateverTheServiceIntervals) {
  const PacedRateCase& c = GetParam();
  StartSending(c.divisor);
  int64_t start = nowUs;
  for (; nowUs < start + 1000000; nowUs += c.serviceEveryUs) Serve();
  // The last service goes at exactly one second, so intervals that don't divide it evenly, such as
  // 9999 us, are measured over the same time.
  nowUs = start + 1000000;
  Serve();
  EXPECT_NEAR(static_cast<double>(line.taken.size()), static_cast<double>(c.perSecond), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Rates, UartPacedRateTest,
                         ::testing::Values(PacedRateCase{1, 5000, 11520},   // 115200 bit/s
                                           PacedRateCase{1, 9999, 11520},   // late service
                                           PacedRateCase{3, 4000, 3840},    // 38400
                                           PacedRateCase{12, 3000, 960},    // 9600
                                           PacedRateCase{48, 5000, 240}));  // 2400

TEST_F(UartPacedServiceTest, AFullTransmitterNeedsTheMachineABatchLaterNotEachCharacter) {
  StartSending(1);  // 115200 bit/s: 86.8 us a character
  Serve();
  // The first character of a burst reaches the line when it has been sent.
  EXPECT_LE(uart.NextDeadlineUs() - nowUs, 87);
  // 100 us covers one character of 86.8 us but not two.
  nowUs += 100;
  Serve();
  EXPECT_EQ(line.taken, "x");
  // From then on the transmitter is refilled a few milliseconds' worth of characters at a time.
  for (int i = 0; i < 5; ++i) {
    // Jumps straight to the time the chip asks for. Thirty characters last about 2.6 ms, so a chip
    // that wanted service for single characters would fail both checks.
    nowUs = uart.NextDeadlineUs();
    size_t before = line.taken.size();
    Serve();
    EXPECT_GE(line.taken.size() - before, 30u);
    EXPECT_GE(uart.NextDeadlineUs() - nowUs, 2000);
  }
}

TEST_F(UartPacedServiceTest, WhatTheChipHoldsWhenTheProgramEndsStillGoesOut) {
  StartSending(48);  // 2400 bit/s: 4.2 ms a character
  // The bytes are written without interrupts from here on, so nothing refills the transmitter.
  Out(UartIer, 0);
  for (char ch : std::string("bye OO")) Out(UartThr, uint8_t(ch));
  // One character takes 4167 us and two 8333, so 5000 us sends just 'b'.
  nowUs += 5000;
  uart.CatchUp(nowUs);
  EXPECT_EQ(line.taken, "b");
  uart.FinishSending();
  EXPECT_EQ(line.taken, "bye OO");
  EXPECT_TRUE(uart.paced());
  // A line that takes nothing more keeps the rest: the end does not wait for it.
  Out(UartThr, 'z');
  line.takeLimit = line.taken.size();
  uart.FinishSending();
  EXPECT_EQ(line.taken, "bye OO");
}

TEST_F(UartPacedServiceTest, AFullLineGivesNoDeadlineToSpinOn) {
  StartSending(1);
  line.takeLimit = 3;
  for (int i = 0; i < 10; ++i) {
    nowUs += 15000;
    Serve();
  }
  EXPECT_EQ(line.taken, "xxx");
  // The character the line would not take stays; nothing is due until the line has room.
  EXPECT_EQ(uart.NextDeadlineUs(), INT64_MAX);
  // Room again: the held character goes, and the wire goes on at its rate from there (ten
  // milliseconds carry 115 characters), not with what it would have carried meanwhile.
  line.takeLimit = SIZE_MAX;
  nowUs += 1000;
  Serve();
  // The wait of 1000 us would be time for eleven characters, but only the held one goes.
  EXPECT_EQ(line.taken.size(), 4u);
  nowUs += 10000;
  Serve();
  EXPECT_NEAR(static_cast<double>(line.taken.size()), 4 + 115, 1.0);
}

TEST_F(UartPacedServiceTest, AClockSetBackDoesNotHoldTheWire) {
  StartSending(1);  // 115200 bit/s: 11 520 characters a second
  for (int i = 0; i < 10; ++i) {
    nowUs += 1000;
    Serve();
  }
  // The program sets the clock an hour back: 210 ms of line time in all carry 2419 characters,
  // the last batch (15 ms, 173) perhaps still to come.
  nowUs -= 3600000000LL;
  for (int i = 0; i < 200; ++i) {
    nowUs += 1000;
    Serve();
  }
  EXPECT_GE(line.taken.size(), 2419u - 173u);
  EXPECT_LE(line.taken.size(), 2420u);
  // Measured on the new clock: a deadline kept from before the change would lie an hour ahead.
  EXPECT_LE(uart.NextDeadlineUs() - nowUs, 20000);
}

TEST_F(UartTest, SentCharactersReachTheLineInBlocksTheFirstAtOnce) {
  line.room = 64;
  // A service point, at which the chip can learn how much room the line has.
  In(UartLsr);
  Out(UartThr, 'a');
  EXPECT_EQ(line.taken, "a") << "the first byte of an answer waits for no service point";
  // Direct writes bring no service point, so these bytes gather in the chip while LSR already
  // reports the transmitter empty.
  for (char c : std::string("bcd")) uart.WritePort(UartThr, uint8_t(c));
  EXPECT_EQ(line.taken, "a");
  EXPECT_EQ(uart.ReadPort(UartLsr) & LsrTxEmpty, LsrTxEmpty);
  In(UartLsr);  // a service point
  EXPECT_EQ(line.taken, "abcd");
  // No more gathers than the line said it would take: a full line holds the transmitter back.
  line.room = 2;
  line.takeLimit = line.taken.size() + 2;
  In(UartLsr);
  // Room for two lets 'e' and 'f' go; 'g' and 'h' then occupy the shift and holding registers, so
  // the transmitter is no longer empty.
  for (char c : std::string("efgh")) uart.WritePort(UartThr, uint8_t(c));
  EXPECT_EQ(uart.ReadPort(UartLsr) & LsrTxEmpty, 0);
  In(UartLsr);
  EXPECT_EQ(line.taken, "abcdef");
}

TEST_F(UartTest, AnEmptyLineIsNotReadAgainUntilItWasPumped) {
  In(UartLsr);
  int reads = line.reads;
  // Direct port reads don't catch up, so polling LSR costs the line no reads.
  for (int i = 0; i < 10; ++i) uart.ReadPort(UartLsr);
  EXPECT_EQ(line.reads, reads);
  line.Send("k");
  // The new byte stays unseen until In brings the next service point.
  EXPECT_EQ(uart.ReadPort(UartLsr) & LsrDataReady, 0);
  EXPECT_EQ(In(UartLsr) & LsrDataReady, LsrDataReady);
  EXPECT_EQ(In(UartRbr), 'k');
}

TEST(UartVariantTest, IdentificationTellsTheVariantsApart) {
  struct Case {
    UartVariant variant;
    int type;
  };
  for (Case c : {Case{UartVariant::Uart8250B, 1}, Case{UartVariant::Uart16450, 2},
                 Case{UartVariant::Uart16550, 3}, Case{UartVariant::Uart16550A, 4}}) {
    Uart8250 u(c.variant);
    EXPECT_EQ(Identify(u), c.type);
    // Holds because Identify writes zero to FCR as its last step.
    EXPECT_EQ(u.ReadPort(UartIir), IirNoInterrupt) << "the probe leaves the FIFO off";
  }
}

TEST(UartVariantTest, EarlySixteenFiveFiftyKeepsOneHoldingRegister) {
  Uart8250 u(UartVariant::Uart16550);
  u.WritePort(UartFcr, FcrEnable);
  u.ReceiveCharacter('1');
  // With one holding register the second character overruns the first, although the FIFO enable
  // bit was accepted.
  u.ReceiveCharacter('2');
  EXPECT_TRUE(u.ReadPort(UartLsr) & LsrOverrun);
  EXPECT_EQ(u.ReadPort(UartIir) & 0xC0, IirFifoPresent);
}

// A far end that reports the receiver's errors with its bytes, as a real serial port can.
class ErrorReportingLine final : public SerialLine {
 public:
  void Pump() override {}
  // Uses the same queue as ReadWithErrors and throws the error bytes away.
  size_t Read(uint8_t* bytes, size_t count) override {
    std::vector<uint8_t> errors(count);
    return ReadWithErrors(bytes, errors.data(), count);
  }
  size_t ReadWithErrors(uint8_t* bytes, uint8_t* errors, size_t count) override {
    size_t n = 0;
    for (; n < count && !incoming.empty(); ++n, incoming.pop_front()) {
      bytes[n] = incoming.front().first;
      errors[n] = incoming.front().second;
    }
    return n;
  }
  // Accepts whatever it is given, so the transmitter stays empty and LSR keeps its 0x60 bits in
  // these tests.
  size_t Write(const uint8_t*, size_t count) override { return count; }
  uint8_t ModemInputs() override { return LineDcd; }
  void SetModemOutputs(bool, bool) override {}

  std::deque<std::pair<uint8_t, uint8_t>> incoming;  // byte, errors
};

struct LineErrorCase {
  const char* name;
  uint8_t fcr;
  uint8_t errorsOfSecond;
  uint8_t lsrAtFirst, lsrAtSecond;
};

// GoogleTest finds this overload by argument type and prints the row's name in place of its raw
// bytes.
void PrintTo(const LineErrorCase& c, std::ostream* os) { *os << c.name; }

class UartLineErrorTest : public ::testing::TestWithParam<LineErrorCase> {};

// The line sends "a" clean, then "b" with errors.
TEST_P(UartLineErrorTest, ErrorsTheLineReportsShowInLsr) {
  const LineErrorCase& c = GetParam();
  ErrorReportingLine line;
  Uart8250 uart(UartVariant::Uart16550A);
  // RTS must be up before the chip catches up, or the bytes would stay on the line.
  uart.WritePort(UartMcr, McrDtr | McrRts);
  uart.SetLine(&line);
  uart.WritePort(UartFcr, c.fcr);
  line.incoming = {{'a', 0}, {'b', c.errorsOfSecond}};
  // The single service point of this test: 'b' and its errors must show after 'a' is read without
  // another one.
  uart.CatchUp(1000000);
  EXPECT_EQ(uart.ReadPort(UartLsr), c.lsrAtFirst);
  EXPECT_EQ(uart.ReadPort(UartRbr), 'a');
  EXPECT_EQ(uart.ReadPort(UartLsr), c.lsrAtSecond);
  EXPECT_EQ(uart.ReadPort(UartRbr), 'b');
}

// 0xE1 is 0x80 for an error waiting in the FIFO, 0x60 for the idle transmitter and 0x01 for data
// ready; 0xE5 adds parity (0x04) once 'b' is at the top. The FIFO overrun shows at the first read,
// 0x63, which clears it.
INSTANTIATE_TEST_SUITE_P(
    Errors, UartLineErrorTest,
    ::testing::Values(LineErrorCase{"Parity", 0x00, LineParity, 0x61, 0x65},
                      LineErrorCase{"Framing", 0x00, LineFraming, 0x61, 0x69},
                      LineErrorCase{"Break", 0x00, LineBreak | LineFraming, 0x61, 0x79},
                      LineErrorCase{"Overrun", 0x00, LineOverrun, 0x61, 0x63},
                      // In the FIFO a character's errors wait for it to reach the top (bit 7
                      // tells of them meanwhile); an overrun shows as it happens.
                      LineErrorCase{"FifoParity", FcrEnable, LineParity, 0xE1, 0xE5},
                      LineErrorCase{"FifoOverrun", FcrEnable, LineOverrun, 0x63, 0x61}),
    [](const ::testing::TestParamInfo<LineErrorCase>& info) { return info.param.name; });

}  // namespace
