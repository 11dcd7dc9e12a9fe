/*
 * Feeds KeyTranslator the bytes a terminal would send and compares the BIOS keys that come out.
 * The table holds byte strings that should each give a single key, run through Translate; the
 * tests after it set the times themselves to probe the deadline, or run several keys together to
 * check the hand-over from one to the next. Time is just a number passed to Feed and Expire, so
 * nothing here sleeps. Longer runs are compared as words with the scan code in the high byte and
 * the character in the low byte.
 */
#include "platform/key_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a new translator for each call, so no half-read sequence carries over from one case to
// another. gapMs is the time between bytes; at the default of 0 they all arrive at the same
// moment, as from one read.
std::vector<BiosKey> Translate(const std::string& bytes, int64_t gapMs = 0) {
  KeyTranslator t;
  std::vector<BiosKey> keys;
  int64_t now = 1000;
  for (char c : bytes) {
    t.Feed(uint8_t(c), now, keys);
    now += gapMs;
  }
  // Settles a trailing ESC, which would otherwise still be waiting. With no gap this runs at 1050,
  // exactly the deadline of an ESC fed at 1000, and the deadline itself already counts as expired.
  t.Expire(now + LoneEscapeMs, keys);
  return keys;
}

// The name becomes part of the test name, so it must be unique and use only characters GoogleTest
// accepts there. bytes is filled from a C string literal, so a row cannot contain a zero byte: the
// string would end at it.
struct Case {
  const char* name;
  std::string bytes;
  uint8_t ch, scan, modifiers;
};

class KeySequenceTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeySequenceTest, GivesOneBiosKey) {
  const Case& c = GetParam();
  std::vector<BiosKey> keys = Translate(c.bytes);
  // An assertion that stops the test, because the lines below read keys[0]. Asking for exactly one
  // key also catches an extra Esc or a stray letter left over from a sequence that was cut in the
  // wrong place.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ch, c.ch);
  EXPECT_EQ(keys[0].scan, c.scan);
  EXPECT_EQ(keys[0].modifiers, c.modifiers);
}

