/*
 * Replays the fixed fuzz corpus as a unit test; all inputs share one scratch directory, and a
 * failure names the input's index.
 */
#include <gtest/gtest.h>

#include "core/testing/command_line_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

class CommandLineFuzzCorpusTest : public MachineTest {};

TEST_F(CommandLineFuzzCorpusTest, AnyArgumentsEndAsTheSwitchRulesSay) {
  ScratchDir home;
  FuzzCorpus corpus = CommandLineFuzzCorpus();
  for (size_t i = 0; i < corpus.size(); ++i)
    EXPECT_EQ(RunCommandLineFuzzInput(corpus[i].data(), corpus[i].size(), home.path()), "")
        << "input " << i;
}

}  // namespace
