/*
 * Drives the driver the way a program does: each call loads registers, raises INT 14h and compares
 * what comes back with what a MemoryLine at the far end of COM1 sent, took or was told. Calls fill
 * or empty the port's buffers, and ServiceMachine is the service point that moves bytes between
 * port and line. Nearly every test therefore runs the driver's initialisation first, because until
 * then the UART has the line. The clock is manual and moves on while the machine idles, so a
 * ten-second wait ends by itself. A second fixture attaches the line paced and checks character
 * counts against elapsed time, and the last test swaps the memory line for a pseudo-terminal.
 */
#include "platform/bios/fossil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/hardware/board.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"
#include "platform/testing/memory_line.h"
#include "platform/testing/pty_caller.h"

namespace {

// AH and AL are packed into AX, so send-without-wait of 'a' goes in as 0x0B61. A call nobody
// answers hands AX back as it went in, which the tests use to recognise "no answer".
Registers Call(uint8_t ah, uint8_t al = 0, uint16_t dx = 0) {
  Registers r;
  r.ax = uint16_t(ah << 8 | al);
  r.dx = dx;
  Intr(0x14, r);
  return r;
}

// Puts an unpaced memory line on COM1. The idle setting of the manual clock outlives a test, so it
// is saved here and put back afterwards.
class FossilTest : public MachineTest {
 protected:
  // The raw pointer is taken before the move, which leaves the unique_ptr empty. Without the clock
  // moving on idle, a waiting send or receive would never reach its limit.
  void SetUp() override {
    MachineTest::SetUp();
    advancedWhenIdle_ = ManualClockAdvancesWhenIdle();
    SetManualClockAdvancesWhenIdle(true);
    auto owned = std::make_unique<MemoryLine>();
    line = owned.get();
    AttachComLine(0, std::move(owned), false);
  }
  void TearDown() override {
    SetManualClockAdvancesWhenIdle(advancedWhenIdle_);
    MachineTest::TearDown();
  }
  // A failed ASSERT returns from this helper only: the test is marked failed, but its body goes
  // on.
  void Init() { ASSERT_EQ(Call(FossilInitialise).ax, FossilSignature); }

  // Borrowed: the port owns the line. A test that attaches another one must set this again.
  MemoryLine* line = nullptr;
  bool advancedWhenIdle_ = false;
};

TEST_F(FossilTest, InitialiseAnswersTheSignatureRevisionAndHighestFunction) {
  Registers r = Call(FossilInitialise);
  EXPECT_EQ(r.ax, 0x1954);
  EXPECT_EQ(r.bh(), 5);
  // 0x1B is the number of the driver-information call, the highest function there is.
  EXPECT_EQ(r.bl(), 0x1B);
  EXPECT_TRUE(line->dtr);
}

// One call each on an initialised COM1 whose far end sends what the case says: the registers
// that come back.
struct RegisterCase {
  const char* name;
  // Prepares the far end after initialisation, so its bytes reach the driver and not the UART;
  // null when the case needs nothing.
  std::function<void(MemoryLine&)> setUp;
  uint8_t ah, al;
  uint16_t dx;
  // Whole AX: line status in AH, and in AL the modem lines or the character, depending on the
  // function.
  uint16_t expectAx;
};

TEST_F(FossilTest, FunctionsAnswerInTheirRegisters) {
  // AH 0x60 is room to send (0x20) plus transmitter empty (0x40), and a waiting byte adds 0x01. AL
  // 0xB0 is CTS 0x10, DSR 0x20 and DCD 0x80; ring adds 0x40. A receive that gives up ORs 0x87 into
  // 0x60, giving 0xE7 with AL 0xFF. A waiting 0xFF peeks as 0x61FF, so only AH tells it from the
  // empty 0xFFFF. The unanswered ports return the request itself, 0x0300 and 0x0400.
  const RegisterCase cases[] = {
      {"status, nothing waiting", nullptr, FossilStatus, 0, 0, 0x60B0},
      {"status, a byte waiting", [](MemoryLine& l) { l.Send("x"); }, FossilStatus, 0, 0, 0x61B0},
      {"status without carrier", [](MemoryLine& l) { l.inputs = LineCts | LineDsr; }, FossilStatus,
       0, 0, 0x6030},
      {"status shows ring", [](MemoryLine& l) { l.inputs |= LineRi; }, FossilStatus, 0, 0, 0x60F0},
      {"receive", [](MemoryLine& l) { l.Send("xy"); }, FossilReceiveWait, 0, 0, 0x6178},
      {"receive, last byte", [](MemoryLine& l) { l.Send("x"); }, FossilReceiveWait, 0, 0, 0x6078},
      {"receive without carrier gives up at once", [](MemoryLine& l) { l.inputs = 0; },
       FossilReceiveWait, 0, 0, 0xE7FF},
      {"peek, nothing waiting", nullptr, FossilPeek, 0, 0, 0xFFFF},
      {"peek", [](MemoryLine& l) { l.Send("q"); }, FossilPeek, 0, 0, 0x6171},
      {"peek of a waiting 0xFF", [](MemoryLine& l) { l.Send("\xFF"); }, FossilPeek, 0, 0, 0x61FF},
      {"send without wait", nullptr, FossilSendNoWait, 'a', 0, 1},
      {"send with wait: queued, not yet gone", nullptr, FossilSendWait, 'a', 0, 0x20B0},
      {"set line 38400 8N1", nullptr, FossilSetLine, 0x23, 0, 0x60B0},
      {"port past COM8: no answer", nullptr, FossilStatus, 0, 8, 0x0300},
      {"COM6 has no UART: no answer", nullptr, FossilInitialise, 0, 5, 0x0400},
  };
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh machine, so no byte or line setting carries over; the line has
    // to be attached again after it.
    Reboot();
    auto owned = std::make_unique<MemoryLine>();
    line = owned.get();
    AttachComLine(0, std::move(owned), false);
    Init();
    // Calling an empty std::function would throw.
    if (c.setUp) c.setUp(*line);
    ServiceMachine();
    EXPECT_EQ(Call(c.ah, c.al, c.dx).ax, c.expectAx);
  }
}