// Expected codes are written out rather than computed, so the table checks the translator's
// arithmetic: ESC [ 21 ; 3 ~ is F10 with Alt, 0x68 + 9 = 0x71. Where a hex digit such as c or 1
// follows \x1b, the literal is split in two, since the compiler would otherwise read that digit as
// part of the escape.
const Case kCases[] = {
    {"LowerA", "a", 'a', 0x1E, 0},
    {"UpperA", "A", 'A', 0x1E, ShiftLeft},
    {"Digit", "7", '7', 0x08, 0},
    {"Bang", "!", '!', 0x02, ShiftLeft},
    {"Space", " ", ' ', 0x39, 0},
    {"Enter", "\r", '\r', 0x1C, 0},
    {"Tab", "\t", '\t', 0x0F, 0},
    {"BackspaceDel", "\x7f", 0x08, 0x0E, 0},
    {"BackspaceCtrlH", "\b", 0x08, 0x0E, 0},
    {"CtrlA", "\x01", 0x01, 0x1E, ShiftCtrl},
    {"CtrlC", "\x03", 0x03, 0x2E, ShiftCtrl},
    {"CtrlZ", "\x1a", 0x1A, 0x2C, ShiftCtrl},
    {"LoneEsc", "\x1b", 0x1B, 0x01, 0},
    {"F1Ss3", "\x1bOP", 0, 0x3B, 0},
    {"F4Ss3", "\x1bOS", 0, 0x3E, 0},
    {"F1Tilde", "\x1b[11~", 0, 0x3B, 0},
    {"F5", "\x1b[15~", 0, 0x3F, 0},
    {"F6", "\x1b[17~", 0, 0x40, 0},
    {"F10", "\x1b[21~", 0, 0x44, 0},
    {"F12", "\x1b[24~", 0, 0x86, 0},
    {"ShiftF1", "\x1b[1;2P", 0, 0x54, ShiftLeft},
    {"CtrlF5", "\x1b[15;5~", 0, 0x62, ShiftCtrl},
    {"AltF10", "\x1b[21;3~", 0, 0x71, ShiftAlt},
    {"Up", "\x1b[A", 0, 0x48, 0},
    {"Down", "\x1b[B", 0, 0x50, 0},
    {"Right", "\x1b[C", 0, 0x4D, 0},
    {"Left", "\x1b[D", 0, 0x4B, 0},
    {"UpApplication", "\x1bOA", 0, 0x48, 0},
    {"ShiftUp", "\x1b[1;2A", 0, 0x48, ShiftLeft},
    {"ShiftRight", "\x1b[1;2C", 0, 0x4D, ShiftLeft},
    {"CtrlLeft", "\x1b[1;5D", 0, 0x73, ShiftCtrl},
    {"Home", "\x1b[H", 0, 0x47, 0},
    {"HomeTilde", "\x1b[1~", 0, 0x47, 0},
    {"HomeSs3", "\x1bOH", 0, 0x47, 0},
    {"End", "\x1b[F", 0, 0x4F, 0},
    {"EndTilde", "\x1b[4~", 0, 0x4F, 0},
    {"ShiftHome", "\x1b[1;2H", 0, 0x47, ShiftLeft},
    {"ShiftEnd", "\x1b[1;2F", 0, 0x4F, ShiftLeft},
    {"PgUp", "\x1b[5~", 0, 0x49, 0},
    {"PgDn", "\x1b[6~", 0, 0x51, 0},
    {"ShiftPgUp", "\x1b[5;2~", 0, 0x49, ShiftLeft},
    {"Ins", "\x1b[2~", 0, 0x52, 0},
    {"ShiftIns", "\x1b[2;2~", 0, 0x52, ShiftLeft},
    {"Del", "\x1b[3~", 0, 0x53, 0},
    {"ShiftDel", "\x1b[3;2~", 0, 0x53, ShiftLeft},
    {"CtrlPgUp", "\x1b[5;5~", 0, 0x84, ShiftCtrl},
    {"ShiftTab", "\x1b[Z", 0, 0x0F, ShiftLeft},
    {"AltC",
     "\x1b"
     "c",
     0, 0x2E, ShiftAlt},
    {"AltQ", "\x1bq", 0, 0x10, ShiftAlt},
    {"AltShiftZ", "\x1bZ", 0, 0x2C, ShiftAlt | ShiftLeft},
    {"Alt1",
     "\x1b"
     "1",
     0, 0x78, ShiftAlt},
    {"AltO", "\x1bO", 0, 0x18, ShiftAlt | ShiftLeft},
    {"Ss3ModifiedShiftF1", "\x1bO2P", 0, 0x54, ShiftLeft},
    // The Linux console: F1-F5, and its shifted F3-F10 (its Shift+F1/F2 are F11/F12).
    {"LinuxF1", "\x1b[[A", 0, 0x3B, 0},
    {"LinuxF5", "\x1b[[E", 0, 0x3F, 0},
    {"LinuxShiftF3", "\x1b[25~", 0, 0x56, ShiftLeft},
    {"LinuxShiftF10", "\x1b[34~", 0, 0x5D, ShiftLeft},
    // rxvt: shifted arrows in lower case, modified editing keys by their last byte.
    {"RxvtShiftUp", "\x1b[a", 0, 0x48, ShiftLeft},
    {"RxvtShiftLeft", "\x1b[d", 0, 0x4B, ShiftLeft},
    {"RxvtCtrlUp", "\x1bOa", 0, 0x8D, ShiftCtrl},
    {"RxvtShiftPgUp", "\x1b[5$", 0, 0x49, ShiftLeft},
    {"RxvtShiftPgDn", "\x1b[6$", 0, 0x51, ShiftLeft},
    {"RxvtShiftIns", "\x1b[2$", 0, 0x52, ShiftLeft},
    {"RxvtShiftDel", "\x1b[3$", 0, 0x53, ShiftLeft},
    {"RxvtShiftHome", "\x1b[7$", 0, 0x47, ShiftLeft},
    {"RxvtShiftEnd", "\x1b[8$", 0, 0x4F, ShiftLeft},
    {"RxvtCtrlF1", "\x1b[11^", 0, 0x5E, ShiftCtrl},
    {"RxvtCtrlShiftPgUp", "\x1b[5@", 0, 0x84, ShiftLeft | ShiftCtrl},
    // Alt by an ESC before the key's sequence (rxvt, the console, screen's pass-through).
    {"EscPrefixUp", "\x1b\x1b[A", 0, 0x98, ShiftAlt},
    {"EscPrefixF1", "\x1b\x1bOP", 0, 0x68, ShiftAlt},
    {"EscPrefixDel", "\x1b\x1b[3~", 0, 0xA3, ShiftAlt},
    // The Shift keys terminals keep for themselves, typed with Alt.
    {"AltPgUpStandsForShiftPgUp", "\x1b[5;3~", 0, 0x49, ShiftLeft},
    {"AltPgDnStandsForShiftPgDn", "\x1b[6;3~", 0, 0x51, ShiftLeft},
    {"AltInsStandsForShiftIns", "\x1b[2;3~", 0, 0x52, ShiftLeft},
    {"EscPrefixPgUpStandsForShiftPgUp", "\x1b\x1b[5~", 0, 0x49, ShiftLeft},
    {"CtrlAltPgUpStaysItself", "\x1b[5;7~", 0, 0x84, ShiftCtrl | ShiftAlt},
    // 8-bit meta: Alt sets bit 7 of the key's byte.
    {"MetaAltA", "\xe1", 0, 0x1E, ShiftAlt},
    {"MetaAltC", "\xe3", 0, 0x2E, ShiftAlt},
    {"MetaAltQ", "\xf1", 0, 0x10, ShiftAlt},
    {"MetaAltZ", "\xfa", 0, 0x2C, ShiftAlt},
    {"MetaAltShiftC", "\xc3", 0, 0x2E, ShiftAlt | ShiftLeft},
    {"MetaAlt1", "\xb1", 0, 0x78, ShiftAlt},
    {"Utf8AAcute", "\xc3\xa1", 0xA0, 0, 0},
    {"Utf8EAcute", "\xc3\xa9", 0x82, 0, 0},
    {"Utf8Block", "\xe2\x96\x88", 0xDB, 0, 0},
};

