/*
 * Drives the board as a DOS program would, through port accesses and BIOS calls, and checks which
 * addresses answer, which vector a UART's request reaches and what the machine model changes. An
 * interrupt passes from the UART through the controller to the handler installed here. The model
 * is read at boot, so the board tests that need another one reboot with TELVIK_MODEL set.
 */
#include "platform/hardware/board.h"

#include <gtest/gtest.h>

#include "platform/machine/interrupts.h"
#include "platform/machine/io_ports.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

class BoardTest : public MachineTest {};

int handlerCalls;
uint8_t handlerIir;
void Com2Handler(Registers&) {
  ++handlerCalls;
  handlerIir = PortIn(0x2F8 + UartIir);
  PortOut(0x20, 0x20);
}

TEST_F(BoardTest, ComPortsSitAtTheirStandardAddresses) {
  for (uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) {
    SCOPED_TRACE(base);
    PortOut(base + UartScr, 0x5A);
    EXPECT_EQ(PortIn(base + UartScr), 0x5A);
    EXPECT_EQ(PortIn(base + UartLsr), LsrThrEmpty | LsrTxEmpty);
  }
  EXPECT_EQ(PortIn(0x3E0 + UartLsr), 0xFF) << "nothing decodes 3E0h";
  EXPECT_EQ(PortIn(0x3220 + UartLsr), 0xFF);
}

TEST_F(BoardTest, UartInterruptReachesItsVectorThroughTheController) {
  handlerCalls = 0;
  // COM2 is on IRQ 3, so its vector is the controller's base 08h plus 3. The BIOS mask B8h blocks
  // that line; clearing bit 3 gives B0h.
  SetIntVec(0x0B, Com2Handler);
  PortOut(0x21, PortIn(0x21) & ~(1 << 3));
  PortOut(0x2F8 + UartIer, IerTxEmpty);
  PortIn(0x2F8 + UartLsr);
  EXPECT_EQ(handlerCalls, 1);
  EXPECT_EQ(handlerIir, IirTxEmpty);
  // Interrupts off: the request waits until they are on again.
  DisableInterrupts();
  // The handler's IIR read used up the first request; switching the enable bit off and on raises a
  // new one.
  PortOut(0x2F8 + UartIer, 0);
  PortOut(0x2F8 + UartIer, IerTxEmpty);
  PortIn(0x2F8 + UartLsr);
  EXPECT_EQ(handlerCalls, 1);
  EnableInterrupts();
  PortIn(0x2F8 + UartLsr);
  EXPECT_EQ(handlerCalls, 2);
}

TEST_F(BoardTest, Ps2ModelMovesCom3AndCom4) {
  Reboot({}, {"TELVIK_MODEL=ps2"});
  EXPECT_EQ(ComWiringOf(2).base, 0x3220);
  EXPECT_EQ(ComWiringOf(3).irq, 3);
  EXPECT_EQ(PortIn(0x3228 + UartLsr), LsrThrEmpty | LsrTxEmpty);
  EXPECT_EQ(PeekB(Linear(SegBiosRom, RomModelByte)), 0xFC);
  Registers r;
  r.ax = 0xC000;
  Intr(0x15, r);
  ASSERT_FALSE(r.Carry());
  // The table starts with a length word and the model byte, so the submodel is at offset 3.
  EXPECT_EQ(PeekB(FarPtr(r.es, r.bx + 3)), 0x04);
}

TEST(MachineModelTest, ParsesNamesAndBytes) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t model, submodel;
    bool table, ps2;
  };
  // FCh counts as PS/2 only from submodel 4 on, so fc:02 doesn't; FC:01x fails on its extra
  // character.
  for (Case c :
       {Case{"", true, 0xFC, 0x01, true, false}, Case{"ps2", true, 0xFC, 0x04, true, true},
        Case{"xt", true, 0xFE, 0x00, false, false}, Case{"F8:00", true, 0xF8, 0x00, true, true},
        Case{"fc:02", true, 0xFC, 0x02, true, false}, Case{"pc", false, 0, 0, 0, 0},
        Case{"FC:01x", false, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.text);
    MachineModel m;
    ASSERT_EQ(ParseMachineModel(c.text, m), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(m.model, c.model);
    EXPECT_EQ(m.submodel, c.submodel);
    EXPECT_EQ(m.configTable, c.table);
    EXPECT_EQ(m.ps2, c.ps2);
  }
}

TEST_F(BoardTest, XtHasNoConfigurationTable) {
  Reboot({}, {"TELVIK_MODEL=xt"});
  Registers r;
  r.ax = 0xC000;
  Intr(0x15, r);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.ah(), 0x86);
}

}  // namespace
