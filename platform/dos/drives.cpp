#include "platform/dos/drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/dos.h"

namespace {

constexpr size_t MaxInputPathLength = 127;
constexpr size_t ShortBaseLength = 8;
constexpr size_t ShortExtLength = 3;
constexpr size_t AliasBasisLength = 6;
constexpr size_t MaxCachedDirectories = 64;
// Older than this, a directory's time stamp shows every later change.
constexpr int64_t SettledStampMs = 100;

std::string roots[DriveCount];
std::string currentDirs[DriveCount];
int currentDrive = DriveC;

// A directory's entries in DOS order, with the lookups a path resolution makes indexed: a
// crowded directory costs one reading, not a scan per name.
using NameIndex = std::unordered_map<std::string_view, size_t>;
struct Listing {
  std::vector<DosDirEntry> entries;
  // The first entry, in DOS order, with the name; the names are the entries' own.
  NameIndex byHostName, byDosName;
  // Host names without regard to case: made the first time a lookup needs them.
  mutable std::vector<std::string> upperHostNames;
  mutable NameIndex byUpperHostName;
};
// The upper-case host names of a directory: enough to tell that a short name is not there.
using UpperNames = std::unordered_set<std::string>;
struct CachedListing {
  timespec mtime{};
  ino_t inode = 0;
  // The directory's time stamp was far enough in the past when it was read that a change made
  // since would have moved it: stamps are coarse, and a change in the same tick does not.
  bool settled = false;
  std::shared_ptr<const Listing> listing;
  std::shared_ptr<const UpperNames> upperNames;
};
std::map<std::string, CachedListing> listingCache;
// Aliases once handed out stay with their long names for the life of the machine (host
// directory -> host name -> alias), so a directory that changes meanwhile, such as /tmp while
// other nodes come and go, never moves a name that a current directory or an open path holds.
std::map<std::string, std::map<std::string, std::string>> givenAliases;

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string UpperText(std::string s) {
  for (char& c : s) c = Upper(c);
  return s;
}

// Characters DOS accepts in an 8.3 name.
bool IsShortNameChar(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Characters that can never appear in a path component, whatever the host allows.
bool IsForbiddenChar(unsigned char c) { return c < 0x20 || std::strchr("\"/:<>|\\", c); }

bool IsWildcard(char c) { return c == '?' || c == '*'; }

enum class ComponentCheck { Lookup, Create, Pattern };

bool ValidComponent(const std::string& c, ComponentCheck check) {
  if (c.empty()) return false;
  for (unsigned char ch : c) {
    if (IsForbiddenChar(ch)) return false;
    if (IsWildcard(ch) && check != ComponentCheck::Pattern) return false;
    if (check == ComponentCheck::Create && ch != '.' && !IsShortNameChar(ch)) return false;
  }
  return true;
}

// Cuts a name to 8.3 as DOS does with names given too long: base to 8, extension to 3.
std::string CutToShortName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, std::min(dot, name.size()));
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  ext = ext.substr(0, std::min(ext.find('.'), ext.size()));
  base = base.substr(0, ShortBaseLength);
  ext = ext.substr(0, ShortExtLength);
  return UpperText(ext.empty() ? base : base + "." + ext);
}

std::string AliasBasis(const std::string& hostName, std::string* ext) {
  std::string name;
  for (char c : hostName)
    if (c != ' ') name += c;
  size_t first = name.find_first_not_of('.');
  name = first == std::string::npos ? "" : name.substr(first);
  size_t lastDot = name.rfind('.');
  std::string base = name.substr(0, std::min(lastDot, name.size()));
  std::string tail = lastDot == std::string::npos ? "" : name.substr(lastDot + 1);
  auto clean = [](const std::string& part, size_t limit) {
    std::string out;
    for (unsigned char c : part) {
      if (out.size() == limit) break;
      if (c == '.') continue;
      out += IsShortNameChar(c) ? Upper(char(c)) : '_';
    }
    return out;
  };
  *ext = clean(tail, ShortExtLength);
  std::string basis = clean(base, ShortBaseLength);
  return basis.empty() ? "_" : basis;
}

