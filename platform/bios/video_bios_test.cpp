/*
 * Calls INT 10h as a program would and checks the effect in three places: the returned registers,
 * the display's own functions and the BIOS data area. Tests that depend on the adapter reboot the
 * machine with another TELVIK_VIDEO value first.
 */
#include "platform/bios/video_bios.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hardware/sound.h"
#include "platform/hardware/video.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

class VideoBiosTest : public MachineTest {
 protected:
  // Every call starts from fresh registers, so nothing carries over from one request to the next
  // except what the machine itself holds.
  Registers Call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    Intr(0x10, r);
    return r;
  }
  uint8_t Bda(uint16_t offset) { return PeekB(Linear(SegBiosData, offset)); }
};

TEST_F(VideoBiosTest, BootStateInBiosDataArea) {
  EXPECT_EQ(Bda(BdaVideoMode), 3);
  EXPECT_EQ(PeekW(Linear(SegBiosData, BdaVideoColumns)), 80);
  EXPECT_EQ(PeekW(Linear(SegBiosData, BdaVideoPageSize)), 0x1000);
  // The data area holds the number of the last row, so 24 means 25 rows.
  EXPECT_EQ(Bda(BdaVideoRows), 24);
  EXPECT_EQ(Bda(BdaCharHeight), 16);
  EXPECT_EQ(PeekW(Linear(SegBiosData, BdaCursorShape)), 0x0607);
  // Bits 4 and 5 of the equipment word give the initial video mode: 20h is 80-column colour, 30h
  // is monochrome.
  EXPECT_EQ(PeekW(Linear(SegBiosData, BdaEquipment)) & 0x30, 0x20);
  Reboot({}, {"TELVIK_VIDEO=mda"});
  EXPECT_EQ(Bda(BdaVideoMode), 7);
  EXPECT_EQ(PeekW(Linear(SegBiosData, BdaEquipment)) & 0x30, 0x30);
  EXPECT_EQ(PeekW(Linear(SegBiosData, BdaCursorShape)), 0x0B0C);
}

TEST_F(VideoBiosTest, CursorPositionShapeAndMode) {
  Call(0x0200, 0, 0, 0x0A05);
  // Bit 5 of CH, here 2000h in CX, hides the cursor.
  Call(0x0100, 0, 0x2000);
  Registers r = Call(0x0300);
  EXPECT_EQ(r.dx, 0x0A05);
  EXPECT_EQ(r.cx, 0x2000);
  EXPECT_TRUE(CursorHidden());
  // Column in the low byte, row in the high byte, as in DX.
  EXPECT_EQ(Bda(BdaCursorPos), 5);
  EXPECT_EQ(Bda(BdaCursorPos + 1), 10);
  r = Call(0x0F00);
  EXPECT_EQ(r.al(), 3);
  EXPECT_EQ(r.ah(), 80);
}

TEST_F(VideoBiosTest, EgaInformationOnlyOnEgaAndVga) {
  for (const char* adapter : {"vga", "ega", "cga", "mda"}) {
    Reboot({}, {std::string("TELVIK_VIDEO=") + adapter});
    // FFFFh in CX is a marker: it survives only where the adapter leaves the call unanswered.
    Registers r = Call(0x1200, 0x0010, 0xFFFF);
    bool ega = std::string(adapter) == "vga" || std::string(adapter) == "ega";
    EXPECT_EQ(r.cx != 0xFFFF, ega) << adapter;
    Registers d = Call(0x1A00);
    EXPECT_EQ(d.al() == 0x1A, std::string(adapter) == "vga") << adapter;
  }
}

TEST_F(VideoBiosTest, EightByEightFontGivesTallScreen) {
  struct Case {
    const char* adapter;
    int rows;
  } cases[] = {{"vga", 50}, {"ega", 43}, {"cga", 25}};
  for (const Case& c : cases) {
    Reboot({}, {std::string("TELVIK_VIDEO=") + c.adapter});
    Call(0x1112);
    EXPECT_EQ(VideoRows(), c.rows) << c.adapter;
    if (c.rows != 25) {
      EXPECT_EQ(Bda(BdaVideoRows), c.rows - 1);
      EXPECT_EQ(Bda(BdaCharHeight), 8);
    }
    Call(0x0003);  // a mode set goes back to 25 rows
    EXPECT_EQ(VideoRows(), 25);
  }
}

TEST_F(VideoBiosTest, WriteReadScrollAndTeletype) {
  Call(0x0200, 0, 0, 0x0002);
  // From column 2, three copies fill columns 2 to 4, so column 5 must still be a blank in the
  // default attribute.
  Call(0x0941, 0x004E, 3);  // "AAA" yellow on red, cursor stays
  Registers r = Call(0x0800);
  EXPECT_EQ(r.ax, 0x4E41);
  EXPECT_EQ(ReadCell(4, 0), 0x4E41);
  EXPECT_EQ(ReadCell(5, 0), 0x0720);
  EXPECT_EQ(CursorColumn(), 2);
  // AL is the row count, BH the attribute of the new row, and 184Fh the bottom right corner: row
  // 24, column 79.
  Call(0x0601, 0x1700, 0x0000, 0x184F);  // scroll the screen up one row
  EXPECT_EQ(ReadCell(2, 0), 0x0720);
  EXPECT_EQ(ReadCell(2, 24), 0x1720);
  Call(0x0701, 0x7000, 0x0000, 0x184F);
  EXPECT_EQ(ReadCell(2, 0), 0x7020);
  ClearSoundLog();
  // Starting on the last row makes the line feed scroll, so "ab" ends up on row 23 and c on row
  // 24. The bell adds one sound and leaves the cursor at column 1.
  Call(0x0200, 0, 0, 0x1800);
  for (char c : std::string("ab\r\nc\a")) Call(uint16_t(0x0E00 | uint8_t(c)));
  EXPECT_EQ(ReadCell(0, 23) & 0xFF, 'a');
  EXPECT_EQ(ReadCell(0, 24) & 0xFF, 'c');
  EXPECT_EQ(CursorRow(), 24);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(SoundLog().size(), 1u);
}

}  // namespace
