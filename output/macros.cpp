/*
 * Replaces names between '@' signs in a text with values from the door, host and call records,
 * BBS.DAT and the clock. ExpandMacros cuts a candidate name out of the text, MacroValue finds it
 * in MacroTable, and Value fetches what belongs there. The records must be filled beforehand, as
 * values are taken at the moment of expansion. Expansion can also act: it may clear the screen,
 * look up a conference or open a file.
 */
#include "output/macros.h"

#include "console/text_format.h"
#include "core/call_state.h"
#include "core/conference.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/version.h"
#include "output/door_output.h"
#include "platform/runtime/files.h"

namespace {

constexpr uint8_t AtChar = '@';
// Longest name collected after the opening '@', closing '@' included.
constexpr int MaxNameLength = 21;
constexpr int BbsCountersAttempts = 101;

// Indexed by the ratio type number in the door record, so the order is fixed: type 1 gives "files
// only".
constexpr const char* RatioTypeNames[] = {"files+bytes", "files only", "bytes only", "disabled"};

enum class Macro {
  UserName,
  Location,
  BoardName,
  Sysop,
  BbsLocation,
  KitVersion,
  SecLevels,
  PhoneNr,
  LastTime,
  LastDate,
  LastConf,
  MPosted,
  MRecived,
  Ups,
  Downs,
  Ratio,
  RatioType,
  ComputerType,
  TimeDay,
  TopUpCps,
  TopDownCps,
  DownBDay,
  UpK,
  DownK,
  ConfName,
  Calls,
  TimeLeft,
  Date,
  Time,
  NodeNr,
  TotalsCalls,
  TodayCalls,
  Baud,
  MoreOff,
  MoreOn,
  Cls,
};

// The name is kept in the form ExpandMacros collects. Its closing '@' takes part in the comparison
// and keeps RATIO@ apart from RATIOTYPE@.
struct MacroName {
  const char* name;
  Macro macro;
};

// In the order the names are compared.
constexpr MacroName MacroTable[] = {
    {"USERNAME@", Macro::UserName},
    {"LOCATION@", Macro::Location},
    {"BOARDNAME@", Macro::BoardName},
    {"SYSOP@", Macro::Sysop},
    {"BBSLOCATION@", Macro::BbsLocation},
    {"KITVERSION@", Macro::KitVersion},
    {"SECLEVELS@", Macro::SecLevels},
    {"PHONENR@", Macro::PhoneNr},
    {"LASTTIME@", Macro::LastTime},
    {"LASTDATE@", Macro::LastDate},
    {"LASTCONF@", Macro::LastConf},
    {"MPOSTED@", Macro::MPosted},
    {"MRECIVED@", Macro::MRecived},
    {"UPS@", Macro::Ups},
    {"DOWNS@", Macro::Downs},
    {"RATIO@", Macro::Ratio},
    {"RATIOTYPE@", Macro::RatioType},
    {"COMPUTERTYPE@", Macro::ComputerType},
    {"TIMEDAY@", Macro::TimeDay},
    {"TOPUPCPS@", Macro::TopUpCps},
    {"TOPDOWNCPS@", Macro::TopDownCps},
    {"DOWNBDAY@", Macro::DownBDay},
    {"UPK@", Macro::UpK},
    {"DOWNK@", Macro::DownK},
    {"CONFNAME@", Macro::ConfName},
    {"CALLS@", Macro::Calls},
    {"TIMELEFT@", Macro::TimeLeft},
    {"DATE@", Macro::Date},
    {"TIME@", Macro::Time},
    {"NODENR@", Macro::NodeNr},
    {"TOTALSCALLS@", Macro::TotalsCalls},
    {"TODAYCALLS@", Macro::TodayCalls},
    {"BAUD@", Macro::Baud},
    {"MOREOFF@", Macro::MoreOff},
    {"MOREON@", Macro::MoreOn},
    {"CLS@", Macro::Cls},
};

Str255 Number(int32_t value) { return IntToStr(value, 0); }
Str255 DoorU16(uint16_t offset) { return Number(DoorInfo.U16(offset)); }
Str255 DoorI32(uint16_t offset) { return Number(DoorInfo.I32(offset)); }

// The first record of BBS.DAT, read afresh; false when the file did not open in 101 attempts.
// A short file or a failing close is a run-time I/O error like any other read.
bool ReadBbsCounters(BbsCountersRecord& counters) {
  SetReadOnlyShareMode();
  File f;
  Assign(f, BbsCountersPath());
  bool checking = IoChecking();
  // Checking is off only around the open, so a failed Reset comes back through IOResult for the
  // retry instead of ending the program. It is restored before BlockRead.
  SetIoChecking(false);
  uint16_t e = RetryOpen(BbsCountersAttempts, 0, [&] {
    Reset(f, BbsCountersSize);
    return static_cast<uint16_t>(IOResult());
  });
  SetIoChecking(checking);
  if (e != 0) return false;
  BlockRead(f, counters.bytes, 1);
  Close(f);
  return true;
}

// Each use opens the file anew, so a text with both counters reads it twice. The total is a signed
// 32-bit number, today's count an unsigned 16-bit one.
Str255 BbsCounter(bool totalCalls) {
  BbsCountersRecord counters;
  if (!ReadBbsCounters(counters)) return Number(0);
  return totalCalls ? Number(counters.I32(OffsetTotalCalls))
                    : Number(counters.U16(OffsetCallsToday));
}

Str255 Value(Macro macro) {
  switch (macro) {
    case Macro::UserName:
      return DoorInfo.Text<30>(OffsetUserName);
    case Macro::Location:
      return DoorInfo.Text<30>(OffsetUserLocation);
    case Macro::BoardName:
      return HostConfig.Text<30>(OffsetBoardName);
    case Macro::Sysop:
      return HostConfig.OpenText(OffsetSysopName);
    case Macro::BbsLocation:
      return HostConfig.OpenText(OffsetBbsLocation);
    case Macro::KitVersion:
      return KitVersion;
    case Macro::SecLevels:
      return DoorU16(OffsetSecurityLevel);
    case Macro::PhoneNr:
      return DoorInfo.Text<15>(OffsetPhoneNumber);
    case Macro::LastTime:
      return DoorInfo.Text<8>(OffsetLastCallTime);
    case Macro::LastDate:
      return DoorInfo.Text<8>(OffsetLastCallDate);
    case Macro::LastConf:
      return DoorU16(OffsetLastConference);
    case Macro::MPosted:
      return DoorU16(OffsetMessagesPosted);
    case Macro::MRecived:
      return DoorU16(OffsetMessagesReceived);
    case Macro::Ups:
      return DoorU16(OffsetUploadCount);
    case Macro::Downs:
      return DoorU16(OffsetDownloadCount);
    case Macro::Ratio:
      return DoorU16(OffsetRatio);
    case Macro::RatioType: {
      uint16_t type = DoorInfo.U16(OffsetRatioType);
      // The number comes from a record and may lie past the table: 4 or 65535 gives an empty text.
      return type < std::size(RatioTypeNames) ? Str255(RatioTypeNames[type]) : Str255();
    }
    case Macro::ComputerType:
      return ComputerTypeName();
    case Macro::TimeDay:
      return DoorU16(OffsetTimePerDay);
    case Macro::TopUpCps:
      return DoorU16(OffsetTopUploadCps);
    case Macro::TopDownCps:
      return DoorU16(OffsetTopDownloadCps);
    case Macro::DownBDay:
      return DoorI32(OffsetDailyDownloadBytes);
    case Macro::UpK:
      return DoorI32(OffsetUploadBytes);
    case Macro::DownK:
      return DoorI32(OffsetDownloadBytes);
    case Macro::ConfName:
      // ConferenceName takes no argument, so the lookup has to select the conference first.
      LookupConference(DoorInfo.U8(OffsetCurrentConference));
      return ConferenceName();
    case Macro::Calls:
      return DoorU16(OffsetCallCount);
    case Macro::TimeLeft:
      // Read as signed, so time overrun shows as -3 and not as 65533.
      return Number(DoorInfo.I16(OffsetMinutesLeft));
    case Macro::Date:
      return DateStr('M');
    case Macro::Time:
      return TimeStr('E');
    case Macro::NodeNr:
      return Number(DoorInfo.U8(OffsetNodeNumber));
    case Macro::TotalsCalls:
      return BbsCounter(true);
    case Macro::TodayCalls:
      return BbsCounter(false);
    case Macro::Baud:
      return Call.localMode ? Str255("Local") : DoorI32(OffsetBaudRate);
    case Macro::MoreOff:
    case Macro::MoreOn:
      return Str255();
    case Macro::Cls:
      // Runs during expansion, before ExpandMacros has handed the text back, so even words left of
      // the macro come out after the clear.
      DoorClearScreen();
      return Str255();
  }
  return Str255();
}

}  // namespace

bool MacroValue(const Str255& name, Str255& value) {
  for (const MacroName& entry : MacroTable) {
    if (name == entry.name) {
      value = Value(entry.macro);
      return true;
    }
  }
  return false;
}

void ExpandMacros(Str255& text) {
  for (int replacements = 0; replacements < MaxMacroReplacements; ++replacements) {
    // Pos counts from 1 and gives 0 when no '@' is left. Searching from the start each round means
    // an '@' inside a value is found too.
    int p = text.Pos(AtChar);
    if (p == 0) return;
    Str255 name;
    // Collects up to and including the next '@', or stops after 21 characters or at the end of the
    // text. Without a closing '@' the name matches no entry.
    for (int i = p + 1; i <= text.Length() && name.Length() < MaxNameLength; ++i) {
      name += UpCase(text[i]);
      if (text[i] == AtChar) break;
    }
    Str255 value;
    if (!MacroValue(name, value)) return;
    // Skips the opening '@' and the name with its closing one. In "Hi @UPS@!" p is 4 and the name
    // is 4 long, so the rest starts at 9, the '!'.
    Str255 rest = text.Copy(p + name.Length() + 1, text.Length());
    text = text.Copy(1, p - 1) + value + rest;
  }
}
