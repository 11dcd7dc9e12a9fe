/*
 * Runs the conference list's seed inputs through the fuzz body as an ordinary unit test; an empty
 * result means the input passed, otherwise it names the failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/testing/conference_list_fuzz_body.h"
#include "platform/testing/machine_fixture.h"

namespace {

class ConferenceListFuzzCorpusTest : public MachineTest {};

TEST_F(ConferenceListFuzzCorpusTest, AnyFileListsTheAllowedConferencesInPlace) {
  ScratchDir home;
  FuzzCorpus corpus = ConferenceListFuzzCorpus();
  for (size_t i = 0; i < corpus.size(); ++i)
    EXPECT_EQ(RunConferenceListFuzzInput(corpus[i].data(), corpus[i].size(), home.path()), "")
        << "input " << i;
}

}  // namespace
