#include "support/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/runtime/heap.h"
#include "platform/testing/machine_fixture.h"
#include "support/alloc.h"

namespace {

class EnvTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // PATHEXT stands before PATH so that a match on the first letters alone would be caught. The
    // boot turns PATH into C:\USR\BIN and adds COMSPEC at the end, as the expected values below
    // show.
    Reboot({}, {"ZAVRIX=C:\\BBS", "PATHEXT=.COM", "PATH=/usr/bin", "TMP=/tmp", "home=/root"});
    // Must follow the reboot: a table left from an earlier test would hold far pointers into a
    // heap that is gone.
    EnvTableReset();
  }
  void TearDown() override {
    EnvTableReset();
    MachineTest::TearDown();
  }
  // Rewrites the process environment block in place.
  void SetProcessEnvironment(const std::string& strings) {
    uint16_t seg = PeekW(Linear(CurrentPsp(), PspEnvironment));
    // The strings bring their own NULs; this one adds the empty string that ends the block. With
    // no strings it becomes the first byte, so the scan finds nothing.
    std::string block = strings + std::string(1, '\0');
    CopyToMemory(FarPtr(seg, 0), block.data(), block.size());
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    // Needs a table, so call it only after a put that succeeded. A removed variable still gives an
    // "" here, which keeps the positions visible.
    for (int16_t i = 0; i < CurrentEnvTable()->count; ++i) out.push_back(EnvEntry(i).ToStdString());
    return out;
  }
};

TEST_F(EnvTest, GetReadsTheProcessEnvironment) {
  struct Case {
    const char* name;
    const char* value;
  };
  // PAT finds nothing because the search key is "PAT=", which neither PATH= nor PATHEXT= starts
  // with. The name asked for is put in upper case but the block is compared as it stands, so
  // "home" becomes HOME= and misses home=/root.
  const Case cases[] = {
      {"zavrix", "C:\\BBS"},
      {"ZAVRIX", "C:\\BBS"},
      {"PATH", "C:\\USR\\BIN"},
      {"PATHEXT", ".COM"},
      {"PAT", ""},
      {"home", ""},
      {"COMSPEC", "C:\\COMMAND.COM"},
      {"NOSUCH", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EnvGet(c.name), c.value) << c.name;
  EXPECT_EQ(CurrentEnvTable(), nullptr);
}

TEST_F(EnvTest, GetComparesAtMost31CharactersOfTheName) {
  std::string name(31, 'N');
  SetProcessEnvironment(name + "=long" + std::string(1, '\0'));
  // The 38 characters asked for are cut to 31 before the "=" is added, so the key equals the
  // stored name.
  EXPECT_EQ(EnvGet(Str255(name + "IGNORED")), "long");
}

TEST_F(EnvTest, ValueIsCutTo255) {
  Reboot({}, {"BIG=" + std::string(300, 'v'), "NEXT=1"});
  // The cut falls on the value alone here, since the scan copies from after "BIG=". Once loaded,
  // the whole entry is cut to 255, which leaves 251 characters of value.
  EXPECT_EQ(EnvGet("BIG"), Str255(std::string(255, 'v')));
  EXPECT_EQ(EnvGet("NEXT"), "1");
  EnvPut("A=1");
  EXPECT_EQ(EnvEntry(0).Length(), 255);
  // The scan steps by the string's real end in memory, not by the length of the cut copy, so NEXT
  // is not lost.
  EXPECT_EQ(EnvGet("NEXT"), "1");
}

TEST_F(EnvTest, ScanStopsAtTheEndOfTheBlock) {
  uint16_t seg = PeekW(Linear(CurrentPsp(), PspEnvironment));
  // The MCB counts paragraphs of 16 bytes, the same bound the scan takes.
  int size = PeekW(Linear(seg - 1, McbSize)) * 16;
  // A block whose strings run to its very end without the closing empty string.
  std::string filler = "X=" + std::string(size - 3, 'x');
  CopyToMemory(FarPtr(seg, 0), filler.data(), filler.size());
  PokeB(Linear(seg, size - 1), 'y');
  // "X=" and size - 3 fillers take size - 1 bytes and the y takes the last. A block of 160 bytes
  // thus holds a value of 158.
  EXPECT_EQ(EnvGet("X").Length(), std::min(255, size - 2));
  EXPECT_EQ(EnvGet("NOSUCH"), "");
}

TEST_F(EnvTest, PutSetsReplacesAndRemoves) {
  EnvPut("path=C:\\DOS");
  ASSERT_NE(CurrentEnvTable(), nullptr);
  // Removal leaves a nil entry in place, so later indexes do not move: TMP stays as "" at index 3
  // and PROMPT lands at 6.
  EnvPut("TMP=");
  EnvPut("JUNK");
  EnvPut("Prompt=$p$g");
  EnvPut("NOTHERE=");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"ZAVRIX=C:\\BBS", "PATHEXT=.COM", "PATH=C:\\DOS", "",
                                      "home=/root", "COMSPEC=C:\\COMMAND.COM", "PROMPT=$p$g"}));
  EXPECT_EQ(EnvGet("path"), "C:\\DOS");
  EXPECT_EQ(EnvGet("PATHEXT"), ".COM");
  EXPECT_EQ(EnvGet("TMP"), "");
  // The table compares names without regard to case, so HOME now finds home=/root, which the scan
  // of the process block would miss.
  EXPECT_EQ(EnvGet("HOME"), "/root");
  EXPECT_EQ(EnvFind("TMP"), -1);
  EXPECT_EQ(EnvFind("prompt"), 6);
}

