/*
 * Turns one fuzz input into a home directory of host files, runs the account screen over it and
 * compares the outcome with values worked out here from the raw bytes. The header bytes go into
 * the global run, because the program body and its exit procedure take no arguments. Inside the
 * program the record fields and then the macros are checked while the door draws, and the exit
 * procedure keeps the screen and the time. After it ends, faults, exit code, screen, load flags
 * and files are judged in that order. The corpus at the end is written in the same input layout.
 */
#include "door/testing/account_screen_fuzz_body.h"

#include <algorithm>
#include <random>
#include <vector>

#include "console/local_console.h"
#include "core/call_state.h"
#include "core/exit_handler.h"
#include "core/host_records.h"
#include "core/startup.h"
#include "core/testing/fuzz_call.h"
#include "door/account_screen.h"
#include "door/conference_list.h"
#include "output/door_output.h"
#include "output/macros.h"
#include "platform/machine/clock.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"

namespace {

// Sizes and places as the host writes them, said here rather than taken from the kit's tables.
constexpr size_t DoorInfoBytes = 1704;
constexpr size_t ConfigBytes = 15211;
constexpr size_t CountersBytes = 131;
constexpr size_t MinutesLeftAt = 1317;
constexpr size_t ConferenceBytes = 718;
constexpr size_t ConferencePathAt = 17;
constexpr size_t MessageBaseFlagAt = 691;

constexpr const char* DoorInfoName = "ZVXDOOR.DA0";
constexpr const char* ConfigName = "ZAVRIX.CF0";
constexpr const char* CountersName = "BBS.DAT";
constexpr const char* ConferencesName = "CONFER.CFG";
constexpr uint16_t RingSize = 4096;
constexpr size_t CarrierStep = 64;
// Minute 615 of the day. The longest advance, 255 minutes, ends at 870, so it never crosses
// midnight and a plain difference of minutes is enough.
constexpr int StartMinuteOfDay = 10 * 60 + 15;

// Every macro name, in the case the body writes it in turn: upper, lower, upper...
constexpr const char* MacroNames[] = {
    "USERNAME",    "LOCATION",   "BOARDNAME",  "SYSOP",    "BBSLOCATION", "KITVERSION",
    "SECLEVELS",   "PHONENR",    "LASTTIME",   "LASTDATE", "LASTCONF",    "MPOSTED",
    "MRECIVED",    "UPS",        "DOWNS",      "RATIO",    "RATIOTYPE",   "COMPUTERTYPE",
    "TIMEDAY",     "TOPUPCPS",   "TOPDOWNCPS", "DOWNBDAY", "UPK",         "DOWNK",
    "CONFNAME",    "CALLS",      "TIMELEFT",   "DATE",     "TIME",        "NODENR",
    "TOTALSCALLS", "TODAYCALLS", "BAUD",       "MOREOFF",  "MOREON",      "CLS",
};

// The door's own files, with codes and sequences of their own.
const char* const ProLines =
    "NEW USER\r\n|14REGULAR\r\n@X4FELITE@X07\r\n@USERNAME@ TEAM\r\n\x1b[5;5HMOVED\r\n"
    "A LINE OF MORE THAN NINETEEN CHARACTERS\r\n\r\n|99|||\r\n@CLS@\r\n10\r\n11\r\n12\r\n";
const char* const AccountScreen =
    "\x1b[0;1;36m ACCOUNT \x1b[0m\r\n\x1b[6;1HName:\r\n\x1b[8;50HCalls:\x1b[s\x1b[u\r\n";

// Texts are a length byte followed by their characters. A name may have at most 16, or it would
// run into the path's length byte at 17. Each replace swaps equal lengths, so the record keeps its
// 718 bytes.
std::string Conference(const std::string& name, const std::string& path, bool messageBase) {
  std::string r(ConferenceBytes, '\0');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  r[ConferencePathAt] = static_cast<char>(path.size());
  r.replace(ConferencePathAt + 1, path.size(), path);
  r[MessageBaseFlagAt] = messageBase ? 1 : 0;
  return r;
}

std::string Conferences() {
  return Conference("|14MAIN@X1F", "C:\\CONF1\\", true) + Conference("@CLS@TWO", "", true) +
         Conference("@USERNAME@", std::string(78, 'P'), true);
}

// The bytes from offset on of the input's tail repeated without end.
std::string Cut(const std::string& source, size_t offset, size_t length) {
  // An empty source gives zeros, and the early return keeps the remainder below from dividing by
  // zero. The source "ABC" with offset 4 and length 5 gives "BCABC".
  std::string s(length, '\0');
  if (source.empty()) return s;
  for (size_t i = 0; i < length; ++i) s[i] = source[(offset + i) % source.size()];
  return s;
}

struct Run {
  // The first record of each file, empty when the file is missing or too short to load.
  std::string doorInfo, config;
  uint8_t switches = 0;
  uint8_t minutes = 0;
  size_t dropAfter = 0;
  uint8_t prefixLength = 0;
  FuzzCall* call = nullptr;
  ExitProcedure nextExit = nullptr;
  bool remote = false;
  std::string fault;
  std::string screenFault;
  // Stays at the start when the program ends before KeepTheEnd is installed, so such a call counts
  // as having taken no time.
  int minuteOfDayAtEnd = StartMinuteOfDay;
};
Run run;

// Runs ahead of the door's own handler, since AccountCall installs it last. It must put the next
// procedure back into ExitProc, or the chain would end here. The screen is taken at this point so
// that nothing the later handlers print counts.
void KeepTheEnd() {
  ExitProc = run.nextExit;
  if (run.remote) {
    run.call->KeepScreen(run.call->Sent());
  } else {
    run.screenFault = run.call->CheckScreenBounds();
  }
  DateTime now = LocalNow();
  run.minuteOfDayAtEnd = now.hour * 60 + now.minute;
}

// Holds only for the letters A to Z, which are all that MacroNames contains; a digit would turn
// into some other character. Str255 counts its characters from 1.
Str255 Lower(const char* name) {
  Str255 s(name);
  for (int i = 1; i <= s.Length(); ++i) s[i] = static_cast<uint8_t>(s[i] - 'A' + 'a');
  return s;
}

// prefix @name@ >: the value in the macro's place, what stood around it kept.
void CheckMacro(int index) {
  // A long prefix makes the text run into the 255 characters a Str255 holds. With 240 dots
  // USERNAME fits whole, 251 characters in all; with 250 dots only "@USER" is left of it.
  const char* name = MacroNames[index];
  Str255 prefix;
  for (int i = 0; i < run.prefixLength; ++i) prefix += '.';
  Str255 written = index % 2 ? Lower(name) : Str255(name);
  Str255 text = prefix + "@" + written + "@>";
  Str255 value;
  if (!MacroValue(Str255(name) + "@", value)) {
    run.fault = std::string(name) + " is not a macro";
    return;
  }
  Str255 expanded = text;
  ExpandMacros(expanded);
  // The name and two '@' must fit after the prefix. UPS after 250 dots needs 250 + 3 + 2 = 255, so
  // it is still closed and only the '>' is lost.
  bool closed = text.Length() >= prefix.Length() + written.Length() + 2;
  if (!closed) {
    if (expanded != text) run.fault = std::string(name) + ": a macro without its '@' expanded";
  } else if (!value.Pos('@')) {
    // The rest begins behind the prefix, the name and both '@', counted from 1: with 3 dots and
    // USERNAME at 3 + 8 + 3 = 14, the '>'. The expected text is a Str255 too, so it is cut at the
    // same length as the expansion.
    Str255 expected = prefix + value + text.Copy(prefix.Length() + written.Length() + 3, 255);
    if (expanded != expected) run.fault = std::string(name) + " not replaced in place";
  } else if (expanded.Copy(1, prefix.Length()) != prefix) {
    // A value with an '@' of its own may be expanded further, so only the prefix can be foretold.
    run.fault = std::string(name) + ": the text before the macro changed";
  }
  // The text is also drawn unexpanded, so that the door's own output has to deal with it and the
  // screen checks see the result.
  DoorGotoXY(1, 23);
  DoorWrite(text);
}

// The fields the macros show, each at its place in the host's record and no wider than the
// host makes it.
enum class From { DoorInfo, Config };
enum class As { Text, U16, I16, I32, U8 };
// For a text, at is the offset of the length byte; for a number, that of its lowest byte.
struct FieldMacro {
  const char* name;
  From from;
  size_t at;
  As as;
  size_t capacity;  // of a text; 255 for a text that runs to the record's end
};
constexpr FieldMacro FieldMacros[] = {
    {"USERNAME", From::DoorInfo, 0, As::Text, 30},
    {"LOCATION", From::DoorInfo, 31, As::Text, 30},
    {"PHONENR", From::DoorInfo, 78, As::Text, 15},
    {"LASTTIME", From::DoorInfo, 94, As::Text, 8},
    {"LASTDATE", From::DoorInfo, 103, As::Text, 8},
    {"SECLEVELS", From::DoorInfo, 1143, As::U16, 0},
    {"CALLS", From::DoorInfo, 1147, As::U16, 0},
    {"TIMEDAY", From::DoorInfo, 1161, As::U16, 0},
    {"DOWNBDAY", From::DoorInfo, 1165, As::I32, 0},
    {"UPK", From::DoorInfo, 1173, As::I32, 0},
    {"DOWNK", From::DoorInfo, 1177, As::I32, 0},
    {"NODENR", From::DoorInfo, 1316, As::U8, 0},
    {"TIMELEFT", From::DoorInfo, 1317, As::I16, 0},
    {"BOARDNAME", From::Config, 501, As::Text, 30},
    {"SYSOP", From::Config, 532, As::Text, 255},
    {"BBSLOCATION", From::Config, 5271, As::Text, 255},
};
constexpr size_t ComputerTypeAt = 1159;   // in the door information: an index into...
constexpr size_t ComputerNamesAt = 1232;  // ...the configuration's 35 names of 16 bytes
constexpr size_t ComputerNames = 35;
constexpr size_t ComputerNameBytes = 16;
constexpr size_t RatioTypeAt = 1155;
constexpr const char* RatioTypeNames[] = {"files+bytes", "files only", "bytes only", "disabled"};

// An empty record stands for one that did not load and reads as zeros. Otherwise the offset must
// lie inside the record, as the index is not checked.
uint8_t ByteAt(const std::string& record, size_t at) {
  return record.empty() ? 0 : static_cast<uint8_t>(record[at]);
}

// The lowest byte comes first in the record, so the loop starts from the last one: 2C 01 gives
// 0x01 << 8 | 0x2C = 300.
uint32_t Bytes(const std::string& record, size_t at, int count) {
  uint32_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = v << 8 | ByteAt(record, at + i);
  return v;
}

std::string TextAt(const std::string& record, size_t at, size_t capacity) {
  if (record.empty()) return "";
  // The length byte comes from the input and may claim more than the field holds: a USERNAME with
  // length byte 200 is read as 30 characters.
  size_t length = std::min<size_t>({ByteAt(record, at), capacity, record.size() - at - 1});
  return record.substr(at + 1, length);
}

std::string Expected(const FieldMacro& f) {
  const std::string& record = f.from == From::DoorInfo ? run.doorInfo : run.config;
  switch (f.as) {
    case As::Text:
      return TextAt(record, f.at, f.capacity);
    case As::U8:
      return std::to_string(ByteAt(record, f.at));
    case As::U16:
      return std::to_string(Bytes(record, f.at, 2));
    case As::I16:
      // The cast restores the sign before the number is written out: bytes FF FF are 65535
      // unsigned and show as -1.
      return std::to_string(static_cast<int16_t>(Bytes(record, f.at, 2)));
    case As::I32:
      return std::to_string(static_cast<int32_t>(Bytes(record, f.at, 4)));
  }
  return "";
}

// What the records loaded shows through the macros: each field read whole and no more.
void CheckFields() {
  Str255 value;
  for (const FieldMacro& f : FieldMacros) {
    MacroValue(Str255(f.name) + "@", value);
    if (value.ToStdString() != Expected(f)) {
      run.fault = std::string(f.name) + " shows " + value.ToStdString();
      return;
    }
  }
  // An index of 35 or more has no name and must show nothing. Index 34 leads to 1232 + 16 * 34 =
  // 1776, the last name, with 15 characters after its length byte.
  size_t type = Bytes(run.doorInfo, ComputerTypeAt, 2);
  std::string computer = type < ComputerNames
                             ? TextAt(run.config, ComputerNamesAt + ComputerNameBytes * type, 15)
                             : "";
  MacroValue(Str255("COMPUTERTYPE@"), value);
  if (value.ToStdString() != computer) run.fault = "COMPUTERTYPE shows " + value.ToStdString();
  size_t ratio = Bytes(run.doorInfo, RatioTypeAt, 2);
  // Codes 0 to 3 pick a name; any other, such as the 7 in HostileCaller, expects an empty text.
  std::string ratioName = ratio < std::size(RatioTypeNames) ? RatioTypeNames[ratio] : "";
  MacroValue(Str255("RATIOTYPE@"), value);
  if (value.ToStdString() != ratioName) run.fault = "RATIOTYPE shows " + value.ToStdString();
}

void AccountCall() {
  // The old exit procedure is saved before DoorExitHandler takes its place, and both steps come
  // before the command line is read, so a halt in there already passes through the door's handler.
  Call.previousExitHandler = ExitProc;
  ExitProc = DoorExitHandler;
  Call.savedTextAttribute = TextAttr;
  Call.savedVideoMode = static_cast<uint8_t>(LastMode);
  ProcessCommandLine();
  // A call needs both records. Without one of them the run goes on locally, and an input that asks
  // for a caller opens no line.
  if (!Call.doorInfoLoaded || !Call.configLoaded) Call.localMode = true;
  run.nextExit = ExitProc;
  ExitProc = KeepTheEnd;
  if (!Call.localMode) {
    if (!run.call->OpenCallerLine(RingSize)) {
      run.fault = "the caller's port did not open";
      Halt(0);
    }
    run.remote = true;
    if (run.switches & AccountFuzzDropCarrier) run.call->DropCarrierAfter(run.dropAfter);
  } else {
    Call.carrierCheck = false;
  }
  if (!Call.configLoaded) FillDefaultColorTexts();
  // Compared before the clock is moved, while the minutes left should still be those in the
  // record.
  CheckFields();
  // Halting with 0 does not hide the fault, because the caller looks at run.fault before the exit
  // code.
  if (!run.fault.empty()) Halt(0);
  CursorOff();

  listCount = 1;
  listRowOffset = 1;
  listColumn = ListLeftColumn;
  LoadProLines();
  BuildAccountTexts();
  ShowAccountScreen();
  ShowAccountValues();
  for (int i = 0; i < static_cast<int>(std::size(MacroNames)) && run.fault.empty(); ++i)
    CheckMacro(i);
  // The clock moves before the last writes, so they happen at the later time, and KeepTheEnd then
  // reads it as the end of the call.
  AdvanceMs(int64_t(run.minutes) * 60000);
  DoorGotoXY(1, 22);
  // 82 blanks are two more than an 80-column row holds, so the write has to cope with the right
  // edge.
  DoorWrite(Str255(std::string(82, ' ')));
  DoorGotoXY(1, 22);
  Halt(0);
}

// These globals are not part of Run, so texts loaded for one input would still be there for the
// next.
void ResetDoorState() {
  for (Str19& line : proLines) line = Str19();
  proText = Str19();
  ratioTypeText = Str19();
}

// The door information file as the write-back leaves it: the minutes left at the end, unless
// the time limit was off.
std::string WrittenBack(std::string file, int16_t minutesRead) {
  if (run.switches & AccountFuzzNoTimeLimit) return file;
  // 30 minutes read and 5 gone leave 25. With -32768 read and 200 gone the difference is -32968,
  // which the clamp holds at -32768; in 16 bits it would wrap to 32568.
  int32_t left = int32_t(minutesRead) - (run.minuteOfDayAtEnd - StartMinuteOfDay);
  left = std::clamp<int32_t>(left, INT16_MIN, INT16_MAX);
  file[MinutesLeftAt] = static_cast<char>(left & 0xFF);
  file[MinutesLeftAt + 1] = static_cast<char>((left >> 8) & 0xFF);
  return file;
}

int16_t MinutesIn(const std::string& file) {
  // The uint8_t casts keep a byte of 0x80 or more from being sign-extended into the other half.
  // The file must reach past offset 1318, so callers check its size first.
  return static_cast<int16_t>(uint8_t(file[MinutesLeftAt]) |
                              (uint8_t(file[MinutesLeftAt + 1]) << 8));
}

}  // namespace

