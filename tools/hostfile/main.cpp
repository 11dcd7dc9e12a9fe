// telvik-hostfile: shows a BBS's host record files as text and builds them from text.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/hostfile/record_text.h"

namespace {

// Scripts can tell the two apart: 2 is a command line that cannot be used, 1 a file or text that
// failed.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

constexpr const char* UsageText =
    "usage: telvik-hostfile dump FILE [--type doorinfo|config|counters|conference]\n"
    "       telvik-hostfile make TEXTFILE OUTFILE\n";
constexpr const char* HelpText =
    "  dump   prints every field of a host record file (ZVXDOOR.DAn, ZAVRIX.CFn, BBS.DAT,\n"
    "         CONFER.CFG) as text; --type gives the type when the name does not\n"
    "  make   builds the binary file from such a text\n"
    "  -h, --help  this text\n";

int Usage(const std::string& error) {
  std::cerr << "telvik-hostfile: " << error << "\n" << UsageText;
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::cerr << "telvik-hostfile: " << message << "\n";
  return kExitFailure;
}

// False with the reason: a stream would take a failed read for an empty file.
bool ReadWhole(const std::string& path, std::string* bytes, std::string* why) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *why = "a directory";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  char piece[65536];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) bytes->append(piece, n);
  bool ok = !std::ferror(f);
  if (!ok) *why = std::strerror(errno);
  std::fclose(f);
  return ok;
}

// The text a dump writes, or any text, given where the binary file belongs: every record
// holds length bytes and numbers below 32 that a text has not.
bool LooksLikeText(const std::string& bytes) {
  if (bytes.empty()) return false;
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\r' && b != '\n') return false;
  }
  return true;
}

int Dump(int argc, char** argv) {
  std::string path;
  const RecordLayout* layout = nullptr;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--type") {
      if (i + 1 >= argc) return Usage("--type needs a value");
      layout = LayoutByName(argv[++i]);
      if (!layout) return Usage(std::string("unknown type ") + argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (path.empty()) {
      path = a;
    } else {
      return Usage("one FILE only, not also " + a);
    }
  }
  if (path.empty()) return Usage("dump needs a FILE");
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return Fail(path + " is a directory: name a file in it (ZVXDOOR.DA1, BBS.DAT, ...)");
  if (!layout) layout = LayoutForFileName(path);
  if (!layout) return Usage("cannot tell the type of " + path + " from its name; give --type");
  std::string bytes, why;
  if (!ReadWhole(path, &bytes, &why)) return Fail("cannot read " + path + ": " + why);
  if (LooksLikeText(bytes))
    return Fail(path + " is text, not a host record file (telvik-hostfile make " + path +
                " FILE builds one from a dump)");
  std::cout << DumpRecordFile(*layout, bytes);
  return std::cout.flush() ? 0 : kExitFailure;
}

int Make(int argc, char** argv) {
  for (int i = 2; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0')
      return Usage(std::string("unknown option ") + argv[i]);
  if (argc != 4) return Usage("make needs TEXTFILE and OUTFILE");
  std::string text, bytes, error, why;
  if (!ReadWhole(argv[2], &text, &why))
    return Fail(std::string("cannot read ") + argv[2] + ": " + why);
  if (!MakeRecordFile(text, &bytes, &error)) {
    std::cerr << "telvik-hostfile: " << argv[2] << ": " << error << "\n";
    return kExitFailure;
  }
  // Written beside the target and renamed, so a failed run leaves no half-made file.
  std::string temp = std::string(argv[3]) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::cerr << "telvik-hostfile: cannot write " << temp << "\n";
      std::remove(temp.c_str());
      return kExitFailure;
    }
  }
  if (std::rename(temp.c_str(), argv[3]) != 0) {
    std::cerr << "telvik-hostfile: cannot write " << argv[3] << "\n";
    std::remove(temp.c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << UsageText << HelpText;
      return std::cout.flush() ? 0 : kExitFailure;
    }
  }
  if (argc < 2) return Usage("give dump or make");
  std::string command = argv[1];
  if (command == "dump") return Dump(argc, argv);
  if (command == "make") return Make(argc, argv);
  if (command.rfind("-", 0) == 0) return Usage("unknown option " + command);
  return Usage("unknown command " + command + " (dump or make)");
}
