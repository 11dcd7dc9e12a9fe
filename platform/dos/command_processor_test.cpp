#include "platform/dos/command_processor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/machine_fixture.h"

namespace {

struct PromptCase {
  const char* prompt;
  const char* posix;
  const char* bash;
};

class PromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptTest, DosCodesInTheShellsTerms) {
  const PromptCase& c = GetParam();
  EXPECT_EQ(PromptToPs1(c.prompt, ShellFlavor::Posix, 'C'), c.posix);
  EXPECT_EQ(PromptToPs1(c.prompt, ShellFlavor::Bash, 'C'), c.bash);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PromptTest,
    ::testing::Values(
        PromptCase{"$p$g", "${PWD}>", "${PWD}>"}, PromptCase{"$P$G", "${PWD}>", "${PWD}>"},
        PromptCase{"Type \"EXIT\" to return$_$p$g", "Type \"EXIT\" to return\n${PWD}>",
                   "Type \"EXIT\" to return\n${PWD}>"},
        PromptCase{"$l$b$q$$", "<|=${TELVIK_D}", "<|=${TELVIK_D}"}, PromptCase{"$n:", "C:", "C:"},
        PromptCase{"$t", "$(date +%H:%M:%S)", "\\t"},
        PromptCase{"$d", "$(date '+%a %m-%d-%Y')", "\\D{%a %m-%d-%Y}"},
        PromptCase{"ab$hc", "ac", "ac"}, PromptCase{"$e[1m", "\x1b[1m", "\x1b[1m"},
        PromptCase{"a$xb$", "ab", "ab"}, PromptCase{"\\`!", "${TELVIK_B}\\`!", "${TELVIK_B}\\`!!"},
        PromptCase{"$v", "DOS Version 6.22", "DOS Version 6.22"},
        PromptCase{"it's", "it's", "it's"}));

struct TailCase {
  const char* tail;
  bool interactive;
  const char* command;
};

class TailTest : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailTest, SlashCRunsTheTextElseAShell) {
  const TailCase& c = GetParam();
  ProcessorRun run = CommandProcessorRun(c.tail, {"SHELL=/bin/bash"}, 'C');
  EXPECT_EQ(run.interactive, c.interactive);
  if (!c.interactive) {
    EXPECT_EQ(run.program, "/bin/sh");
    EXPECT_EQ(run.argv, (std::vector<std::string>{"sh", "-c", c.command}));
  }
}

INSTANTIATE_TEST_SUITE_P(Tails, TailTest,
                         ::testing::Values(TailCase{" /C echo hi", false, "echo hi"},
                                           TailCase{"/c  dir  >x", false, "dir  >x"},
                                           TailCase{" /E:1024 /C exit 3", false, "exit 3"},
                                           TailCase{"/Cfoo", false, "foo"},
                                           TailCase{" /C", false, ""}, TailCase{"", true, ""},
                                           TailCase{"  ", true, ""},
                                           TailCase{" /E:1024 ", true, ""},
                                           TailCase{" prog.bat x", false, "prog.bat x"}));

struct ShellChoice {
  const char* shell;
  const char* program;
};

class ShellChoiceTest : public ::testing::TestWithParam<ShellChoice> {};

TEST_P(ShellChoiceTest, ShellsThatTakeTheStartUpText) {
  std::vector<std::string> env;
  if (*GetParam().shell) env.push_back(std::string("SHELL=") + GetParam().shell);
  EXPECT_EQ(CommandProcessorRun("", env, 'C').program, GetParam().program);
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellChoiceTest,
                         ::testing::Values(ShellChoice{"/bin/bash", "/bin/bash"},
                                           ShellChoice{"/usr/bin/dash", "/usr/bin/dash"},
                                           ShellChoice{"/usr/bin/zsh", "/bin/sh"},
                                           ShellChoice{"/usr/bin/fish", "/bin/sh"},
                                           ShellChoice{"bash", "/bin/sh"},
                                           ShellChoice{"", "/bin/sh"}));

// The prompt as the real shells show it, from the start-up text they are given.
std::string ShownPrompt(const std::string& shell, const std::string& prompt) {
  ScratchDir dir;
  ProcessorRun run =
      CommandProcessorRun("", {"SHELL=" + shell, "PROMPT=" + prompt, "HOME=" + dir.path()}, 'C');
  dir.Write("rc", run.startup);
  std::string command = "cd " + dir.path() + " && echo exit | HOME=" + dir.path();
  for (const std::string& e : run.environment)
    command += " " + (e.rfind("ENV=", 0) == 0 ? "ENV=" + (dir / "rc") : e);
  command += " " + run.program;
  for (size_t i = 1; i < run.argv.size(); ++i)
    command += " " + (run.argv[i] == "/dev/fd/3" ? dir / "rc" : run.argv[i]);
  command += " 2>&1 >/dev/null | tail -c 200";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
  }
  // What follows the last diagnostic line: the prompt, then "exit" from bash.
  for (const char* note : {"shell\n", "turned off\n"}) {
    size_t at = out.rfind(note);
    if (at != std::string::npos) out = out.substr(at + std::string(note).size());
  }
  const std::string bashBye = "exit\n";
  // bash says it twice without a terminal: the line it read, and its leaving.
  while (out.size() >= bashBye.size() &&
         out.compare(out.size() - bashBye.size(), bashBye.size(), bashBye) == 0)
    out.resize(out.size() - bashBye.size());
  return out;
}

class RealPromptTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPromptTest, KitPromptReadsAsWritten) {
  std::string shell = GetParam();
  if (::access(shell.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << shell;
  std::string shown = ShownPrompt(shell, "Type \"EXIT\" to return...$_$n: $$HOME \\ `x` 'q'$g");
  EXPECT_EQ(shown, "Type \"EXIT\" to return...\nC: $HOME \\ `x` 'q'>") << shell;
}

INSTANTIATE_TEST_SUITE_P(Shells, RealPromptTest, ::testing::Values("/bin/bash", "/bin/dash"));

}  // namespace
