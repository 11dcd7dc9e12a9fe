// A machine whose drive C: is a scratch directory, for the shell's tests.
#pragma once

#include <string>
#include <vector>

#include "platform/testing/machine_fixture.h"

class ShellTest : public MachineTest {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Boots again with C: on the scratch directory and extra host environment strings.
  void BootWith(std::vector<std::string> env);
  // Creates a file (and its directories) under C:, given with '/' separators.
  void MakeFile(const std::string& path, const std::string& bytes = "x");
  void MakeDir(const std::string& path);
  // Takes the owner's write permission from a directory or file under C:.
  bool MakeReadOnly(const std::string& path);
  // Changes the current directory of C: ("A\\B", "" for the root).
  void ChangeTo(const std::string& dosDir);
  ScratchDir drive;
};