// The service before 04h lets the UART take the first byte off the line. Initialisation must put
// that byte ahead of what the line still holds, or "hello" would lose its 'h' or come out of
// order.
TEST_F(FossilTest, BytesGoBothWaysAndTheUartIsCutOffMeanwhile) {
  line->Send("hello");
  ServiceMachine();
  Uart8250* uart = ComUart(0);
  EXPECT_TRUE(uart->ReadPort(UartLsr) & LsrDataReady) << "the UART has the line before 04h";
  Init();
  EXPECT_EQ(uart->ReadPort(UartMsr) & MsrDcd, 0) << "the UART sees open wires";
  std::string got;
  for (int i = 0; i < 5; ++i) got.push_back(char(Call(FossilReceiveWait).al()));
  EXPECT_EQ(got, "hello") << "the byte the UART held comes along";
  for (char c : std::string("world")) Call(FossilSendWait, c);
  ServiceMachine();
  EXPECT_EQ(line->taken, "world");
  Call(FossilDeinitialise);
  ServiceMachine();
  EXPECT_EQ(uart->ReadPort(UartMsr) & MsrDcd, MsrDcd) << "the UART has the line back";
}

TEST_F(FossilTest, SetLineReachesTheHostLine) {
  Init();
  // 0xE0 is baud code 7 (9600), 0x18 parity code 3 (even), 0x04 two stop bits, and 0x02 means 5 +
  // 2 = 7 data bits.
  Call(FossilSetLine, 0xE0 | 0x18 | 0x04 | 0x02);
  EXPECT_EQ(line->settings.bitRate, 9600);
  EXPECT_EQ(line->settings.parity, 'E');
  EXPECT_EQ(line->settings.stopBits, 2);
  EXPECT_EQ(line->settings.dataBits, 7);
  // 0x40 is baud code 2 (300), 0x08 parity code 1 (odd), 0x03 eight data bits, and bit 2 clear
  // means one stop bit.
  Call(FossilSetLine, 0x40 | 0x08 | 0x03);
  EXPECT_EQ(line->settings.bitRate, 300);
  EXPECT_EQ(line->settings.parity, 'O');
  EXPECT_EQ(line->settings.stopBits, 1);
  EXPECT_EQ(line->settings.dataBits, 8);
}

