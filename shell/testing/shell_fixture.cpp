/*
 * Boots a machine with C: on the scratch directory for each shell test, and clears the program
 * list, environment table and command processor afterwards. The file helpers work on the host
 * directory, while ChangeTo goes through a DOS path.
 */
#include "shell/testing/shell_fixture.h"

#include <filesystem>

#include "platform/dos/dos_exec.h"
#include "platform/dos/drives.h"
#include "shell/command_resolution.h"
#include "support/env.h"

void ShellTest::SetUp() {
  MachineTest::SetUp();
  BootWith({});
}

void ShellTest::TearDown() {
  ClearDosPrograms();
  EnvTableReset();
  ResetCommandProcessor();
  MachineTest::TearDown();
}

void ShellTest::BootWith(std::vector<std::string> env) {
  env.push_back("TELVIK_DRIVE_C=" + drive.path());
  EnvTableReset();
  ResetCommandProcessor();
  Reboot({}, env);
}

void ShellTest::MakeFile(const std::string& path, const std::string& bytes) {
  drive.Write(path, bytes);
}

void ShellTest::MakeDir(const std::string& path) {
  std::filesystem::create_directories(drive / path);
}

void ShellTest::ChangeTo(const std::string& dosDir) {
  ASSERT_EQ(ChangeDirectory("C:\\" + dosDir), 0) << dosDir;
}

bool ShellTest::MakeReadOnly(const std::string& path) {
  // With an error code passed in, a failure comes back as false instead of an exception.
  std::error_code ec;
  std::filesystem::permissions(drive / path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove, ec);
  return !ec;
}
