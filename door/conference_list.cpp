/*
 * Draws the conferences open to the caller as a two-column list between two rules, followed by a
 * key prompt. ShowConferenceList walks the access bytes of the door record and leaves each allowed
 * number to ShowEntry, which places it by the shared column, row and count and then advances them.
 */
#include "door/conference_list.h"

#include "console/text_format.h"
#include "core/conference.h"
#include "core/host_records.h"
#include "output/door_output.h"
#include "output/screen_file.h"

uint8_t listColumn = ListLeftColumn;
uint8_t listRowOffset = 1;
uint8_t listCount = 1;

namespace {

constexpr const char* ListScreenName = ".\\DROX!ST2";
constexpr uint8_t TitleRow = 8;
constexpr uint8_t RuleRow = 9;
constexpr uint8_t ListTopRow = 10;
constexpr int NameOffset = 6;
constexpr int RuleLength = 75;
// The key prompt is an 80-column line: " |15" (two columns on screen), blanks, the text, blanks.
constexpr int PromptLeadingBlanks = 28;
constexpr int PromptTrailingBlanks = 24;
// Where the cursor waits for the key, whatever the length of the list.
constexpr uint8_t KeyWaitColumn = 30;
constexpr uint8_t KeyWaitRow = 15;

Str255 Rule() {
  Str255 rule = " |09 ";
  for (int i = 0; i < RuleLength; ++i) rule += '=';
  return rule;
}

Str255 Blanks(int n) {
  Str255 s;
  for (int i = 0; i < n; ++i) s += ' ';
  return s;
}

void ShowEntry(uint8_t n) {
  // The lookup comes first because ConferenceName, used below, takes no number of its own.
  LookupConference(n);
  uint8_t row = ListTopRow + listRowOffset;
  DoorGotoXY(listColumn, row);
  DoorWrite("|06  [|03");
  DoorWrite(IntToStr(n, 0));
  // The bracket has a fixed column, so names line up. Two blanks and "[" leave three columns,
  // enough for any 8-bit number.
  DoorGotoXY(listColumn + NameOffset, row);
  DoorWrite("|06]|03  ");
  DoorWriteLn(ConferenceName());
  listColumn = listColumn == ListLeftColumn ? ListRightColumn : ListLeftColumn;
  // The row moves down after an even count: from the initial values, entries 1 and 2 share row 11
  // and entry 3 opens row 12.
  if (listCount % 2 == 0) ++listRowOffset;
  ++listCount;
}

}  // namespace

void ShowConferenceList() {
  DoorClearScreen();
  DisplayFile(ListScreenName, false);
  DoorGotoXY(1, TitleRow);
  DoorWrite(" |15 YOU ARE CURRENTLY iN CONFERENCE NO. |15");
  DoorWrite(IntToStr(DoorInfo.U8(OffsetCurrentConference), 0));
  DoorWrite("|15 AND U`VE AXXS TO THE FOLLOWiNG CONFS:");
  DoorGotoXY(1, RuleRow);
  DoorWrite(Rule());
  // Access bytes start with conference 1, so conference 3 is read at OffsetConferenceAccess + 2.
  for (int n = 1; n <= HighestConference; ++n)
    if (DoorInfo.U8(OffsetConferenceAccess - 1 + n) == ConferenceAccessAllowed)
      ShowEntry(uint8_t(n));
  DoorWriteLn(" ");
  DoorWriteLn(Rule());
  DoorWriteLn(" |15" + Blanks(PromptLeadingBlanks) + "pRESS A KEY TO CONTiNUE!" +
              Blanks(PromptTrailingBlanks));
  DoorGotoXY(KeyWaitColumn, KeyWaitRow);
}