// The first free number from 1 for the name's basis. firstUntried holds, for each basis, the
// number to go on from: the ones below it are taken, and taken names are only ever added, so a
// crowded directory costs no search from 1 for every name.
std::string MakeAlias(const std::string& hostName, const std::unordered_set<std::string>& taken,
                      std::map<std::string, int>& firstUntried) {
  std::string ext;
  std::string basis = AliasBasis(hostName, &ext);
  int& n = firstUntried.try_emplace(basis + "." + ext, 1).first->second;
  for (;; ++n) {
    std::string tail = "~" + std::to_string(n);
    std::string base = basis.substr(0, std::min(AliasBasisLength, ShortBaseLength - tail.size()));
    std::string alias = base + tail + (ext.empty() ? "" : "." + ext);
    if (!taken.count(alias)) return alias;
  }
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (name.empty()) return dir;
  return dir == "/" ? "/" + name : dir + "/" + name;
}

std::vector<DosDirEntry> ReadDirectory(const std::string& hostDir) {
  std::vector<DosDirEntry> entries;
  entries.reserve(64);
  DIR* dir = ::opendir(hostDir.c_str());
  if (!dir) return entries;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // The listing's own type saves a stat per entry; links and unknown types are looked up.
    bool isDirectory = e->d_type == DT_DIR;
    if (e->d_type != DT_DIR && e->d_type != DT_REG) {
      struct stat st;
      if (::stat(JoinHost(hostDir, name).c_str(), &st) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      isDirectory = S_ISDIR(st.st_mode);
    }
    entries.push_back(DosDirEntry{name, "", isDirectory});
  }
  ::closedir(dir);
  // Host order decides who keeps a short name and which alias number each long name gets.
  std::sort(entries.begin(), entries.end(),
            [](const DosDirEntry& a, const DosDirEntry& b) { return a.hostName < b.hostName; });
  std::unordered_set<std::string> taken;
  taken.reserve(entries.size() * 2);
  for (auto& e : entries) {
    std::string canonical;
    if (FitsShortName(e.hostName, &canonical) && !taken.count(canonical)) {
      e.dosName = canonical;
      taken.insert(canonical);
    }
  }
  auto& given = givenAliases[hostDir];
  for (auto& e : entries) {
    if (!e.dosName.empty()) continue;
    auto g = given.find(e.hostName);
    if (g != given.end() && !taken.count(g->second)) {
      e.dosName = g->second;
      taken.insert(e.dosName);
    }
  }
  // A new long name takes no alias given before, even to a name that is gone for now.
  std::unordered_set<std::string>& reserved = taken;
  for (const auto& g : given) reserved.insert(g.second);
  std::map<std::string, int> firstUntried;
  for (auto& e : entries) {
    if (!e.dosName.empty()) continue;
    e.dosName = MakeAlias(e.hostName, reserved, firstUntried);
    reserved.insert(e.dosName);
    given[e.hostName] = e.dosName;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DosDirEntry& a, const DosDirEntry& b) { return a.dosName < b.dosName; });
  return entries;
}

std::shared_ptr<const Listing> IndexedListing(std::vector<DosDirEntry> entries) {
  auto listing = std::make_shared<Listing>();
  listing->entries = std::move(entries);
  listing->byHostName.reserve(listing->entries.size());
  listing->byDosName.reserve(listing->entries.size());
  for (size_t i = 0; i < listing->entries.size(); ++i) {
    const DosDirEntry& e = listing->entries[i];
    listing->byHostName.try_emplace(e.hostName, i);
    listing->byDosName.try_emplace(e.dosName, i);
  }
  return listing;
}

