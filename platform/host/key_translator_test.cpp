/*
 * Checks the path from terminal bytes to BIOS keys at two levels. The first half feeds byte
 * strings with hand-set times straight to a KeyTranslator and compares the keys it appends. The
 * second half pushes bytes through the machine's terminal input and reads them back with INT 16h,
 * taking them from libvterm's keyboard and from the host's terminfo entries instead of a
 * hand-written list. Both halves depend on one timing rule: an open sequence is settled only after
 * LoneEscapeMs, so Translate and Deliver let that much time pass before they look at the result.
 */
#include "platform/host/key_translator.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/console_host.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/testing/host_command.h"
#include "platform/testing/machine_fixture.h"

namespace {

// Uses a fresh translator per call, so no half-read sequence leaks between cases. With the default
// gap of 0 the bytes share one instant, and time cannot split a sequence in the middle.
std::vector<BiosKey> Translate(const std::string& bytes, int64_t gapMs = 0) {
  KeyTranslator t;
  std::vector<BiosKey> keys;
  int64_t now = 1000;
  for (char c : bytes) {
    t.Feed(uint8_t(c), now, keys);
    now += gapMs;
  }
  // Settles what is still open after the last byte: without this a lone ESC or ESC O would give no
  // key at all.
  t.Expire(now + LoneEscapeMs, keys);
  return keys;
}

struct Case {
  // Also becomes the test's name, so it must be unique and hold only letters and digits or
  // underscores, as GoogleTest demands.
  const char* name;
  // Built from a string literal, which ends at its first NUL, so a case cannot contain a zero
  // byte.
  std::string bytes;
  uint8_t ch, scan, modifiers;
};

class KeySequenceTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeySequenceTest, GivesOneBiosKey) {
  const Case& c = GetParam();
  std::vector<BiosKey> keys = Translate(c.bytes);
  // Stops the test here on a wrong count, because keys[0] below must not be read from an empty
  // vector.
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ch, c.ch);
  EXPECT_EQ(keys[0].scan, c.scan);
  EXPECT_EQ(keys[0].modifiers, c.modifiers);
}

// A hex escape in a literal swallows every hex digit after it, so ESC c is written as two literals
// while ESC q can be one. In xterm's form the modifier parameter is one more than a bit sum of
// Shift 1, Alt 2, Ctrl 4: in ESC [ 5 ; 7 ~ the 7 is 1 + 2 + 4, Ctrl and Alt, and the scan code is
// the Ctrl one, 0x84. For 8-bit meta, 0xC3 less bit 7 is 0x43, 'C', hence Alt with Shift, yet 0xC3
// 0xA1 together is a UTF-8 character.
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
    // Characters with modifiers: xterm's modifyOtherKeys, tmux's extended keys.
    {"ModifyOtherKeysAltC", "\x1b[27;3;99~", 0, 0x2E, ShiftAlt},
    {"ModifyOtherKeysCtrlA", "\x1b[27;5;97~", 0x01, 0x1E, ShiftCtrl},
    {"ExtendedKeysShiftTab", "\x1b[9;2u", 0, 0x0F, ShiftLeft},
    {"ExtendedKeysAltQ", "\x1b[113;3u", 0, 0x10, ShiftAlt},
    {"ExtendedKeysAltShiftQ", "\x1b[113;4u", 0, 0x10, ShiftAlt | ShiftLeft},
    {"ExtendedKeysShiftA", "\x1b[97;2u", 'A', 0x1E, ShiftLeft},
    {"ExtendedKeysEnter", "\x1b[13u", '\r', 0x1C, 0},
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

// Each case runs as a test of its own under its name, so a failure points at the key and one key
// can be run by filter.
INSTANTIATE_TEST_SUITE_P(Terminal, KeySequenceTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyTranslatorTest, EscWaitsForTheRestOfASequence) {
  KeyTranslator t;
  std::vector<BiosKey> keys;
  t.Feed(0x1B, 100, keys);
  // The ESC came at 100, so the deadline is 150; Expire at 149 must still leave it waiting.
  EXPECT_EQ(t.DeadlineMs(), 100 + LoneEscapeMs);
  t.Expire(100 + LoneEscapeMs - 1, keys);
  EXPECT_TRUE(keys.empty());
  // Falls inside the 50 ms, so ESC [ B is read as one sequence, Down, and not as Esc followed by
  // two characters.
  t.Feed('[', 120, keys);
  t.Feed('B', 121, keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].scan, 0x50);
  EXPECT_EQ(t.DeadlineMs(), INT64_MAX);
}

