/*
 * Takes a CONFER.CFG and a set of access bytes from one fuzz input and runs the conference list
 * and then a single lookup over them, each on a FuzzCall of its own. What should come out is
 * worked out from the raw bytes: which records can be read, where the list's position ends, which
 * message-base directory stays set and what the record buffer holds. Both runs share one home,
 * whose files must be unchanged afterwards. The corpus at the end encodes its cases in the layout
 * that RunConferenceListFuzzInput reads.
 */
#include "door/testing/conference_list_fuzz_body.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "core/call_state.h"
#include "core/conference.h"
#include "core/host_records.h"
#include "core/testing/fuzz_call.h"
#include "door/conference_list.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"

namespace {

// The host's layout, said here rather than taken from the kit's tables.
constexpr size_t RecordBytes = 718;
constexpr size_t PathAt = 17;
constexpr size_t MessageBaseFlagAt = 691;
constexpr size_t NameCapacity = 16;
constexpr uint16_t AccessBefore = 938;  // the access byte of conference n is at 938 + n
constexpr uint16_t CurrentConferenceAt = 1315;
constexpr int Conferences = 200;
constexpr int ReadPastEnd = 100;
constexpr size_t MessageBasePathCapacity = 79;

constexpr const char* FileName = "CONFER.CFG";
constexpr const char* ListScreen = "\x1b[1;1H\x1b[0;36m CONFERENCES \x1b[0m\r\n\x1b[8;1H";
constexpr uint16_t RingSize = 4096;

// The record a lookup of n reads, or "" when the file ends before it.
std::string RecordOf(const std::string& file, int n) {
  // Numbers 0 and 1 both mean the first record. Conference 3 is read from offset 1436 and needs a
  // file of at least 2154 bytes; a part record counts as past the end.
  size_t index = n > 1 ? n - 1 : 0;
  if (file.size() < (index + 1) * RecordBytes) return "";
  return file.substr(index * RecordBytes, RecordBytes);
}

std::string MessageBaseOf(const std::string& record) {
  // The record must not be empty. Any flag but 0 counts as set. "C:\C2\" gives "C:\C2\MSGBASE\",
  // while a path of 255 characters fills all 79 places and leaves none for the ending.
  size_t length = static_cast<uint8_t>(record[PathAt]);
  if (length == 0 || record[MessageBaseFlagAt] == 0) return "NODIR";
  return (record.substr(PathAt + 1, length) + "MSGBASE\\").substr(0, MessageBasePathCapacity);
}

bool NameHoldsAt(const std::string& record) {
  // A length byte above 16 is held to the name's capacity, so an '@' in the path behind it does
  // not count.
  size_t length = std::min<size_t>(static_cast<uint8_t>(record[0]), NameCapacity);
  return record.substr(1, length).find('@') != std::string::npos;
}

bool BufferHolds(const std::string& record) {
  return std::memcmp(ConferenceBuffer.bytes, record.data(), RecordBytes) == 0;
}

struct Run {
  FuzzCall* call = nullptr;
  ExitProcedure nextExit = nullptr;
  bool remote = false;
  uint8_t lookup = 0;
  std::string screenFault;
};
Run run;

void KeepTheEnd() {
  ExitProc = run.nextExit;
  if (run.remote) {
    run.call->KeepScreen(run.call->Sent());
  } else {
    run.screenFault = run.call->CheckScreenBounds();
  }
}

void ListBody() {
  // KeepTheEnd goes in front of the exit procedure found here and hands over to it, so the screen
  // is taken before that one runs.
  run.nextExit = ExitProc;
  ExitProc = KeepTheEnd;
  ShowConferenceList();
}

void LookupBody() { LookupConference(run.lookup); }

std::string CheckList(int code, bool exists, const std::string& file,
                      const std::vector<int>& allowed) {
  size_t shown = 0;
  bool pastEnd = false, macros = false;
  std::string last;
  // Follows the list record by record up to the first one the file does not hold. With 1, 2, 3 and
  // 5 allowed and three records, three are shown and the fourth read ends the program with 100.
  for (int n : allowed) {
    // With no file, the zero record stands for a buffer that the lookups leave alone; its name is
    // empty, and the entry still counts as shown.
    std::string record = exists ? RecordOf(file, n) : std::string(RecordBytes, '\0');
    if (record.empty()) {
      pastEnd = true;
      break;
    }
    macros = macros || NameHoldsAt(record);
    last = record;
    ++shown;
  }
  int expectedCode = pastEnd ? ReadPastEnd : 0;
  // A name may hold macros, and CONFNAME@ looks another conference up.
  if (macros) {
    // That other lookup may fail or change the buffer and the directory, so the exact checks
    // further down cannot be made here.
    if (code != 0 && code != ReadPastEnd) return "exit code " + std::to_string(code);
    if (!exists && code != 0) return "a missing file ended the list";
    return "";
  }
  if (code != expectedCode)
    return "exit code " + std::to_string(code) + ", not " + std::to_string(expectedCode);
  if (listCount != 1 + shown) return "listCount " + std::to_string(listCount);
  // Two entries share a row: after three shown the offset is 1 + 3 / 2 = 2 and the next column is
  // the right one.
  if (listRowOffset != 1 + shown / 2) return "listRowOffset " + std::to_string(listRowOffset);
  if (listColumn != (shown % 2 ? ListRightColumn : ListLeftColumn)) return "listColumn";
  if (code == 0 && (WhereX() != 30 || WhereY() != 15))
    return "the key wait is not at 30,15 but " + std::to_string(WhereX()) + "," +
           std::to_string(WhereY());
  // A read that fails past the end leaves the directory of the last record shown, so this holds
  // for both exit codes.
  std::string directory = shown == 0 ? "" : exists ? MessageBaseOf(last) : "NODIR";
  if (Call.messageBaseDirectory.ToStdString() != directory)
    return "message-base directory " + Call.messageBaseDirectory.ToStdString();
  if (code == 0 && shown > 0 && !BufferHolds(last)) return "the buffer is not the last record";
  return "";
}

// On a machine of its own: a failed read in the list leaves its file open, as a program that
// ended would not.
std::string CheckLookup(const std::string& home, bool exists, const std::string& file) {
  FuzzCall call(home, {}, {});
  Call.homeDirectory = "C:\\";
  // The pattern and the text "BEFORE" are marks: a lookup that should change nothing must leave
  // both, and a changed byte shows up in the comparison.
  for (size_t i = 0; i < RecordBytes; ++i) ConferenceBuffer.bytes[i] = static_cast<uint8_t>(i);
  ConferenceRecord before = ConferenceBuffer;
  Call.messageBaseDirectory = "BEFORE";
  int code = RunProgram(LookupBody);
  int n = run.lookup;
  std::string record = exists ? RecordOf(file, n) : "";
  bool unchanged = std::memcmp(before.bytes, ConferenceBuffer.bytes, RecordBytes) == 0;
  std::string directory = Call.messageBaseDirectory.ToStdString();
  std::string what = "lookup of " + std::to_string(n) + ": ";
  // A number above 200 must do nothing at all, while a missing file sets the directory to NODIR;
  // in both cases the buffer stays as it was.
  if (n > Conferences || !exists) {
    if (code != 0) return what + "exit code " + std::to_string(code);
    if (!unchanged) return what + "the buffer changed";
    std::string expected = n > Conferences ? "BEFORE" : "NODIR";
    if (directory != expected) return what + "message-base directory " + directory;
    return "";
  }
  // After a failed read only the exit code is checked, not the buffer or the directory.
  if (record.empty()) return code == ReadPastEnd ? "" : what + "no error past the end";
  if (code != 0) return what + "exit code " + std::to_string(code);
  if (!BufferHolds(record)) return what + "the buffer is not the record";
  if (directory != MessageBaseOf(record)) return what + "message-base directory " + directory;
  return "";
}

std::string ShowList(const std::string& home, uint8_t switches, uint8_t current,
                     const std::vector<uint8_t>& access, bool exists, const std::string& file) {
  FuzzCall call(home, {}, {});
  run.call = &call;
  Call.homeDirectory = "C:\\";
  Call.ansiEnabled = !(switches & ConferenceFuzzNoAnsi);
  Call.carrierCheck = false;
  std::vector<int> allowed;
  // Index 0 of access is unused. Only the value 1 gives access, so a filler of 2 or 255 closes a
  // conference and a filler of 1 opens all 200. The numbers are gathered in ascending order, which
  // is the order CheckList expects on the screen.
  for (int n = 1; n <= Conferences; ++n) {
    DoorInfo.SetU8(AccessBefore + n, access[n]);
    if (access[n] == 1) allowed.push_back(n);
  }
  DoorInfo.SetU8(CurrentConferenceAt, current);
  if (switches & ConferenceFuzzCaller) {
    if (!call.OpenCallerLine(RingSize)) return "the caller's port did not open";
    run.remote = true;
  }
  listColumn = ListLeftColumn;
  listRowOffset = 1;
  listCount = 1;

  int code = RunProgram(ListBody);
  // A failed read is a proper ending here, but only if the console also shows the error.
  if (call.ConsoleOutput().find("Runtime error") == std::string::npos && code == ReadPastEnd)
    return "a run-time error without its report";
  std::string fault = CheckList(code, exists, file, allowed);
  if (!fault.empty()) return fault;
  if (run.remote) run.screenFault = call.CheckKeptScreen();
  return run.screenFault;
}

}  // namespace

