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

// The emulated PC's rooms, lowest first: a room's sources include only the rooms below it. The
// host room sits under the devices, which reach it only through its interfaces (a COM port's
// line, a program DOS runs); the boot files at the top of platform/ wire every room together,
// and the tests and their helpers may use them all.
const std::vector<std::string> PlatformRooms = {"text", "machine", "host",   "hardware",
                                                "bios", "dos",     "runtime"};

// The room of a platform source ("machine" for platform/machine/clock.cpp); "" for the boot
// files at the top, "testing" for the test helpers, "test" for a room's own tests.
std::string PlatformRoom(const std::string& file) {
  const std::string top = "platform/", test = "_test.cpp";
  if (file.rfind(top, 0) != 0) return "";
  std::string rest = file.substr(top.size());
  auto slash = rest.find('/');
  std::string room = slash == std::string::npos ? "" : rest.substr(0, slash);
  if (room != "testing" && rest.size() > test.size() &&
      rest.compare(rest.size() - test.size(), test.size(), test) == 0)
    return "test";
  return room;
}

int RoomRank(const std::string& room) {
  auto it = std::find(PlatformRooms.begin(), PlatformRooms.end(), room);
  return it == PlatformRooms.end() ? int(PlatformRooms.size()) : int(it - PlatformRooms.begin());
}

// The includes that run against the rooms' order, as "file includes target".
std::vector<std::string> RoomOrderBreaks(const std::vector<Include>& includes) {
  std::vector<std::string> found;
  for (const Include& inc : includes) {
    if (inc.angled || TopFolder(inc.file) != "platform" || TopFolder(inc.target) != "platform")
      continue;
    std::string from = PlatformRoom(inc.file), to = PlatformRoom(inc.target);
    if (from == "test" || from == "testing") continue;
    if (to == "testing" || RoomRank(to) > RoomRank(from))
      found.push_back(inc.file + " includes " + inc.target);
  }
  return found;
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

TEST(IncludeRules, PlatformRoomsDependDownward) {
  EXPECT_EQ(RoomOrderBreaks(ReadIncludes()), std::vector<std::string>{});
}

TEST(IncludeRules, OnlyTheHostSidesUseHostHeaders) {
  // The idle wait blocks in poll() on the descriptors the host sides name.
  const std::set<std::pair<std::string, std::string>> allowed = {
      {"platform/machine/machine.cpp", "poll.h"}};
  for (const Include& inc : ReadIncludes()) {
    std::string room = PlatformRoom(inc.file);
    if (TopFolder(inc.file) != "platform" || room.empty() || room == "host" || room == "dos" ||
        room == "test" || room == "testing" || !inc.angled)
      continue;
    EXPECT_TRUE(StandardHeader(inc.target) || allowed.count({inc.file, inc.target}))
        << inc.file << " includes <" << inc.target << ">";
  }
}

TEST(IncludeRules, EveryPlatformSourceIsInARoom) {
  // A file dropped into platform/ beside the boot files would escape the order.
  const std::set<std::string> topFiles = {"boot.h",
                                          "boot.cpp",
                                          "console_boot.cpp",
                                          "console_host.h",
                                          "console_host.cpp",
                                          "console_tmux_test.cpp",
                                          "exec_tmux_test.cpp"};
  std::set<std::string> files;
  for (const Include& inc : ReadIncludes())
    if (TopFolder(inc.file) == "platform" && inc.file.find('/', 9) == std::string::npos)
      files.insert(inc.file.substr(9));
  for (const std::string& f : files) EXPECT_TRUE(topFiles.count(f)) << "platform/" << f;
  for (const Include& inc : ReadIncludes()) {
    std::string room = PlatformRoom(inc.file);
    if (room.empty() || room == "test" || room == "testing") continue;
    EXPECT_LT(RoomRank(room), int(PlatformRooms.size())) << inc.file << " is in no known room";
  }
}

TEST(IncludeRules, RoomOrderSeesAnIncludeThatRunsUpward) {
  std::vector<Include> includes = {
      {"platform/hardware/uart_8250.cpp", "platform/host/serial_line.h", false},
      {"platform/hardware/uart_8250.cpp", "platform/dos/dos.h", false},
      {"platform/machine/machine.cpp", "platform/machine/clock.h", false},
      {"platform/host/line_tcp.cpp", "platform/testing/memory_line.h", false},
      {"platform/console_host.cpp", "platform/runtime/crt.h", false},
      {"platform/hardware/uart_8250_test.cpp", "platform/boot.h", false},
      {"platform/text/cp437.cpp", "platform/boot.h", false},
  };
  EXPECT_EQ(RoomOrderBreaks(includes),
            (std::vector<std::string>{
                "platform/hardware/uart_8250.cpp includes platform/dos/dos.h",
                "platform/host/line_tcp.cpp includes platform/testing/memory_line.h",
                "platform/text/cp437.cpp includes platform/boot.h"}));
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