// Expire is never called here, so Feed has to notice by itself that the waiting bytes are too old
// before it takes the new one. The limit is exclusive: a byte 49 ms after the ESC joins it, one at
// exactly 50 ms does not.
TEST(KeyTranslatorTest, EscAloneIsEscOnceItsTimeIsUpEvenWhenTheNextByteIsLate) {
  KeyTranslator t;
  std::vector<BiosKey> keys;
  t.Feed(0x1B, 100, keys);
  t.Feed('c', 100 + LoneEscapeMs - 1, keys);  // Alt+C typed fast
  t.Feed(0x1B, 200, keys);
  t.Feed('c', 200 + LoneEscapeMs, keys);  // Esc, then c (no service point in between)
  t.Feed(0xE1, 300, keys);
  t.Feed('x', 300 + LoneEscapeMs, keys);  // 8-bit Alt+A, then x
  // Word puts the scan code high and the character low, 0x2E63 being scan 0x2E with 'c'. The
  // modifiers have no place in it, so this comparison does not cover them.
  std::vector<uint16_t> words;
  for (const BiosKey& k : keys) words.push_back(k.Word());
  EXPECT_EQ(words, (std::vector<uint16_t>{0x2E00, 0x011B, 0x2E63, 0x1E00, 0x2D78}));
  EXPECT_EQ(t.DeadlineMs(), INT64_MAX);
}

TEST(KeyTranslatorTest, PartOfAUtf8CharacterWaitsOnlyItsTime) {
  KeyTranslator t;
  std::vector<BiosKey> keys;
  t.Feed(0xE2, 100, keys);
  t.Feed(0x96, 101, keys);
  // The wait counts from the lead byte at 100, not from the latest byte at 101; otherwise a slow
  // trickle of bytes could push the deadline on.
  EXPECT_EQ(t.DeadlineMs(), 100 + LoneEscapeMs);
  t.Feed(0x88, 102, keys);  // the full block, in three reads
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].ch, 0xDB);
  EXPECT_EQ(t.DeadlineMs(), INT64_MAX);
  t.Feed(0xE2, 200, keys);
  // One continuation byte has come, which rules out 8-bit meta. A lead byte on its own would have
  // become an Alt key instead.
  t.Feed(0x96, 201, keys);
  t.Expire(200 + LoneEscapeMs, keys);  // the rest never came: dropped, not taken for Alt
  EXPECT_EQ(keys.size(), 1u);
  EXPECT_EQ(t.DeadlineMs(), INT64_MAX);
}

TEST(KeyTranslatorTest, HeldModifiersJoinKeysWhoseSequenceHasNone) {
  // The Linux console sends Shift+Up as Up; asked, it says Shift is down.
  KeyTranslator t;
  // With Shift held, Up gains it but x stays 'x' with no modifiers, since a character already
  // shows its own case. ESC [ [ A turns from F1 into Shift+F1, 0x54.
  std::vector<BiosKey> keys;
  t.SetHeldModifiers(ShiftLeft);
  // ESC [ 23 ~ is F11 by its number, but with Shift reported down it is the console's Shift+F1,
  // 0x54. ESC [ 25 ~ already means Shift+F3 and stays 0x56.
  for (char c : std::string("\x1b[Ax\x1b[[A\x1b[23~\x1b[25~")) t.Feed(uint8_t(c), 0, keys);
  // A held Alt goes through the same substitution as one sent in the sequence: Alt+PgUp comes out
  // as Shift+PgUp, 0x49 with ShiftLeft.
  t.SetHeldModifiers(ShiftAlt);
  for (char c : std::string("\x1b[5~")) t.Feed(uint8_t(c), 0, keys);
  t.SetHeldModifiers(0);
  // The same bytes as above with nothing held are plain F11, 0x85, which also shows that releasing
  // the modifiers takes effect.
  for (char c : std::string("\x1b[23~")) t.Feed(uint8_t(c), 0, keys);
  // Compares whole keys, modifiers included, because the scan code alone cannot tell Shift+Up from
  // Up.
  std::vector<BiosKey> expected = {{0, 0x48, ShiftLeft}, {'x', 0x2D, 0},       {0, 0x54, ShiftLeft},
                                   {0, 0x54, ShiftLeft}, {0, 0x56, ShiftLeft}, {0, 0x49, ShiftLeft},
                                   {0, 0x85, 0}};
  EXPECT_EQ(keys, expected);
}