TEST_F(FossilTest, DtrDropHangsUpAndRaiseComesBack) {
  Init();
  Call(FossilDtr, 0);
  EXPECT_FALSE(line->dtr);
  // Exactly one drop also shows that initialisation did not pulse DTR, which would hang up a
  // caller.
  EXPECT_EQ(line->dtrDrops, 1);
  Call(FossilDtr, 1);
  EXPECT_TRUE(line->dtr);
}

TEST_F(FossilTest, SendWithoutWaitRefusesWhenTheBufferIsFull) {
  // The line takes nothing, so all 1024 bytes stay in the transmit buffer and the next one finds
  // it full.
  line->takeLimit = 0;
  Init();
  for (int i = 0; i < FossilTransmitSize; ++i) ASSERT_EQ(Call(FossilSendNoWait, 'z').ax, 1) << i;
  EXPECT_EQ(Call(FossilSendNoWait, 'z').ax, 0);
  EXPECT_EQ(Call(FossilStatus).ah() & (FossilRoomToSend | FossilSendEmpty), 0);
  Call(FossilPurgeOutput);
  EXPECT_EQ(Call(FossilStatus).ah(), FossilRoomToSend | FossilSendEmpty);
}

// The service point first brings the three bytes into the port's buffer, which is what a purge
// empties.
TEST_F(FossilTest, PurgeInputDropsWhatWaits) {
  line->Send("abc");
  Init();
  ServiceMachine();
  Call(FossilPurgeInput);
  EXPECT_EQ(Call(FossilPeek).ax, 0xFFFF);
}

// Carrier stays up, so the call waits out the whole limit, measured on the manual clock, and must
// come back with interrupts enabled.
TEST_F(FossilTest, WaitingSendGivesUpWhenTheFarEndStaysStalled) {
  line->takeLimit = 0;
  Init();
  for (int i = 0; i < FossilTransmitSize; ++i) Call(FossilSendNoWait, 'z');
  int64_t start = LocalNowMs();
  Registers r = Call(FossilSendWait, 'y');
  EXPECT_EQ(r.ah() & FossilTimedOut, FossilTimedOut);
  EXPECT_GE(LocalNowMs() - start, FossilWaitLimitMs);
  EXPECT_TRUE(InterruptsEnabled());
}

// The counterpart of the receive without carrier: here DCD is up, so giving up takes the full
// limit.
TEST_F(FossilTest, WaitingReceiveEndsWhenNothingComes) {
  Init();
  int64_t start = LocalNowMs();
  Registers r = Call(FossilReceiveWait);
  EXPECT_EQ(r.ah() & 0x07, 0x07);
  EXPECT_GE(LocalNowMs() - start, FossilWaitLimitMs);
}

// The port reads in chunks of 256 and rechecks its mark after each, so RTS drops at 1536 of the
// 2048 bytes and 512 stay behind. Reading 1024 brings the count down to 512, the low mark, and RTS
// rises.
TEST_F(FossilTest, CtsRtsHoldsTheFarEndAndCtsHoldsSending) {
  Init();
  Call(FossilFlowControl, FossilFlowCtsRts);
  line->Send(std::string(FossilReceiveSize, 'r'));
  ServiceMachine();
  EXPECT_FALSE(line->rts) << "three quarters full";
  EXPECT_EQ(line->incoming.size(), FossilReceiveSize / 4) << "the rest stays at the far end";
  for (int i = 0; i < FossilReceiveSize / 2; ++i) Call(FossilReceiveWait);
  EXPECT_TRUE(line->rts) << "down to a quarter";
  line->inputs &= ~LineCts;
  Call(FossilSendWait, 's');
  EXPECT_EQ(line->taken, "") << "CTS is down";
  line->inputs |= LineCts;
  ServiceMachine();
  EXPECT_EQ(line->taken, "s");
  Call(FossilFlowControl, 0);
  line->inputs &= ~LineCts;
  Call(FossilSendWait, 't');
  ServiceMachine();
  EXPECT_EQ(line->taken, "st") << "without flow control CTS does not matter";
}

