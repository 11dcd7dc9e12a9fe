/*
 * Checks the generic port operations against a scripted line whose transmit side can be held,
 * which makes bytes pile up where they can be counted. The default transmit ring has 64 bytes, and
 * two more bytes wait in the UART itself, so the ring counts expected here are often two lower
 * than the number of bytes put. Received bytes and line changes reach the port when the machine
 * gets to run, through Deliver or PortIdle.
 */
#include "comm/port_api.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/port_errors.h"
#include "comm/testing/scripted_port_fixture.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/testing/host_process.h"
#include "support/port_error.h"

namespace {

using PortApiTest = ScriptedPortTest;

bool abortNow = false;
bool AbortWhenAsked() { return abortNow; }

uint16_t hookSaw = 0;
void RecordingHook(FarPtr, uint16_t& code) {
  hookSaw = code;
  code = 1;  // must not reach LastPortError
}

}  // namespace

TEST_F(PortApiTest, GetCharTimeoutTakesAByteThatArrivesInTime) {
  // 300 ms is about 5.5 ticks, well inside the wait of 18 ticks, which is about 989 ms.
  line->ReceiveAfterMs(300, "Z");
  uint8_t ch = 0;
  PortGetCharTimeout(port, ch, 18);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(ch, 'Z');
}

TEST_F(PortApiTest, GetCharTimeoutEndsByTimeOrAbort) {
  struct Case {
    bool abort;
    uint16_t error;
  };
  for (const Case& c : {Case{false, 12923}, Case{true, 12926}}) {
    abortNow = c.abort;
    PortSetAbortFunc(port, AbortWhenAsked);
    // Five seconds is far beyond 18 ticks, so the byte comes too late for the wait; with abort set
    // the first poll ends it.
    line->ReceiveAfterMs(5000, "late");
    uint8_t ch = 0;
    PortGetCharTimeout(port, ch, 18);
    EXPECT_EQ(GetLastPortError(), c.error);
    EXPECT_EQ(ch, 255);
  }
  // The flag is shared by the file, so it is put back for the tests after this one.
  abortNow = false;
}

TEST_F(PortApiTest, TimedOutWaitIsShownToTheErrorHook) {
  PortRecord(port).errorHook = RecordingHook;
  uint8_t ch = 0;
  PortGetCharTimeout(port, ch, 2);
  EXPECT_EQ(hookSaw, 12923);
  EXPECT_EQ(GetLastPortError(), 12923);
  PortRecord(port).stripErrorClass = true;
  PortGetCharTimeout(port, ch, 2);
  EXPECT_EQ(GetLastPortError(), 2923);
}

TEST_F(PortApiTest, PeekCharTimeoutWaitsForTheNthByte) {
  line->ReceiveAfterMs(100, "abc", 100);
  uint8_t ch = 0;
  PortPeekCharTimeout(port, ch, 3, 18);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(ch, 'c');
  EXPECT_EQ(PortInCount(port), 3);
  // A marker value: a failed peek must leave ch as it was, unlike a failed read, which sets it to
  // 255.
  ch = 'x';
  PortPeekCharTimeout(port, ch, 4, 5);
  EXPECT_EQ(GetLastPortError(), 12923);
  EXPECT_EQ(ch, 'x');
}

TEST_F(PortApiTest, PutStringQueuesAllOrNothing) {
  PortClearOptions(port, OptNoRoomCheck);
  line->HoldTransmit(true);
  // Two go on to wait in the UART (its shift and holding registers), the rest in the ring.
  PortPutString(port, Str255(std::string(62, 'a')));
  ASSERT_EQ(GetLastPortError(), 0);
  PortIdle();
  // 60 bytes are in the ring of 64, so 5 do not fit and the check refuses the whole string. With
  // the check off, 4 go in and the fifth fails, which fills the ring to 64.
  PortPutString(port, Str255("12345"));
  EXPECT_EQ(GetLastPortError(), 12921);
  EXPECT_EQ(PortOutCount(port), 60);
  PortSetOptions(port, OptNoRoomCheck);
  PortPutString(port, Str255("12345"));
  EXPECT_EQ(GetLastPortError(), 12921);
  EXPECT_EQ(PortOutCount(port), 64);
  line->HoldTransmit(false);
  EXPECT_EQ(SentWhenDrained(), std::string(62, 'a') + "1234");
}

