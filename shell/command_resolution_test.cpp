#include "shell/command_resolution.h"

#include <gtest/gtest.h>

#include "platform/dos/dos_files.h"
#include "shell/testing/shell_fixture.h"
#include "support/env.h"

namespace {

class CommandResolutionTest : public ShellTest {};

TEST_F(CommandResolutionTest, ResolvesProgramsInTheCurrentDirectoryAndAlongPath) {
  MakeFile("WORK/PROG.EXE");
  MakeFile("WORK/PROG.COM");
  MakeFile("WORK/GO.BAT");
  MakeFile("WORK/ONLY.EXE");
  MakeFile("BIN/TOOL.EXE");
  MakeFile("BIN/NOTE.TXT");
  MakeFile("SLASH/SL.COM");
  MakeFile("LAST/END.BAT");
  MakeDir("UTIL");
  ChangeTo("WORK");
  // In order: a directory that does not exist, an empty element, a bad drive, then directories
  // with no separator, a slash and a backslash at the end. The search has to get past the first
  // three to find anything.
  EnvPut("PATH=C:\\NOPE;;Q:\\;C:\\BIN;C:\\SLASH/;C:\\LAST\\");
  struct Case {
    const char* program;
    int16_t kind;
    const char* path;
  };
  // The name keeps the case it was typed in, while an appended extension is upper case. PROG
  // exists as both .COM and .EXE, and the bare name gets .COM.
  const Case cases[] = {
      {"prog", ProgramDirect, "C:\\WORK\\prog.COM"},
      {"PROG.EXE", ProgramDirect, "C:\\WORK\\PROG.EXE"},
      {"go", ProgramBatch, "C:\\WORK\\go.BAT"},
      {"GO.bat", ProgramBatch, "C:\\WORK\\GO.bat"},
      {"ONLY", ProgramDirect, "C:\\WORK\\ONLY.EXE"},
      {"TOOL.EXE", ProgramDirect, "C:\\BIN\\TOOL.EXE"},
      {"TOOL", ProgramDirect, "C:\\BIN\\TOOL.EXE"},
      {"NOTE.TXT", ProgramDirect, "C:\\BIN\\NOTE.TXT"},
      {"SL", ProgramDirect, "C:\\SLASH\\SL.COM"},
      {"END", ProgramBatch, "C:\\LAST\\END.BAT"},
      {"C:\\UTIL\\TOOL", ProgramNotFound, nullptr},  // a directory part: no PATH search
      {"MISSING", ProgramNotFound, nullptr},
      {"MISSING.EXE", ProgramNotFound, nullptr},
      {"*.EXE", -3, nullptr},
      {"C:\\UTIL\\", -3, nullptr},
      {"C:\\NOWHERE\\X.EXE", -2, nullptr},
      {"Q:X", -1, nullptr},
      {"", ProgramNoProcessor, nullptr},
  };
  for (const Case& c : cases) {
    Str255 path = c.program;
    EXPECT_EQ(ResolveProgram(path), c.kind) << c.program;
    if (c.path) {
      EXPECT_EQ(path, c.path) << c.program;
    }
  }
  // With a processor known, the same empty name that gave ProgramNoProcessor above is accepted.
  ComspecPath = "C:\\COMMAND.COM";
  Str255 empty;
  EXPECT_EQ(ResolveProgram(empty), ProgramProcessor);
}

TEST_F(CommandResolutionTest, FindsTheCommandProcessor) {
  MakeFile("DOS/COMMAND.COM");
  MakeFile("BIN/COMMAND.COM");
  MakeDir("EMPTY");
  struct Case {
    const char* comspec;  // nullptr: removed
    const char* cwd;
    const char* path;
    const char* args;
  };
  // C:\BIN\SHELL.EXE lacks only the file, so COMMAND.COM is tried. C:\GONE\SHELL.EXE lacks the
  // directory, which is an error and ends the lookup, although the current directory holds a
  // COMMAND.COM.
  const Case cases[] = {
      {"C:\\DOS\\COMMAND.COM /E:1024", "", "C:\\DOS\\COMMAND.COM", "/E:1024 "},
      {"  C:\\DOS\\COMMAND.COM", "", "C:\\DOS\\COMMAND.COM", ""},
      {"C:\\DOS\\COMMAND.COM;   x  y", "", "C:\\DOS\\COMMAND.COM", ";   x  y "},
      {"C:\\DOS\\COMMAND.COM /", "", "C:\\DOS\\COMMAND.COM", "/ "},
      // A missing file: COMMAND.COM in the current directory, then along PATH.
      {"C:\\BIN\\SHELL.EXE", "DOS", "C:\\DOS\\COMMAND.COM", ""},
      {"C:\\DOS\\NONE.COM", "EMPTY", "C:\\BIN\\COMMAND.COM", ""},
      {nullptr, "EMPTY", "C:\\BIN\\COMMAND.COM", ""},
      // The platform's own on the boot drive's root.
      {nullptr, "", "C:\\COMMAND.COM", ""},
      // A path error empties it.
      {"Q:\\COMMAND.COM", "", "", ""},
      {"C:\\GONE\\SHELL.EXE", "DOS", "", ""},
  };
  for (const Case& c : cases) {
    // FindCommandProcessor keeps a path it already has, so without a new boot the first answer
    // would stand for the later rows.
    BootWith({});
    EnvPut("PATH=C:\\BIN");
    EnvPut(c.comspec ? Str255("COMSPEC=") + c.comspec : Str255("COMSPEC="));
    ChangeTo(c.cwd);
    FindCommandProcessor();
    EXPECT_EQ(ComspecPath, c.path) << (c.comspec ? c.comspec : "none");
    EXPECT_EQ(ComspecArgs, c.args) << (c.comspec ? c.comspec : "none");
  }
  // Found once, kept.
  BootWith({});
  EnvPut("COMSPEC=C:\\DOS\\COMMAND.COM");
  FindCommandProcessor();
  EnvPut("COMSPEC=C:\\BIN\\COMMAND.COM");
  FindCommandProcessor();
  EXPECT_EQ(ComspecPath, "C:\\DOS\\COMMAND.COM");
  BootWith({});
  EnvPut("COMSPEC=C:\\NONE.COM");
  ChangeTo("EMPTY");
  // Neither the named file nor a COMMAND.COM in EMPTY exists, and C:\BIN was not put in PATH after
  // this boot.
  FindCommandProcessor();
  EXPECT_EQ(ComspecPath, "");  // none anywhere
}

TEST_F(CommandResolutionTest, ChoosesTheSwapDirectory) {
  MakeDir("TEMP");
  MakeDir("TMPRO");
  MakeDir("WORK");
  MakeDir("WORKRO");
  struct Case {
    const char* tmp;
    const char* temp;
    const char* cwd;
    const char* dir;
  };
  const Case cases[] = {
      {"C:\\TEMP", "C:\\WORK", "", "C:\\TEMP\\"},   {"c:/temp/", nullptr, "", "C:\\TEMP\\"},
      {nullptr, "\\TEMP", "", "C:\\TEMP\\"},        {"C:\\NOWHERE", "C:\\WORK", "", "C:\\WORK\\"},
      {"C:\\TMPRO", nullptr, "WORK", "C:\\WORK\\"}, {"C:\\TMPRO", nullptr, "WORKRO", "C:\\"},
      {nullptr, nullptr, "WORK", "C:\\WORK\\"},
  };
  for (const Case& c : cases) {
    BootWith({});
    // The rows with TMPRO and WORKRO prove nothing unless the attribute took hold, so a failure
    // stops the test here.
    ASSERT_TRUE(MakeReadOnly("TMPRO"));
    ASSERT_TRUE(MakeReadOnly("WORKRO"));
    EnvPut(c.tmp ? Str255("TMP=") + c.tmp : Str255("TMP="));
    EnvPut(c.temp ? Str255("TEMP=") + c.temp : Str255("TEMP="));
    ChangeTo(c.cwd);
    Str81 dir;
    EXPECT_TRUE(FindSwapDirectory(dir)) << c.dir;
    EXPECT_EQ(dir, c.dir);
  }
}

}  // namespace
