#include "transfer/transfer_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comm/port_api.h"
#include "comm/testing/scripted_port_fixture.h"
#include "console/local_console.h"
#include "console/testing/video_cells.h"
#include "console/text_format.h"
#include "core/call_state.h"
#include "platform/runtime/crt.h"
#include "support/port_error.h"
#include "transfer/protocol_data.h"
#include "transfer/testing/zmodem_peer.h"
#include "transfer/zmodem.h"

namespace {

ZPeer* activePeer = nullptr;
std::function<void()> duringTransfer;
// Takes the place of the abort test, which ZmodemStep calls before it reads input, so the peer's
// answer can be used in the same step. Returning false keeps the transfer going.
bool PeerStep() {
  activePeer->React();
  if (duringTransfer) duringTransfer();
  return false;
}

std::string Row(int row) { return RowText(row); }

}  // namespace

TEST(TransferFigures, EfficiencyIsAgainstTheCharacterRate) {
  struct Case {
    double cps;
    int32_t bitRate;
    const char* shown;
  };
  // 19200 bits a second carry 1920 characters, so 1800 is 93.75 percent and shows as 94, while
  // 1200 is exactly 62.5 and shows as 62.
  const Case cases[] = {{1800, 19200, "   94"},
                        {11520, 115200, "  100"},
                        {960, 9600, "  100"},
                        {1000, 0, "    0"},
                        // RealToStr rounds ties to even.
                        {1200, 19200, "   62"}};
  for (const Case& c : cases)
    EXPECT_EQ(std::string(RealToStr(TransferEfficiency(c.cps, c.bitRate), 5, 0).View()), c.shown)
        << c.cps << " " << c.bitRate;
}

TEST(TransferFigures, MinutesAndSeconds) {
  EXPECT_EQ(std::string(FormatMinSec(75).View()), "  1:15");
  EXPECT_EQ(std::string(FormatMinSec(6000).View()), "100:00");
  EXPECT_EQ(std::string(FormatMinSec(5).View()), "  0:05");
}

class TransferWindowTest : public ScriptedPortTest {
 protected:
  void SetUp() override {
    ScriptedPortTest::SetUp();
    Reopen(4096, 4096);
    peer = std::make_unique<ZPeer>(line.get());
    activePeer = peer.get();
    PortSetAbortFunc(port, PeerStep);
    PortRecord(port).baud = 19200;
    duringTransfer = nullptr;
  }
  // The hook captures locals of the test body by reference, so it is dropped before the base class
  // winds down.
  void TearDown() override {
    duringTransfer = nullptr;
    ScriptedPortTest::TearDown();
  }
  uint16_t Send(const std::string& name) {
    FarPtr record;
    ZmodemInit(record, port);
    std::string mask = dir / name;
    for (char& c : mask)
      if (c == '/') c = '\\';
    ProtoSetFileMask(record, Str255(mask));
    ProtoSetStatusProc(record, TransferStatus);
    TransferWindowTitle = "DownLoading";
    ZmodemTransmit(record);
    // Read before ZmodemDone, whose releases could replace the last error.
    uint16_t e = GetLastPortError();
    ZmodemDone(record);
    return e;
  }
  ScratchDir dir;
  std::unique_ptr<ZPeer> peer;
};

TEST_F(TransferWindowTest, ShowsTheFiguresAndPutsScreenCursorColourAndShapeBack) {
  // Each row gets its own attribute and a shifted run of letters, so a row put back in the wrong
  // place would show. Column 80 stays unwritten: a character there on row 25 would scroll the
  // screen.
  for (int row = 1; row <= 25; ++row) {
    GotoXY(1, row);
    TextAttr = uint8_t(row);
    for (int col = 1; col < 80; ++col) CrtWrite(uint8_t('a' + (row + col) % 26));
  }
  GotoXY(17, 13);
  TextAttr = 0x1E;
  SetCursorShape('B');
  uint8_t before[4000];
  std::memcpy(before, MemoryBase() + Linear(SegColorVideo, 0), sizeof before);
  uint16_t shapeBefore = PeekW(Linear(SegBiosData, BdaCursorShape));

  dir.Write("report.txt", std::string(30000, 'r'));
  std::string row1, row4, row8;
  duringTransfer = [&] {
    // Samples once, at the first step where half of the 30000 bytes have arrived.
    if (peer->received.size() >= 15000 && row8.empty()) {
      row1 = Row(1);
      row4 = Row(4);
      row8 = Row(8);
    }
  };
  EXPECT_EQ(Send("report.txt"), 0);
  EXPECT_NE(row1.find("[DownLoading]-"), std::string::npos) << row1;
  EXPECT_NE(row4.find("   30000 Bytes"), std::string::npos) << row4;
  // About half the bar filled, the rest still the track.
  size_t filled = std::count(row8.begin(), row8.end(), '\xDB');
  EXPECT_GT(filled, 30u) << row8;
  EXPECT_LT(filled, 45u) << row8;
  EXPECT_EQ(std::memcmp(before, MemoryBase() + Linear(SegColorVideo, 0), sizeof before), 0);
  EXPECT_EQ(WhereX(), 17);
  EXPECT_EQ(WhereY(), 13);
  EXPECT_EQ(TextAttr, 0x1E);
  EXPECT_EQ(PeekW(Linear(SegBiosData, BdaCursorShape)), shapeBefore);
}