// Names each instance after its row, so a failure reads
// Terminal/KeySequenceTest.GivesOneBiosKey/CtrlA instead of ending in an index.
INSTANTIATE_TEST_SUITE_P(Terminal, KeySequenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTranslatorTest, EscWaitsForTheRestOfASequence) {
  KeyTranslator t;
  std::vector<BiosKey> keys;
  t.Feed(0x1B, 100, keys);
  EXPECT_EQ(t.DeadlineMs(), 100 + LoneEscapeMs);
  // One millisecond early, so nothing may be decided yet: the ESC has to stay held for the bytes
  // that follow.
  t.Expire(100 + LoneEscapeMs - 1, keys);
  EXPECT_TRUE(keys.empty());
  // At 120 the deadline of 150 has not come, so the bracket still joins the ESC and the B
  // completes cursor Down.
  t.Feed('[', 120, keys);
  t.Feed('B', 121, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].scan, 0x50);
  // A finished sequence must leave no deadline behind, or a caller that waits for it would wake
  // for nothing.
  EXPECT_EQ(t.DeadlineMs(), INT64_MAX);
}

TEST(KeyTranslatorTest, EscAloneIsEscOnceItsTimeIsUpEvenWhenTheNextByteIsLate) {
  KeyTranslator t;
  std::vector<BiosKey> keys;
  t.Feed(0x1B, 100, keys);
  // This byte comes at 149, one millisecond before the deadline of 150, so the two bytes make one
  // key with character 0, the word 0x2E00.
  t.Feed('c', 100 + LoneEscapeMs - 1, keys);  // Alt+C typed fast
  t.Feed(0x1B, 200, keys);
  t.Feed('c', 200 + LoneEscapeMs, keys);  // Esc, then c (no service point in between)
  t.Feed(0xE1, 300, keys);
  t.Feed('x', 300 + LoneEscapeMs, keys);  // 8-bit Alt+A, then x
  // Collecting words lets a single comparison catch a missing, extra or misplaced key and print
  // the whole run.
  std::vector<uint16_t> words;
  for (const BiosKey& k : keys) words.push_back(k.Word());
  EXPECT_EQ(words, (std::vector<uint16_t>{0x2E00, 0x011B, 0x2E63, 0x1E00, 0x2D78}));
  EXPECT_EQ(t.DeadlineMs(), INT64_MAX);
}

