#include "shell/command_resolution.h"

#include <cstring>

#include "platform/dos/dos_files.h"
#include "shell/check_path.h"
#include "support/env.h"

const char PathDelimiters[] = ";,=+/\"[]|<> \t";
Str255 ComspecPath;
Str255 ComspecArgs;

namespace {

constexpr uint8_t AttrDirectoryBit = 0x10;
constexpr int CandidateMax = 81;
constexpr int ComspecArgsMax = 128;

int16_t KindOfExtension(const Str<4>& ext) {
  return UpperCase(ext) == ".BAT" ? ProgramBatch : ProgramDirect;
}

Str255 TrimLeadingBlanks(const Str255& s) {
  int i = 1;
  while (i <= s.Length() && IsBlank(s[i])) ++i;
  return s.Copy(i, 255);
}

}  // namespace

// strchr also finds the terminating zero of the list, so a zero byte is ruled out first.
bool IsPathDelimiter(uint8_t c) { return c != 0 && std::strchr(PathDelimiters, c) != nullptr; }

bool FileExists(const Str255& path) {
  uint16_t attributes = 0;
  if (DosGetAttributes(path.ToStdString(), &attributes) != 0) return false;
  return !(attributes & AttrDirectoryBit);
}

int16_t FindWithExtensions(Str255& path) {
  static const char* const extensions[] = {".COM", ".EXE", ".BAT"};
  for (const char* ext : extensions) {
    Str255 candidate = Str<CandidateMax>(path + ext);
    if (FileExists(candidate)) {
      path = candidate;
      return std::strcmp(ext, ".BAT") == 0 ? ProgramBatch : ProgramDirect;
    }
  }
  return ProgramNotFound;
}

int16_t ResolveProgram(Str255& path) {
  if (path.Empty()) return ComspecPath.Empty() ? ProgramNoProcessor : ProgramProcessor;
  PathParts parts;
  // CheckKeepName keeps TOOL a name even when a directory TOOL is at hand; without it the name
  // would be empty and the command refused.
  int16_t flags = CheckPath(path, CheckKeepName, parts, path);
  if (flags < 0) return flags;
  if ((flags & PathWildcard) || !(flags & PathHasName)) return PathBadDots;
  int16_t kind = 0;
  int16_t found;
  if (flags & PathHasExt) {
    kind = KindOfExtension(parts.ext);
    found = (flags & PathExists) ? kind : ProgramNotFound;
  } else {
    found = FindWithExtensions(path);
  }
  if (found != ProgramNotFound || (flags & (PathHasDrive | PathHasDir))) return found;

  Str255 searchPath = EnvGet("PATH");
  int i = 1;
  while (i <= searchPath.Length() && found == ProgramNotFound) {
    int end = i;
    while (end <= searchPath.Length() && searchPath[end] != ';') ++end;
    Str255 element = searchPath.Copy(i, end - i);
    i = end + 1;
    if (element.Empty()) continue;
    Str255 candidate = element;
    uint8_t last = element[element.Length()];
    if (last != '\\' && last != '/') candidate += '\\';
    candidate += parts.name;
    candidate += parts.ext;
    PathParts found_parts;
    int16_t f = CheckPath(candidate, CheckKeepName, found_parts, candidate);
    // An element with a bad drive or directory is passed over and the search goes on.
    if (f < 0) continue;
    if (flags & PathHasExt)
      found = (f & PathExists) ? kind : ProgramNotFound;
    else
      found = FindWithExtensions(candidate);
    if (found != ProgramNotFound) path = candidate;
  }
  return found;
}

void FindCommandProcessor() {
  if (!ComspecPath.Empty()) return;
  ComspecPath = EnvGet("COMSPEC");
  ComspecArgs = Str255();
  if (!ComspecPath.Empty()) {
    ComspecPath = TrimLeadingBlanks(ComspecPath);
    for (int i = 1; i <= ComspecPath.Length(); ++i) {
      if (!IsPathDelimiter(ComspecPath[i])) continue;
      // The delimiter stays with the arguments unless it is a blank: "X.COM;a" gives ";a " and
      // "X.COM /E" gives "/E ".
      ComspecArgs = TrimLeadingBlanks(Str<ComspecArgsMax>(ComspecPath.Copy(i, 255)));
      if (!ComspecArgs.Empty()) ComspecArgs += ' ';
      ComspecPath.SetLength(i - 1);
      break;
    }
    // An error from CheckPath ends the lookup as well: it leaves ComspecPath empty, and
    // COMMAND.COM is not tried.
    if (ResolveProgram(ComspecPath) != ProgramNotFound) return;
  }
  ComspecPath = "COMMAND.COM";
  ComspecArgs = Str255();
  if (ResolveProgram(ComspecPath) == ProgramNotFound) ComspecPath = Str255();
}

bool FindSwapDirectory(Str81& dir) {
  const Str255 candidates[] = {EnvGet("TMP"), EnvGet("TEMP"), Str255(".\\"), Str255("\\")};
  for (const Str255& c : candidates) {
    Str255 path = Str<CandidateMax>(c);
    if (path.Empty()) continue;
    PathParts parts;
    int16_t flags = CheckPath(path, 0, parts, path);
    // Errors are negative and so have the attribute bits set too; the sign is tested before the
    // flags mean anything.
    if (flags > 0 && (flags & PathDirectory) && !(flags & PathReadOnly)) {
      dir = path;
      return true;
    }
  }
  return false;
}

void ResetCommandProcessor() {
  ComspecPath = Str255();
  ComspecArgs = Str255();
}
