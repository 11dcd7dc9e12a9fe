// Test helpers shared by the platform's and the kit's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/machine.h"

// A temporary host directory, removed with everything in it at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  // Inside parent instead of the temporary directory.
  explicit ScratchDir(const std::string& parent);
  // In memory (a tmpfs) when the host has one, else in the temporary directory: for a fuzz home
  // written and read again for every input.
  static std::string MemoryParent();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Host path of a name inside the directory.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes a file (creating parent directories).
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Sets the file's modification time, in seconds since 1970.
  void SetModified(const std::string& name, int64_t unixSeconds) const;

 private:
  std::string path_;
};

// Boots a fresh machine for each test: manual clock at 2026-12-21 10:15:00, headless console,
// the host environment replaced by env.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Boots again with other arguments or environment.
  void Reboot(std::vector<std::string> args = {}, std::vector<std::string> env = {});
  MachineConfig config;
};

// Runs body as a DOS program on the booted machine and returns its exit code, with what it
// wrote to DOS standard output in *output and, unless errors is nullptr, to standard error in
// *errors.
int RunCaptured(void (*body)(), std::string* output, std::string* errors = nullptr);

// Collects what DOS standard error receives while it lives (around a RunCaptured without
// errors, say).
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
