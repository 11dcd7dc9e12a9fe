#include "sysop/file_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/status_bar.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "core/key_input.h"
#include "platform/runtime/crt.h"
#include "sysop/testing/sysop_call.h"

namespace {

constexpr int64_t Second = 1000;

class FilePromptTest : public SysopCallTest {
 protected:
  // Keys typed 10 ms apart from now on: more than the BIOS buffer holds at once.
  void TypeKeys(const std::vector<BiosKey>& keys) {
    // Counting from 1 puts the first key at 10 ms, so a text of 77 keys is finished at 770 ms,
    // before caller input timed at one second.
    for (size_t i = 0; i < keys.size(); ++i) TypeLocalKeyAfterMs(10 * int64_t(i + 1), keys[i]);
  }
};

std::vector<BiosKey> Chars(const std::string& text) {
  std::vector<BiosKey> keys;
  // Going through uint8_t keeps codes above 127 from turning negative where char is signed.
  for (char c : text) keys.push_back(CharKey(uint8_t(c)));
  return keys;
}

std::vector<BiosKey> operator+(std::vector<BiosKey> a, const std::vector<BiosKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The label becomes part of the test's name, so it must be unique and hold letters, digits or
// underscores only.
struct NameCase {
  const char* label;
  std::vector<BiosKey> keys;
  std::string name;
};

class FileNameTest : public FilePromptTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FileNameTest, ReadsTheNameFromRawLocalKeys) {
  std::string name;
  // RunDoor gives the door's exit code; 0 means that it ran to its end.
  EXPECT_EQ(RunDoor([&] {
              TypeKeys(GetParam().keys);
              name = std::string(FileNamePrompt(DisplayPromptTitle).View());
            }),
            0);
  EXPECT_EQ(name, GetParam().name);
  EXPECT_EQ(line->Sent(), "") << "the caller sees nothing of the prompt";
}

// In the backspace case two leading backspaces do nothing, then b is erased and c takes its place.
// The extended keys drop their 0 bytes and leave 48h and 3Bh, which are H and a semicolon. Of the
// other keys, 1, 9, 155 and 200 lie outside 32 to 154, while 154 is the last one accepted.
INSTANTIATE_TEST_SUITE_P(
    Keys, FileNameTest,
    ::testing::Values(
        NameCase{"Enter", Chars("C:\\FILES\\A.TXT\r"), "C:\\FILES\\A.TXT"},
        NameCase{"EightyKeepsSeventySix", Chars(std::string(80, 'n') + "\r"), std::string(76, 'n')},
        NameCase{"BackspaceOnEmptyDoesNothing", Chars("\b\bab\bc\r"), "ac"},
        NameCase{"EscDiscards", Chars("abc\x1b"), ""}, NameCase{"EnterOnEmpty", Chars("\r"), ""},
        NameCase{"ExtendedKeysGiveTheirScanCodes",
                 Chars("a") + std::vector<BiosKey>{{0, 0x48, 0}, {0, 0x3B, 0}} + Chars("\r"),
                 "aH;"},
        NameCase{"OtherKeysAreIgnored",
                 Chars("a\x01\t") + std::vector<BiosKey>{{155, 0, 0}, {200, 0, 0}, {154, 0, 0}} +
                     Chars("\r"),
                 "a\x9a"}),
    [](const auto& info) { return std::string(info.param.label); });

struct EditCase {
  const char* label;
  std::string keys;
  std::string name;
  std::string field;  // the 76 cells of the field on the second row afterwards
};

class FileNameEditTest : public FilePromptTest, public ::testing::WithParamInterface<EditCase> {};

// A backspace writes BS, a dot and BS: the dot comes back where the character was.
TEST_P(FileNameEditTest, TheFieldShowsWhatTheKeysLeft) {
  std::string name;
  EXPECT_EQ(RunDoor([&] {
              TypeKeys(Chars(GetParam().keys));
              name = std::string(FileNamePrompt(SendPromptTitle).View());
            }),
            0);
  EXPECT_EQ(name, GetParam().name);
  EXPECT_EQ(RowText(2), " [" + GetParam().field + "]");
}

std::string Dots(size_t n) { return std::string(n, '\xFA'); }

INSTANTIATE_TEST_SUITE_P(
    Keys, FileNameEditTest,
    ::testing::Values(EditCase{"BackspaceBringsTheDotBack", "abc\b\r", "ab", "ab" + Dots(74)},
                      EditCase{"TwoBackspaces", "abc\b\b\r", "a", "a" + Dots(75)},
                      EditCase{"BlankIsTheFirstCharacterTakenAndUnitSeparatorIsIgnored",
                               "a \x1f\x1f"
                               "b\r",
                               "a b", "a b" + Dots(73)},
                      EditCase{"BackspaceOnAFullField", std::string(76, 'n') + "\bx\r",
                               std::string(75, 'n') + "x", std::string(75, 'n') + "x"},
                      EditCase{"EscAfterTypingShowsTheCharactersButReturnsNothing", "abc\x1b", "",
                               "abc" + Dots(73)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(FilePromptTest, ShowsThePromptOnTheBarRowsAndLeavesItWithoutAPage) {
  std::string row1, row2;
  int x = 0, y = 0;
  EXPECT_EQ(RunDoor([&] {
              GotoXY(7, 12);
              TypeKeys(Chars("ab\bc\r"));
              FileNamePrompt(SendPromptTitle);
              x = WhereX();
              // WhereY counts from the top of the text window, and the high byte of WindMin is
              // that window's first row. The sum is the screen row, even if the bar has moved the
              // window.
              y = WhereY() + (WindMin >> 8);
            }),
            0);
  // The title shows 55 characters and has two ^ marks besides, 57 in all. Centring in 80 leaves 23
  // line characters, 11 on the left and 12 on the right.
  std::string dashes(11, '\xC4');
  EXPECT_EQ(RowText(1), " " + dashes + "[ Enter path & filename of the file to send, Esc=Quit ]" +
                            dashes + "\xC4");
  // Two characters remain after the backspace, so 74 of the 76 dots are left.
  EXPECT_EQ(RowText(2), " [ac" + std::string(74, '\xFA') + "]");
  // Column 4 holds the c, the second character of the field. The attribute is colour 4 on
  // background 7.
  EXPECT_EQ(CellAttr(4, 2), 0x74) << "typed in the highlight colour";
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 12) << "the cursor stays on its screen row";
  EXPECT_TRUE(statusBarShown) << "before any page the prompt rows stay";
}

TEST_F(FilePromptTest, PutsTheLastPageBackAlsoAfterF10) {
  std::vector<std::string> rows;
  line->ReceiveAfterMs(Second, "xx");
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ExtendedKey(key::F2));
              PushBiosKey(ExtendedKey(key::F10));
              DoorGetChar();
              TypeKeys(Chars("q\x1b"));
              FileNamePrompt(DisplayPromptTitle);
              rows.push_back(RowText(1).substr(0, 6));
            }),
            0);
  EXPECT_EQ(rows, std::vector<std::string>{" LvL ["});
  EXPECT_TRUE(statusBarShown);
}