size_t AccountFuzzLength(uint8_t code, size_t recordSize) {
  if (code == 0) return recordSize;
  if (code >= 128) return recordSize + (code - 127);
  // For 1704 bytes a step is 13, so code 1 gives 1691 and code 127 gives 53. A record under 127
  // bytes would have a step of 0 without the max, and every code would leave it whole.
  size_t step = std::max<size_t>(1, recordSize / 127);
  return recordSize > code * step ? recordSize - code * step : 0;
}

std::string RunAccountScreenFuzzInput(const uint8_t* data, size_t size, const std::string& home) {
  if (size < AccountFuzzHeaderBytes) return "";
  FuzzBytes in(data, size);
  run = Run();
  run.switches = in.Next();
  // The order of these reads is the input layout, so moving one changes the meaning of every
  // stored input.
  size_t doorInfoLength = AccountFuzzLength(in.Next(), DoorInfoBytes);
  size_t configLength = AccountFuzzLength(in.Next(), ConfigBytes);
  size_t countersLength = AccountFuzzLength(in.Next(), CountersBytes);
  run.minutes = in.Next();
  run.dropAfter = in.Next() * CarrierStep;
  run.prefixLength = in.Next();
  std::string source = in.Rest();

  HomeFiles files = {{"DROX!PRO.DAT", ProLines}, {"DROX!SP1.ANS", AccountScreen}};
  // Each file has a fixed offset in the source whatever lengths the others got, so shortening one
  // leaves the bytes of the rest as they were.
  if (!(run.switches & AccountFuzzNoDoorInfo)) files[DoorInfoName] = Cut(source, 0, doorInfoLength);
  if (!(run.switches & AccountFuzzNoConfig))
    files[ConfigName] = Cut(source, DoorInfoBytes, configLength);
  if (!(run.switches & AccountFuzzNoCounters))
    files[CountersName] = Cut(source, DoorInfoBytes + ConfigBytes, countersLength);
  if (!(run.switches & AccountFuzzNoConferences)) files[ConferencesName] = Conferences();
  WriteHome(home, files);
  // Gives an empty string for a missing or short file, which the expected values take as not
  // loaded, and drops whatever follows the first record in a longer one.
  auto firstRecord = [&files](const char* name, size_t bytes) {
    auto found = files.find(name);
    return found == files.end() || found->second.size() < bytes ? std::string()
                                                                : found->second.substr(0, bytes);
  };
  run.doorInfo = firstRecord(DoorInfoName, DoorInfoBytes);
  run.config = firstRecord(ConfigName, ConfigBytes);

  std::vector<std::string> args;
  if (!(run.switches & AccountFuzzCaller)) args.push_back("-L");
  if (run.switches & AccountFuzzNoTimeLimit) args.push_back("-T");
  if (run.switches & AccountFuzzNoAnsi) args.push_back("-a");
  FuzzCall call(home, args, {"ZAVRIX=C:\\"});
  run.call = &call;
  ResetDoorState();
  int code = RunProgram(AccountCall);

  if (!run.fault.empty()) return run.fault;
  // The carrier-lost code is accepted only if the carrier really dropped. A drop set beyond the
  // last byte sent may still end with 0.
  if (code != 0 && !(code == CarrierLostExitCode && call.CarrierDropped()))
    return "exit code " + std::to_string(code);
  if (call.ConsoleOutput().find("Runtime error") != std::string::npos)
    return "a run-time error went unreported by the kit";
  if (run.remote) run.screenFault = call.CheckKeptScreen();
  if (!run.screenFault.empty()) return run.screenFault;

  bool doorInfoFits = files.count(DoorInfoName) && files[DoorInfoName].size() >= DoorInfoBytes;
  bool configFits = files.count(ConfigName) && files[ConfigName].size() >= ConfigBytes;
  if (Call.doorInfoLoaded != doorInfoFits) return "door information loaded wrongly";
  if (Call.configLoaded != configFits) return "configuration loaded wrongly";
  // Only a record that fits is written back, so a short file has to return unchanged.
  if (doorInfoFits)
    files[DoorInfoName] = WrittenBack(files[DoorInfoName], MinutesIn(files[DoorInfoName]));
  std::string changed = CompareHome(files, ReadHome(home));
  if (!changed.empty()) return "after the call " + changed;
  return "";
}

