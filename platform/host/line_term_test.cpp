/*
 * Checks the translation between a door's PC bytes and a caller's UTF-8 terminal, first in the two
 * converters alone and then in the whole line wrapper. In the wrapper tests a memory line plays
 * the caller: Send supplies typed bytes, and taken collects what the terminal would get. Open has
 * to come first in each of them, and each look at the output empties it, so a check covers the
 * bytes since the one before. The last test covers the setting that picks the terminal.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/host/serial_line.h"
#include "platform/host/term_probe.h"
#include "platform/host/vt_translator.h"
#include "platform/testing/memory_line.h"

namespace {

struct DecodeCase {
  const char* name;
  std::string typed;  // UTF-8 from the caller's terminal
  std::string door;   // the PC bytes the door reads
};

// A character outside the PC set becomes one '?', whatever its length. A sequence cut short also
// gives one '?', and the byte that broke it is kept: E2 94 'B' reads "?B". Stray continuation
// bytes count singly. The literals are split because "\xc3A" would be read as one longer hex
// escape.
const DecodeCase kDecodeCases[] = {
    {"Ascii", "Ada \x1b[A\r", "Ada \x1b[A\r"},
    {"Accented", "\xc3\xa9\xc3\xbc\xc3\x87", "\x82\x81\x80"},
    {"BoxAndShade", "\xe2\x94\x80\xe2\x96\x91\xe2\x96\x88", "\xc4\xb0\xdb"},
    {"Greek", "\xce\xb1\xc3\x9f\xcf\x80", "\xe0\xe1\xe3"},
    {"NotInTheSet", "\xe2\x82\xac|\xf0\x9f\x98\x80|", "?|?|"},
    {"CutShort",
     "\xc3"
     "A\xe2\x94"
     "B",
     "?A?B"},
    {"StrayContinuation",
     "\x80\xbf"
     "x",
     "??x"},
};

class Utf8ToCp437Test : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8ToCp437Test, CallersCharactersBecomeThePcsBytes) {
  Utf8ToCp437 d;
  std::string out;
  for (unsigned char c : GetParam().typed) d.Feed(c, out);
  EXPECT_EQ(out, GetParam().door);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToCp437Test, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each call starts a new translator that has not sent a colour yet, which is why the first glyph
// or erase brings an SGR with it.
std::string Translated(const std::string& bytes) {
  VtTranslator vt;
  std::string out;
  for (unsigned char c : bytes) vt.Feed(c, out);
  return out;
}

struct TranslateCase {
  const char* name;
  std::string door;
  std::string terminal;
};

// The bytes a VT terminal gets: the attribute once, as the local console's absolute SGR.
const TranslateCase kTranslateCases[] = {
    {"GlyphsAsUtf8", "A\xb0\xdb\x01", "\x1b[0;37;40mA\xe2\x96\x91\xe2\x96\x88\xe2\x98\xba"},
    {"ClearHomes", "\x1b[2J", "\x1b[0;37;40m\x1b[2J\x1b[H"},
    {"BareEraseIsWholeScreen", "\x1b[J", "\x1b[0;37;40m\x1b[2J\x1b[H"},
    {"BareEraseLineIsWholeRow", "\x1b[K", "\x1b[0;37;40m\x1b[2K"},
    {"EmptySgrIsBold", "\x1b[mX", "\x1b[0;97;40mX"},
    {"ColourAsAbsoluteSgr", "\x1b[1;33;44mX\x1b[0mY", "\x1b[0;93;44mX\x1b[0;37;40mY"},
    {"RelativeMoveIsAbsolute", "\x1b[5;10H\x1b[2A\x1b[3D", "\x1b[5;10H\x1b[3;10H\x1b[3;7H"},
    {"MovePastTheEdgeStays", "\x1b[5;10H\x1b[300C\x1b[99;1H", "\x1b[5;10H"},
    {"ModeSetSwallowed", "\x1b[?25l\x1b[=7h", ""},
    {"LastColumnWrapsAtOnce", std::string(80, 'x') + "\r\n",
     "\x1b[0;37;40m" + std::string(80, 'x') + "\r\n\r\n"},
    {"UnknownSequenceShown", "\x1b[5n", "\x1b[0;37;40m[5n"},
};

class VtTranslatorTest : public ::testing::TestWithParam<TranslateCase> {};

// Moves are tracked and sent as absolute positions: from row 5, column 10, two up and three left
// give 3;10 and then 3;7. A move past the edge sends nothing. The 80th glyph wraps at once with CR
// LF, so the door's own CR LF then makes a second line.
TEST_P(VtTranslatorTest, TerminalGetsTheseBytes) {
  EXPECT_EQ(Translated(GetParam().door), GetParam().terminal);
}

INSTANTIATE_TEST_SUITE_P(Cases, VtTranslatorTest, ::testing::ValuesIn(kTranslateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VtTranslatorTest, LineFeedOnTheLastRowScrollsInBlack) {
  VtTranslator vt;
  std::string out;
  // Row 25 is the last. The black SGR has to go out before the LF, as a terminal may fill the new
  // row with the colour current when it scrolls.
  for (unsigned char c : std::string("\x1b[25;1H\x1b[1;33;44mX\n")) vt.Feed(c, out);
  // The new row's colour is the background's at the scroll: black, the foreground kept.
  EXPECT_EQ(out, "\x1b[25;1H\x1b[0;93;44mX\x1b[0;93;40m\n");
}

// A door's line with a UTF-8 terminal at its far end.
class TermLineTest : public ::testing::Test {
 protected:
  void Open(bool probe) {
    auto memory = std::make_unique<MemoryLine>();
    far = memory.get();
    line = WrapTerm(std::move(memory), probe);
    // The probe asks its question in a Pump that finds carrier, DTR and RTS all up, so the outputs
    // are set first. With probe true, the question is already in taken when Open returns.
    line->SetModemOutputs(true, true);
    line->Pump();
  }
  void DoorWrites(const std::string& bytes) {
    ASSERT_EQ(line->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              bytes.size());
    line->Pump();
  }
  // Pump comes first because it releases an ESC held past its time. The loop ends at the first
  // empty read, which is also what a lone held ESC gives.
  std::string DoorReads() {
    line->Pump();
    std::string got;
    uint8_t b[64];
    while (size_t n = line->Read(b, sizeof b)) got.append(reinterpret_cast<char*>(b), n);
    return got;
  }
  std::string Sent() {
    std::string s = far->taken;
    far->taken.clear();
    return s;
  }

  std::unique_ptr<SerialLine> line;
  MemoryLine* far = nullptr;
};

TEST_F(TermLineTest, CallerTypesUtf8AndTheDoorReadsThePcsBytes) {
  Open(false);
  far->Send("\xc3\xa9t\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(DoorReads(), "\x82t\x82 ?");
}

TEST_F(TermLineTest, ZmodemPassesUntouchedBothWaysUntilOverAndOut) {
  Open(false);
  DoorWrites("rz\r");
  EXPECT_EQ(Sent(), "\x1b[0;37;40mrz\r");
  // ZRQINIT, then ZDATA with a subpacket of bytes the screen would have turned into UTF-8.
  std::string header =
      "**\x18"
      "B0000000000000\r\x8a\x11";
  // The length 10 keeps the zero bytes in the string. Type 0x0A announces data, so the bytes up to
  // CAN 'h' are a subpacket; the two after it are its check value, and the stream is then between
  // frames.
  std::string data = std::string(
                         "*\x18"
                         "A\x0a\x00\x00\x00\x00\x51\x52",
                         10) +
                     "\xb0\xdb\xc9\xff\x18h\x12\x34";
  DoorWrites(header + data);
  EXPECT_EQ(Sent(),
            "**\x18"
            "B0000000000000\r\x8a\x11" +
                data);
  far->Send(
      "**\x18"
      "B0100000023be50\r\x8a\xc3\xa9");
  EXPECT_EQ(DoorReads(),
            "**\x18"
            "B0100000023be50\r\x8a\xc3\xa9");
  // ZFIN both ways, then the sender's over and out: the screen is the screen again.
  std::string fin =
      "**\x18"
      "B0800000000022d\r\x8a";
  DoorWrites(fin + "OO");
  EXPECT_EQ(Sent(), fin + "OO");
  // The second 'O' ended the transfer. The colour is sent again although it has not changed,
  // because the receiver may have altered the terminal's.
  DoorWrites("\xb0");
  EXPECT_EQ(Sent(), "\x1b[0;37;40m\xe2\x96\x91");
  far->Send("\xc3\xa9");
  EXPECT_EQ(DoorReads(), "\x82");
}

TEST_F(TermLineTest, TextBetweenFramesEndsATransferThatGaveUp) {
  Open(false);
  DoorWrites(
      "**\x18"
      "B0400000000abcd\r\x8a");  // ZFILE, as a hex header for brevity
  Sent();
  DoorWrites(
      "**\x18"
      "B0000000000000\r\x8a\x11");
  EXPECT_EQ(Sent(),
            "**\x18"
            "B0000000000000\r\x8a\x11");
  // No answer came; the sender gave up and the door writes to the screen.
  DoorWrites("\xb0");
  // Between frames 0xB0 cannot belong to the transfer. It ends the pass-through and is itself
  // drawn as a glyph.
  EXPECT_EQ(Sent(), "\x1b[0;37;40m\xe2\x96\x91");
}

TEST_F(TermLineTest, CancelFromEitherSideEndsThePassThrough) {
  for (bool fromCaller : {false, true}) {
    Open(false);
    DoorWrites(
        "**\x18"
        "B0000000000000\r\x8a\x11");
    Sent();
    if (fromCaller) {
      far->Send(std::string(5, '\x18'));
      EXPECT_EQ(DoorReads(), std::string(5, '\x18'));
    } else {
      // The fifth CAN in a row marks the cancel; the three after it and the backspaces still go
      // out as they are.
      DoorWrites(std::string(8, '\x18') + std::string(8, '\b'));
      EXPECT_EQ(Sent(), std::string(8, '\x18') + std::string(8, '\b'));
    }
    DoorWrites("\xb0");
    EXPECT_EQ(Sent(), "\x1b[0;37;40m\xe2\x96\x91") << (fromCaller ? "caller" : "door");
  }
}

struct ProbeCase {
  const char* name;
  std::string secondAnswer;
  std::string doorByteArrives;  // the held 0xB0 as the caller gets it
};

// The probe writes an e-acute, two bytes in UTF-8, between its questions. From column 10 a UTF-8
// terminal moves to 11, while a PC terminal shows two characters and moves to 12. The held 0xB0 is
// then translated for the first and sent bare to the second.
const ProbeCase kProbeCases[] = {
    {"Utf8MovesOneColumn", "\x1b[3;11R", "\x1b[0;37;40m\xe2\x96\x91"},
    {"PcTerminalMovesTwo", "\x1b[3;12R", "\xb0"},
};

class TermProbeLineTest : public TermLineTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(TermProbeLineTest, TwoQuestionsDecideAndLeaveNoTrace) {
  Open(true);
  EXPECT_EQ(Sent(), "\x1b[6n");
  DoorWrites("\xb0");
  EXPECT_EQ(Sent(), "") << "the door's bytes wait for the verdict";
  far->Send("x\x1b[3;10R");
  line->Pump();
  EXPECT_EQ(Sent(), "\xc3\xa9\x1b[6n");
  far->Send(GetParam().secondAnswer);
  line->Pump();
  // The cursor goes back, two blanks cover the test character at either width, and the cursor
  // returns before the door's held byte follows.
  EXPECT_EQ(Sent(), "\x1b[3;10H  \x1b[3;10H" + GetParam().doorByteArrives);
  EXPECT_EQ(DoorReads(), "x") << "keys typed meanwhile reach the door, the answers do not";
}

INSTANTIATE_TEST_SUITE_P(Cases, TermProbeLineTest, ::testing::ValuesIn(kProbeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TermLineTest, NoAnswerMeansAPcTerminalAndALateAnswerIsNoKey) {
  Open(true);
  EXPECT_EQ(Sent(), "\x1b[6n");
  DoorWrites("\xb0");
  usleep((TermProbe::AnswerWaitMs + 50) * 1000);
  line->Pump();
  EXPECT_EQ(Sent(), "\xb0");
  // The report comes within the three seconds in which a late answer is still expected, so it is
  // dropped and the 'q' behind it is kept.
  far->Send("\x1b[3;10Rq");
  EXPECT_EQ(DoorReads(), "q");
}

TEST_F(TermLineTest, EscapeKeyAfterAnUnansweredQuestionStillArrives) {
  Open(true);
  Sent();
  usleep((TermProbe::AnswerWaitMs + 50) * 1000);
  line->Pump();
  far->Send("\x1b");
  EXPECT_EQ(DoorReads(), "") << "it may begin the late answer";
  // Longer than the 50 ms an ESC is held, so the Pump inside the next DoorReads lets it through as
  // a key.
  usleep(80 * 1000);
  EXPECT_EQ(DoorReads(), "\x1b");
}

TEST(TermSettingTest, LineSettingNamesTheTerminal) {
  for (const char* term : {"cp437", "utf8", "auto"}) {
    // A new LineSetting each round keeps one round's value from passing for the next one's.
    LineSetting s;
    std::string error;
    ASSERT_TRUE(ParseLineSetting(std::string("fd:3,telnet,term=") + term, s, &error)) << error;
    EXPECT_EQ(s.term, term);
  }
  LineSetting s;
  std::string error;
  EXPECT_FALSE(ParseLineSetting("fd:3,term=latin1", s, &error));
  EXPECT_NE(error.find("term=cp437|utf8|auto"), std::string::npos) << error;
}

}  // namespace