const NameIndex& UpperHostNames(const Listing& listing) {
  if (listing.upperHostNames.empty() && !listing.entries.empty()) {
    listing.upperHostNames.reserve(listing.entries.size());
    for (const auto& e : listing.entries) listing.upperHostNames.push_back(UpperText(e.hostName));
    for (size_t i = 0; i < listing.upperHostNames.size(); ++i)
      listing.byUpperHostName.try_emplace(listing.upperHostNames[i], i);
  }
  return listing.byUpperHostName;
}

const DosDirEntry* FindIn(const Listing& listing, const NameIndex& index, const std::string& key) {
  auto it = index.find(key);
  return it == index.end() ? nullptr : &listing.entries[it->second];
}

const DosDirEntry* FindEntry(const Listing& listing, const std::string& comp) {
  if (const DosDirEntry* e = FindIn(listing, listing.byHostName, comp)) return e;
  std::string upper = UpperText(comp);
  if (const DosDirEntry* e = FindIn(listing, listing.byDosName, upper)) return e;
  if (const DosDirEntry* e = FindIn(listing, UpperHostNames(listing), upper)) return e;
  if (!FitsShortName(comp) && ValidComponent(comp, ComponentCheck::Create))
    return FindIn(listing, listing.byDosName, CutToShortName(comp));
  return nullptr;
}