TEST_F(FilePromptTest, LeavesTheCallersInputForTheDoor) {
  // Already waiting when the prompt starts; a prompt that read the door's input would take it as
  // part of the name.
  line->Receive("z");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              TypeKeys(Chars("abc\r"));
              FileNamePrompt(DisplayPromptTitle);
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 'z');
}

TEST_F(FilePromptTest, AltTShowsTheFileWithTheMorePrompt) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\r\n";
  home.Write("SHOW.TXT", text);
  std::string path = home.path() + "/SHOW.TXT";
  ASSERT_LE(path.size(), 76u);
  line->ReceiveAfterMs(Second, "n");
  line->ReceiveAfterMs(2 * Second, "x");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              DoorInfo.SetU16(OffsetPageLength, 11);
              PushBiosKey(ExtendedKey(key::AltT));
              TypeKeys(Chars(path + "\r"));
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 'x') << "Alt-T was taken";
  std::string sent = line->Sent();
  EXPECT_EQ(sent.substr(0, 16), "\r\nline 1\r\nline 2");
  EXPECT_NE(sent.find("line 10\r\n\x1b[sMore [Y/n] >"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("line 11"), std::string::npos);
}

TEST_F(FilePromptTest, ANameThatIsNoFileDoesNothing) {
  home.Write("SUB/X", "x");
  home.Write("SEND.ZIP", "zip");
  // A wildcard name is no file either, even with files it would match.
  const std::string names[] = {home.path() + "/SUB", home.path() + "/NONE.TXT", "",
                               home.path() + "/*.ZIP", home.path() + "/SEND.Z?P"};
  for (uint8_t altKey : {key::AltT, key::AltZ}) {
    for (const std::string& name : names) {
      Prepare(60);
      line->ReceiveAfterMs(Second, "x");
      uint8_t key = 0;
      EXPECT_EQ(RunDoor([&] {
                  PushBiosKey(ExtendedKey(altKey));
                  TypeKeys(Chars(name + "\r"));
                  key = DoorGetChar();
                }),
                0);
      EXPECT_EQ(key, 'x');
      EXPECT_EQ(line->Sent(), "") << name;
    }
  }
}

TEST_F(FilePromptTest, AltZSendsTheNamedFileByZmodemEscCancelsItAndTheKeyIsTaken) {
  home.Write("SEND.ZIP", "zip");
  line->ReceiveAfterMs(3 * Second, "x");
  uint8_t key = 0;
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ExtendedKey(key::AltZ));
              TypeKeys(Chars(home.path() + "/SEND.ZIP\r"));
              TypeLocalKeyAfterMs(2 * Second, BiosKey{key::Escape, 0x01, 0});
              key = DoorGetChar();
            }),
            0);
  EXPECT_EQ(key, 'x');
  std::string sent = line->Sent();
  // The receiver is asked to start, and the cancel is eight CAN and ten backspaces.
  EXPECT_EQ(sent.rfind("rz\r**\x18"
                       "B00",
                       0),
            0u)
      << sent;
  EXPECT_EQ(sent.substr(sent.size() - 18), std::string(8, '\x18') + std::string(10, '\b'));
}

TEST_F(FilePromptTest, ACallerWhoHangsUpMeanwhileEndsTheDoor) {
  line->DropCarrierAfterMs(Second);
  EXPECT_EQ(RunDoor([&] {
              PushBiosKey(ExtendedKey(key::AltT));
              TypeKeys(Chars("half a na"));
              DoorGetChar();
            }),
            99);
}

}  // namespace
