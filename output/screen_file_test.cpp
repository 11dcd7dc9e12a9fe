/*
 * Runs DisplayFile on scratch files and compares the bytes that reach a scripted line, or the
 * cells of the local screen, with what is expected. Answers to the More prompts are queued with
 * Receive before the file is shown, since the display runs to its end in one call. Show and Sent
 * tie this together: write, display, drain the port, take the bytes.
 */
#include "output/screen_file.h"

#include <gtest/gtest.h>

#include <string>

#include "comm/port_api.h"
#include "comm/testing/scripted_port_fixture.h"
#include "console/local_ansi.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/crt.h"

namespace {

// The cursor is saved before the prompt and restored after the answer, so a prompt answered with
// yes is followed by GoOn.
const std::string Prompt = "\x1b[sMore [Y/n] >";
const std::string GoOn = "\x1b[u";

// A remote call with ANSI on the scripted line; screen files in a scratch directory.
class ScreenFileTest : public ScriptedPortTest {
 protected:
  void SetUp() override {
    ScriptedPortTest::SetUp();
    ResetCallState();
    DoorInfo = DoorInfoRecord{};
    SetPageLength(24);
    Call.port = port;
    Call.localMode = false;
    Call.ansiEnabled = true;
    Call.timeLimitEnforced = false;
    line->SetCarrier(true);
    line->Deliver();
    LocalAnsiStart();
    ClrScr();
  }
  void TearDown() override {
    Call.port = FarPtr();
    ScriptedPortTest::TearDown();
  }
  static void SetPageLength(uint16_t lines) { DoorInfo.SetU16(OffsetPageLength, lines); }
  // The DOS name of a file in the scratch directory.
  Str255 Name(const std::string& name) const { return Str255(dir / name); }
  std::string Sent() {
    // Idles until the port has sent everything, but for 100 rounds at most, so a port that never
    // drains cannot hang the test.
    for (int i = 0; i < 100 && PortOutCount(port) > 0; ++i) PortIdle();
    PortIdle();
    return line->TakeSent();
  }
  std::string Show(const std::string& bytes, bool pause) {
    // Written under the bare name, which DisplayFile tries first, so ANSI plays no part in the
    // choice.
    dir.Write("SCREEN", bytes);
    DisplayFile(Name("SCREEN"), pause);
    return Sent();
  }
  static std::string Lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "L" + std::to_string(i) + "\r\n";
    return text;
  }
  static int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
  ScratchDir dir;
};

TEST_F(ScreenFileTest, ChoosesTheFileByNameAndAnsi) {
  struct Case {
    const char* files;  // P: the bare name, N: .ANS, S: .ASC
    bool ansi;
    const char* name;
    const char* shown;
  } cases[] = {
      {"PNS", true, "ART", "plain"}, {"NS", true, "ART", "ansi"},  {"NS", false, "ART", "ascii"},
      {"S", true, "ART", "ascii"},   {"N", false, "ART", ""},      {"N", false, "ART.ANS", "ansi"},
      {"", true, "ART", ""},         {"P", false, "ART", "plain"},
  };
  for (const Case& c : cases) {
    ScratchDir files;
    std::string list = c.files;
    if (list.find('P') != std::string::npos) files.Write("ART", "plain");
    if (list.find('N') != std::string::npos) files.Write("ART.ANS", "ansi");
    if (list.find('S') != std::string::npos) files.Write("ART.ASC", "ascii");
    Call.ansiEnabled = c.ansi;
    DisplayFile(Str255(files / c.name), false);
    // The end of the file counts as a line end, so even "plain" without a CR is followed by CR LF.
    std::string expected = *c.shown ? std::string(c.shown) + "\r\n" : "";
    EXPECT_EQ(Sent(), expected) << c.files << " ansi " << c.ansi << " " << c.name;
  }
}

