/*
 * Drives the expanded-memory driver through its interrupt, as a program in the machine would. Ems
 * loads the registers and raises the interrupt; Allocate and Map wrap it and expect success, while
 * Fill and Holds write and check patterns in the frame. The plain tests follow detection, page
 * contents and the free count, and two parameterised suites cover error codes and the size
 * setting.
 */
#include "platform/bios/ems.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

class EmsTest : public MachineTest {};

// The order is AH, BX, DX, AL, so a mapping call reads logical page, handle, physical page.
Registers Ems(uint8_t ah, uint16_t bx = 0, uint16_t dx = 0, uint8_t al = 0) {
  Registers r;
  r.ax = uint16_t(ah << 8 | al);
  r.bx = bx;
  r.dx = dx;
  Intr(EmsVector, r);
  return r;
}

uint16_t Allocate(uint16_t pages) {
  Registers r = Ems(EmsAllocatePages, pages);
  EXPECT_EQ(r.ah(), EmsOk);
  return r.dx;
}

void Map(uint16_t handle, uint16_t logical, uint8_t physical) {
  EXPECT_EQ(Ems(EmsMapPage, logical, handle, physical).ah(), EmsOk);
}

FarPtr Frame(int physical) { return FarPtr(uint16_t(SegEmsFrame + physical * 0x400), 0); }

// Byte i is seed + 7 * i modulo 256: seed 0x10 gives 0x10, 0x17, 0x1E. Different seeds differ at
// each offset, so a mixed-up page fails Holds.
void Fill(int physical, uint8_t seed) {
  uint8_t* p = HostPtr(Frame(physical), EmsPageBytes);
  for (uint32_t i = 0; i < EmsPageBytes; ++i) p[i] = uint8_t(seed + i * 7);
}

bool Holds(int physical, uint8_t seed) {
  const uint8_t* p = HostPtr(Frame(physical), EmsPageBytes);
  for (uint32_t i = 0; i < EmsPageBytes; ++i)
    if (p[i] != uint8_t(seed + i * 7)) return false;
  return true;
}

TEST_F(EmsTest, DetectedAsTheKitLooksForIt) {
  FarPtr vector = GetIntVec(EmsVector);
  std::string name(8, '\0');
  CopyFromMemory(name.data(), FarPtr(vector.segment, EmsDeviceNameOffset), 8);
  EXPECT_EQ(name, "EMMXXXX0");
  EXPECT_EQ(Ems(EmsGetStatus).ah(), EmsOk);
  Registers version = Ems(EmsGetVersion);
  EXPECT_EQ(version.ah(), EmsOk);
  EXPECT_GE(version.al(), 0x30);
  Registers frame = Ems(EmsGetPageFrame);
  EXPECT_EQ(frame.ah(), EmsOk);
  EXPECT_EQ(frame.bx, 0xD000);
  Registers counts = Ems(EmsGetPageCounts);
  EXPECT_EQ(counts.dx, 4096 / 16) << "default size";
  EXPECT_EQ(counts.bx, counts.dx);
}

TEST_F(EmsTest, MappedPagesHoldWhatWasWritten) {
  uint16_t a = Allocate(3);
  uint16_t b = Allocate(1);
  EXPECT_NE(a, b);
  // Several logical pages pass through one physical page, as a swap writer uses it.
  for (uint16_t page = 0; page < 3; ++page) {
    Map(a, page, 0);
    Fill(0, uint8_t(0x10 + page));
  }
  Map(b, 0, 1);
  Fill(1, 0x80);
  // Page 2 is still mapped from the loop above; pages 0 and 1 must come back from the host copy.
  for (uint16_t page : {2, 0, 1}) {
    Map(a, page, 0);
    EXPECT_TRUE(Holds(0, uint8_t(0x10 + page))) << "logical page " << page;
  }
  EXPECT_TRUE(Holds(1, 0x80));
  // A page mapped into another physical page takes its contents along.
  Map(a, 1, 3);
  EXPECT_TRUE(Holds(3, 0x11));
  Fill(3, 0x33);
  EXPECT_EQ(Ems(EmsMapPage, EmsUnmapPage, a, 3).ah(), EmsOk);
  // Uses another physical page, so the pattern cannot be what was left in page 3's memory.
  Map(a, 1, 2);
  EXPECT_TRUE(Holds(2, 0x33)) << "unmapping writes the page back";
}