TEST_F(EnvTest, AfterTheFirstPutTheProcessEnvironmentIsNotSeen) {
  EnvPut("A=1");
  SetProcessEnvironment(std::string("ZAVRIX=D:\\OTHER") + '\0' + "B=2" + '\0');
  EXPECT_EQ(EnvGet("ZAVRIX"), "C:\\BBS");
  EXPECT_EQ(EnvGet("B"), "");
  EXPECT_EQ(EnvGet("A"), "1");
}

TEST_F(EnvTest, NameMatchNeedsTheEqualsSign) {
  struct Case {
    const char* name;
    const char* entry;
    bool matches;
  };
  // An empty name matches "=X" because the "=" then stands right where the name ends.
  const Case cases[] = {
      {"PATH", "PATH=C:\\", true},     {"path", "PATH=C:\\", true}, {"PATH", "PATHEXT=.COM", false},
      {"PATHEXT", "PATH=C:\\", false}, {"PATH", "PATH", false},     {"", "=X", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EnvNameMatches(c.name, c.entry), c.matches) << c.entry;
}

TEST_F(EnvTest, ShortageLeavesEverythingAsItWas) {
  EnvPut("A=1");
  std::vector<std::string> before = Entries();
  std::vector<FarPtr> taken;
  FarPtr p;
  // Falling sizes fill the gaps the larger blocks leave, until not even 16 bytes can be had. The
  // copy of A=2 then fails before the old string is released.
  for (uint16_t size : {65520, 1024, 16})
    while (TryAlloc(p, size)) taken.push_back(p);
  EnvPut("A=2");
  EnvPut("NEW=3");
  EXPECT_EQ(Entries(), before);
  EXPECT_EQ(EnvGet("A"), "1");
}

TEST_F(EnvTest, NoMemoryAtTheFirstPutMeansNoTable) {
  FarPtr p;
  for (uint16_t size : {65520, 1024, 16})
    while (TryAlloc(p, size)) {
    }
  // EnvLoad cannot get its table, so no table is marked as existing and lookups go on reading the
  // process block.
  EnvPut("A=1");
  EXPECT_EQ(CurrentEnvTable(), nullptr);
  EXPECT_EQ(EnvGet("ZAVRIX"), "C:\\BBS");
}

TEST_F(EnvTest, EmptyProcessEnvironmentStillTakesPuts) {
  SetProcessEnvironment("");
  // Loading zero strings still allocates room for one entry, so an empty environment is not
  // mistaken for a shortage.
  EnvPut("PROMPT=$p$g");
  ASSERT_NE(CurrentEnvTable(), nullptr);
  EXPECT_EQ(Entries(), std::vector<std::string>{"PROMPT=$p$g"});
}

TEST_F(EnvTest, TableAndStringsLiveInTheHeap) {
  uint32_t before = HeapMemAvail();
  EnvPut("A=1");
  const EnvTable* t = CurrentEnvTable();
  ASSERT_NE(t, nullptr);
  EXPECT_GE(Linear(t->entries), Linear(HeapOrg()));
  EXPECT_LT(Linear(t->entries), Linear(HeapEnd()));
  EXPECT_LT(HeapMemAvail(), before);
  uint32_t withA = HeapMemAvail();
  EnvPut("A=");
  // "A=1" needs 4 bytes with its length byte but frees a full 16. The table itself keeps its size,
  // with a nil entry.
  EXPECT_EQ(HeapMemAvail(), withA + 16) << "the removed string's block is released";
}

}  // namespace
