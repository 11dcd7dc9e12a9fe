/*
 * Checks the conversions between the PC character set, Unicode code points and UTF-8 against
 * tables written out here. Chart is a sample with its UTF-8 text spelled out; WholeChart gives the
 * code points of all 256 characters. The full sweep builds its expected UTF-8 with AppendUtf8, so
 * it leans on the last test, which pins that function to literal bytes. Only 00h is left out of
 * the way back from Unicode, since it shares its code point with the space.
 */
#include "platform/text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row serves both directions: from pc to unicode and utf8, and, 00h apart, from unicode back
// to pc.
struct Glyph {
  uint8_t pc;
  uint32_t unicode;
  const char* utf8;
};

// The PC's character chart, one or more characters from each of its parts: the control
// glyphs, ASCII, the house, the accented letters, the box and block shapes, Greek and
// mathematics, the last two.
const Glyph Chart[] = {
    {0x00, 0x0020, " "},      {0x01, 0x263A, "\u263A"},  // ☺
    {0x02, 0x263B, "\u263B"},                            // ☻
    {0x03, 0x2665, "\u2665"},                            // ♥
    {0x07, 0x2022, "\u2022"},                            // •
    {0x0D, 0x266A, "\u266A"},                            // ♪
    {0x10, 0x25BA, "\u25BA"},                            // ►
    {0x13, 0x203C, "\u203C"},                            // ‼
    {0x14, 0x00B6, "\u00B6"},                            // ¶
    {0x15, 0x00A7, "\u00A7"},                            // §
    {0x18, 0x2191, "\u2191"},                            // ↑
    {0x1B, 0x2190, "\u2190"},                            // ←
    {0x1F, 0x25BC, "\u25BC"},                            // ▼
    {0x20, 0x0020, " "},      {0x41, 0x0041, "A"},
    {0x7E, 0x007E, "~"},      {0x7F, 0x2302, "\u2302"},  // ⌂
    {0x80, 0x00C7, "\u00C7"},                            // Ç
    {0x82, 0x00E9, "\u00E9"},                            // é
    {0x8E, 0x00C4, "\u00C4"},                            // Ä
    {0x9B, 0x00A2, "\u00A2"},                            // ¢
    {0x9E, 0x20A7, "\u20A7"},                            // ₧
    {0x9F, 0x0192, "\u0192"},                            // ƒ
    {0xA8, 0x00BF, "\u00BF"},                            // ¿
    {0xA9, 0x2310, "\u2310"},                            // ⌐
    {0xB0, 0x2591, "\u2591"},                            // ░
    {0xB2, 0x2593, "\u2593"},                            // ▓
    {0xB3, 0x2502, "\u2502"},                            // │
    {0xBA, 0x2551, "\u2551"},                            // ║
    {0xBF, 0x2510, "\u2510"},                            // ┐
    {0xC4, 0x2500, "\u2500"},                            // ─
    {0xC5, 0x253C, "\u253C"},                            // ┼
    {0xC9, 0x2554, "\u2554"},                            // ╔
    {0xCD, 0x2550, "\u2550"},                            // ═
    {0xD9, 0x2518, "\u2518"},                            // ┘
    {0xDA, 0x250C, "\u250C"},                            // ┌
    {0xDB, 0x2588, "\u2588"},                            // █
    {0xDC, 0x2584, "\u2584"},                            // ▄
    {0xDF, 0x2580, "\u2580"},                            // ▀
    {0xE0, 0x03B1, "\u03B1"},                            // α
    {0xE1, 0x00DF, "\u00DF"},                            // ß
    {0xE3, 0x03C0, "\u03C0"},                            // π
    {0xE6, 0x00B5, "\u00B5"},                            // µ
    {0xEA, 0x03A9, "\u03A9"},                            // Ω
    {0xEC, 0x221E, "\u221E"},                            // ∞
    {0xF1, 0x00B1, "\u00B1"},                            // ±
    {0xF8, 0x00B0, "\u00B0"},                            // °
    {0xF9, 0x2219, "\u2219"},                            // ∙
    {0xFA, 0x00B7, "\u00B7"},                            // ·
    {0xFB, 0x221A, "\u221A"},                            // √
    {0xFD, 0x00B2, "\u00B2"},                            // ²
    {0xFE, 0x25A0, "\u25A0"},                            // ■
    {0xFF, 0x00A0, "\u00A0"},                            // no-break space
};

// The code point and the UTF-8 text are checked apart, so a failure shows whether the mapping or
// the encoding is off. 80h, for example, must give 0x00C7 and then the bytes C3h 87h.
TEST(Cp437Test, CharactersAreTheChartsUnicode) {
  for (const Glyph& g : Chart) {
    // The cast makes a failure name the character by its number; a uint8_t would be printed as a
    // character.
    SCOPED_TRACE(int(g.pc));
    EXPECT_EQ(Cp437ToUnicode(g.pc), g.unicode);
    std::string utf8;
    AppendCp437AsUtf8(utf8, g.pc);
    EXPECT_EQ(utf8, g.utf8);
  }
}

