/*
 * Builds the text of the bar's nine pages as two strings with '^' around each highlighted part;
 * nothing is drawn here. StatusPageRows empties both rows and then fills them for the page asked
 * for. Pages 1 to 4 read the door record on each call, so drawing a page again brings its values
 * up to date. The flags' brackets are left blank for DrawMarks, which writes at fixed columns, so
 * a change in the width of a field or label before them has to be matched there.
 */
#include "console/status_pages.h"

#include "console/status_bar.h"
#include "console/text_format.h"
#include "core/door_time.h"
#include "core/host_records.h"
#include "core/version.h"

namespace {

// The PC character set shows these four codes as arrows.
constexpr uint8_t ArrowUp = 24;
constexpr uint8_t ArrowDown = 25;
constexpr uint8_t ArrowRight = 26;
constexpr uint8_t ArrowLeft = 27;
// A decimal million, not 1048576; the division cuts toward zero, so 12999999 bytes show as 12 and
// -2500000 as -2.
constexpr int32_t BytesPerMb = 1000000;

Str255 Num(int32_t value, uint8_t width) { return IntToStr(value, width); }
// A fixed width keeps the brackets and flag columns after the field in place, however short the
// text is.
Str255 Pad(const Str255& text, uint8_t width) { return PadRight(text, width, ' '); }

// On both rows the text before the flag is 77 characters long, which puts the blanks for Vip and
// Chat in column 78. On row 1 that is 7 + 30 + 2 + 30 + 8.
void AccountPage(Str255& row1, Str255& row2) {
  row1 = " User [^" + Pad(DoorInfo.Text<30>(OffsetUserName), 30) + "^][^" +
         Pad(DoorInfo.Text<30>(OffsetUserLocation), 30) + "^]  Vip [ ]";
  row2 = " Comment [^" + Pad(DoorInfo.Text<45>(OffsetComment), 45) + "^]  Help F5-F8   Chat [ ]";
}

void CountsPage(Str255& row1, Str255& row2) {
  row1 = " LvL [^" + Num(DoorInfo.U16(OffsetSecurityLevel), 3) + "^] UL(#/Mb) [^" +
         Num(DoorInfo.U16(OffsetUploadCount), 5) + "^/^" +
         Num(DoorInfo.I32(OffsetUploadBytes) / BytesPerMb, 5) + "^] Posted  [^" +
         Num(DoorInfo.U16(OffsetMessagesPosted), 5) + "^] Calls [^" +
         Num(DoorInfo.U16(OffsetCallCount), 5) + "^]";
  // The minutes are worked out at the moment of the call, so they stand still on the screen until
  // the page is drawn again. The blank for the kill flag falls in column 62.
  row2 = " Min [^" + Num(DoorTimeLeft(), 3) + "^] DL(#/Mb) [^" +
         Num(DoorInfo.U16(OffsetDownloadCount), 5) + "^/^" +
         Num(DoorInfo.I32(OffsetDownloadBytes) / BytesPerMb, 5) + "^] Recived [^" +
         Num(DoorInfo.U16(OffsetMessagesReceived), 5) + "^] Kill User [ ]";
}

// Eleven places hold the longest 32-bit value, -2147483648, so the columns of the two rows stay
// aligned for any amount.
void BytesPage(Str255& row1, Str255& row2) {
  row1 = " UL Week [^" + Num(DoorInfo.I32(OffsetUploadBytesWeek), 11) + "^]      UL Month [^" +
         Num(DoorInfo.I32(OffsetUploadBytesMonth), 11) + "^]      Byte Cred [^" +
         Num(DoorInfo.I32(OffsetByteCredit), 11) + "^]";
  // The second row's monthly figure is the download one, and says so.
  row2 = " DL Week [^" + Num(DoorInfo.I32(OffsetDownloadBytesWeek), 11) + "^]      DL Month [^" +
         Num(DoorInfo.I32(OffsetDownloadBytesMonth), 11) + "^]      File Cred [^" +
         Num(DoorInfo.I16(OffsetFileCredit), 11) + "^]";
}

void LinePage(Str255& row1, Str255& row2) {
  // The CPS figures are read as unsigned, so a stored -1 shows as 65535. That is one digit more
  // than the width of 4, and the rest of the row moves right by one.
  row1 = " Baud rate  [^" + Num(DoorInfo.I32(OffsetBaudRate), 5) + "^] Top UL CPS [^" +
         Num(DoorInfo.U16(OffsetTopUploadCps), 4) + "^] Lastdate [^" +
         DoorInfo.Text<8>(OffsetLastCallDate) + "^] First date [^" +
         DoorInfo.Text<8>(OffsetFirstCallDate) + "^]";
  // The birth date is read by the length byte stored with it, while the other dates and the time
  // are fields of up to eight characters. None of them is padded.
  row2 = " Lock rate [^" + Num(DoorInfo.I32(OffsetLockedRate), 6) + "^] Top DL CPS [^" +
         Num(DoorInfo.U16(OffsetTopDownloadCps), 4) + "^] Lasttime [^" +
         DoorInfo.Text<8>(OffsetLastCallTime) + "^] Birthdate  [^" +
         DoorInfo.OpenText(OffsetBirthDate) + "^]";
}

void ArrowHelpPage(Str255& row1, Str255& row2) {
  row1 = " Shift: [^";
  // Each arrow code is appended as a single character between the pieces of literal text.
  row1 += ArrowUp;
  row1 += "^] Inc Time 1 Min    [^";
  row1 += ArrowRight;
  row1 += "^] Inc Time 5 Min    To Inc Acx 5 [^Page Up^]";
  row2 = "        [^";
  row2 += ArrowDown;
  row2 += "^] Dec Time 1 Min    [^";
  row2 += ArrowLeft;
  row2 += "^] Dec Time 5 Min    To Dec Acx 5 [^Page Down^]";
}

}  // namespace

