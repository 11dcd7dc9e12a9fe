// Names the whole tree shares are defined in one place: a second definition drifts from the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One row of the table the test walks: a label for the failure message, the pattern to search for,
// and where a match is allowed.
struct Home {
  const char* what;
  const char* definition;  // a regular expression matching a definition
  // Relative to the source tree with forward slashes, as ReadSources spells paths; an empty string
  // means no file may hold a match.
  const char* file;        // the one file allowed to hold it
};

// TheSearchFindsADefinition picks rows 0 and 2 by index, so a row inserted before them breaks that
// test.
const Home Homes[] = {
    {"control characters", R"(constexpr\s+\w+\s+(Nul|Bel|Bs|Tab|Lf|Ff|Cr|Esc|Del)\s*=)",
     "platform/text/control_chars.h"},
    {"control characters, spelled otherwise",
     R"(constexpr\s+\w+\s+(k|Ascii)(Nul|Bel|Bs|Tab|Lf|Ff|Cr|Esc|Del)\s*=)", ""},
    {"the CSI introducer", R"(Str255\s+Csi\s*\(\s*\)\s*\{)", "console/ansi_sequence.cpp"},
    {"DOS file attributes",
     R"(constexpr\s+\w+\s+Attr(ReadOnly|Hidden|System|Volume\w*|Directory|Archive)\s*=)",
     "platform/dos/drives.h"},
    {"DOS open modes",
     R"(constexpr\s+\w+\s+Open(ReadOnly|WriteOnly|ReadWrite|Deny\w+|Access\w+|Share\w+)\s*=)",
     "platform/dos/share.h"},
};

std::string SourceDir() {
  const char* dir = std::getenv("TELVIK_SOURCE_DIR");
  return dir ? dir : ".";
}

struct Source {
  std::string relative, text;
};

// Each file is read whole, not line by line, so the \s in a pattern can also match a line break
// inside a definition.
std::vector<Source> ReadSources() {
  std::vector<Source> result;
  fs::path root = SourceDir();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename().string();
    // The checks quote the definitions they look for.
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.' || name == "checks")) {
      // Skipping the entry alone would still let the iterator descend into the folder.
      it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(it->path());
    std::stringstream text;
    text << in.rdbuf();
    result.push_back({fs::relative(it->path(), root).generic_string(), text.str()});
  }
  return result;
}

// A file counts once however many matches it holds. Sorting makes the result independent of the
// order in which the directory walk yields files.
std::vector<std::string> Definers(const std::vector<Source>& sources, const Home& home) {
  std::regex definition(home.definition);
  std::vector<std::string> found;
  for (const auto& s : sources)
    if (std::regex_search(s.text, definition)) found.push_back(s.relative);
  std::sort(found.begin(), found.end());
  return found;
}

TEST(OneHomeTest, SharedNamesAreDefinedOnlyInTheirHome) {
  auto sources = ReadSources();
  ASSERT_GT(sources.size(), 100u) << "the source tree was not found at " << SourceDir();
  for (const auto& home : Homes) {
    // The list holds one path or none, and the comparison is exact: a second definer fails it, and
    // so does a home that has lost its definition.
    std::vector<std::string> expected;
    if (*home.file) expected.push_back(home.file);
    EXPECT_EQ(Definers(sources, home), expected) << home.what;
  }
}

TEST(OneHomeTest, TheSearchFindsADefinition) {
  // The third source uses both names without defining them, so it must appear in neither result.
  std::vector<Source> sources = {{"a.cpp", "namespace {\nconstexpr uint8_t Esc = 27;\n}"},
                                 {"b.cpp", "Str255 Csi() {\n  return x;\n}"},
                                 {"c.cpp", "s = Csi() + \"1A\"; uint8_t c = Esc;"}};
  EXPECT_EQ(Definers(sources, Homes[0]), std::vector<std::string>{"a.cpp"});
  EXPECT_EQ(Definers(sources, Homes[2]), std::vector<std::string>{"b.cpp"});
}

}  // namespace