TEST_F(FossilTest, XoffFromTheFarEndHoldsSendingAndIsNotData) {
  Init();
  Call(FossilFlowControl, FossilFlowObeyXoff);
  // 0x13 is XOFF: it sets the hold and is left out of the buffer, while the 'a' before it is kept.
  line->Send("a\x13");
  ServiceMachine();
  Call(FossilSendWait, 'x');
  ServiceMachine();
  EXPECT_EQ(line->taken, "");
  // The literal is split because 'b' is a hex digit: "\x11b" would be read as one escape.
  line->Send(
      "\x11"
      "b");
  ServiceMachine();
  EXPECT_EQ(line->taken, "x");
  EXPECT_EQ(Call(FossilReceiveWait).al(), 'a');
  EXPECT_EQ(Call(FossilReceiveWait).al(), 'b');
}

TEST_F(FossilTest, XoffGoesToTheFarEndWhenTheBufferFills) {
  Init();
  Call(FossilFlowControl, FossilFlowSendXoff);
  // 1536 bytes reach the high mark exactly. The XOFF then owed leaves in the same service, since
  // the port transmits after it receives.
  line->Send(std::string(FossilReceiveSize / 4 * 3, 'r'));
  ServiceMachine();
  EXPECT_EQ(line->taken, "\x13");
  for (int i = 0; i < FossilReceiveSize / 2; ++i) Call(FossilReceiveWait);
  ServiceMachine();
  EXPECT_EQ(line->taken, "\x13\x11");
}

// The line with the baud option: the driver carries characters at the rate it is set to.
class FossilPacedTest : public FossilTest {
 protected:
  // The base has already attached an unpaced line; this one replaces it, with pacing on.
  void SetUp() override {
    FossilTest::SetUp();
    auto owned = std::make_unique<MemoryLine>();
    line = owned.get();
    AttachComLine(0, std::move(owned), true);
  }
  // Time passes, the machine served every stepMs.
  void Run(int64_t ms, int64_t stepMs = 5) {
    // The step is the service interval: at 38400 8N1, 5 ms carry about 19 characters.
    for (int64_t t = 0; t < ms; t += stepMs) {
      AdvanceMs(stepMs);
      ServiceMachine();
    }
  }
  // INT64_MAX means there is nothing to wake for and is passed through, so tests can still compare
  // against it.
  int64_t DeadlineAfterNowUs() {
    int64_t at = FossilPortOf(0)->NextDeadlineUs();
    return at == INT64_MAX ? at : at - LocalNowUs();
  }
};

struct PacedRateCase {
  // Becomes part of the test's name, so letters, digits and underscores only.
  const char* name;
  uint8_t lineByte;
  int each200Ms;  // characters a fifth of a second carries, the first at once
};

class FossilPacedRateTest : public FossilPacedTest,
                            public ::testing::WithParamInterface<PacedRateCase> {};

// Neither buffer may be the limit: 1000 queued fit the 1024, and the 1500 sent fit the 2048, yet
// both exceed the 769 characters the fastest case carries.
TEST_P(FossilPacedRateTest, BothWaysAtTheRateTheDriverIsSet) {
  const PacedRateCase& c = GetParam();
  Init();
  Call(FossilSetLine, c.lineByte);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(Call(FossilSendNoWait, 'p').ax, 1);
  line->Send(std::string(1500, 'r'));
  ServiceMachine();
  Run(200);
  EXPECT_NEAR(int(line->taken.size()), c.each200Ms, 2);
  EXPECT_NEAR(int(FossilPortOf(0)->ReceiveCount()), c.each200Ms, 2);
}

// 0xA3 is baud code 5 with 8N1: ten bits a character, so 48 in 200 ms plus the one sent at once.
// 0xFE is code 7, even parity, two stop bits and seven data bits: 1 + 7 + 1 + 2 = 11 bits.
INSTANTIATE_TEST_SUITE_P(
    Rates, FossilPacedRateTest,
    ::testing::Values(PacedRateCase{"At2400With8N1", 0xA3, 49},     // 240 a second
                      PacedRateCase{"At9600With7E2", 0xFE, 176},    // 11 bits: 872.7 a second
                      PacedRateCase{"At38400With8N1", 0x23, 769}),  // 3840 a second
    [](const ::testing::TestParamInfo<PacedRateCase>& info) { return info.param.name; });