TEST_F(EmsTest, ReleasedPagesGoBackToTheFreeCount) {
  uint16_t a = Allocate(10);
  EXPECT_EQ(Ems(EmsGetPageCounts).bx, 256 - 10);
  EXPECT_EQ(Ems(EmsReleaseHandle, 0, a).ah(), EmsOk);
  EXPECT_EQ(Ems(EmsGetPageCounts).bx, 256);
  EXPECT_EQ(Ems(EmsMapPage, 0, a, 0).ah(), EmsInvalidHandle);
  // Fits only if the ten released pages are free again; 255 is then the last logical page.
  uint16_t b = Allocate(256);
  Map(b, 255, 0);
}

struct ErrorCase {
  const char* name;
  uint8_t ah;
  uint16_t bx;
  uint16_t dx;  // a handle of 4 pages when kHandle
  uint8_t al;
  uint8_t status;
};
// Stands in the table for a handle that exists only once the test runs. It lies above 255, the
// highest handle number.
constexpr uint16_t kHandle = 0xABCD;

class EmsErrorTest : public EmsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(EmsErrorTest, AnswersWithTheErrorCode) {
  const ErrorCase& c = GetParam();
  // 250 + 4 of the 256 pages leave 2 free, so 3 is more than free and 257 more than the total. The
  // second handle has logical pages 0 to 3, which makes 4 the first out of range.
  Allocate(250);
  uint16_t handle = Allocate(4);
  Registers r = Ems(c.ah, c.bx, c.dx == kHandle ? handle : c.dx, c.al);
  EXPECT_EQ(r.ah(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmsErrorTest,
    ::testing::Values(ErrorCase{"MoreThanTotal", EmsAllocatePages, 257, 0, 0, EmsTooManyPagesTotal},
                      ErrorCase{"MoreThanFree", EmsAllocatePages, 3, 0, 0, EmsTooManyPagesFree},
                      ErrorCase{"ZeroPages", EmsAllocatePages, 0, 0, 0, EmsZeroPages},
                      ErrorCase{"MapBadHandle", EmsMapPage, 0, 77, 0, EmsInvalidHandle},
                      ErrorCase{"MapSystemHandle", EmsMapPage, 0, 0, 0, EmsInvalidHandle},
                      ErrorCase{"LogicalPastEnd", EmsMapPage, 4, kHandle, 0, EmsLogicalPageRange},
                      ErrorCase{"PhysicalPastFrame", EmsMapPage, 0, kHandle, 4,
                                EmsPhysicalPageRange},
                      ErrorCase{"ReleaseBadHandle", EmsReleaseHandle, 0, 99, 0, EmsInvalidHandle},
                      ErrorCase{"UnknownFunction", 0x5F, 0, 0, 0, EmsUnknownFunction}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
  const char* setting;
  bool present;
  uint16_t pages;
};

class EmsSizeTest : public EmsTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EmsSizeTest, SizeFromTheSetting) {
  const SizeCase& c = GetParam();
  // The driver reads its size while booting, so a new setting needs a reboot.
  Reboot({}, {std::string("TELVIK_EMS=") + c.setting});
  EXPECT_EQ(EmsPresent(), c.present);
  if (!c.present) {
    EXPECT_EQ(NativeAt(GetIntVec(EmsVector)), nullptr) << "INT 67h left pointing at nothing";
    return;
  }
  EXPECT_EQ(Ems(EmsGetPageCounts).dx, c.pages);
}

// 64 / 16 is 4 pages, 1000 / 16 rounds down to 62, and text that is no size falls back to the
// default 256. The count is not compared when the driver is absent.
INSTANTIATE_TEST_SUITE_P(Settings, EmsSizeTest,
                         ::testing::Values(SizeCase{"off", false, 0}, SizeCase{"0", false, 0},
                                           SizeCase{"64", true, 4}, SizeCase{"1000", true, 62},
                                           SizeCase{"junk", true, 256}));

}  // namespace
