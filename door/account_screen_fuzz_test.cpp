/*
 * Replays the account screen's fixed fuzz corpus, with one scratch home serving all inputs. An
 * empty result passes; otherwise the message names the index of the failing input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/testing/account_screen_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

class AccountScreenFuzzCorpusTest : public MachineTest {};

TEST_F(AccountScreenFuzzCorpusTest, HostileRecordsDrawInBoundsAndComeBackUnchanged) {
  ScratchDir home;
  FuzzCorpus corpus = AccountScreenFuzzCorpus();
  for (size_t i = 0; i < corpus.size(); ++i)
    EXPECT_EQ(RunAccountScreenFuzzInput(corpus[i].data(), corpus[i].size(), home.path()), "")
        << "input " << i;
}

}  // namespace
