// The architecture's rules, read from the #include lines of the source tree: the kit stays off
// the host's own headers, and folders depend on each other only in the ways the design allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::set<std::string> KitFolders = {"support", "comm",  "console",  "output",
                                          "core",    "sysop", "transfer", "shell"};
// Folders above the kit: they may use it, it may not use them.
const std::set<std::string> UpperFolders = {"door", "tools", "bench", "checks", "examples"};

// The dependencies that run against the layering, in the nature of the design. Without them the
// folders must form no cycle.
const std::set<std::pair<std::string, std::string>> DesignedBackEdges = {
    {"core", "sysop"},    // the key wait calls the sysop keys, which wait for keys
    {"console", "core"},  // the status bar reads the call state; shared text files use share modes
    {"output", "core"},   // output reads the call state and the records
};

// Headers of the C++ standard library, and the libraries the tests are built on.
bool StandardHeader(const std::string& name) {
  static const std::set<std::string> names = {
      "algorithm",     "any",           "array",      "atomic",   "bit",         "bitset",
      "cassert",       "cctype",        "cerrno",     "cfloat",   "charconv",    "chrono",
      "cinttypes",     "climits",       "cmath",      "compare",  "concepts",    "cstdarg",
      "cstddef",       "cstdint",       "cstdio",     "cstdlib",  "cstring",     "ctime",
      "deque",         "exception",     "filesystem", "fstream",  "functional",  "initializer_list",
      "iomanip",       "ios",           "iosfwd",     "iostream", "istream",     "iterator",
      "limits",        "list",          "map",        "memory",   "new",         "numeric",
      "optional",      "ostream",       "queue",      "random",   "ratio",       "regex",
      "set",           "span",          "sstream",    "stack",    "stdexcept",   "string",
      "string_view",   "system_error",  "thread",     "tuple",    "type_traits", "typeinfo",
      "unordered_map", "unordered_set", "utility",    "variant",  "vector",      "version"};
  if (names.count(name)) return true;
  return name.rfind("gtest/", 0) == 0 || name.rfind("gmock/", 0) == 0 ||
         name.rfind("benchmark/", 0) == 0 || name == "vterm.h";
}

struct Include {
  std::string file;  // relative to the source tree
  std::string target;
  bool angled;
};

std::string SourceDir() {
  const char* dir = std::getenv("TELVIK_SOURCE_DIR");
  return dir ? dir : ".";
}

std::string TopFolder(const std::string& relative) {
  auto slash = relative.find('/');
  return slash == std::string::npos ? "" : relative.substr(0, slash);
}

std::vector<Include> ReadIncludes() {
  static const std::regex line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<Include> result;
  fs::path root = SourceDir();
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().filename().string();
    if (it->is_directory() && (name.rfind("build", 0) == 0 || name[0] == '.')) {
      it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::string relative = fs::relative(it->path(), root).generic_string();
    std::ifstream in(it->path());
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
      if (std::regex_search(text, m, line)) result.push_back({relative, m[2], m[1] == "<"});
  }
  return result;
}

using Graph = std::map<std::string, std::set<std::string>>;

Graph FolderGraph(const std::vector<Include>& includes) {
  Graph graph;
  for (const Include& inc : includes) {
    if (inc.angled) continue;
    std::string from = TopFolder(inc.file), to = TopFolder(inc.target);
    if (!from.empty() && !to.empty() && from != to && !DesignedBackEdges.count({from, to}))
      graph[from].insert(to);
  }
  return graph;
}

// Every simple cycle through start whose other folders sort after it, as "a -> b -> a".
void FindCycles(const Graph& graph, const std::string& start, const std::string& at,
                std::vector<std::string>& path, std::vector<std::string>& found) {
  auto edges = graph.find(at);
  if (edges == graph.end()) return;
  for (const std::string& next : edges->second) {
    if (next == start) {
      std::string text;
      for (const std::string& p : path) text += p + " -> ";
      found.push_back(text + start);
    } else if (next > start && std::find(path.begin(), path.end(), next) == path.end()) {
      path.push_back(next);
      FindCycles(graph, start, next, path, found);
      path.pop_back();
    }
  }
}

std::vector<std::string> AllCycles(const Graph& graph) {
  std::vector<std::string> found;
  for (const auto& entry : graph) {
    std::vector<std::string> path{entry.first};
    FindCycles(graph, entry.first, entry.first, path, found);
  }
  return found;
}

TEST(IncludeRules, TreeIsFound) {
  // Without the tree every other check here would pass on nothing.
  auto includes = ReadIncludes();
  EXPECT_GT(includes.size(), 500u) << SourceDir();
}

TEST(IncludeRules, KitUsesNoHostHeader) {
  for (const Include& inc : ReadIncludes()) {
    if (!KitFolders.count(TopFolder(inc.file)) && TopFolder(inc.file) != "door") continue;
    if (inc.angled) {
      EXPECT_TRUE(StandardHeader(inc.target)) << inc.file << " includes <" << inc.target << ">";
    }
  }
}

TEST(IncludeRules, DependenciesPointDown) {
  for (const Include& inc : ReadIncludes()) {
    if (inc.angled) continue;
    std::string from = TopFolder(inc.file), to = TopFolder(inc.target);
    if (from == "platform") {
      EXPECT_EQ(to, "platform") << inc.file << " includes " << inc.target;
    }
    if (KitFolders.count(from)) {
      EXPECT_FALSE(UpperFolders.count(to)) << inc.file << " includes " << inc.target;
    }
  }
}

TEST(IncludeRules, NoCycleBetweenFoldersButTheDesignedOnes) {
  EXPECT_EQ(AllCycles(FolderGraph(ReadIncludes())), std::vector<std::string>{});
}

TEST(IncludeRules, CycleSearchSeesLongAndShortCycles) {
  Graph graph = {{"comm", {"console"}},
                 {"console", {"output"}},
                 {"output", {"comm"}},
                 {"shell", {"support"}},
                 {"support", {"shell"}}};
  EXPECT_EQ(AllCycles(graph), (std::vector<std::string>{"comm -> console -> output -> comm",
                                                        "shell -> support -> shell"}));
}

}  // namespace
