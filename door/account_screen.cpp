/*
 * Turns the caller's record, the node's configuration and a file of rank lines into the values of
 * the account screen. LoadProLines and BuildAccountTexts leave their results in global strings,
 * ShowAccountScreen draws the background, and ShowAccountValues writes over it, so it has to come
 * last. The rank and the ratio type keep their former text when the record's index is out of
 * range, so one drawing can depend on the one before.
 */
#include "door/account_screen.h"

#include <cstdint>

#include "console/shared_text.h"
#include "console/text_format.h"
#include "core/host_records.h"
#include "output/door_output.h"
#include "output/screen_file.h"
#include "platform/runtime/files.h"

// Str19 cuts a line to 19 characters, and a colour code in it counts as three of them.
Str19 proLines[ProLineCount + 1];
Str19 proText;
Str19 ratioTypeText;
Str19 callsText, uploadBytesText, uploadsText, downloadBytesText, downloadsText;
Str19 postedText, receivedText, securityText, allowanceText, topDownloadText;
Str19 topUploadText, ratioText, baudText, nodeSpeedText;

namespace {

constexpr const char* ProFileName = ".\\DROX!PRO.DAT";
constexpr const char* AccountScreenName = ".\\DROX!SP1";
constexpr int HighestProLineIndex = 9;
constexpr int NameFieldWidth = 23;
constexpr int FooterWidth = 49;

constexpr const char* RatioTypeTexts[] = {
    "|15 ON KB & FiLES",
    "|15 ONLY ON FiLES",
    "|15 ONLY ON BYTES",
    "|15 FREE DOWNLOAD",
};
constexpr uint16_t RatioTypeCount = 4;

// The host writes some node speeds without their last digit.
struct SpeedFix {
  const char* stored;
  const char* shown;
};
constexpr SpeedFix NodeSpeedFixes[] = {
    {"3840", "38400"}, {"1920", "19200"}, {"1440", "14400"}, {"1152", "115200"}, {"5760", "57600"},
};

Str19 Decimal(int32_t value) { return IntToStr(value, 0); }

// The code counts when the result is cut later: a field of 23 shows 20 characters of its value,
// and the footer of 49 shows 46.
Str255 Bright(const Str255& text) { return "|15" + text; }

void WriteAt(uint8_t x, uint8_t y, const Str255& text) {
  DoorGotoXY(x, y);
  DoorWrite(text);
}

}  // namespace

void LoadProLines() {
  // Read-only with deny-write sharing: every node draws this screen from the same file.
  SharedTextFile f;
  AssignShared(f, ProFileName, true, false);
  Reset(f);
  // Lines missing at the end of a short file become empty strings.
  for (int i = 1; i <= ProLineCount; ++i) proLines[i] = ReadLn(f);
  Close(f);
  uint8_t index = DoorInfo.U8(OffsetProLineIndex);
  if (index >= 1 && index <= HighestProLineIndex) proText = proLines[index];
}

void BuildAccountTexts() {
  callsText = Decimal(DoorInfo.U16(OffsetCallCount));
  uploadBytesText = Decimal(DoorInfo.I32(OffsetUploadBytes));
  uploadsText = Decimal(DoorInfo.U16(OffsetUploadCount));
  downloadBytesText = Decimal(DoorInfo.I32(OffsetDownloadBytes));
  downloadsText = Decimal(DoorInfo.U16(OffsetDownloadCount));
  postedText = Decimal(DoorInfo.U16(OffsetMessagesPosted));
  receivedText = Decimal(DoorInfo.U16(OffsetMessagesReceived));
  securityText = Decimal(DoorInfo.U16(OffsetSecurityLevel));
  // The product wraps in 32 bits, as the host's own figures do.
  uint32_t allowance =
      uint32_t(DoorInfo.U16(OffsetRatio)) * uint32_t(DoorInfo.I32(OffsetUploadBytes));
  // For example, 1000 x 5000000 is 5000000000, and less 4294967296 it shows as 705032704.
  // Multiplying as unsigned makes the wrap well defined; a result above 2147483647 shows as
  // negative.
  allowanceText = Decimal(static_cast<int32_t>(allowance));
  topDownloadText = Decimal(DoorInfo.I16(OffsetTopDownloadCps));
  topUploadText = Decimal(DoorInfo.I16(OffsetTopUploadCps));
  ratioText = Decimal(DoorInfo.U16(OffsetRatio));
  baudText = Decimal(DoorInfo.I32(OffsetBaudRate));
  uint16_t ratioType = DoorInfo.U16(OffsetRatioType);
  if (ratioType < RatioTypeCount) ratioTypeText = RatioTypeTexts[ratioType];
  nodeSpeedText = Decimal(HostConfig.U16(OffsetNodeSpeed));
  // Compares the whole text, so 3840 becomes 38400 while 384 stays. No replacement equals a stored
  // form, so one fix cannot set off another. 115200 could not be held in the 16-bit field at all.
  for (const SpeedFix& fix : NodeSpeedFixes)
    if (nodeSpeedText == fix.stored) nodeSpeedText = fix.shown;
}

void ShowAccountScreen() {
  DoorClearScreen();
  DisplayFile(AccountScreenName, false);
}

void ShowAccountValues() {
  WriteAt(25, 20, Bright(DoorInfo.OpenText(OffsetFooterText)).Copy(1, FooterWidth));
  WriteAt(15, 6, Bright(DoorInfo.Text<30>(OffsetUserName)).Copy(1, NameFieldWidth));
  WriteAt(15, 7, Bright(DoorInfo.Text<30>(OffsetUserLocation)).Copy(1, NameFieldWidth));
  WriteAt(15, 8, Bright(DoorInfo.Text<15>(OffsetPhoneNumber)).Copy(1, NameFieldWidth));
  WriteAt(15, 9, Bright(DoorInfo.Text<15>(OffsetExtraText)).Copy(1, NameFieldWidth));
  WriteAt(15, 10, Bright(baudText).Copy(1, NameFieldWidth));
  WriteAt(15, 11, Bright(DoorInfo.OpenText(OffsetBirthDate)).Copy(1, NameFieldWidth));
  WriteAt(15, 12, Str255(ComputerTypeName()).Copy(1, NameFieldWidth));
  // These values carry no colour code of their own, so they take the colour in force when they are
  // written; moving them can change it.
  WriteAt(65, 8, callsText);
  WriteAt(65, 9, uploadBytesText);
  WriteAt(65, 10, uploadsText);
  WriteAt(65, 11, downloadBytesText);
  WriteAt(65, 12, downloadsText);
  WriteAt(65, 13, postedText);
  WriteAt(65, 14, receivedText);
  WriteAt(20, 16, DoorInfo.Text<8>(OffsetLastCallDate));
  WriteAt(67, 16, DoorInfo.Text<8>(OffsetFirstCallDate));
  WriteAt(20, 17, securityText);
  WriteAt(20, 18, allowanceText);
  WriteAt(67, 17, topDownloadText);
  WriteAt(67, 18, topUploadText);
  // A rank line may bring its own colour code; the |15 in the next write sets white again for the
  // ratio.
  WriteAt(15, 13, Str255(proText).Copy(1, NameFieldWidth));
  // This is the code |15 followed by the digit 1. The ratio goes to column 17, so column 16 keeps
  // what the background drew there.
  WriteAt(15, 14, "|151");
  WriteAt(17, 14, ratioText);
  WriteAt(21, 14, ratioTypeText);
  WriteAt(50, 11, nodeSpeedText);
}