TEST_F(PortApiTest, PutBlockWrapsAroundTheRing) {
  line->HoldTransmit(true);
  // Moves the ring's head to offset 50 of 64. The block of 40 then has 14 bytes up to the end and
  // 26 from the start.
  PortPutString(port, Str255(std::string(50, '.')));
  line->HoldTransmit(false);
  EXPECT_EQ(SentWhenDrained(), std::string(50, '.'));
  line->TakeSent();
  line->HoldTransmit(true);
  std::string block;
  for (int i = 0; i < 40; ++i) block += static_cast<char>('A' + i % 26);
  uint16_t written = 0;
  PortPutBlock(port, reinterpret_cast<const uint8_t*>(block.data()), 40, written);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(written, 40);
  line->HoldTransmit(false);
  EXPECT_EQ(SentWhenDrained(), block);
}

TEST_F(PortApiTest, PutBlockRoom) {
  struct Case {
    PortLayer layer;
    bool noRoomCheck;
    uint16_t written;
    uint16_t error;
  };
  // A ring of 64 bytes; through the FOSSIL driver, its transmit buffer of 1024 bytes.
  const Case cases[] = {
      {PortLayer::Uart, false, 0, 12921},
      {PortLayer::Uart, true, 64, 0},
      {PortLayer::Fossil, false, 0, 12921},
      {PortLayer::Fossil, true, 1024, 12921},
  };
  // 1100 bytes are more than either buffer holds. Without the room check the direct path cuts the
  // block to 64 and reports no error, while the byte-by-byte path queues 1024 and reports the byte
  // that was refused.
  const std::string block(1100, 'b');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layer == PortLayer::Uart ? "direct" : "byte by byte") +
                 (c.noRoomCheck ? ", no room check" : ""));
    Reopen(64, 64, c.layer);
    // The driver's real room, and a refusal instead of a wait when there is none.
    if (c.layer == PortLayer::Fossil) {
      PortSetOptions(port, OptFossilTrueFree);
      PortClearOptions(port, OptFossilWaitSend);
    }
    line->HoldTransmit(true);
    if (!c.noRoomCheck) PortClearOptions(port, OptNoRoomCheck);
    uint16_t written = 99;
    PortPutBlock(port, reinterpret_cast<const uint8_t*>(block.data()), 1100, written);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(GetLastPortError(), c.error);
    line->HoldTransmit(false);
    EXPECT_EQ(SentWhenDrained(), block.substr(0, c.written)) << "what was queued, and no more";
  }
  uint16_t written = 99;
  PortPutBlock(port, reinterpret_cast<const uint8_t*>(block.data()), 0, written);
  EXPECT_EQ(GetLastPortError(), 18904);
  EXPECT_EQ(written, 0);
}

TEST_F(PortApiTest, DrainOutputWaitsForTheFarEnd) {
  // 800 ms is about 15 ticks, so the drain of 36 succeeds. In the second half transmit stays held
  // and the 18 ticks run out.
  line->HoldTransmitForMs(800);
  PortPutString(port, Str255("ATZ\r"));
  PortDrainOutput(port, 36);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(line->Sent(), "ATZ\r");
  line->HoldTransmit(true);
  PortPutString(port, Str255("ATH\r"));
  PortDrainOutput(port, 18);
  EXPECT_EQ(GetLastPortError(), 12923);
  EXPECT_EQ(PortOutCount(port), 2) << "the other two wait in the UART";
  EXPECT_EQ(line->Sent(), "ATZ\r");
}

