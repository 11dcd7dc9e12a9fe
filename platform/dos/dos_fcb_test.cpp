/*
 * Checks FCB name parsing twice: by direct calls over a table of texts and flags, and through INT
 * 21h with text and FCB in emulated memory. The direct cases start from an FCB that already holds
 * a drive and a name, so a field left alone can be told from a blanked one. The interrupt test
 * feeds the SI of one call into the next, as a caller parsing two arguments would.
 */
#include "platform/dos/dos_fcb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/testing/machine_fixture.h"

namespace {

bool DrivesAtoC(int drive) { return drive <= 2; }

struct FcbCase {
  const char* text;
  uint8_t flags;
  const char* fcb;  // 12 bytes; '@' stands for byte 0, digits 1-9 for drive numbers
  size_t consumed;
  uint8_t result;
};

// Turns the readable form into raw bytes: "2PROG    C  " gets drive byte 2. A literal zero byte
// could not be written in the table, since it would end the C string, hence '@'.
std::string Expected(const char* f) {
  std::string s(f);
  if (s[0] == '@') s[0] = 0;
  if (s[0] >= '1' && s[0] <= '9') s[0] = char(s[0] - '0');
  return s;
}

class FcbParseTest : public ::testing::TestWithParam<FcbCase> {};

TEST_P(FcbParseTest, FillsTheFcb) {
  const FcbCase& c = GetParam();
  uint8_t fcb[FcbNameBytes];
  // Drive 5 and OLDNAME.OLD show through wherever a keep flag applies.
  std::memcpy(fcb, "\x05OLDNAME OLD", FcbNameBytes);
  FcbParse p = ParseFcbName(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text), c.flags,
                            fcb, DrivesAtoC);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fcb), FcbNameBytes), Expected(c.fcb));
  EXPECT_EQ(p.consumed, c.consumed);
  EXPECT_EQ(p.result, c.result);
}

// Drive byte \x11 is 17, the letter Q, which DrivesAtoC refuses; the byte is stored all the same.
// The pair of ";file" cases differs only in FcbSkipSeparators: without it the separator ends the
// name at once and nothing is consumed.
INSTANTIATE_TEST_SUITE_P(
    Texts, FcbParseTest,
    ::testing::Values(FcbCase{" readme.txt rest", 1, "@README  TXT", 11, FcbNoWildcards},
                      FcbCase{"b:prog.c", 1, "2PROG    C  ", 8, FcbNoWildcards},
                      FcbCase{"q:x", 1, "\x11X          ", 3, FcbInvalidDrive},
                      FcbCase{"*.bat", 1, "@????????BAT", 5, FcbWildcards},
                      FcbCase{"ab?.*", 1, "@AB?     ???", 5, FcbWildcards},
                      FcbCase{"verylongname.text", 1, "@VERYLONGTEX", 17, FcbNoWildcards},
                      FcbCase{";file", 1, "@FILE       ", 5, FcbNoWildcards},
                      FcbCase{";file", 0, "@           ", 0, FcbNoWildcards},
                      FcbCase{"  /C echo", 1, "@           ", 2, FcbNoWildcards},
                      FcbCase{"", 1, "@           ", 0, FcbNoWildcards},
                      FcbCase{"", 0x0F, "\x05OLDNAME OLD", 0, FcbNoWildcards},
                      FcbCase{"new", 0x0F, "\x05NEW     OLD", 3, FcbNoWildcards},
                      FcbCase{"c:.e", 0x0F, "3OLDNAME E  ", 4, FcbNoWildcards},
                      FcbCase{"a>out", 1, "@A          ", 1, FcbNoWildcards}));

class FcbInterruptTest : public MachineTest {};

TEST_F(FcbInterruptTest, TwoNamesFromOneTextAsDosFillsAPsp) {
  constexpr uint16_t seg = 0x3000;
  const char text[] = " one.txt c:TWO.DAT\r";
  CopyToMemory(FarPtr(seg, 0), text, sizeof text);
  uint16_t si = 0;
  const char* expected[] = {"\0ONE     TXT", "\3TWO     DAT"};
  for (const char* want : expected) {
    Registers r;
    r.ax = 0x2901;
    r.ds = seg;
    r.si = si;
    r.es = seg;
    r.di = 0x100;
    MsDos(r);
    EXPECT_EQ(r.al(), 0);
    std::string fcb(FcbNameBytes, '\0');
    CopyFromMemory(fcb.data(), FarPtr(seg, 0x100), FcbNameBytes);
    // The length is passed because the first expected name begins with a zero byte.
    EXPECT_EQ(fcb, std::string(want, FcbNameBytes));
    si = r.si;
  }
  // The first call takes a blank and seven characters, the second a blank and nine, so SI stops on
  // the carriage return at 18.
  EXPECT_EQ(si, 18);
}

}  // namespace
