/*
 * Replays the fixed corpus through the fuzz body, all inputs sharing one scratch home, and expects
 * an empty report for each of them.
 */
#include <gtest/gtest.h>

#include "output/testing/screen_file_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

class ScreenFileFuzzCorpusTest : public MachineTest {};

TEST_F(ScreenFileFuzzCorpusTest, AnyFileIsSentAsItStandsWithItsPrompts) {
  ScratchDir home;
  FuzzCorpus corpus = ScreenFileFuzzCorpus();
  for (size_t i = 0; i < corpus.size(); ++i)
    EXPECT_EQ(RunScreenFileFuzzInput(corpus[i].data(), corpus[i].size(), home.path()), "")
        << "input " << i;
}

}  // namespace