// Counts the time-slice releases that pass through INT 15h and INT 2Fh, then chains on.
struct ReleaseCount {
  // Static, because the interrupt handlers are plain functions without an object. Two instances at
  // once would therefore share their counts and saved vectors.
  static inline int multitasker = 0;
  static inline int vm = 0;
  static inline FarPtr previous15, previous2F;
  static void Chain(FarPtr to, Registers& r) {
    // Without this call the earlier handlers would no longer see the interrupt; a vector with no
    // native routine behind it is skipped.
    if (NativeRoutine routine = NativeAt(to)) routine(r);
  }
  static void Int15(Registers& r) {
    if (r.ax == 0x1000) ++multitasker;
    Chain(previous15, r);
  }
  static void Int2F(Registers& r) {
    // Function 1680h gives up the rest of the time slice; other functions come through the same
    // vector and are not counted.
    if (r.ax == 0x1680) ++vm;
    Chain(previous2F, r);
  }
  ReleaseCount() {
    multitasker = vm = 0;
    previous15 = SetIntVec(0x15, Int15);
    previous2F = SetIntVec(0x2F, Int2F);
  }
  ~ReleaseCount() {
    SetIntVec(0x15, previous15);
    SetIntVec(0x2F, previous2F);
  }
};

TEST_F(PortApiTest, WaitsReleaseTheTimeSliceAsTheKeyWaitDoes) {
  ReleaseCount count;
  // Neither wait can succeed, so both go on polling and releasing until their 3 ticks have passed.
  uint8_t ch = 0;
  PortGetCharTimeout(port, ch, 3);
  line->HoldTransmit(true);
  PortPutString(port, Str255("ATH\r"));
  PortDrainOutput(port, 3);
  EXPECT_GT(ReleaseCount::multitasker, 0);
  EXPECT_EQ(ReleaseCount::vm, ReleaseCount::multitasker) << "each pass: INT 15h, then INT 2Fh";
}

TEST_F(PortApiTest, WaitsEndAtOnceWhenTheHostAskedTwiceToEnd) {
  line->HoldTransmit(true);
  PortPutString(port, Str255("ATH\r"));
  // PortCheckAbort looks for two requests and then reports a time-out. That happens before the
  // first PortIdle, so the clock does not move at all.
  AskThisProcessToEnd();
  AskThisProcessToEnd();
  int64_t before = LocalNowMs();
  PortDrainOutput(port, 18);
  EXPECT_EQ(GetLastPortError(), 12923);
  uint8_t ch = 0;
  PortGetCharTimeout(port, ch, 18);
  EXPECT_EQ(GetLastPortError(), 12923);
  EXPECT_EQ(LocalNowMs() - before, 0);
}

TEST_F(PortApiTest, FlushesDiscardOneSideEach) {
  line->HoldTransmit(true);
  // Two of them wait in the UART.
  PortPutString(port, Str255("output"));
  line->Receive("in");
  line->Deliver();
  ASSERT_EQ(PortInCount(port), 2);
  ASSERT_EQ(PortOutCount(port), 4);
  // Each flush must leave the other side's count as it was. The two bytes in the UART are outside
  // the ring, so the output count goes from 4 to 0.
  PortFlushInput(port);
  EXPECT_EQ(PortInCount(port), 0);
  EXPECT_EQ(PortOutCount(port), 4);
  PortFlushOutput(port);
  EXPECT_EQ(PortOutCount(port), 0);
  EXPECT_EQ(PortOutFree(port), 64);
}

TEST_F(PortApiTest, DtrAndRtsAreSetApart) {
  PortSetModemControl(port, true, true);
  PortSetDTR(port, false);
  EXPECT_FALSE(line->Dtr());
  EXPECT_TRUE(line->Rts());
  // Each setter passes on the other line's recorded state, so switching RTS off and then DTR on
  // must not bring RTS back.
  PortSetRTS(port, false);
  PortSetDTR(port, true);
  EXPECT_TRUE(line->Dtr());
  EXPECT_FALSE(line->Rts());
}