TEST(KeyTranslatorTest, PartOfAUtf8CharacterWaitsOnlyItsTime) {
  KeyTranslator t;
  std::vector<BiosKey> keys;
  // 0xE2 announces two continuation bytes, so no key can be complete before the third byte.
  t.Feed(0xE2, 100, keys);
  t.Feed(0x96, 101, keys);
  EXPECT_EQ(t.DeadlineMs(), 100 + LoneEscapeMs);
  t.Feed(0x88, 102, keys);  // the full block, in three reads
  ASSERT_EQ(keys.size(), 1u);
  // Code page 437 has the full block, U+2588, at 0xDB.
  EXPECT_EQ(keys[0].ch, 0xDB);
  EXPECT_EQ(t.DeadlineMs(), INT64_MAX);
  t.Feed(0xE2, 200, keys);
  t.Feed(0x96, 201, keys);
  t.Expire(200 + LoneEscapeMs, keys);  // the rest never came: dropped, not taken for Alt
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(t.DeadlineMs(), INT64_MAX);
}

TEST(KeyTranslatorTest, HeldModifiersJoinKeysWhoseSequenceHasNone) {
  // The Linux console sends Shift+Up as Up; asked, it says Shift is down.
  KeyTranslator t;
  std::vector<BiosKey> keys;
  t.SetHeldModifiers(ShiftLeft);
  for (char c : std::string("\x1b[Ax\x1b[[A")) t.Feed(uint8_t(c), 0, keys);
  t.SetHeldModifiers(ShiftAlt);
  for (char c : std::string("\x1b[5~")) t.Feed(uint8_t(c), 0, keys);
  std::vector<BiosKey> expected = {
      {0, 0x48, ShiftLeft}, {'x', 0x2D, 0}, {0, 0x54, ShiftLeft}, {0, 0x49, ShiftLeft}};
  EXPECT_EQ(keys, expected);
}

TEST(KeyTranslatorTest, KeysInARow) {
  // Of the three ESCs in a row, the second and third each release the one before as Esc, and the
  // last joins the q as Alt+Q. The bytes share one time, so the order of bytes alone separates the
  // keys.
  std::vector<BiosKey> keys = Translate("x\x1b\x1b\x1bq\x1b[A\x1b[99~y\x1bOPz");
  std::vector<uint16_t> words;
  for (const BiosKey& k : keys) words.push_back(k.Word());
  // x, Esc, Esc, Alt+Q, Up, (unknown sequence dropped), y, F1, z
  EXPECT_EQ(words, (std::vector<uint16_t>{0x2D78, 0x011B, 0x011B, 0x1000, 0x4800, 0x1579, 0x3B00,
                                          0x2C7A}));
}

TEST(KeyTranslatorTest, BrokenSequencesDoNotSwallowLaterKeys) {
  // Byte 3 arrives while ESC [ 12 ; is still open. It has to end that sequence and still come
  // through as Ctrl+C, 0x2E03, with the a after it typed normally. The literal is split because a
  // and b are hex digits and would be taken into the escapes before them.
  std::vector<BiosKey> keys = Translate(
      "\x1b[12;\x03"
      "a\xc3"
      "b");
  std::vector<uint16_t> words;
  for (const BiosKey& k : keys) words.push_back(k.Word());
  // The UTF-8 lead byte that no continuation followed was 8-bit meta: Alt+C.
  EXPECT_EQ(words, (std::vector<uint16_t>{0x2E03, 0x1E61, 0x2E00, 0x3062}));
}

}  // namespace