namespace {

// Bytes set at their places in a door information record (1704 bytes).
struct Field {
  size_t at;
  std::string bytes;
};

// The length is one byte, so s may have at most 255 characters.
std::string Text(const std::string& s) { return static_cast<char>(s.size()) + s; }
std::string U16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

std::string Record(size_t size, char fill, const std::vector<Field>& fields) {
  std::string r(size, fill);
  for (const Field& f : fields) r.replace(f.at, f.bytes.size(), f.bytes);
  return r;
}

// A remote caller whose texts carry codes, sequences and macros of their own.
std::string HostileCaller(uint8_t currentConference, int16_t minutesLeft) {
  // USERNAME and LASTDATE hold '@' themselves, so their values take the looser check in
  // CheckMacro. Ratio type 7 lies past its table, computer type 34 is the last one, and FF FF FF
  // 7F is 2147483647, the largest value UPK can show.
  return Record(1704, '\0',
                {{0, Text("@USERNAME@|14\x1b[2J")},
                 {31, Text("\x1b[99;99HFAR@X9F")},
                 {62, Text("|15@CLS@")},
                 {78, Text("\x1b[")},
                 {103, Text("@@@@@@@@")},
                 {121, Text(std::string(255, '\x07'))},
                 {1147, U16(65535)},
                 {1155, U16(7)},
                 {1159, U16(34)},
                 {1173, "\xff\xff\xff\x7f"},
                 {1280, "\x04"},
                 {1315, std::string(1, static_cast<char>(currentConference))},
                 {1317, U16(static_cast<uint16_t>(minutesLeft))},
                 {1319, "\x01"},
                 {1383, "\x00"},
                 {1391, Text(std::string(200, '|'))}});
}

std::string Config() {
  // The board's and the sysop's names each hold the other's macro, so expanding them over and over
  // would never finish. The name at 1232 + 16 * 34 is the one HostileCaller picks.
  return Record(15211, '\0',
                {{3, U16(3840)},
                 {501, Text("BOARD @SYSOP@")},
                 {532, Text("SYSOP @BOARDNAME@")},
                 {1232 + 16 * 34, Text("LAST TYPE")},
                 {1920, Text("\x1b[0;37m")},
                 {5271, Text(std::string(255, 'L'))}});
}

std::vector<uint8_t> Input(std::vector<uint8_t> header, const std::string& source) {
  header.insert(header.end(), source.begin(), source.end());
  return header;
}

}  // namespace