TEST_F(PortApiTest, LineErrorsAreReportedWithTheNextByteRead) {
  struct Case {
    uint8_t errors;
    uint16_t code;
  };
  for (Case c : {Case{LineOverrun, 12901}, Case{LineParity, 12902}, Case{LineFraming, 12903}}) {
    SCOPED_TRACE(c.code);
    Reopen(64, 64);
    line->Receive("a");
    // The error is injected after the a was received, yet reading the a reports it. It is reported
    // once: reading the b gives 0.
    line->InjectLineErrors(c.errors);
    line->Receive("b");
    line->Deliver();
    uint8_t ch = 0;
    PortGetChar(port, ch);
    EXPECT_EQ(ch, 'a');
    EXPECT_EQ(GetLastPortError(), c.code);
    PortGetChar(port, ch);
    EXPECT_EQ(ch, 'b');
    EXPECT_EQ(GetLastPortError(), 0);
  }
}

TEST_F(PortApiTest, SendBreakSendsAZeroThenHoldsTheLineOnce) {
  PortSendBreak(port);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(line->Sent(), std::string(1, '\0')) << "the zero byte has left before the break";
  EXPECT_EQ(line->BreaksSent(), 1);
  PortPutChar(port, 'x');
  EXPECT_EQ(SentWhenDrained(), std::string(1, '\0') + "x") << "the line is back to marking";
  EXPECT_EQ(line->BreaksSent(), 1);
}

TEST_F(PortApiTest, ModemStatusKeepsOnlyTheMaskedBits) {
  line->SetModemLines(ModemStatusCts | ModemStatusDcd);
  // Lets the machine serve the line change, so the change bits are set when the status is read.
  PortIdle();
  uint8_t status = PortModemStatus(port, 0xF0);
  EXPECT_EQ(status, ModemStatusCts | ModemStatusDcd | ModemStatusDeltaCts | ModemStatusDeltaDcd);
  // 0xF0 keeps the line states and drops the change bits from the record, though the call has
  // returned them.
  EXPECT_EQ(PortRecord(port).modemStatus, ModemStatusCts | ModemStatusDcd);
  EXPECT_TRUE(PortCarrierDetect(port));
  line->SetCarrier(false);
  PortIdle();
  EXPECT_FALSE(PortCarrierDetect(port));
}

TEST_F(PortApiTest, TransmitterEmptyFollowsTheRing) {
  line->HoldTransmit(true);
  PortPutChar(port, 'x');
  EXPECT_FALSE(PortTransmitterEmpty(port));
  line->HoldTransmit(false);
  PortIdle();
  EXPECT_TRUE(PortTransmitterEmpty(port));
  EXPECT_TRUE(PortRecord(port).lineStatus & LineStatusTxEmpty);
}

TEST_F(PortApiTest, OptionsNeverTouchTheLayersBit) {
  EXPECT_TRUE(PortHasOptions(port, 0));
  EXPECT_TRUE(PortHasOptions(port, OptUartDefaults));
  EXPECT_FALSE(PortHasOptions(port, OptUartDefaults | OptIgnoreCase));
  PortSetOptions(port, OptLayerOwned | OptIgnoreCase);
  EXPECT_EQ(PortRecord(port).options, OptUartDefaults | OptIgnoreCase);
  // Set directly in the record, since PortSetOptions masks this bit out. Clearing 0xFFFF must then
  // leave it standing alone.
  PortRecord(port).options |= OptLayerOwned;
  PortClearOptions(port, 0xFFFF);
  EXPECT_EQ(PortRecord(port).options, OptLayerOwned);
}

TEST_F(PortApiTest, HardwareFlowOnHoldsTransmitWithoutCts) {
  PortHardwareFlowOn(port, 40, 10, 0x0A);
  ASSERT_EQ(GetLastPortError(), 0);
  PortPutString(port, Str255("held"));
  EXPECT_EQ(line->Sent(), "");
  // State 2 means transmit is held: CTS is off, so the four bytes stay queued until SetModemLines
  // raises it.
  EXPECT_EQ(PortHardwareFlowState(port), 2);
  line->SetModemLines(ModemStatusCts);
  EXPECT_EQ(SentWhenDrained(), "held");
}