void StatusPageRows(uint8_t n, Str255& row1, Str255& row2) {
  // Emptied first, so a number outside 1 to 9 gives two empty rows instead of the caller's old
  // text.
  row1 = Str255();
  row2 = Str255();
  switch (n) {
    case 1:
      AccountPage(row1, row2);
      break;
    case 2:
      CountsPage(row1, row2);
      break;
    case 3:
      BytesPage(row1, row2);
      break;
    case 4:
      LinePage(row1, row2);
      break;
    case 5:
      row1 =
          " Alt: [^C^]hat    Send [^G^]arbage    [^H^]ang Up    [^Q^]uit Door    Clean [^S^]creen";
      row2 = "      [^T^]ype File    [^Z^]end File  [^J^]ump 2 Dos [^L^]ockout";
      break;
    case 6:
      ArrowHelpPage(row1, row2);
      break;
    case 7:
      row1 = " Shift: [^Insert^] Toggle Vip  User    [^Home^] Will Send Bell To Wpke User Up ;)";
      row2 = "        [^Delete^] Toggle Kill User    [^End^]  Toggle 25/43/50 Screen Lines Mode";
      break;
    case 8:
      row1 =
          " [^F1^]..[^F4^] Information  [^F5^] Help: Alt Keys  [^F6^] Help: Arrow/PgUp/PgDn Keys";
      row2 = " [^F7^] Help: Ins/Home/Del/End Keys  [^F9^] About Door  [^F10^] Removes The Bar";
      break;
    case 9:
      // Taken as it is, so a '^' in the door's own line switches the colour as well, and an odd
      // number of them carries over to the next row.
      row1 = doorAboutLine;
      // Starting from a Str255 makes each + join strings; two plain literals could not be added.
      row2 = Str255(" Built on the door kit [^") + KitName + " Version " + KitVersion + "^]";
      break;
    default:
      break;
  }
}
