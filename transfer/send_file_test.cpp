/*
 * Runs SendFileCommand from end to end against a scripted receiver. The fixture opens a port on a
 * scripted line, attaches a ZPeer that answers the sender at the machine's service points, and
 * points the global Call at the port. Tests use the peer's hook to act in mid-file, pressing keys
 * or dropping carrier, and then compare the result, the last port error and the bytes received.
 */
#include "transfer/send_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "comm/port_api.h"
#include "comm/testing/scripted_port_fixture.h"
#include "core/call_state.h"
#include "platform/bios/keyboard.h"
#include "platform/machine/clock.h"
#include "support/port_error.h"
#include "transfer/testing/zmodem_peer.h"
#include "transfer/testing/zmodem_wire.h"
#include "transfer/zmodem.h"

namespace {

constexpr uint8_t EscScan = 0x01;

class SendFileTest : public ScriptedPortTest {
 protected:
  void SetUp() override {
    ScriptedPortTest::SetUp();
    Reopen(4096, 4096);
    // The sender's abort test also looks at carrier when Call.carrierCheck is set, so the line
    // starts with a caller on it.
    line->SetCarrier(true);
    line->Deliver();
    peer = std::make_unique<ZPeer>(line.get());
    peer->Attach();
    Call.port = port;
    Call.localMode = false;
  }
  void TearDown() override {
    // The peer goes first: it points at the line and is registered with the machine, and both
    // belong to the fixture below.
    peer.reset();
    Call.port = FarPtr();
    Call.localMode = true;
    ScriptedPortTest::TearDown();
  }
  Str255 Mask(const std::string& name) {
    std::string mask = dir / name;
    for (char& c : mask)
      if (c == '/') c = '\\';
    return Str255(mask);
  }
  std::string Content(size_t n) {
    // The fixed seed gives the same bytes on each run; being random, they include control
    // characters that ZMODEM has to escape.
    std::mt19937 gen(3);
    std::string s(n, '\0');
    for (char& c : s) c = char(gen());
    return s;
  }
  ScratchDir dir;
  std::unique_ptr<ZPeer> peer;
};

}  // namespace

TEST_F(SendFileTest, InLocalModeNothingIsSent) {
  dir.Write("a.bin", "abc");
  Call.localMode = true;
  EXPECT_FALSE(SendFileCommand(Mask("a.bin")));
  EXPECT_EQ(line->Sent(), "");
}

TEST_F(SendFileTest, SendsAndLeavesEscapeAsTheAbortTestKeysOtherThanEscapeAreDropped) {
  std::string content = Content(40000);
  dir.Write("a.bin", content);
  bool pushed = false;
  peer->hook = [&](ZPeer&, const ZFrame& f) {
    // ZCRCG ends a subpacket that others follow without a pause, so the keys arrive while the file
    // is under way.
    if (f.kind == ZFrame::Data && f.frameEnd == zwire::ZCRCG && !pushed) {
      pushed = true;
      PushBiosKey(BiosKey{'x', 0x2D, 0});
      PushBiosKey(BiosKey{0, 0x3B, 0});  // F1
    }
    return false;
  };
  EXPECT_TRUE(SendFileCommand(Mask("a.bin")));
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_TRUE(peer->received == content);
  // Both keys were taken, F1 with its second read. A scan code left behind would be read on the
  // next call as a key of its own.
  EXPECT_EQ(PeekBiosKey(), -1);
}

TEST_F(SendFileTest, EscapeInTheDataPhaseCancelsWith9902) {
  dir.Write("a.bin", Content(60000));
  peer->hook = [&](ZPeer&, const ZFrame& f) {
    if (f.kind == ZFrame::Data && f.frameEnd == zwire::ZCRCG) PushBiosKey(BiosKey{27, EscScan, 0});
    return false;
  };
  EXPECT_FALSE(SendFileCommand(Mask("a.bin")));
  EXPECT_EQ(GetLastPortError(), 9902);
  // The cancel sequence on the wire is eight CAN characters followed by ten backspaces.
  EXPECT_NE(line->Sent().find(std::string(8, '\x18') + std::string(10, '\x08')), std::string::npos);
  EXPECT_LT(peer->received.size(), 60000u);
}

TEST_F(SendFileTest, ATransmitRingTooSmallForASubpacketIsRefused) {
  // The peer holds a bare pointer to the line, so it is dropped before the port is reopened and
  // made again afterwards; Call.port is set again for the same reason.
  peer.reset();
  Reopen(4096, 2077);
  peer = std::make_unique<ZPeer>(line.get());
  peer->Attach();
  Call.port = port;
  FarPtr record;
  ZmodemInit(record, port);
  EXPECT_EQ(GetLastPortError(), 19936);
  EXPECT_TRUE(record.IsNil());
  dir.Write("a.bin", "abc");
  // The command meets the same refusal from ZmodemInit and returns before it touches the nil
  // record.
  EXPECT_FALSE(SendFileCommand(Mask("a.bin")));
}

TEST_F(SendFileTest, AMaskWithSlashesFindsItsFilesInItsDirectory) {
  // A sysop on Linux types host paths; DOS takes '/' between directories too.
  std::string content = Content(3000);
  dir.Write("b.bin", content);
  EXPECT_TRUE(SendFileCommand(Str255(dir.path() + "/b.*")));
  EXPECT_EQ(GetLastPortError(), 0);
  EXPECT_TRUE(peer->received == content);
  // The receiver gets the name alone: receivers refuse a path they were not asked for.
  ASSERT_EQ(peer->fileInfos.size(), 1u);
  // The length is given so that the comparison includes the null that ends the name.
  EXPECT_EQ(peer->fileInfos[0].substr(0, 6), std::string("b.bin\0", 6));
}

TEST_F(SendFileTest, ACallerWhoHangsUpEndsTheTransferAtOnce) {
  dir.Write("a.bin", Content(200000));
  bool dropped = false;
  peer->hook = [&](ZPeer&, const ZFrame& f) {
    if (f.kind == ZFrame::Data && f.frameEnd == zwire::ZCRCG && !dropped) {
      dropped = true;
      line->DropCarrierAfterMs(0);
    }
    return false;
  };
  int64_t start = LocalNowMs();
  EXPECT_FALSE(SendFileCommand(Mask("a.bin")));
  // Shows that the data phase was reached; a transfer that failed earlier would also return false
  // quickly.
  EXPECT_TRUE(dropped);
  EXPECT_LT(LocalNowMs() - start, 5000) << "went on retrying without a caller";
}