// A name that fits 8.3 and whose upper-case spelling is a host file of its own names that file
// under that spelling: upper case comes first in host order, so it holds the short name. Found
// with a stat or two, without reading a crowded directory.
bool QuickFind(const std::string& hostDir, const std::string& comp, DosDirEntry* found) {
  std::string canonical;
  if (!FitsShortName(comp, &canonical)) return false;
  struct stat st;
  // A file spelled as given is found first, and it may hold an alias.
  if (comp != canonical && ::stat(JoinHost(hostDir, comp).c_str(), &st) == 0) return false;
  if (::stat(JoinHost(hostDir, canonical).c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return false;
  *found = DosDirEntry{canonical, canonical, S_ISDIR(st.st_mode)};
  return true;
}

// The directory's cache entry, emptied when the directory has changed; nullptr when it is not a
// directory.
CachedListing* CacheEntry(const std::string& hostDir) {
  struct stat st;
  if (::stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto it = listingCache.find(hostDir);
  if (it != listingCache.end() && it->second.settled && it->second.inode == st.st_ino &&
      it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
      it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return &it->second;
  if (listingCache.size() >= MaxCachedDirectories) listingCache.clear();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  auto ms = [](const timespec& t) { return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
  CachedListing& cached = listingCache[hostDir];
  cached = CachedListing{st.st_mtim, st.st_ino, ms(now) - ms(st.st_mtim) > SettledStampMs, nullptr,
                         nullptr};
  return &cached;
}

std::shared_ptr<const Listing> CachedDirectory(const std::string& hostDir) {
  static const auto empty = std::make_shared<const Listing>();
  CachedListing* cached = CacheEntry(hostDir);
  if (!cached) return empty;
  if (!cached->listing) cached->listing = IndexedListing(ReadDirectory(hostDir));
  return cached->listing;
}

// A short name without an alias's tilde that no host name spells in any case is not in the
// directory: told from the names alone, without making the directory's aliases.
bool SurelyAbsent(const std::string& hostDir, const std::string& comp) {
  std::string canonical;
  if (!FitsShortName(comp, &canonical) || canonical.find('~') != std::string::npos) return false;
  CachedListing* cached = CacheEntry(hostDir);
  if (!cached) return false;
  if (!cached->upperNames) {
    auto names = std::make_shared<UpperNames>();
    if (DIR* dir = ::opendir(hostDir.c_str())) {
      while (dirent* e = ::readdir(dir)) names->insert(UpperText(e->d_name));
      ::closedir(dir);
    }
    cached->upperNames = names;
  }
  return cached->upperNames->count(canonical) == 0;
}

std::vector<std::string> SplitPath(const std::string& path, char sep) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == sep) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string AbsoluteHostPath(const std::string& path) {
  std::string abs = path;
  if (abs.empty() || abs[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return "";
    abs = std::string(cwd) + "/" + abs;
  }
  std::vector<std::string> out;
  for (const auto& p : SplitPath(abs, '/')) {
    if (p == ".") continue;
    if (p == "..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(p);
  }
  std::string result;
  for (const auto& p : out) result += "/" + p;
  return result.empty() ? "/" : result;
}

// The drive whose root holds hostPath (longest root wins), with the components below it.
int DriveHolding(const std::string& hostPath, std::vector<std::string>* below) {
  int best = -1;
  size_t bestLength = 0;
  for (int d = 0; d < DriveCount; ++d) {
    const std::string& root = roots[d];
    if (root.empty()) continue;
    bool inside = root == "/" || hostPath == root ||
                  (hostPath.compare(0, root.size(), root) == 0 && hostPath[root.size()] == '/');
    if (inside && (best < 0 || root.size() > bestLength)) {
      best = d;
      bestLength = root.size();
    }
  }
  if (best >= 0 && below)
    *below = SplitPath(hostPath.substr(roots[best] == "/" ? 0 : bestLength), '/');
  return best;
}

// The DOS names of host components below a directory; false when one has no DOS name.
bool DosNamesOf(std::string hostDir, const std::vector<std::string>& parts,
                std::vector<std::string>* names) {
  for (const auto& part : parts) {
    std::string dosName;
    auto listing = CachedDirectory(hostDir);
    if (const DosDirEntry* e = FindIn(*listing, listing->byHostName, part)) dosName = e->dosName;
    if (dosName.empty() && !FitsShortName(part, &dosName)) return false;
    names->push_back(dosName);
    hostDir = JoinHost(hostDir, part);
  }
  return true;
}

std::string JoinDos(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) s += (s.empty() ? "" : "\\") + p;
  return s;
}

}  // namespace

bool FitsShortName(const std::string& name, std::string* canonical) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t dot = name.find('.');
  std::string base = name.substr(0, std::min(dot, name.size()));
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > ShortBaseLength || ext.size() > ShortExtLength) return false;
  if (dot != std::string::npos && ext.empty()) return false;
  for (unsigned char c : base + ext)
    if (!IsShortNameChar(c)) return false;
  if (canonical) *canonical = UpperText(name);
  return true;
}

bool MatchesDosPattern(const std::string& pattern, const std::string& dosName) {
  // Both sides in the 11-character form of a directory entry; '*' fills its field with '?'.
  auto expand = [](const std::string& s, bool isPattern) {
    std::string out(ShortBaseLength + ShortExtLength, ' ');
    size_t dot = s == "." || s == ".." ? std::string::npos : s.rfind('.');
    std::string base = s.substr(0, std::min(dot, s.size()));
    std::string ext = dot == std::string::npos ? "" : s.substr(dot + 1);
    auto fill = [&](const std::string& part, size_t at, size_t width) {
      for (size_t i = 0; i < part.size() && i < width; ++i) {
        if (isPattern && part[i] == '*') {
          for (size_t j = i; j < width; ++j) out[at + j] = '?';
          return;
        }
        out[at + i] = Upper(part[i]);
      }
    };
    fill(base, 0, ShortBaseLength);
    fill(ext, ShortBaseLength, ShortExtLength);
    return out;
  };
  std::string p = expand(pattern, true), n = expand(dosName, false);
  for (size_t i = 0; i < p.size(); ++i)
    if (p[i] != '?' && p[i] != n[i]) return false;
  return true;
}

std::vector<DosDirEntry> ListDosDirectory(const std::string& hostDir) {
  return CachedDirectory(hostDir)->entries;
}

void BootDrives(const MachineConfig& config) {
  listingCache.clear();
  givenAliases.clear();
  for (auto& r : roots) r.clear();
  for (auto& d : currentDirs) d.clear();
  const std::string prefix = "TELVIK_DRIVE_";
  for (const auto& var : config.environment) {
    if (var.compare(0, prefix.size(), prefix) != 0 || var.size() < prefix.size() + 3) continue;
    char letter = Upper(var[prefix.size()]);
    if (letter < 'A' || letter > 'Z' || var[prefix.size() + 1] != '=') continue;
    std::string dir = AbsoluteHostPath(var.substr(prefix.size() + 2));
    struct stat st;
    if (!dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      roots[letter - 'A'] = dir;
  }
  if (roots[DriveC].empty()) roots[DriveC] = "/";
  currentDrive = DriveC;
  std::vector<std::string> below, names;
  int drive = DriveHolding(AbsoluteHostPath("."), &below);
  if (drive >= 0 && DosNamesOf(roots[drive], below, &names)) {
    currentDrive = drive;
    currentDirs[drive] = JoinDos(names);
  }
}

bool DriveExists(int drive) { return drive >= 0 && drive < DriveCount && !roots[drive].empty(); }
std::string DriveRoot(int drive) { return DriveExists(drive) ? roots[drive] : ""; }
int CurrentDrive() { return currentDrive; }

void SetCurrentDrive(int drive) {
  if (DriveExists(drive)) currentDrive = drive;
}

std::string CurrentDirectory(int drive) { return DriveExists(drive) ? currentDirs[drive] : ""; }

uint16_t ChangeDirectory(const std::string& dosPath) {
  ResolvedPath r;
  if (dosPath.empty()) return DosPathNotFound;
  if (uint16_t e = ResolveDosPath(dosPath, NameUse::Existing, r))
    return e == DosInvalidDrive ? e : DosPathNotFound;
  if (!r.exists || !r.isDirectory) return DosPathNotFound;
  currentDirs[r.drive] = r.dosPath.substr(3);
  return 0;
}

uint16_t ResolveDosPath(const std::string& dosPath, NameUse use, ResolvedPath& out) {
  out = ResolvedPath{};
  if (dosPath.size() > MaxInputPathLength) return DosPathNotFound;
  std::string rest = dosPath;
  int drive = currentDrive;
  if (rest.size() >= 2 && rest[1] == ':') {
    char letter = Upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return DosInvalidDrive;
    drive = letter - 'A';
    rest = rest.substr(2);
  }
  if (!DriveExists(drive)) return DosInvalidDrive;
  std::replace(rest.begin(), rest.end(), '/', '\\');
  std::vector<std::string> parts;
  if (rest.empty() || rest[0] != '\\') parts = SplitPath(currentDirs[drive], '\\');
  bool trailingSeparator = !rest.empty() && rest.back() == '\\';
  for (const auto& p : SplitPath(rest, '\\')) parts.push_back(p);
  // "." and ".." are resolved on the DOS names, as DOS does; ".." at the root stays there.
  std::vector<std::string> clean;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    bool last = i + 1 == parts.size();
    if (p == "." || p == "..") {
      if (p == ".." && !clean.empty()) clean.pop_back();
      if (last) trailingSeparator = true;
      continue;
    }
    clean.push_back(p);
  }
  // A path ending in a separator names a directory, whose entries a search then covers.
  if (trailingSeparator && use == NameUse::Wildcard) clean.push_back("*.*");

  out.drive = drive;
  std::string hostDir = roots[drive];
  std::vector<std::string> dosParts;
  size_t dirCount = clean.empty() ? 0 : clean.size() - 1;
  if (trailingSeparator && use != NameUse::Wildcard) dirCount = clean.size();
  for (size_t i = 0; i < dirCount; ++i) {
    if (!ValidComponent(clean[i], ComponentCheck::Lookup)) return DosPathNotFound;
    DosDirEntry quick;
    std::shared_ptr<const Listing> listing;
    const DosDirEntry* e = &quick;
    if (!QuickFind(hostDir, clean[i], &quick)) {
      listing = CachedDirectory(hostDir);
      e = FindEntry(*listing, clean[i]);
    }
    if (!e || !e->isDirectory) return DosPathNotFound;
    dosParts.push_back(e->dosName);
    hostDir = JoinHost(hostDir, e->hostName);
  }
  out.hostDir = hostDir;
  if (dirCount == clean.size()) {
    // The path names a directory itself (the root, or one given with a final separator).
    if (use == NameUse::New) return DosPathNotFound;
    out.exists = true;
    out.isDirectory = true;
    out.hostPath = hostDir;
    out.dosPath = std::string(1, char('A' + drive)) + ":\\" + JoinDos(dosParts);
    return out.dosPath.size() > MaxDosPathLength ? DosPathNotFound : 0;
  }
  const std::string& last = clean.back();
  std::string dosName;
  switch (use) {
    case NameUse::Existing:
      if (!ValidComponent(last, ComponentCheck::Lookup)) return DosFileNotFound;
      break;
    case NameUse::New:
      if (!ValidComponent(last, ComponentCheck::Create) || last.front() == '.')
        return DosPathNotFound;
      break;
    case NameUse::Wildcard:
      if (!ValidComponent(last, ComponentCheck::Pattern)) return DosFileNotFound;
      break;
  }
  std::shared_ptr<const Listing> listing;
  DosDirEntry quick;
  const DosDirEntry* found = nullptr;
  if (use != NameUse::Wildcard) {
    if (QuickFind(hostDir, last, &quick)) {
      found = &quick;
    } else if (!SurelyAbsent(hostDir, last)) {
      listing = CachedDirectory(hostDir);
      found = FindEntry(*listing, last);
    }
  }
  if (use == NameUse::Wildcard) {
    out.name = UpperText(last);
    dosName = out.name;
  } else if (const DosDirEntry* e = found) {
    out.exists = true;
    out.isDirectory = e->isDirectory;
    out.name = e->hostName;
    dosName = e->dosName;
  } else if (use == NameUse::Existing && HoldsCommandProcessor(hostDir) &&
             UpperText(last) == CommandProcessorName) {
    out.exists = true;
    out.name = CommandProcessorName;
    out.hostPath = CommandProcessorHostFile;
    out.dosPath = std::string(1, char('A' + drive)) + ":\\" + CommandProcessorName;
    return 0;
  } else {
    out.name = use == NameUse::New ? CutToShortName(last) : UpperText(last);
    dosName = out.name;
  }
  out.hostPath = JoinHost(hostDir, out.name);
  dosParts.push_back(dosName);
  out.dosPath = std::string(1, char('A' + drive)) + ":\\" + JoinDos(dosParts);
  return out.dosPath.size() > MaxDosPathLength ? DosPathNotFound : 0;
}

bool HoldsCommandProcessor(const std::string& hostDir) {
  return !roots[DriveC].empty() && hostDir == roots[DriveC];
}

std::string HostToDosPath(const std::string& hostPath) {
  std::string abs = AbsoluteHostPath(hostPath);
  std::vector<std::string> below, names;
  int drive = DriveHolding(abs, &below);
  if (drive < 0 || !DosNamesOf(roots[drive], below, &names)) return "";
  return std::string(1, char('A' + drive)) + ":\\" + JoinDos(names);
}

std::string DosToHostPath(const std::string& dosPath) {
  ResolvedPath resolved;
  if (ResolveDosPath(dosPath, NameUse::Existing, resolved) != 0 || !resolved.exists) return "";
  return resolved.hostPath;
}

std::string DirectoryInDosForm(const std::string& hostDir) {
  std::string abs = AbsoluteHostPath(hostDir);
  struct stat st;
  if (abs.empty() || ::stat(abs.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  std::string dos = HostToDosPath(abs);
  if (!dos.empty() && dos.size() + 1 + LongestShortName <= MaxDosPathLength) return dos;
  for (int d = DriveCount - 1; d >= 0; --d) {
    if (!roots[d].empty()) continue;
    roots[d] = abs;
    return std::string(1, char('A' + d)) + ":\\";
  }
  return "";
}