FuzzCorpus AccountScreenFuzzCorpus() {
  const uint8_t caller = 0x01;
  // Laid out as the files are cut: 1704 + 15211 + 131 = 17046 bytes, so nothing repeats. Where the
  // last part is left out, BBS.DAT is cut from the start of the source again.
  std::string full = HostileCaller(1, 30) + Config() + std::string(131, '\x05');
  FuzzCorpus corpus = {
      Input({caller, 0, 0, 0, 5, 0, 3}, full),
      Input({0, 0, 0, 0, 0, 0, 0}, full),                      // -L
      Input({caller | 0x02 | 0x04, 0, 0, 0, 90, 0, 0}, full),  // -T -A
      Input({caller, 1, 0, 0, 0, 0, 0}, full),                 // door information too short
      Input({caller, 0, 127, 0, 0, 0, 0}, full),               // configuration nearly empty
      Input({caller, 200, 255, 200, 0, 0, 0}, full),           // longer files
      Input({caller | 0x08, 0, 0, 0, 0, 1, 0}, full),          // carrier gone after 64 bytes
      Input({caller | 0x08, 0, 0, 0, 0, 40, 0}, full),
      Input({caller, 0, 0, 5, 0, 0, 0}, full),                // BBS.DAT too short: run-time error
      Input({caller | 0x40 | 0x80, 0, 0, 0, 0, 0, 0}, full),  // no BBS.DAT, no CONFER.CFG
      Input({caller | 0x10 | 0x20, 0, 0, 0, 0, 0, 0}, full),  // no records at all
      Input({caller, 0, 0, 0, 200, 0, 0},
            HostileCaller(9, -32768) + Config()),  // conference past the file; minutes clamp
      Input({caller, 0, 0, 0, 0, 0, 240}, full),   // macro texts near 255
      Input({caller, 0, 0, 0, 0, 0, 250}, full),   // the closing '@' cut off
      Input({caller, 0, 0, 0, 0, 0, 0}, "\xff"),
      Input({caller, 0, 0, 0, 0, 0, 0}, ""),
  };
  // The fixed seed makes the random inputs repeatable from run to run.
  std::mt19937 rng(20261223);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 8; ++i) {
    std::vector<uint8_t> random(7 + 97);
    for (uint8_t& b : random) b = static_cast<uint8_t>(byte(rng));
    corpus.push_back(random);
  }
  return corpus;
}
