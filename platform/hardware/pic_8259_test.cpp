/*
 * Drives a fresh PicPair in each test through SetIrq and port writes, and checks what
 * AcknowledgePending returns: a vector, or -1 when nothing can be delivered. An acknowledged
 * request moves from IRR to ISR and holds off lower priorities until an EOI is written. Levels
 * persist between steps, so a line must fall before it can request again.
 */
#include "platform/hardware/pic_8259.h"

#include <gtest/gtest.h>

namespace {

constexpr uint8_t ReadIrr = 0x0A;
constexpr uint8_t ReadIsr = 0x0B;
constexpr uint8_t NonSpecificEoi = 0x20;

class PicTest : public ::testing::Test {
 protected:
  // The command port returns whichever register was selected last, so each helper writes its
  // selection before reading.
  uint8_t Irr(Pic8259& p) {
    p.WritePort(PicCommand, ReadIrr);
    return p.ReadPort(PicCommand);
  }
  uint8_t Isr(Pic8259& p) {
    p.WritePort(PicCommand, ReadIsr);
    return p.ReadPort(PicCommand);
  }
  PicPair pics;
};

TEST_F(PicTest, MaskedRequestWaitsInIrrUntilUnmasked) {
  EXPECT_EQ(pics.master().ReadPort(PicData), 0xB8);
  pics.SetIrq(4, true);
  EXPECT_EQ(pics.AcknowledgePending(), -1);
  EXPECT_EQ(Irr(pics.master()), 0x10);
  // 0xB8 to 0xA8 clears only bit 4; the latched request then yields vector 0x08 + 4 = 0x0C.
  pics.master().WritePort(PicData, 0xA8);
  EXPECT_EQ(pics.AcknowledgePending(), 0x0C);
  EXPECT_EQ(Irr(pics.master()), 0x00);
  EXPECT_EQ(Isr(pics.master()), 0x10);
  pics.master().WritePort(PicCommand, NonSpecificEoi);
  EXPECT_EQ(Isr(pics.master()), 0x00);
}

TEST_F(PicTest, InServiceHoldsOffLowerPrioritiesButNotHigherOnes) {
  pics.master().WritePort(PicData, 0x00);
  pics.SetIrq(4, true);
  EXPECT_EQ(pics.AcknowledgePending(), 0x0C);
  pics.SetIrq(5, true);
  EXPECT_EQ(pics.AcknowledgePending(), -1);
  pics.SetIrq(3, true);
  EXPECT_EQ(pics.AcknowledgePending(), 0x0B);           // nests
  pics.master().WritePort(PicCommand, NonSpecificEoi);  // ends IRQ 3, the highest in service
  EXPECT_EQ(Isr(pics.master()), 0x10);
  // IRQ 5 still waits, because IRQ 4 remains in service.
  EXPECT_EQ(pics.AcknowledgePending(), -1);
  pics.master().WritePort(PicCommand, NonSpecificEoi);
  EXPECT_EQ(pics.AcknowledgePending(), 0x0D);
}

TEST_F(PicTest, EdgeTriggeredLineRequestsOncePerRisingEdge) {
  pics.master().WritePort(PicData, 0x00);
  pics.SetIrq(3, true);
  EXPECT_EQ(pics.AcknowledgePending(), 0x0B);
  pics.master().WritePort(PicCommand, NonSpecificEoi);
  pics.SetIrq(3, true);  // still high: no new edge
  EXPECT_EQ(pics.AcknowledgePending(), -1);
  pics.SetIrq(3, false);
  pics.SetIrq(3, true);
  EXPECT_EQ(pics.AcknowledgePending(), 0x0B);
}

TEST_F(PicTest, SlaveRequestsComeThroughTheCascade) {
  pics.slave().WritePort(PicData, 0xFF & ~(1 << 2));
  pics.SetIrq(10, true);
  EXPECT_EQ(pics.AcknowledgePending(), 0x72);
  EXPECT_EQ(Isr(pics.master()), 1 << CascadeIrq);
  EXPECT_EQ(Isr(pics.slave()), 1 << 2);
  // With the cascade masked on the master, the slave's requests wait.
  pics.slave().WritePort(PicCommand, NonSpecificEoi);
  // The acknowledge set an in-service bit in both controllers, so each needs its own EOI.
  pics.master().WritePort(PicCommand, NonSpecificEoi);
  pics.master().WritePort(PicData, 0xFF);
  pics.SetIrq(10, false);
  pics.SetIrq(10, true);
  EXPECT_EQ(pics.AcknowledgePending(), -1);
  pics.master().WritePort(PicData, 0xFB);
  EXPECT_EQ(pics.AcknowledgePending(), 0x72);
}

TEST_F(PicTest, InitialisationSetsTheVectorBaseAndClearsTheMask) {
  Pic8259& m = pics.master();
  // With Icw1Single clear and ICW4 requested, the next three data writes are ICW2, ICW3 and ICW4,
  // not masks.
  m.WritePort(PicCommand, Icw1Init | Icw1NeedsIcw4);
  m.WritePort(PicData, 0x50);
  m.WritePort(PicData, 0x04);
  m.WritePort(PicData, 0x01);
  EXPECT_EQ(m.ReadPort(PicData), 0x00);
  pics.SetIrq(4, true);
  // IRQ 4 was masked at the start, so 0x50 + 4 also proves the mask was cleared.
  EXPECT_EQ(pics.AcknowledgePending(), 0x54);
}

}  // namespace
