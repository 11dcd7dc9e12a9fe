/*
 * Gives tests a temporary directory and a freshly booted machine, and runs program bodies with
 * their output captured. RunCaptured puts a CaptureDevice in place of the console, calls
 * RunProgram and takes the device out again; ErrorCapture does the same for standard error over
 * its own lifetime. The machine must be booted first, which SetUp does.
 */
#include "platform/testing/machine_fixture.h"

#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/boot.h"
#include "platform/dos/dos_console.h"
#include "platform/runtime/runtime.h"

ScratchDir::ScratchDir() : ScratchDir(std::filesystem::temp_directory_path().string()) {}

ScratchDir::ScratchDir(const std::string& parent) {
  std::string tmpl = (std::filesystem::path(parent) / "telvik-XXXXXX").string();
  // mkdtemp replaces the X's in tmpl's own buffer and creates the directory, so the name is unique
  // to this object.
  char* made = mkdtemp(tmpl.data());
  if (!made) std::abort();
  path_ = made;
}

std::string ScratchDir::MemoryParent() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // With an error code, a failed removal does not throw out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::SetModified(const std::string& name, int64_t unixSeconds) const {
  utimbuf times{time_t(unixSeconds), time_t(unixSeconds)};
  utime((path_ + "/" + name).c_str(), &times);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::path(path_) / name);
}

void MachineTest::SetUp() { Reboot(); }

void MachineTest::TearDown() { ShutdownMachine(); }

void MachineTest::Reboot(std::vector<std::string> args, std::vector<std::string> env) {
  // Starts from defaults, so nothing a test changed in config carries over to this boot.
  config = MachineConfig{};
  config.programPath = "/usr/local/bin/TEST.EXE";
  config.args = std::move(args);
  config.environment = std::move(env);
  config.manualClock = true;
  config.manualStart = DateTime{2026, 12, 21, 10, 15, 0, 0, 0};
  config.console = "none";
  BootMachine(config);
}

namespace {

class CaptureDevice final : public CharDevice {
 public:
  // The string belongs to the caller and must outlive the device, which appends to it on each
  // write.
  explicit CaptureDevice(std::string* out) : out_(out) {}
  size_t Write(const uint8_t* bytes, size_t count) override {
    out_->append(reinterpret_cast<const char*>(bytes), count);
    return count;
  }
  size_t Read(uint8_t*, size_t) override { return 0; }

 private:
  std::string* out_;
};

}  // namespace

int RunCaptured(void (*body)(), std::string* output, std::string* errors) {
  std::string sink;
  std::string* out = output ? output : &sink;
  out->clear();
  SetConsoleDevice(std::make_unique<CaptureDevice>(out));
  std::unique_ptr<ErrorCapture> capture;
  if (errors) capture = std::make_unique<ErrorCapture>();
  int code = RunProgram(body);
  // Takes the device out before sink, its target when output is null, goes out of scope.
  SetConsoleDevice(nullptr);
  // Must be read while capture lives, because the text is its member.
  if (errors) *errors = capture->Text();
  return code;
}

ErrorCapture::ErrorCapture() { SetErrorDevice(std::make_unique<CaptureDevice>(&text_)); }
ErrorCapture::~ErrorCapture() { SetErrorDevice(nullptr); }
