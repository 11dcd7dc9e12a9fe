/*
 * Checks which conferences the list shows, where the entries go and where the cursor is left. The
 * fixture writes 200 named conferences and sets the starting position, as the door does before a
 * drawing. A test then sets access bytes in DoorInfo, shows the list once and reads the rows back.
 * Names and access bytes are matched by conference number, counted from 1.
 */
#include "door/conference_list.h"

#include <gtest/gtest.h>

#include <string>

#include "console/local_ansi.h"
#include "console/testing/video_cells.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"

namespace {

class ConferenceListTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetCallState();
    Call.ansiEnabled = true;
    Call.homeDirectory = Str79(home.path() + "/");
    DoorInfo = DoorInfoRecord{};
    DoorInfo.SetU8(OffsetCurrentConference, 4);
    std::string file;
    for (int n = 1; n <= 200; ++n) {
      ConferenceRecord record;
      record.SetText<16>(OffsetConferenceName, Str255("Conf " + std::to_string(n)));
      file.append(reinterpret_cast<const char*>(record.bytes), ConferenceSize);
    }
    home.Write("CONFER.CFG", file);
    // A drawing leaves these at the end of its list, so they must be set again for the next test.
    listColumn = ListLeftColumn;
    listRowOffset = 1;
    listCount = 1;
    LocalAnsiStart();
    ClrScr();
  }
  static void Allow(int n, uint8_t access = ConferenceAccessAllowed) {
    // Conference 1 has the first access byte, hence the - 1.
    DoorInfo.SetU8(OffsetConferenceAccess - 1 + n, access);
  }
  ScratchDir home;
};

TEST_F(ConferenceListTest, FillsLeftThenRightFromRowElevenAndPutsTheCursor) {
  for (int n : {2, 10, 99, 100, 200}) Allow(n);
  // Conferences 3 and 4 are missing from the rows expected below: a byte that is merely not zero
  // gives no access.
  Allow(3, 2);
  Allow(4, 255);
  ShowConferenceList();
  EXPECT_EQ(RowText(8),
            "  YOU ARE CURRENTLY iN CONFERENCE NO. 4 AND U`VE AXXS TO THE FOLLOWiNG CONFS:");
  EXPECT_EQ(RowText(9), "  " + std::string(75, '='));
  // Entries start at columns 17 and 47, two past ListLeftColumn and ListRightColumn. The first is
  // 13 characters long and ends at column 29, so 17 blanks follow; a longer one gets fewer.
  EXPECT_EQ(RowText(11),
            std::string(16, ' ') + "[2  ]  Conf 2" + std::string(17, ' ') + "[10 ]  Conf 10");
  EXPECT_EQ(RowText(12),
            std::string(16, ' ') + "[99 ]  Conf 99" + std::string(16, ' ') + "[100]  Conf 100");
  EXPECT_EQ(RowText(13), std::string(16, ' ') + "[200]  Conf 200");
  EXPECT_EQ(CellAttr(17, 11), 0x06);
  EXPECT_EQ(CellAttr(18, 11), 0x03);
  EXPECT_EQ(CellAttr(24, 11), 0x03);
  EXPECT_EQ(RowText(15), "  " + std::string(75, '='));
  EXPECT_EQ(RowText(16), std::string(29, ' ') + "pRESS A KEY TO CONTiNUE!");
  EXPECT_EQ(WhereX(), 30);
  EXPECT_EQ(WhereY(), 15);
  // Five entries, counted from 1.
  EXPECT_EQ(listCount, 6);
}

TEST_F(ConferenceListTest, NoAccessShowsTitleRulesAndPromptOnly) {
  Allow(5, 0);
  ShowConferenceList();
  std::string rule = "  " + std::string(75, '=');
  EXPECT_EQ(RowText(9), rule);
  std::vector<std::string> rest;
  // Collects the rows that are not empty, so a stray entry anywhere below the first rule fails the
  // count.
  for (int row = 10; row <= 25; ++row)
    if (!RowText(row).empty()) rest.push_back(RowText(row));
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0], rule);
  EXPECT_EQ(rest[1], std::string(29, ' ') + "pRESS A KEY TO CONTiNUE!");
  EXPECT_EQ(WhereX(), 30);
  EXPECT_EQ(WhereY(), 15);
}

TEST_F(ConferenceListTest, AListLongerThanTheScreenScrolls) {
  for (int n = 1; n <= 200; ++n) Allow(n);
  ShowConferenceList();
  // Rows past the window are no place to move to: the entries run on down the left edge.
  EXPECT_EQ(RowText(1), "  [180]  Conf 180");
  EXPECT_EQ(RowText(21), "  [200]  Conf 200");
  EXPECT_EQ(RowText(23), "  " + std::string(75, '='));
  EXPECT_EQ(RowText(24), std::string(29, ' ') + "pRESS A KEY TO CONTiNUE!");
  EXPECT_EQ(WhereX(), 30);
  EXPECT_EQ(WhereY(), 15);
  // The offset still grows by one for two entries: 200 of them add 100 to the starting 1.
  EXPECT_EQ(listRowOffset, 101);
}

}  // namespace
