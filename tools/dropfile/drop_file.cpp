/*
 * Reads the drop file a BBS leaves for a door, DOOR32.SYS or DOOR.SYS, and carries its values into
 * the door and host records. ParseDropFile cuts the bytes into numbered lines and fills a
 * DropInfo, where a value that is missing or unreadable stays unset. ApplyDropInfo then writes the
 * values that are set over records already filled by its caller, so unset ones leave what was
 * there. Only the line that names the kind of call, and the handle of a remote DOOR32.SYS call,
 * can make parsing fail.
 */
#include "tools/dropfile/drop_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/record_layout.h"

namespace {

constexpr char CtrlZ = 0x1A;
constexpr int MaxOpenText = 255;
constexpr int32_t BytesPerKb = 1024;

// DOOR32.SYS, one line each.
enum Door32Line {
  // These are line numbers counted from 1, as Lines takes them; numbers left out are lines that
  // are not read.
  D32CommType = 1,
  D32Handle = 2,
  D32Baud = 3,
  D32RealName = 6,
  D32Alias = 7,
  D32Security = 8,
  D32MinutesLeft = 9,
  D32Emulation = 10,
  D32Node = 11,
};
enum Door32CommType { D32Local = 0, D32Serial = 1, D32Telnet = 2 };
// Every other emulation number counts as ANSI.
constexpr int D32EmulationAscii = 0;

// DOOR.SYS (the 52-line form; older files end after line 31).
enum DoorSysLine {
  DsComPort = 1,
  DsBaud = 2,
  DsNode = 4,
  DsLockedRate = 5,
  DsFullName = 10,
  DsLocation = 11,
  DsHomePhone = 12,
  DsDataPhone = 13,
  DsSecurity = 15,
  DsTimesOn = 16,
  DsLastDate = 17,
  DsMinutesLeft = 19,
  DsGraphics = 20,
  DsPageLength = 21,
  DsConferences = 23,
  DsConferenceFrom = 24,
  DsUploads = 28,
  DsDownloads = 29,
  DsDailyDownloadKb = 30,
  DsBirthDate = 32,
  DsSysopName = 35,
  DsAlias = 36,
  DsLastCallTime = 45,
  DsUploadKb = 48,
  DsDownloadKb = 49,
  DsComment = 50,
};

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

class Lines {
 public:
  explicit Lines(std::string bytes) {
    // Ctrl-Z ends a DOS text file, so it and whatever padding follows it are cut off before the
    // lines are counted.
    size_t z = bytes.find(CtrlZ);
    if (z != std::string::npos) bytes.resize(z);
    // CR LF, LF, or CR alone (as some BBSes on the Mac and older DOS ones write).
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find_first_of("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      lines_.push_back(bytes.substr(start, end - start));
      // Empty lines are kept, because a field is known by its line number alone: "2\r\n\r\n5"
      // gives "2", "" and "5". A pair is skipped as one ending, and a final line ending adds no
      // extra line. At the end of the text end equals the size, which compare still accepts.
      start = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
  }
  // Line n (1-based), trimmed; unset when the file ends before it or it is empty.
  std::optional<std::string> Text(int n) const {
    if (n < 1 || n > static_cast<int>(lines_.size())) return std::nullopt;
    std::string t = Trim(lines_[n - 1]);
    if (t.empty()) return std::nullopt;
    return t;
  }
  // Line n as a whole decimal number; unset when it is anything else.
  std::optional<int64_t> Number(int n) const {
    auto t = Text(n);
    if (!t) return std::nullopt;
    return ParseNumber(*t);
  }
  static std::optional<int64_t> ParseNumber(const std::string& t) {
    // 18 characters always fit in 64 bits, so strtoll can't overflow. The test on end below
    // refuses anything with a tail, such as "12x".
    if (t.empty() || t.size() > 18) return std::nullopt;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (end == t.c_str() || *end != '\0') return std::nullopt;
    return v;
  }

 private:
  std::vector<std::string> lines_;
};

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// Brings a number to the nearest value the type can hold instead of letting it wrap: 3000000000 as
// int32_t becomes 2147483647. Unset stays unset.
template <typename T>
std::optional<T> Narrow(std::optional<int64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<T>(Clamp(*v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// Conferences as DOOR.SYS gives them: numbers between commas ("1,2,5"), or letters, A for 1
// ("ABG", "A,B,G").
std::vector<int> ConferenceList(const std::string& text) {
  // "1,2,5" gives 1, 2, 5 and "ABG" gives 1, 2, 7. Order and repeats are kept, since the one use
  // of the list is to set a byte for each entry.
  std::vector<int> list;
  for (size_t at = 0; at < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (std::isdigit(c)) {
      size_t end = text.find_first_not_of("0123456789", at);
      // When the digits run to the end of the text, end is npos and the length is huge, which
      // substr cuts to what is left. Numbers outside 1 to ConferenceAccessCount are dropped.
      auto n = Lines::ParseNumber(text.substr(at, end - at));
      if (n && *n >= 1 && *n <= ConferenceAccessCount) list.push_back(int(*n));
      at = end == std::string::npos ? text.size() : end;
      continue;
    }
    if (std::isalpha(c)) list.push_back(std::toupper(c) - 'A' + 1);
    // Reached for letters and separators alike, so each letter is a conference of its own and
    // anything else is skipped.
    ++at;
  }
  return list;
}

std::optional<std::string> Date(std::optional<std::string> t) {
  if (!t) return t;
  return RecordDate(*t);
}

bool ParseDoor32(const Lines& lines, DropInfo* info, std::string* error) {
  auto type = lines.Number(D32CommType);
  if (!type) {
    *error = "line 1 (the comm type: 0 local, 1 serial, 2 telnet) is missing";
    return false;
  }
  switch (*type) {
    case D32Local:
      info->line = CallLine::Local;
      break;
    case D32Serial:
      info->line = CallLine::Serial;
      break;
    case D32Telnet:
      info->line = CallLine::Telnet;
      break;
    default:
      *error = "line 1: comm type " + std::to_string(*type) + " is not 0, 1 or 2";
      return false;
  }
  auto handle = lines.Number(D32Handle);
  if (info->line != CallLine::Local) {
    if (!handle || *handle < 0 || *handle > std::numeric_limits<int>::max()) {
      *error = "line 2 (the handle of the caller's line) is missing or not a descriptor";
      return false;
    }
    info->handle = static_cast<int>(*handle);
  }
  // From here on nothing is required: a line that is absent or not a number leaves its field
  // unset.
  info->baudRate = Narrow<int32_t>(lines.Number(D32Baud));
  info->realName = lines.Text(D32RealName);
  info->alias = lines.Text(D32Alias);
  info->securityLevel = Narrow<int>(lines.Number(D32Security));
  info->minutesLeft = Narrow<int>(lines.Number(D32MinutesLeft));
  if (auto emulation = lines.Number(D32Emulation)) info->ansi = *emulation != D32EmulationAscii;
  info->node = Narrow<int>(lines.Number(D32Node));
  return true;
}

bool ParseDoorSys(const Lines& lines, DropInfo* info, std::string* error) {
  auto port = lines.Text(DsComPort);
  std::string upper;
  if (port) {
    for (char c : *port) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The colon is optional and case doesn't matter: "com2:" and "COM2" both give 2.
    if (!upper.empty() && upper.back() == ':') upper.pop_back();
  }
  // A missing line leaves upper empty and a bare "COM" leaves no digits; both end as the error
  // below.
  auto number = upper.rfind("COM", 0) == 0 ? Lines::ParseNumber(upper.substr(3)) : std::nullopt;
  if (!number || *number < 0) {
    *error = "line 1 (the COM port, COM0: for a local call) is missing or not COMn:";
    return false;
  }
  info->line = *number == 0 ? CallLine::Local : CallLine::Serial;
  // Stays unset for a local call, where COM0 names no port.
  if (*number != 0) info->comPort = Narrow<int>(number);
  info->baudRate = Narrow<int32_t>(lines.Number(DsBaud));
  info->node = Narrow<int>(lines.Number(DsNode));
  info->lockedRate = Narrow<int32_t>(lines.Number(DsLockedRate));
  info->realName = lines.Text(DsFullName);
  info->location = lines.Text(DsLocation);
  info->phone = lines.Text(DsHomePhone);
  // The data number stands in only when the home number is empty.
  if (!info->phone) info->phone = lines.Text(DsDataPhone);
  info->securityLevel = Narrow<int>(lines.Number(DsSecurity));
  info->callCount = Narrow<int>(lines.Number(DsTimesOn));
  info->lastCallDate = Date(lines.Text(DsLastDate));
  info->minutesLeft = Narrow<int>(lines.Number(DsMinutesLeft));
  if (auto graphics = lines.Text(DsGraphics)) {
    std::string g;
    for (char c : *graphics) g += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Any other text means no ANSI, while an empty line leaves the question open and the record's
    // flag as it is.
    info->ansi = g == "GR" || g == "RIP";
  }
  info->pageLength = Narrow<int>(lines.Number(DsPageLength));
  if (auto list = lines.Text(DsConferences)) info->conferences = ConferenceList(*list);
  if (auto from = lines.Text(DsConferenceFrom)) {
    std::vector<int> one = ConferenceList(*from);
    // Only an entry that comes down to one conference is used: "3" and "C" both give 3. A word
    // such as "MAIN" would read as four letters and is ignored.
    if (one.size() == 1) info->conference = one[0];
  }
  info->uploadCount = Narrow<int>(lines.Number(DsUploads));
  info->downloadCount = Narrow<int>(lines.Number(DsDownloads));
  info->dailyDownloadKb = Narrow<int32_t>(lines.Number(DsDailyDownloadKb));
  info->birthDate = Date(lines.Text(DsBirthDate));
  info->sysopName = lines.Text(DsSysopName);
  info->alias = lines.Text(DsAlias);
  info->lastCallTime = lines.Text(DsLastCallTime);
  info->uploadKb = Narrow<int32_t>(lines.Number(DsUploadKb));
  info->downloadKb = Narrow<int32_t>(lines.Number(DsDownloadKb));
  info->comment = lines.Text(DsComment);
  return true;
}

// A text whose start alone is fixed: as much as fits before the next field, at most 255.
template <typename Record>
void SetOpenText(Record* r, const RecordLayout& layout, uint16_t offset, const std::string& t) {
  // One byte goes to the length in front of the text. With a field at 100 and the next at 140, 39
  // characters fit.
  size_t room = std::min<size_t>(MaxOpenText, OpenTextLimit(layout, offset) - offset - 1u);
  size_t n = std::min(room, t.size());
  r->SetU8(offset, static_cast<uint8_t>(n));
  // Only the characters themselves are written; bytes after them keep their old content, and the
  // length byte tells where the text ends.
  std::memcpy(r->bytes + offset + 1, t.data(), n);
}

// Negative numbers become 0 and larger ones stop at 65535, so 70000 is not stored as 4464.
void SetU16(DoorInfoRecord* r, uint16_t offset, std::optional<int> v) {
  if (v) r->SetU16(offset, static_cast<uint16_t>(Clamp(*v, 0, 0xFFFF)));
}

// Multiplied in 64 bits and then limited: 3000000 KB are 3072000000 bytes, more than the signed
// 32-bit field holds, and are stored as 2147483647.
void SetKb(DoorInfoRecord* r, uint16_t offset, std::optional<int32_t> kb) {
  if (kb)
    r->SetI32(offset, static_cast<int32_t>(Clamp(int64_t{*kb} * BytesPerKb,
                                                 std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max())));
}

}  // namespace

// The file name decides first, in any case of letters, and the content only when the name says
// nothing. A path without a slash works too, as npos + 1 is 0 and the whole path is the name.
DropFormat GuessDropFormat(const std::string& path, const std::string& bytes) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "door32.sys") return DropFormat::Door32;
  if (name == "door.sys") return DropFormat::DoorSys;
  std::string head = bytes.substr(0, 3);
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == "COM" ? DropFormat::DoorSys : DropFormat::Door32;
}

// The result is cleared first, so nothing of an earlier file remains. On failure it may be partly
// filled, so use it only after true.
bool ParseDropFile(const std::string& bytes, DropFormat format, DropInfo* info,
                   std::string* error) {
  *info = DropInfo{};
  info->format = format;
  Lines lines(bytes);
  return format == DropFormat::Door32 ? ParseDoor32(lines, info, error)
                                      : ParseDoorSys(lines, info, error);
}

// Gives the records' form MM-DD-YY: "03/07/1995" becomes "03-07-95". Text of any other shape comes
// back unchanged. Only the shape is looked at, so a month of 13 passes.
std::string RecordDate(const std::string& text) {
  // MM?DD?YY or MM?DD?YYYY with / or - between.
  auto digits = [&](size_t at, size_t n) {
    if (at + n > text.size()) return false;
    for (size_t i = at; i < at + n; ++i)
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
  };
  // Has no bounds check of its own; it relies on the length test standing first in the condition
  // below.
  auto separator = [&](size_t at) { return text[at] == '/' || text[at] == '-'; };
  bool shortYear = text.size() == 8;
  bool longYear = text.size() == 10;
  if ((!shortYear && !longYear) || !digits(0, 2) || !separator(2) || !digits(3, 2) ||
      !separator(5) || !digits(6, longYear ? 4 : 2))
    return text;
  return text.substr(0, 2) + "-" + text.substr(3, 2) + "-" + text.substr(longYear ? 8 : 6, 2);
}

void ApplyDropInfo(const DropInfo& info, const ApplyOptions& options, DoorInfoRecord* d,
                   HostConfigRecord* config) {
  // The real name goes first and the alias fills in for it; with useAlias the order is turned
  // round, but a file without an alias still gives the real name.
  std::optional<std::string> name = info.realName ? info.realName : info.alias;
  if (options.useAlias && info.alias) name = info.alias;
  if (name) d->SetText<30>(OffsetUserName, Str255(*name));
  if (info.location) d->SetText<30>(OffsetUserLocation, Str255(*info.location));
  if (info.phone) d->SetText<15>(OffsetPhoneNumber, Str255(*info.phone));
  if (info.lastCallTime) d->SetText<8>(OffsetLastCallTime, Str255(*info.lastCallTime));
  if (info.lastCallDate) d->SetText<8>(OffsetLastCallDate, Str255(*info.lastCallDate));
  if (info.birthDate) SetOpenText(d, DoorInfoLayout, OffsetBirthDate, *info.birthDate);
  if (info.comment) d->SetText<45>(OffsetComment, Str255(*info.comment));
  // A list replaces all access bytes, so conferences it doesn't name are closed. An empty list
  // leaves the record's access alone.
  if (!info.conferences.empty()) {
    for (int n = 1; n <= ConferenceAccessCount; ++n) d->SetU8(OffsetConferenceAccess + n - 1, 0);
    // Conferences count from 1 and the bytes from 0, so conference 3 is the third byte, at offset
    // 2.
    for (int n : info.conferences)
      d->SetU8(OffsetConferenceAccess + n - 1, ConferenceAccessAllowed);
  }
  SetU16(d, OffsetSecurityLevel, info.securityLevel);
  SetU16(d, OffsetCallCount, info.callCount);
  SetU16(d, OffsetPageLength, info.pageLength);
  SetU16(d, OffsetUploadCount, info.uploadCount);
  SetU16(d, OffsetDownloadCount, info.downloadCount);
  SetU16(d, OffsetLastConference, info.conference);
  // The same number goes into a 16-bit field and into this single byte, where 300 is held at 255.
  if (info.conference)
    d->SetU8(OffsetCurrentConference, static_cast<uint8_t>(Clamp(*info.conference, 0, 0xFF)));
  SetKb(d, OffsetDailyDownloadBytes, info.dailyDownloadKb);
  SetKb(d, OffsetUploadBytes, info.uploadKb);
  SetKb(d, OffsetDownloadBytes, info.downloadKb);
  if (info.baudRate) d->SetI32(OffsetBaudRate, *info.baudRate);
  // The node's speed figure is 16 bits: the host keeps 115200 as 1152 (the screen shows it
  // whole again); a rate it cannot keep leaves the template's.
  if (info.baudRate && *info.baudRate > 0 && *info.baudRate <= 0xFFFF)
    config->SetU16(OffsetNodeSpeed, uint16_t(*info.baudRate));
  else if (info.baudRate && *info.baudRate == 115200)
    config->SetU16(OffsetNodeSpeed, 1152);
  if (info.lockedRate) d->SetI32(OffsetLockedRate, *info.lockedRate);
  // Limited before the cast: 40000 minutes become 32767, where a plain cast would give a negative
  // time.
  if (info.minutesLeft)
    d->SetI16(OffsetMinutesLeft, static_cast<int16_t>(Clamp(*info.minutesLeft, -32768, 32767)));
  if (info.ansi) d->SetFlag(OffsetAnsi, *info.ansi);
  // Node, port and driver come from the options, not from the file's own node and port, and are
  // written every time, as is the local flag.
  d->SetU8(OffsetNodeNumber, static_cast<uint8_t>(options.node));
  d->SetU8(OffsetComPort, static_cast<uint8_t>(options.comPort));
  d->SetU8(OffsetCommDriver, options.fossil ? CommDriverFossil : 0);
  d->SetFlag(OffsetLocalLogin, info.line == CallLine::Local);
  // The sysop's name belongs to the host's configuration, so it goes there and not into the door
  // record.
  if (info.sysopName) SetOpenText(config, HostConfigLayout, OffsetSysopName, *info.sysopName);
}