TEST_F(FossilPacedTest, TheMachineWakesABatchLaterAndNotForAFullOrHeldLine) {
  Init();
  Call(FossilSetLine, 0x23);  // 38400 8N1: 260 us a character
  for (int i = 0; i < 1000; ++i) Call(FossilSendNoWait, 'p');
  ServiceMachine();
  int64_t wait = DeadlineAfterNowUs();
  // At least 10 ms is some 38 characters, so the wake-up is for a batch and not for the next
  // character 260 us away.
  EXPECT_GE(wait, 10000);
  EXPECT_LE(wait, 20000);
  // The far end takes nothing more: its line wakes the machine when it has room, not a clock.
  line->takeLimit = line->taken.size();
  Run(20);
  EXPECT_EQ(DeadlineAfterNowUs(), INT64_MAX);
  line->takeLimit = SIZE_MAX;
  Run(20);
  // The 1000 characters need about 260 ms, so plenty still wait once the line has room.
  EXPECT_NE(DeadlineAfterNowUs(), INT64_MAX);
  // Held by an XOFF: nothing to do until the XON comes.
  Call(FossilFlowControl, FossilFlowObeyXoff);
  line->Send("\x13");
  Run(20);
  EXPECT_EQ(DeadlineAfterNowUs(), INT64_MAX);
}

// The port shifts its wire times back along with the clock. Otherwise the next character's start
// would lie an hour ahead and nothing would go until the clock caught up.
TEST_F(FossilPacedTest, AClockSetBackDoesNotHoldTheWire) {
  Init();
  Call(FossilSetLine, 0x23);  // 38400 8N1: 3840 characters a second
  for (int i = 0; i < 1000; ++i) Call(FossilSendNoWait, 'p');
  Run(20);
  // The program sets the clock an hour back: 220 ms of line time in all carry 845 characters,
  // the first at once, less the service interval the set fell in (5 ms, 19 characters).
  SetLocalDateTime(DateTimeFromMs(LocalNowMs() - 3600000));
  Run(200);
  EXPECT_GE(int(line->taken.size()), 845 - 19);
  EXPECT_LE(int(line->taken.size()), 846);
  EXPECT_LE(DeadlineAfterNowUs(), 20000);
}

// No time passes after the first service, so only 'b' is out. De-initialising sends the rest
// unpaced, with no further service.
TEST_F(FossilPacedTest, WhatWaitsWhenTheDriverLetsGoStillGoesOut) {
  Init();
  Call(FossilSetLine, 0xA3);  // 2400: 4.2 ms a character
  for (char ch : std::string("bye OO")) Call(FossilSendNoWait, ch);
  ServiceMachine();
  EXPECT_EQ(line->taken, "b");
  Call(FossilDeinitialise);
  EXPECT_EQ(line->taken, "bye OO");
}

TEST_F(FossilTest, DriverInformationFillsOnlyWhatIsAskedFor) {
  Init();
  line->takeLimit = 0;
  Call(FossilSetLine, 0x23);
  // 24 queued bytes leave 1000 of 1024 free, and the three received leave 2045 of 2048.
  for (int i = 0; i < 24; ++i) Call(FossilSendNoWait, 'z');
  line->Send("abc");
  ServiceMachine();
  const uint32_t area = Linear(0x2000, 0x0010);
  // The 0xFF fill shows where the driver stopped writing.
  for (int k = 0; k < 32; ++k) PokeB(area + k, 0xFF);
  Registers r;
  r.ax = FossilDriverInfo << 8;
  r.cx = 21;
  r.es = 0x2000;
  r.di = 0x0010;
  Intr(0x14, r);
  EXPECT_EQ(r.ax, 21);
  EXPECT_EQ(PeekW(area + 0), 21);
  EXPECT_EQ(PeekW(area + 8), 2048);
  EXPECT_EQ(PeekW(area + 10), 2045);
  EXPECT_EQ(PeekW(area + 12), 1024);
  EXPECT_EQ(PeekW(area + 14), 1000);
  EXPECT_EQ(PeekB(area + 16), 80);
  EXPECT_EQ(PeekB(area + 17), 25);
  EXPECT_EQ(PeekB(area + 18), 0x23);
  EXPECT_EQ(PeekB(area + 21), 0xFF) << "nothing past the block";
  // The identification is a far pointer, offset at 4 and segment at 6. The text ends in a zero,
  // and the 80-character bound keeps a missing one from running on.
  FarPtr ident(PeekW(area + 6), PeekW(area + 4));
  std::string text;
  for (uint32_t a = Linear(ident); PeekB(a) && text.size() < 80; ++a)
    text.push_back(char(PeekB(a)));
  EXPECT_EQ(text, "TELViK FOSSIL driver 1.0");
  for (int k = 0; k < 32; ++k) PokeB(area + k, 0xFF);
  r.ax = FossilDriverInfo << 8;
  // ES and DI are still those of the first call. Ten bytes end just after the receive size at 8,
  // so the byte at 10 must stay 0xFF.
  r.cx = 10;
  Intr(0x14, r);
  EXPECT_EQ(r.ax, 10);
  EXPECT_EQ(PeekW(area + 8), 2048);
  EXPECT_EQ(PeekB(area + 10), 0xFF);
}

