/*
 * Runs each input of the fuzz target's seed corpus as an ordinary test in one shared scratch
 * directory; a run passes when its result string is empty.
 */
#include <gtest/gtest.h>

#include "platform/testing/machine_fixture.h"
#include "transfer/testing/zmodem_header_fuzz_body.h"

namespace {

class ZmodemHeaderFuzzCorpusTest : public MachineTest {};

TEST_F(ZmodemHeaderFuzzCorpusTest, AnyReceiverBytesEndTheSenderByItself) {
  ScratchDir home;
  FuzzCorpus corpus = ZmodemHeaderFuzzCorpus();
  for (size_t i = 0; i < corpus.size(); ++i)
    EXPECT_EQ(RunZmodemHeaderFuzzInput(corpus[i].data(), corpus[i].size(), home.path()), "")
        << "input " << i;
}

}  // namespace
