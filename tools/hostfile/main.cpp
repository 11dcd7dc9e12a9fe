// telvik-hostfile: shows a BBS's host record files as text and builds them from text.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tools/hostfile/record_text.h"

namespace {

// Scripts can tell the two apart: 2 is a command line that cannot be used, 1 a file or text that
// failed.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

int Usage() {
  std::cerr << "usage: telvik-hostfile dump FILE [--type doorinfo|config|counters|conference]\n"
               "       telvik-hostfile make TEXTFILE OUTFILE\n";
  return kExitUsage;
}

// An empty file counts as read and gives empty bytes; copying nothing sets a fail bit on s alone,
// which is not tested.
bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return !in.bad();
}

int Dump(int argc, char** argv) {
  std::string path;
  const RecordLayout* layout = nullptr;
  // Arguments start at 2, behind the command. A second path, an unknown option or a --type with no
  // value ends in the usage text.
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--type" && i + 1 < argc) {
      layout = LayoutByName(argv[++i]);
      if (!layout) {
        std::cerr << "telvik-hostfile: unknown type \"" << argv[i] << "\"\n";
        return kExitUsage;
      }
    } else if (path.empty() && a.rfind("--", 0) != 0) {
      path = a;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();
  // A given --type wins; the name is tried when there was none.
  if (!layout) layout = LayoutForFileName(path);
  if (!layout) {
    std::cerr << "telvik-hostfile: cannot tell the type of " << path
              << " from its name; give --type\n";
    return kExitUsage;
  }
  std::string bytes;
  if (!ReadWhole(path, &bytes)) {
    std::cerr << "telvik-hostfile: cannot read " << path << "\n";
    return kExitFailure;
  }
  std::cout << DumpRecordFile(*layout, bytes);
  // The flush brings out a failed write, such as to a full disk, while the exit code can still
  // report it.
  return std::cout.flush() ? 0 : kExitFailure;
}

int Make(int argc, char** argv) {
  if (argc != 4) return Usage();
  std::string text, bytes, error;
  if (!ReadWhole(argv[2], &text)) {
    std::cerr << "telvik-hostfile: cannot read " << argv[2] << "\n";
    return kExitFailure;
  }
  // The whole text is converted before a file is opened, so a bad line leaves an existing output
  // file as it was.
  if (!MakeRecordFile(text, &bytes, &error)) {
    std::cerr << "telvik-hostfile: " << argv[2] << ": " << error << "\n";
    return kExitFailure;
  }
  // Written beside the target and renamed, so a failed run leaves no half-made file.
  std::string temp = std::string(argv[3]) + ".tmp";
  {
    // The inner block closes the stream before the rename below.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Without this flush a late write error would surface in the destructor, where it goes
    // unnoticed.
    if (!out.flush()) {
      std::cerr << "telvik-hostfile: cannot write " << temp << "\n";
      std::remove(temp.c_str());
      return kExitFailure;
    }
  }
  // If the rename fails, the temporary file is removed.
  if (std::rename(temp.c_str(), argv[3]) != 0) {
    std::cerr << "telvik-hostfile: cannot write " << argv[3] << "\n";
    std::remove(temp.c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "dump") return Dump(argc, argv);
  if (command == "make") return Make(argc, argv);
  return Usage();
}
