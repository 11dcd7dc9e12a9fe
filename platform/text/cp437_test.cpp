#include "platform/text/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

TEST(Cp437Test, CharactersAreTheChartsUnicode) {
  for (const Glyph& g : Chart) {
    SCOPED_TRACE(int(g.pc));
    EXPECT_EQ(Cp437ToUnicode(g.pc), g.unicode);
    std::string utf8;
    AppendCp437AsUtf8(utf8, g.pc);
    EXPECT_EQ(utf8, g.utf8);
  }
}

TEST(Cp437Test, UnicodeFindsItsCharacter) {
  for (const Glyph& g : Chart) {
    // The blank stands for both 0x00 and 0x20; the space is 0x20.
    if (g.pc == 0x00) continue;
    EXPECT_EQ(Cp437FromUnicode(g.unicode), g.pc) << std::hex << g.unicode;
  }
  for (uint32_t none : {0x20ACu, 0x00E3u, 0x4E2Du, 0x1F600u})
    EXPECT_EQ(Cp437FromUnicode(none), -1) << std::hex << none;
}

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
    AppendUtf8(out, c.code);
    EXPECT_EQ(out, c.utf8) << std::hex << c.code;
  }
}

}  // namespace
