// Directory search (INT 21h 4Eh/4Fh) and the disk transfer area it fills (1Ah/2Fh).
#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/drives.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"

namespace {

// The disk transfer area after a search: DOS's reserved part first, then the found entry.
constexpr uint16_t DtaDrive = 0x00;    // drive + 1
constexpr uint16_t DtaPattern = 0x01;  // 11 bytes, the pattern as base and extension fields
constexpr uint16_t DtaSearchAttr = 0x0C;
constexpr uint16_t DtaNextIndex = 0x0D;  // word
constexpr uint16_t DtaDirectory = 0x0F;  // dword: the search, in searches
constexpr uint16_t DtaAttribute = 0x15;
constexpr uint16_t DtaTime = 0x16;
constexpr uint16_t DtaDate = 0x18;
constexpr uint16_t DtaSize = 0x1A;
constexpr uint16_t DtaName = 0x1E;  // 13 bytes, ASCIZ
constexpr size_t PatternFieldLength = 11;
constexpr size_t PatternBaseLength = 8;
constexpr int DosEpochYear = 1980;
constexpr int DosLastYear = DosEpochYear + 127;

FarPtr dta;
bool dtaSet = false;
// A directory searched, and the pattern when it is a host's long name that the 11 characters
// of the search record cannot hold ("" otherwise).
struct Search {
  std::string hostDir;
  std::string longPattern;
  bool operator==(const Search&) const = default;
};
std::vector<Search> searches;

FarPtr CurrentDta() { return dtaSet ? dta : FarPtr(CurrentPsp(), PspCommandTail); }

uint32_t SearchId(const Search& search) {
  for (size_t i = 0; i < searches.size(); ++i)
    if (searches[i] == search) return i;
  searches.push_back(search);
  return searches.size() - 1;
}

// A pattern DOS itself could search for: one that fits 8.3 with its wildcards.
bool ShortPattern(std::string pattern) {
  for (char& c : pattern)
    if (c == '*' || c == '?') c = 'A';
  return FitsShortName(pattern);
}

// '*' and '?' as a host shell takes them, without regard to case.
bool MatchesLongPattern(const char* pattern, const char* name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      for (const char* rest = name;; ++rest) {
        if (MatchesLongPattern(pattern + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*name) return false;
    if (*pattern != '?' && std::toupper(static_cast<unsigned char>(*pattern)) !=
                               std::toupper(static_cast<unsigned char>(*name)))
      return false;
  }
  return !*name;
}

// The pattern in the 11-character form of a directory entry, '*' spread as '?'.
std::string PatternField(const std::string& pattern) {
  std::string field(PatternFieldLength, ' ');
  size_t dot = pattern.rfind('.');
  std::string base = pattern.substr(0, std::min(dot, pattern.size()));
  std::string ext = dot == std::string::npos ? "" : pattern.substr(dot + 1);
  auto fill = [&](const std::string& part, size_t at, size_t width) {
    for (size_t i = 0; i < part.size() && i < width; ++i) {
      if (part[i] == '*') {
        for (size_t j = i; j < width; ++j) field[at + j] = '?';
        return;
      }
      field[at + i] = part[i];
    }
  };
  fill(base, 0, PatternBaseLength);
  fill(ext, PatternBaseLength, PatternFieldLength - PatternBaseLength);
  return field;
}

std::string PatternOfField(const std::string& field) {
  auto trim = [](std::string s) { return s.substr(0, s.find_last_not_of(' ') + 1); };
  std::string base = trim(field.substr(0, PatternBaseLength));
  std::string ext = trim(field.substr(PatternBaseLength));
  return ext.empty() ? base : base + "." + ext;
}

struct Candidate {
  std::string hostName;
  std::string dosName;
  std::string hostPath;  // when it is not hostDir + hostName (the command processor)
};

std::vector<Candidate> Candidates(const std::string& hostDir, bool atRoot) {
  std::vector<Candidate> list;
  if (!atRoot) {
    list.push_back({".", ".", ""});
    list.push_back({"..", "..", ""});
  }
  bool processorFound = false;
  for (const auto& e : ListDosDirectory(hostDir)) {
    list.push_back({e.hostName, e.dosName, ""});
    if (e.dosName == CommandProcessorName) processorFound = true;
  }
  if (!processorFound && HoldsCommandProcessor(hostDir))
    list.push_back({CommandProcessorName, CommandProcessorName, CommandProcessorHostFile});
  return list;
}

uint16_t PackedTime(const std::tm& t) {
  return (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2);
}
uint16_t PackedDate(const std::tm& t) {
  return ((t.tm_year + 1900 - DosEpochYear) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday;
}

// Continues the search recorded in the DTA from its next index.
uint16_t SearchOn(FarPtr at) {
  uint32_t base = Linear(at);
  uint32_t id = PeekD(base + DtaDirectory);
  if (id >= searches.size()) return DosNoMoreFiles;
  const std::string& hostDir = searches[id].hostDir;
  const std::string& longPattern = searches[id].longPattern;
  std::string field;
  for (size_t i = 0; i < PatternFieldLength; ++i) field += char(PeekB(base + DtaPattern + i));
  std::string pattern = PatternOfField(field);
  uint8_t mask = PeekB(base + DtaSearchAttr);
  int drive = PeekB(base + DtaDrive) - 1;
  bool atRoot = hostDir == DriveRoot(drive);
  std::vector<Candidate> list = Candidates(hostDir, atRoot);
  for (size_t i = PeekW(base + DtaNextIndex); i < list.size(); ++i) {
    const Candidate& c = list[i];
    if (longPattern.empty() ? !MatchesDosPattern(pattern, c.dosName)
                            : !MatchesLongPattern(longPattern.c_str(), c.hostName.c_str()))
      continue;
    struct stat st;
    std::string hostPath = !c.hostPath.empty() ? c.hostPath
                           : hostDir == "/"    ? "/" + c.hostName
                                               : hostDir + "/" + c.hostName;
    if (::stat(hostPath.c_str(), &st) != 0) continue;
    uint8_t attr = S_ISDIR(st.st_mode) ? AttrDirectory : AttrArchive;
    if ((st.st_mode & S_IWUSR) == 0) attr |= AttrReadOnly;
    if (c.hostName[0] == '.' && c.dosName[0] != '.') attr |= AttrHidden;
    // Hidden, system and directory entries only when asked for; normal files always.
    if (attr & (AttrHidden | AttrSystem | AttrDirectory) & ~mask) continue;
    std::tm t{};
    time_t mtime = st.st_mtime;
    localtime_r(&mtime, &t);
    if (t.tm_year + 1900 < DosEpochYear) {
      t = std::tm{};
      t.tm_mday = 1;
      t.tm_year = DosEpochYear - 1900;
    } else if (t.tm_year + 1900 > DosLastYear) {
      // Past the seven bits of the year the date would wrap to the 1980s.
      t = std::tm{};
      t.tm_year = DosLastYear - 1900;
      t.tm_mon = 11;
      t.tm_mday = 31;
      t.tm_hour = 23;
      t.tm_min = 59;
      t.tm_sec = 58;
    }
    PokeW(base + DtaNextIndex, static_cast<uint16_t>(i + 1));
    PokeB(base + DtaAttribute, attr);
    PokeW(base + DtaTime, PackedTime(t));
    PokeW(base + DtaDate, PackedDate(t));
    PokeD(base + DtaSize,
          S_ISDIR(st.st_mode) ? 0 : uint32_t(std::min<off_t>(st.st_size, UINT32_MAX)));
    WriteAsciz(FarPtr(at.segment, at.offset + DtaName), c.dosName);
    return 0;
  }
  PokeW(base + DtaNextIndex, static_cast<uint16_t>(list.size()));
  return DosNoMoreFiles;
}

uint16_t FindFirst(const std::string& path, uint8_t mask) {
  ResolvedPath r;
  if (uint16_t e = ResolveDosPath(path, NameUse::Wildcard, r)) return e;
  FarPtr at = CurrentDta();
  uint32_t base = Linear(at);
  // A volume label search finds nothing: host drives have no labels.
  // A long name (a host file's own, "name with spaces.txt") is looked for as the host has it.
  Search search{r.hostDir, ShortPattern(r.name) ? "" : r.name};
  uint32_t id = mask == AttrVolume ? UINT32_MAX : SearchId(search);
  PokeB(base + DtaDrive, r.drive + 1);
  std::string field = PatternField(r.name);
  for (size_t i = 0; i < PatternFieldLength; ++i) PokeB(base + DtaPattern + i, field[i]);
  PokeB(base + DtaSearchAttr, mask);
  PokeW(base + DtaNextIndex, 0);
  PokeD(base + DtaDirectory, id);
  return SearchOn(at);
}

void Answer(Registers& r, uint16_t error) {
  if (error)
    r.Fail(error);
  else
    r.Succeed();
}

void Int21FindFirst(Registers& r) { Answer(r, FindFirst(ReadAsciz(FarPtr(r.ds, r.dx)), r.cl())); }
void Int21FindNext(Registers& r) { Answer(r, SearchOn(CurrentDta())); }

void Int21SetDta(Registers& r) {
  dta = FarPtr(r.ds, r.dx);
  dtaSet = true;
}

void Int21GetDta(Registers& r) {
  FarPtr at = CurrentDta();
  r.es = at.segment;
  r.bx = at.offset;
}

}  // namespace

void ResetDosFind() {
  dta = FarPtr();
  dtaSet = false;
  searches.clear();
}

void InstallDosFindFunctions() {
  SetDosFunction(0x1A, Int21SetDta);
  SetDosFunction(0x2F, Int21GetDta);
  SetDosFunction(0x4E, Int21FindFirst);
  SetDosFunction(0x4F, Int21FindNext);
}