std::string RunConferenceListFuzzInput(const uint8_t* data, size_t size, const std::string& home) {
  if (size < ConferenceFuzzHeaderBytes) return "";
  FuzzBytes in(data, size);
  run = Run();
  uint8_t switches = in.Next();
  uint8_t current = in.Next();
  uint8_t noAccess = in.Next();
  std::vector<uint8_t> access(Conferences + 1, noAccess);
  // The remainder keeps the count from 0 to ConferenceFuzzMaxListed, whatever the byte is.
  int listed = in.Next() % (ConferenceFuzzMaxListed + 1);
  for (int i = 0; i < listed; ++i) {
    uint8_t n = in.Next();
    // Numbers outside 1 to 200 are passed over, and a repeated one just sets the same byte again.
    if (n >= 1 && n <= Conferences) access[n] = 1;
  }
  run.lookup = in.Next();
  std::string file = in.Rest();
  bool exists = !(switches & ConferenceFuzzNoFile);

  HomeFiles files;
  if (exists) files[FileName] = file;
  if (switches & ConferenceFuzzListScreen) files["DROX!ST2.ANS"] = ListScreen;
  WriteHome(home, files);

  std::string fault = ShowList(home, switches, current, access, exists, file);
  if (!fault.empty()) return fault;
  fault = CheckLookup(home, exists, file);
  if (!fault.empty()) return fault;
  std::string changed = CompareHome(files, ReadHome(home));
  if (!changed.empty()) return "after the list " + changed;
  return "";
}