// The whole chart, a row for each first hex digit of the character, as the adapter draws it:
// the control glyphs, ASCII, the house at 7Fh, then the accented letters, the box and block
// shapes, Greek and mathematics.
const uint32_t WholeChart[16][16] = {
    {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
     0x2640, 0x266A, 0x266B, 0x263C},
    {0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
     0x221F, 0x2194, 0x25B2, 0x25BC},
    {0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B,
     0x002C, 0x002D, 0x002E, 0x002F},
    {0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
     0x003C, 0x003D, 0x003E, 0x003F},
    {0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B,
     0x004C, 0x004D, 0x004E, 0x004F},
    {0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B,
     0x005C, 0x005D, 0x005E, 0x005F},
    {0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
     0x006C, 0x006D, 0x006E, 0x006F},
    {0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B,
     0x007C, 0x007D, 0x007E, 0x2302},
    {0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
     0x00EE, 0x00EC, 0x00C4, 0x00C5},
    {0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
     0x00A3, 0x00A5, 0x20A7, 0x0192},
    {0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
     0x00BC, 0x00A1, 0x00AB, 0x00BB},
    {0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
     0x255D, 0x255C, 0x255B, 0x2510},
    {0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
     0x2560, 0x2550, 0x256C, 0x2567},
    {0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
     0x2584, 0x258C, 0x2590, 0x2580},
    {0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
     0x221E, 0x03C6, 0x03B5, 0x2229},
    {0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
     0x207F, 0x00B2, 0x25A0, 0x00A0},
};

TEST(Cp437Test, EveryCharacterOfTheChart) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never reach 256.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    // The high four bits pick the row and the low four the column: E1h is row 14, column 1, which
    // holds 0x00DF.
    EXPECT_EQ(Cp437ToUnicode(uint8_t(c)), WholeChart[c >> 4][c & 15]);
    std::string fromChart, fromCharacter;
    // Both strings come from the functions under test, so their equality shows that the direct
    // conversion agrees with the way through the code point, not that the bytes are right UTF-8.
    AppendUtf8(fromChart, WholeChart[c >> 4][c & 15]);
    AppendCp437AsUtf8(fromCharacter, uint8_t(c));
    EXPECT_EQ(fromCharacter, fromChart);
    // The blank stands for both 00h and 20h; the space is 20h.
    if (c != 0x00) {
      // This holds only while no two of the remaining characters share a code point; a duplicate
      // typed into WholeChart would fail here for at least one of them.
      EXPECT_EQ(Cp437FromUnicode(WholeChart[c >> 4][c & 15]), c);
    }
  }
}

TEST(Cp437Test, UnicodeFindsItsCharacter) {
  for (const Glyph& g : Chart) {
    // The blank stands for both 0x00 and 0x20; the space is 0x20.
    if (g.pc == 0x00) continue;
    // A failure prints the code point in hex, the way the tables write it.
    EXPECT_EQ(Cp437FromUnicode(g.unicode), g.pc) << std::hex << g.unicode;
  }
  // Code points outside the set must give -1, not a near match. 0x00E3 is a telling case: E3h is a
  // PC character too, but it stands for 0x03C0, so a lookup that passed numbers above ASCII
  // straight through would answer 227.
  for (uint32_t none : {0x20ACu, 0x00E3u, 0x4E2Du, 0x1F600u})
    EXPECT_EQ(Cp437FromUnicode(none), -1) << std::hex << none;
}

// The cases sit on both sides of each change in length: 0x7F and 0x80 part one byte from two,
// 0x7FF and 0x800 two from three, 0xFFFF and 0x10000 three from four.
TEST(Cp437Test, Utf8OfEveryLength) {
  struct Case {
    uint32_t code;
    const char* utf8;
  } cases[] = {{0x41, "A"},
               {0x7F, "\x7F"},
               {0x80, "\xC2\x80"},
               {0x7FF, "\xDF\xBF"},
               {0x800, "\xE0\xA0\x80"},
               {0x2591, "\xE2\x96\x91"},
               {0xFFFF, "\xEF\xBF\xBF"},
               {0x10000, "\xF0\x90\x80\x80"},
               {0x1F600, "\xF0\x9F\x98\x80"}};
  for (const Case& c : cases) {
    std::string out;
    // Worked for 0x2591: its bits split into 0010, 010110 and 010001, and behind the prefixes
    // 1110, 10 and 10 they become E2h, 96h and 91h.
    AppendUtf8(out, c.code);
    EXPECT_EQ(out, c.utf8) << std::hex << c.code;
  }
}

}  // namespace