TEST(KeyTranslatorTest, KeysInARow) {
  // Two ESCs could still open an Alt sequence, as in ESC ESC [ A; the third ESC and the q settle
  // them as two Esc keys and Alt+Q, with no time passing. ESC [ 99 ~ is complete but names no key,
  // so it must vanish whole and not leave "[99~" behind as typed characters.
  std::vector<BiosKey> keys = Translate("x\x1b\x1b\x1bq\x1b[A\x1b[99~y\x1bOPz");
  std::vector<uint16_t> words;
  for (const BiosKey& k : keys) words.push_back(k.Word());
  // x, Esc, Esc, Alt+Q, Up, (unknown sequence dropped), y, F1, z
  EXPECT_EQ(words, (std::vector<uint16_t>{0x2D78, 0x011B, 0x011B, 0x1000, 0x4800, 0x1579, 0x3B00,
                                          0x2C7A}));
}

TEST(KeyTranslatorTest, BrokenSequencesDoNotSwallowLaterKeys) {
  // The control character cuts the open sequence short: the bytes before it give nothing, but
  // Ctrl+C itself must get through as 0x2E03. The literals are split because a and b are hex
  // digits and would run into the escapes before them.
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

// ---- What real terminals send, through to the BIOS: INT 16h's key word and shift flags ----

namespace {

// What a program learns about one key from INT 16h. A word of 0 is Deliver's answer when no key
// came, so a lost key shows up as a mismatch.
struct Expected {
  uint16_t word;  // scan code high, character low
  uint8_t flags;  // modifier bits of 0040:0017 while the key is read
};

// One machine serves all the keys of a test, so Deliver has to leave the key buffer empty and the
// modifiers released for the next one.
class TerminalKeysTest : public MachineTest {
 protected:
  // Sends one key's bytes and reads it as a DOS program would. The order matters: look for a key,
  // take it, read the shift flags that go with it, then make sure that nothing else is queued.
  Expected Deliver(const std::string& bytes) {
    FeedTerminalInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    AdvanceMs(LoneEscapeMs);
    ServiceMachine();
    Registers r;
    // Function 01h only peeks and sets the zero flag when the buffer is empty. It has to come
    // first, because function 00h waits for a key and would not return if the bytes gave none.
    r.SetAh(0x01);
    Intr(0x16, r);
    if (r.Zero()) return {0, 0};  // no key at all
    r = Registers{};
    r.SetAh(0x00);
    Intr(0x16, r);
    uint16_t word = r.ax;
    r = Registers{};
    // Function 02h returns the flag byte of 0040:0017 in AL. It is read before time moves on,
    // while the key's modifiers still count as down.
    r.SetAh(0x02);
    Intr(0x16, r);
    Expected got{word, uint8_t(r.al() & ShiftModifierMask)};
    r = Registers{};
    // A sequence taken apart wrongly leaves its remaining bytes behind as extra keys; this second
    // peek catches them.
    r.SetAh(0x01);
    Intr(0x16, r);
    EXPECT_TRUE(r.Zero()) << "one key for " << Printable(bytes);
    AdvanceMs(1000);  // the modifiers of this key are let go before the next
    ServiceMachine();
    return got;
  }
  static std::string Printable(const std::string& bytes) {
    std::string out;
    // Must be unsigned: as a signed char 0xE1 would be negative, and %02x would print it widened
    // to ffffffe1, too long for the buffer.
    for (unsigned char c : bytes) {
      char hex[8];
      std::snprintf(hex, sizeof hex,
                    c == 0x1B                 ? "\\e"
                    : (c < 0x20 || c >= 0x7F) ? "\\x%02x"
                                              : "%c",
                    c);
      out += hex;
    }
    return out;
  }
  // Uses EXPECT and not ASSERT, so one wrong key does not hide the results for those after it; the
  // message carries the source and the bytes to tell them apart.
  void Check(const std::string& where, const std::string& bytes, Expected want) {
    Expected got = Deliver(bytes);
    EXPECT_EQ(got.word, want.word) << where << " sends " << Printable(bytes);
    EXPECT_EQ(got.flags, want.flags) << where << " sends " << Printable(bytes);
  }
};

// Scan codes a PC gives for the keys, by value: plain (also with Shift), Ctrl, Alt.
struct PcKey {
  // Read by the helpers below as well as by people: a leading F marks a function key and the rest
  // is its number, so no other key's name may start with F.
  const char* name;
  VTermKey vterm;
  uint8_t plain, ctrl, alt;
};
const PcKey PcKeys[] = {
    {"Up", VTERM_KEY_UP, 0x48, 0x8D, 0x98},
    {"Down", VTERM_KEY_DOWN, 0x50, 0x91, 0xA0},
    {"Left", VTERM_KEY_LEFT, 0x4B, 0x73, 0x9B},
    {"Right", VTERM_KEY_RIGHT, 0x4D, 0x74, 0x9D},
    {"Home", VTERM_KEY_HOME, 0x47, 0x77, 0x97},
    {"End", VTERM_KEY_END, 0x4F, 0x75, 0x9F},
    {"PgUp", VTERM_KEY_PAGEUP, 0x49, 0x84, 0x99},
    {"PgDn", VTERM_KEY_PAGEDOWN, 0x51, 0x76, 0xA1},
    {"Ins", VTERM_KEY_INS, 0x52, 0x92, 0xA2},
    {"Del", VTERM_KEY_DEL, 0x53, 0x93, 0xA3},
    {"F1", VTermKey(VTERM_KEY_FUNCTION(1)), 0x3B, 0x5E, 0x68},
    {"F2", VTermKey(VTERM_KEY_FUNCTION(2)), 0x3C, 0x5F, 0x69},
    {"F3", VTermKey(VTERM_KEY_FUNCTION(3)), 0x3D, 0x60, 0x6A},
    {"F4", VTermKey(VTERM_KEY_FUNCTION(4)), 0x3E, 0x61, 0x6B},
    {"F5", VTermKey(VTERM_KEY_FUNCTION(5)), 0x3F, 0x62, 0x6C},
    {"F6", VTermKey(VTERM_KEY_FUNCTION(6)), 0x40, 0x63, 0x6D},
    {"F7", VTermKey(VTERM_KEY_FUNCTION(7)), 0x41, 0x64, 0x6E},
    {"F8", VTermKey(VTERM_KEY_FUNCTION(8)), 0x42, 0x65, 0x6F},
    {"F9", VTermKey(VTERM_KEY_FUNCTION(9)), 0x43, 0x66, 0x70},
    {"F10", VTermKey(VTERM_KEY_FUNCTION(10)), 0x44, 0x67, 0x71},
};
// Shift+F1..F10.
constexpr uint8_t ShiftFScan[] = {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D};
// a..z on a US keyboard.
constexpr uint8_t LetterScan[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

bool IsFunctionKey(const PcKey& k) { return k.name[0] == 'F'; }
int FunctionNumber(const PcKey& k) { return std::atoi(k.name + 1); }
// The Shift keys terminals keep for themselves come with Alt.
bool HasAltFallback(const PcKey& k) {
  // Del is not among them: Alt+Del keeps its own scan code, 0xA3.
  return std::string(k.name) == "PgUp" || std::string(k.name) == "PgDn" ||
         std::string(k.name) == "Ins";
}

// Handles no modifier or a single one; the values are compared whole, so a combination would fall
// through to the plain scan code. Shift+F5 takes ShiftFScan[4], giving 0x5800, Ctrl+Left gives
// 0x7300, and Shift+Up keeps the plain 0x4800 with only the flag to tell it apart.
Expected PcExpected(const PcKey& k, uint8_t modifiers) {
  if (modifiers == ShiftLeft && IsFunctionKey(k))
    return {uint16_t(ShiftFScan[FunctionNumber(k) - 1] << 8), ShiftLeft};
  // Has to be tested before the general rule, which would give Alt+PgUp as 0x9900 with the Alt
  // flag instead of 0x4900 with Shift.
  if (modifiers == ShiftAlt && HasAltFallback(k)) return {uint16_t(k.plain << 8), ShiftLeft};
  uint8_t scan = modifiers == ShiftCtrl ? k.ctrl : modifiers == ShiftAlt ? k.alt : k.plain;
  return {uint16_t(scan << 8), modifiers};
}

// libvterm queues the bytes of a key press in its output buffer. Reading them out at once leaves
// it empty, so the next key's bytes come alone.
std::string VtermSends(VTerm* vt, const PcKey& k, int vtermMods) {
  vterm_keyboard_key(vt, k.vterm, VTermModifier(vtermMods));
  char buffer[64];
  size_t n = vterm_output_read(vt, buffer, sizeof buffer);
  return std::string(buffer, n);
}

TEST_F(TerminalKeysTest, WhatAnXtermLikeTerminalSendsForEachKey) {
  std::unique_ptr<VTerm, void (*)(VTerm*)> owner(vterm_new(25, 80), vterm_free);
  VTerm* vt = owner.get();
  vterm_set_utf8(vt, 1);
  vterm_state_reset(vterm_obtain_state(vt), 1);  // the keyboard answers from the state
  const struct {
    int vterm;
    uint8_t pc;
  } mods[] = {{VTERM_MOD_NONE, 0},
              {VTERM_MOD_SHIFT, ShiftLeft},
              {VTERM_MOD_CTRL, ShiftCtrl},
              {VTERM_MOD_ALT, ShiftAlt}};
  for (const PcKey& k : PcKeys)
    for (const auto& m : mods)
      Check(std::string("libvterm ") + k.name + " mods " + std::to_string(m.vterm),
            VtermSends(vt, k, m.vterm), PcExpected(k, m.pc));
  // The index serves both tables, so LetterScan must stay in alphabetical order: i = 2 is Alt+c,
  // LetterScan[2] is 0x2E and the word 0x2E00, with no character.
  for (int i = 0; i < 26; ++i) {
    vterm_keyboard_unichar(vt, uint32_t('a' + i), VTERM_MOD_ALT);
    char buffer[16];
    std::string bytes(buffer, vterm_output_read(vt, buffer, sizeof buffer));
    Check(std::string("libvterm Alt+") + char('a' + i), bytes,
          {uint16_t(LetterScan[i] << 8), ShiftAlt});
  }
}

// The key capabilities of a terminal's terminfo entry, their strings unescaped.
std::map<std::string, std::string> Terminfo(const std::string& term) {
  std::map<std::string, std::string> caps;
  // The -1 option prints one capability per line, which the line-by-line parsing below needs.
  CommandResult r = RunHostCommand("infocmp -1 " + term + " 2>/dev/null");
  // An empty map covers both a host without infocmp and an unknown terminal; the caller passes
  // over it.
  if (r.exitCode != 0) return caps;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] != 'k') continue;
    size_t eq = line.find('=', start);
    // Boolean capabilities such as km have no value and are not key strings.
    if (eq == std::string::npos) continue;
    std::string value;
    for (size_t i = eq + 1; i < line.size(); ++i) {
      char c = line[i];
      // Only a bare comma ends the value; an escaped one is consumed together with its backslash
      // further down.
      if (c == ',') break;
      if (c == '^' && i + 1 < line.size()) {
        // Caret notation keeps the low five bits: ^H is 0x48 & 0x1F, which is 0x08.
        value += char(line[++i] & 0x1F);
      } else if (c == '\\' && i + 1 < line.size()) {
        char e = line[++i];
        if (e == 'E' || e == 'e')
          value += '\x1b';
        else if (e >= '0' && e <= '7') {
          // Three octal digits make one byte: \177 is 127, or 0x7F. Here i stands on the first
          // digit, so adding 2 and the loop's own step pass all three.
          value += char(std::stoi(line.substr(i, 3), nullptr, 8));
          i += 2;
        } else
          value += e;  // \^ \\ \,
      } else {
        value += c;
      }
    }
    caps[line.substr(start, eq - start)] = value;
  }
  return caps;
}