namespace {

// A CONFER.CFG record (718 bytes): name, path and the message-base flag at 0, 17 and 691.
std::string Record(const std::string& name, const std::string& path, uint8_t flag) {
  // The filler is not zero, so a reader that goes past a text's length byte picks up visible
  // characters.
  std::string r(718, '\x5a');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  r[17] = static_cast<char>(path.size());
  r.replace(18, path.size(), path);
  r[691] = static_cast<char>(flag);
  return r;
}

std::string Records(int count) {
  std::string file;
  for (int i = 1; i <= count; ++i)
    file += Record("CONF " + std::to_string(i), "C:\\C" + std::to_string(i) + "\\", i % 3);
  return file;
}

struct Case {
  uint8_t switches;
  uint8_t current;
  uint8_t noAccess;
  std::vector<int> allowed;
  uint8_t lookup;
  std::string file;
};

std::vector<int> Range(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

std::vector<uint8_t> Input(const Case& c) {
  // The count byte must not exceed ConferenceFuzzMaxListed. Beyond it the remainder taken on
  // reading would shorten the list, and the numbers left over would be read as the lookup and the
  // file.
  std::vector<uint8_t> input = {c.switches, c.current, c.noAccess,
                                static_cast<uint8_t>(c.allowed.size())};
  for (int n : c.allowed) input.push_back(static_cast<uint8_t>(n));
  input.push_back(c.lookup);
  input.insert(input.end(), c.file.begin(), c.file.end());
  return input;
}

}  // namespace

FuzzCorpus ConferenceListFuzzCorpus() {
  const uint8_t caller = 0x01, noAnsi = 0x02, noFile = 0x04, screen = 0x08;
  // Four records with macros, screen sequences, a path of 255 characters, an empty path and a name
  // of nothing but '@'. The third has flag 0 and the last 255, the two ends of the flag byte.
  std::string odd = Record("@CONFNAME@", std::string(255, 'P'), 1) +
                    Record("\x1b[2J@CLS@|14", "", 1) + Record("\x1b[99;99H\x1b[", "X\\", 0) +
                    Record(std::string(16, '@'), "C:\\A\\", 255);
  std::vector<Case> cases = {
      {caller | screen, 1, 0, {1, 2, 3}, 2, Records(3)},
      {caller, 1, 1, {}, 200, Records(200)},        // every byte is 1: all 200, the list scrolls
      {caller, 1, 0, {1, 2, 3, 5}, 5, Records(3)},  // past the end after three
      {caller | noFile, 1, 0, {4, 9, 200}, 9, ""},
      {caller, 1, 2, {7}, 201, Records(10)},
      {caller, 1, 255, {2}, 255, Records(10)},
      {caller, 1, 0, {3}, 3, Records(2) + std::string(100, 'x')},  // a part record
      {caller, 1, 0, {1}, 0, ""},
      {caller, 1, 0, {}, 0, ""},
      {caller | screen, 2, 0, {1, 2, 3, 4}, 1, odd},
      {caller, 9, 0, {1, 2, 3}, 4, odd},  // CONFNAME@ past the end
      {noAnsi, 1, 0, {1, 2, 3}, 1, Records(3)},
      {caller | noAnsi | screen, 1, 0, {1, 199, 200}, 200, Records(200)},
      {caller, 3, 0, Range(1, 32), 32, Records(40)},  // the longest list, past the screen's end
  };
  FuzzCorpus corpus;
  for (const Case& c : cases) corpus.push_back(Input(c));
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 8; ++i) {
    // The sizes go round 0, 1 and 2 records plus up to 255 bytes, so the file often ends inside a
    // record. The list's numbers are taken from the front of these bytes.
    std::vector<uint8_t> random(ConferenceFuzzHeaderBytes + 718 * (i % 3) + byte(rng));
    for (uint8_t& b : random) b = static_cast<uint8_t>(byte(rng));
    corpus.push_back(random);
  }
  return corpus;
}
