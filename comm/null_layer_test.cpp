/*
 * Checks that with no device layer installed each listed slot clears its results and leaves error
 * 8905. Every case fills its variables with garbage, calls the slot through its Port name and
 * reports whether nothing but zeros came back. No test installs the null layer itself: they use
 * the table as it stands after InitPortRegistry.
 */
#include "comm/null_layer.h"

#include <gtest/gtest.h>

#include <functional>

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "platform/testing/machine_fixture.h"
#include "support/port_error.h"

namespace {

class NullLayerTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InitPortRegistry();
  }
};

// What a caller's variables hold before the call: anything but an answer of nothing.
constexpr uint16_t Garbage = 0xECC0;
// A port address that is not nil but has no port record behind it. This works because the null
// slots do not look at the port they are given.
const FarPtr SomePort(0x1234, 0x0010);

// One slot to test: its name for messages and a call that judges its own results, since the slots
// differ in signature.
struct ResultCase {
  const char* slot;
  // Calls the slot on variables that start as garbage; true when every result is 0 or false.
  std::function<bool()> answersNothing;
};

// GoogleTest finds this by its name and prints the slot instead of the raw bytes of the struct.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.slot; }

class NullLayerResults : public NullLayerTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(NullLayerResults, AnswerNothingAndFail) {
  // Cleared first, so the 8905 below must come from this case's call and not from an earlier one.
  SetLastPortError(0);
  EXPECT_TRUE(GetParam().answersNothing());
  EXPECT_EQ(GetLastPortError(), 8905);
}

// Holds slots that hand something back. Start values must differ from 0, or a slot that wrote
// nothing would pass.
const ResultCase ResultSlots[] = {
    {"Init",
     [] {
       FarPtr port = SomePort;
       PortInit(port, 0, 2400, 0, 8, 1, 100, 100, 0);
       return port.IsNil();
     }},
    {"Open",
     [] {
       FarPtr port = SomePort;
       PortOpen(port, 0, 100, 100);
       return port.IsNil();
     }},
    {"GetLine",
     [] {
       // Garbage is 60608 here, as the unsigned value is widened without a sign.
       int32_t baud = Garbage;
       uint8_t parity = 9, dataBits = 9, stopBits = 9;
       PortGetLine(SomePort, baud, parity, dataBits, stopBits, true);
       return baud == 0 && parity == 0 && dataBits == 0 && stopBits == 0;
     }},
    {"GetModemControl",
     [] {
       bool dtr = true, rts = true;
       PortGetModemControl(SomePort, dtr, rts);
       return !dtr && !rts;
     }},
    {"GetChar",
     [] {
       uint8_t ch = 'x';
       PortGetChar(SomePort, ch);
       return ch == 0;
     }},
    {"PeekChar",
     [] {
       uint8_t ch = 'x';
       PortPeekChar(SomePort, ch, 1);
       return ch == 0;
     }},
    {"SaveUartState",
     [] {
       UartSavedState state;
       state.ier = state.mcr = state.lcr = 0x55;
       state.savedVector = SomePort;
       PortSaveUartState(SomePort, state);
       return state.ier == 0 && state.mcr == 0 && state.lcr == 0 && state.savedVector.IsNil();
     }},
    {"BufferStatus",
     [] {
       uint16_t inFree = Garbage, outFree = Garbage, inUsed = Garbage, outUsed = Garbage;
       PortBufferStatus(SomePort, inFree, outFree, inUsed, outUsed);
       return inFree == 0 && outFree == 0 && inUsed == 0 && outUsed == 0;
     }},
    {"CharReady", [] { return !PortCharReady(SomePort); }},
    {"TransmitReady", [] { return !PortTransmitReady(SomePort); }},
    {"LineStatus", [] { return PortGetLineStatus(SomePort) == 0; }},
    {"FlowStates",
     [] { return PortHardwareFlowState(SomePort) == 0 && PortSoftwareFlowState(SomePort) == 0; }},
};

INSTANTIATE_TEST_SUITE_P(Slots, NullLayerResults, ::testing::ValuesIn(ResultSlots));

// The counts are built on the buffer status: each answers 0, whatever the stack held.
TEST_F(NullLayerTest, CountsAnswerZero) {
  // These helpers pass uninitialised variables to the buffer status, so a 0 proves that the slot
  // wrote them.
  EXPECT_EQ(PortInCount(SomePort), 0);
  EXPECT_EQ(PortOutCount(SomePort), 0);
  EXPECT_EQ(PortOutFree(SomePort), 0);
  EXPECT_EQ(GetLastPortError(), 8905);
}

}  // namespace