const PcKey& Key(const char* name) {
  for (const PcKey& k : PcKeys)
    if (std::string(k.name) == name) return k;
  static const PcKey none{};
  return none;
}

// Which key each capability names. xterm and its likes number their shifted F-keys from
// kf13, the Linux console and rxvt from kf11 (their Shift+F1 is F11).
std::vector<std::pair<std::string, Expected>> CapabilityKeys(bool shiftedFFrom11) {
  std::vector<std::pair<std::string, Expected>> caps = {
      {"kcuu1", PcExpected(Key("Up"), 0)},          {"kcud1", PcExpected(Key("Down"), 0)},
      {"kcub1", PcExpected(Key("Left"), 0)},        {"kcuf1", PcExpected(Key("Right"), 0)},
      {"khome", PcExpected(Key("Home"), 0)},        {"kend", PcExpected(Key("End"), 0)},
      {"kpp", PcExpected(Key("PgUp"), 0)},          {"knp", PcExpected(Key("PgDn"), 0)},
      {"kich1", PcExpected(Key("Ins"), 0)},         {"kdch1", PcExpected(Key("Del"), 0)},
      {"kri", PcExpected(Key("Up"), ShiftLeft)},    {"kind", PcExpected(Key("Down"), ShiftLeft)},
      {"kLFT", PcExpected(Key("Left"), ShiftLeft)}, {"kRIT", PcExpected(Key("Right"), ShiftLeft)},
      {"kHOM", PcExpected(Key("Home"), ShiftLeft)}, {"kEND", PcExpected(Key("End"), ShiftLeft)},
      {"kPRV", PcExpected(Key("PgUp"), ShiftLeft)}, {"kNXT", PcExpected(Key("PgDn"), ShiftLeft)},
      {"kIC", PcExpected(Key("Ins"), ShiftLeft)},   {"kDC", PcExpected(Key("Del"), ShiftLeft)},
  };
  for (int n = 1; n <= 10; ++n) {
    // F1 to F10 have consecutive scan codes from 0x3B, so kf1 gives 0x3B00 and kf10 gives 0x4400.
    caps.push_back({"kf" + std::to_string(n), {uint16_t((0x3A + n) << 8), 0}});
    int shifted = shiftedFFrom11 ? n + 10 : n + 12;
    // For n = 3 the name is kf13 on the console and rxvt, kf15 elsewhere, both wanting 0x5600.
    // With the numbering from kf11, n = 1 and 2 are left out: their bytes are those of F11 and F12
    // and carry no Shift.
    if (!shiftedFFrom11 || n >= 3)
      caps.push_back(
          {"kf" + std::to_string(shifted), {uint16_t(ShiftFScan[n - 1] << 8), ShiftLeft}});
  }
  return caps;
}

TEST_F(TerminalKeysTest, WhatEachTerminalSendsByItsTerminfo) {
  const struct {
    const char* term;
    bool shiftedFFrom11;
  } terms[] = {{"xterm", false},
               {"xterm-256color", false},
               {"screen", false},
               {"screen-256color", false},
               {"tmux-256color", false},
               {"linux", true},
               {"rxvt", true}};
  int checked = 0;
  for (const auto& t : terms) {
    std::map<std::string, std::string> caps = Terminfo(t.term);
    if (caps.empty()) continue;
    for (const auto& [cap, want] : CapabilityKeys(t.shiftedFFrom11)) {
      auto found = caps.find(cap);
      // An entry need not define every capability, so a missing one is passed over and not
      // counted.
      if (found == caps.end()) continue;
      Check(std::string(t.term) + " " + cap, found->second, want);
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "no terminfo";
  // Guards against a run that passes because hardly anything was compared. One terminal gives at
  // most 40 checks, so at least four of the seven entries must be present.
  EXPECT_GT(checked, 150);
}

}  // namespace