TEST_F(FossilTest, OffLeavesInt14hPointingNowhere) {
  Reboot({}, {"TELVIK_FOSSIL=off"});
  EXPECT_FALSE(FossilPresent());
  EXPECT_TRUE(GetIntVec(0x14).IsNil());
  // With the vector nil the call does nothing, and AX returns as the request.
  EXPECT_EQ(Call(FossilInitialise).ax, 0x0400);
  Reboot({}, {"TELVIK_FOSSIL=on"});
  EXPECT_TRUE(FossilPresent());
  EXPECT_EQ(Call(FossilInitialise).ax, 0x1954);
}

TEST(FossilSettingTest, OnOffAndNothingElse) {
  bool on = false;
  EXPECT_TRUE(ParseFossilSetting("", on));
  EXPECT_TRUE(on);
  EXPECT_TRUE(ParseFossilSetting("off", on));
  EXPECT_FALSE(on);
  EXPECT_TRUE(ParseFossilSetting("on", on));
  EXPECT_TRUE(on);
  // A refused text must leave the flag alone: it is still true from "on".
  EXPECT_FALSE(ParseFossilSetting("maybe", on));
  EXPECT_TRUE(on);
}

TEST(FossilBaudTest, CodesToRates) {
  // Indexed by the code, which does not rise with the rate: 0 and 1 are the two fastest.
  const int32_t rates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
  for (uint8_t code = 0; code < 8; ++code) EXPECT_EQ(FossilBaudRate(code), rates[code]);
}

// A real pseudo-terminal on COM2: the caller's bytes come in, the door's go out, and the
// caller going away reads as carrier lost.
TEST_F(FossilTest, PtyLineBothWaysAndCarrierDrop) {
  Reboot({}, {"TELVIK_COM2=pty"});
  PtyCaller caller(ComLineNote(1));
  ASSERT_TRUE(caller.IsOpen());
  ASSERT_EQ(Call(FossilInitialise, 0, 1).ax, 0x1954);
  // The caller's opening shows up as carrier only after some idle waits, so poll, but at most 200
  // times.
  for (int i = 0; i < 200 && !(Call(FossilStatus, 0, 1).al() & LineDcd); ++i) IdleWait(5);
  ASSERT_TRUE(Call(FossilStatus, 0, 1).al() & LineDcd);
  ASSERT_TRUE(caller.Write("ping"));
  std::string got;
  for (int i = 0; i < 4; ++i) {
    Registers r = Call(FossilReceiveWait, 0, 1);
    // Checked before AL is used, since a receive that gave up has no character there.
    ASSERT_NE(r.ah() & 0x07, 0x07) << "timed out after " << got;
    got.push_back(char(r.al()));
  }
  EXPECT_EQ(got, "ping");
  for (char c : std::string("pong")) Call(FossilSendWait, c, 1);
  // The callback idles the machine while the caller reads, so that the queued bytes can get out to
  // the terminal.
  EXPECT_EQ(caller.Read(4, 2000, [] { IdleWait(1); }), "pong");
  caller.Close();
  for (int i = 0; i < 200 && (Call(FossilStatus, 0, 1).al() & LineDcd); ++i) IdleWait(5);
  EXPECT_EQ(Call(FossilStatus, 0, 1).al() & LineDcd, 0) << "carrier lost";
  Registers r = Call(FossilReceiveWait, 0, 1);
  EXPECT_EQ(r.ah() & 0x07, 0x07) << "a receive on a dead line ends at once";
}

}  // namespace