TEST_F(ScreenFileTest, LineEndsAreTheDisplaysOwnAndCountOncePerBreak) {
  struct Case {
    const char* what;
    std::string file;
    uint16_t pageLength;
    std::string sent;
  } cases[] = {
      {"no line end at the end", "text", 0, "text\r\n"},
      // The empty line's own CR LF passes through and does not count: two counted, so a page of
      // three pauses at the very end only.
      {"text, empty, text", "one\r\n\r\ntwo\r\n", 3, "one\r\n\r\ntwo\r\n" + Prompt + GoOn},
      {"three text lines", "a\r\nb\r\nc\r\n", 3, "a\r\nb\r\n" + Prompt + GoOn + "c\r\n"},
      {"bytes after Ctrl-Z", "shown\r\nalso\x1a hidden\r\n", 0, "shown\r\nalso\r\n"},
      {"LF alone never counts", "a\nb\nc\nd\ne\n", 3, "a\nb\nc\nd\ne\n\r\n"},
      {"codes are not expanded", "|15@X07@USERNAME@\x1b[1m", 0, "|15@X07@USERNAME@\x1b[1m\r\n"},
  };
  for (const Case& c : cases) {
    SetPageLength(c.pageLength);
    line->Receive("yyyy");
    EXPECT_EQ(Show(c.file, true), c.sent) << c.what;
    PortFlushInput(port);
  }
}

TEST_F(ScreenFileTest, PausesAfterEachPageOfPageLengthLessOne) {
  line->Receive("Y\r");
  std::string sent = Show(Lines(1, 50), true);
  EXPECT_EQ(sent, Lines(1, 23) + Prompt + GoOn + Lines(24, 46) + Prompt + GoOn + Lines(47, 50));

  // One less is 0, which each line reaches, so three lines give three prompts.
  SetPageLength(1);
  line->Receive("abc");
  sent = Show(Lines(1, 3), true);
  EXPECT_EQ(Count(sent, Prompt), 3);

  line->Receive("abc");
  EXPECT_EQ(Count(Show(Lines(1, 30), false), Prompt), 0) << "no pause asked for";
}

TEST_F(ScreenFileTest, TheByteLineCounterWraps) {
  // Length 256 pauses at 255, the most a byte holds, so 600 lines pause at 255 and 510. 257 needs
  // 256, which the counter never reaches, and 0 wraps to 65535.
  struct Case {
    uint16_t pageLength;
    int prompts;
  } cases[] = {{256, 2}, {257, 0}, {1000, 0}, {0, 0}};
  for (const Case& c : cases) {
    SetPageLength(c.pageLength);
    line->Receive("  ");
    EXPECT_EQ(Count(Show(Lines(1, 600), true), Prompt), c.prompts) << c.pageLength;
    PortFlushInput(port);
  }
}

TEST_F(ScreenFileTest, AnswerNEndsTheDisplayAndDropsWaitingInput) {
  for (const char* answer : {"n", "N"}) {
    line->Receive(std::string(answer) + "typed ahead");
    // After N a new line follows instead of the cursor restore, and no further line is sent.
    EXPECT_EQ(Show(Lines(1, 40), true), Lines(1, 23) + Prompt + "\r\n") << answer;
    EXPECT_EQ(PortInCount(port), 0);
  }
}

TEST_F(ScreenFileTest, LocalModeShowsTheFileOnlyOnTheLocalScreen) {
  Call.localMode = true;
  Call.carrierCheck = false;
  Show("\x1b[1;33mfirst\r\nsecond", false);
  EXPECT_EQ(line->Sent(), "");
  EXPECT_EQ(RowText(1), "first");
  // 0x0E is bright yellow on black, so the colour code was acted on and not shown as text.
  EXPECT_EQ(CellAttr(1, 1), 0x0E);
  EXPECT_EQ(RowText(2), "second");
}

TEST_F(ScreenFileTest, SilentWithoutCarrierOrWhenHeldExclusively) {
  line->SetCarrier(false);
  line->Deliver();
  // The carrier is tested before the first character, so nothing goes out, yet the file is written
  // and serves the steps below.
  EXPECT_EQ(Show("art\r\n", false), "");
  line->SetCarrier(true);
  line->Deliver();

  uint16_t holder = 0;
  // Mode 0x10 denies all sharing, so every attempt fails; after the close the same file is shown.
  ASSERT_EQ(DosOpen(dir / "SCREEN", 0x10, &holder), 0);
  DisplayFile(Name("SCREEN"), false);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(LastOpenAttempts(), 101);
  DosClose(holder);
  DisplayFile(Name("SCREEN"), false);
  EXPECT_EQ(Sent(), "art\r\n");
}

}  // namespace
