/*
 * Feeds modem answers to the reading and interpreting functions and checks the last error, the
 * reported errors, the record's fields and the leftover input. The fixture's error hook collects
 * reported codes in one vector, which SetUp empties and the loops that check it empty again for
 * each case. Within a loop the modem record carries over from case to case, so some tests preset a
 * field to prove that it was written or left alone.
 */
#include "comm/modem_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/port_api.h"
#include "comm/testing/modem_script.h"
#include "support/port_error.h"

namespace {

std::vector<uint16_t> reported;
void RecordReports(FarPtr, uint16_t& code) { reported.push_back(code); }

class ModemAnswersTest : public ScriptedModemTest {
 protected:
  void SetUp() override {
    ScriptedModemTest::SetUp();
    reported.clear();
    PortRecord(port).errorHook = RecordReports;
  }
  ModemState& state() { return ModemRecord(modem); }
};

constexpr uint16_t AnswerTicks = 18;

}  // namespace

TEST_F(ModemAnswersTest, VerboseAnswersGiveTheirResults) {
  struct Case {
    const char* answer;
    // The plain code left at the end; reports holds what the hook saw, with class 1 added, so 9943
    // appears there as 19943.
    uint16_t error;
    std::vector<uint16_t> reports;
    const char* text;
  };
  // BUSY ERROR gives ERROR, five letters against four, and RINGING matches through the RING inside
  // it. VOICE is in the response table but has no error code of its own, so it ends like the
  // unknown HELLO.
  const Case cases[] = {
      {"\r\nOK\r\n", 0, {}, "OK"},
      {"\r\nok\r\n", 0, {}, "ok"},
      {"\r\nCONNECT\r\n", 9941, {}, "CONNECT"},
      {"\r\nRING\r\n", 9942, {}, "RING"},
      {"\r\nNO CARRIER\r\n", 9943, {19943}, "NO CARRIER"},
      {"\r\nERROR\r\n", 9950, {19950}, "ERROR"},
      {"\r\nNO DIAL\r\n", 9944, {19944}, "NO DIAL"},
      {"\r\nNO DIALTONE\r\n", 9944, {19944}, "NO DIALTONE"},
      {"\r\nNO TONE\r\n", 9944, {19944}, "NO TONE"},
      {"\r\nBUSY\r\n", 9945, {19945}, "BUSY"},
      {"\r\nNO ANSWER\r\n", 9947, {19947}, "NO ANSWER"},
      {"\r\nVOICE\r\n", 9940, {19940}, "VOICE"},
      {"\r\nHELLO\r\n", 9940, {19940}, "HELLO"},
      // The longest text found wins, and CONNECT wherever it is.
      {"\r\nBUSY ERROR\r\n", 9950, {19950}, "BUSY ERROR"},
      {"\r\nRINGING\r\n", 9942, {}, "RINGING"},
      {"\r\nNO CARRIER CONNECT\r\n", 9941, {}, "NO CARRIER CONNECT"},
      // Only the first 30 characters count.
      {"\r\n..............................BUSY\r\n",
       9940,
       {19940},
       ".............................."},
      // A blank line before the answer is passed over.
      {"\r\n\r\nOK\r\n", 0, {}, "OK"},
      {"\r\n  BUSY  \r\n", 9945, {19945}, "BUSY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    reported.clear();
    line->Receive(c.answer);
    ModemGetResponse(modem, AnswerTicks);
    EXPECT_EQ(GetLastPortError(), c.error);
    EXPECT_EQ(reported, c.reports);
    EXPECT_TRUE(state().verbose);
    EXPECT_EQ(state().responseText.ToStdString(), c.text);
    EXPECT_EQ(state().numericCode, -1);
    EXPECT_EQ(PortInCount(port), 0);
  }
}

TEST_F(ModemAnswersTest, NumericAnswersGoThroughTheCodeTable) {
  struct Case {
    const char* answer;
    int16_t code;
    uint16_t error;
    std::vector<uint16_t> reports;
    int32_t rate;
  };
  // Code 1 is a connect whose mask 0x0002 has no rate, hence 0, while 5 carries 0x0008 for 1200
  // and 10 carries 0x0010 for 2400. 12 and 256 are not in the table; 256 also shows that the
  // number is not cut to a byte, which would make it 0 and OK.
  const Case cases[] = {
      {"0\r", 0, 0, {}, 0},         {"1\r", 1, 9941, {}, 0},
      {"2\r", 2, 9942, {}, 0},      {"3\r", 3, 9943, {19943}, 0},
      {"4\r", 4, 9950, {19950}, 0}, {"5\r", 5, 9941, {}, 1200},
      {"6\r", 6, 9944, {19944}, 0}, {"7\r", 7, 9945, {19945}, 0},
      {"8\r", 8, 9947, {19947}, 0}, {"9\r", 9, 9940, {19940}, 0},
      {"10\r", 10, 9941, {}, 2400}, {"12\r", 12, 9940, {19940}, 0},
      {"255\r", 255, 0, {}, 0},     {"256\r", 256, 9940, {19940}, 0},
      {"0 \r", 0, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    reported.clear();
    // A rate no answer can give: it must survive each answer that is not a connect.
    state().connectRate = -5;
    line->Receive(c.answer);
    ModemGetResponse(modem, AnswerTicks);
    EXPECT_EQ(GetLastPortError(), c.error);
    EXPECT_EQ(reported, c.reports);
    EXPECT_FALSE(state().verbose);
    EXPECT_EQ(state().numericCode, c.code);
    EXPECT_TRUE(state().responseText.Empty());
    EXPECT_EQ(state().connectRate, c.error == 9941 ? c.rate : -5);
  }
}

// These fail inside ModemReadResponse, so the class 1 code 19940 stays as the last error. A
// well-formed number that the table lacks ends as 9940 instead.
TEST_F(ModemAnswersTest, NumberThatIsNoNumberIsAnUnknownAnswer) {
  for (const char* answer : {"99999\r", "1x\r"}) {
    SCOPED_TRACE(answer);
    reported.clear();
    line->Receive(answer);
    ModemGetResponse(modem, AnswerTicks);
    EXPECT_EQ(GetLastPortError(), 19940);
    EXPECT_EQ(reported, std::vector<uint16_t>{19940});
    EXPECT_EQ(state().numericCode, -1);
  }
}

TEST_F(ModemAnswersTest, EchoedCommandLinesAreSkipped) {
  struct Case {
    const char* input;
    uint16_t error;
    bool verbose;
  };
  // In the first input the CR after ATZ ends the echo and the next CR starts a verbose answer. In
  // the second the 0 after the echo is a numeric OK. The third has two echoes, so the skip must
  // repeat.
  const Case cases[] = {
      {"ATZ\r\r\nOK\r\n", 0, true},
      {"ATH0\r0\r", 0, false},
      {"ATE1\rATD555\r\r\nBUSY\r\n", 9945, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    line->Receive(c.input);
    ModemGetResponse(modem, AnswerTicks);
    EXPECT_EQ(GetLastPortError(), c.error);
    EXPECT_EQ(state().verbose, c.verbose);
    EXPECT_EQ(PortInCount(port), 0);
  }
}

TEST_F(ModemAnswersTest, ConnectRateIsTheNumberAfterConnect) {
  struct Case {
    const char* line;
    int32_t rate;
  };
  // Once trimmed, the text up to the end character must be digits alone: 9600 V42 has no slash to
  // stop at and fails as a whole, and 99999999999 exceeds INT32_MAX.
  const Case cases[] = {
      {"CONNECT", 0},
      {"CONNECT 2400", 2400},
      {"CONNECT 14400/ARQ", 14400},
      {"connect 9600/v42bis", 9600},
      {"CONNECT 115200", 115200},
      {"RING CONNECT 1200", 1200},
      {"CONNECT 9600 V42", 0},
      {"CONNECT FAST", 0},
      {"CONNECT 99999999999", 0},
      {"OK", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ModemConnectRate(modem, Str255(c.line)), c.rate);
  }
  // With a blank as end character the rate text of the first line ends right after CONNECT and
  // holds no digits; without that space it is 2400.
  state().rateEndChar = ' ';
  EXPECT_EQ(ModemConnectRate(modem, Str255("CONNECT 2400 ARQ")), 0);
  EXPECT_EQ(ModemConnectRate(modem, Str255("CONNECT2400 ARQ")), 2400);
}

TEST_F(ModemAnswersTest, ConnectLineSetsRateAndReliability) {
  struct Case {
    const char* reliableText;
    const char* answer;
    int32_t rate;
    bool reliable;
  };
  const Case cases[] = {
      {"", "\r\nCONNECT 14400/ARQ\r\n", 14400, false},
      {"ARQ", "\r\nCONNECT 14400/ARQ\r\n", 14400, true},
      {"ARQ", "\r\nCONNECT 2400\r\n", 2400, false},
      {"ARQ", "\r\nCONNECT\r\n", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    state().reliableText = c.reliableText;
    // Starting from the opposite value makes the check fail if the connect does not write the
    // field.
    state().reliable = !c.reliable;
    line->Receive(c.answer);
    ModemGetResponse(modem, AnswerTicks);
    EXPECT_EQ(GetLastPortError(), 9941);
    EXPECT_EQ(state().connectRate, c.rate);
    EXPECT_EQ(state().reliable, c.reliable);
  }
  // A numeric connect takes reliability from bit 0 of its rate mask.
  line->Receive("10\r");
  ModemGetResponse(modem, AnswerTicks);
  EXPECT_EQ(state().connectRate, 2400);
  EXPECT_FALSE(state().reliable);
}

TEST_F(ModemAnswersTest, UnexpectedFirstByteEmptiesTheInput) {
  line->Receive("?garbage\r\nOK\r\n");
  ModemGetResponse(modem, AnswerTicks);
  EXPECT_EQ(GetLastPortError(), 19940);
  EXPECT_EQ(reported, std::vector<uint16_t>{19940});
  EXPECT_EQ(PortInCount(port), 0);
}

TEST_F(ModemAnswersTest, SilenceOrAHalfAnswerTimesOut) {
  // Nothing at all, an answer without its line feed, and an echo without its CR: each runs out at
  // a different wait.
  for (const char* input : {"", "\r\nOK", "ATZ"}) {
    SCOPED_TRACE(input);
    reported.clear();
    line->Receive(input);
    int32_t start = CurrentTick();
    ModemGetResponse(modem, AnswerTicks);
    EXPECT_EQ(GetLastPortError(), 12923);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 12923);
    // Bytes already received cost no waiting, so only the one wait that fails uses up its ticks; 3
    // more are allowed as slack.
    EXPECT_GE(CurrentTick() - start, AnswerTicks);
    EXPECT_LE(CurrentTick() - start, AnswerTicks + 3);
    EXPECT_TRUE(state().responseText.Empty());
    PortFlushInput(port);
  }
}

TEST_F(ModemAnswersTest, ReadResponseHandsBackTheLineOrTheNumber) {
  Str255 text;
  int16_t number = 0;
  line->Receive("\r\n  CONNECT 2400  \r\n");
  ModemReadResponse(modem, text, number, AnswerTicks);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_EQ(text.ToStdString(), "CONNECT 2400");
  EXPECT_EQ(number, -1);
  // text still holds the connect line here, so finding it empty afterwards shows that the read
  // clears it.
  line->Receive("7\r");
  ModemReadResponse(modem, text, number, AnswerTicks);
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_TRUE(text.Empty());
  EXPECT_EQ(number, 7);
}
