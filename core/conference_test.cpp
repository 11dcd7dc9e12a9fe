/*
 * Runs lookups against a CONFER.CFG written into the fixture's home directory and checks what they
 * leave behind: the record buffer, seen through ConferenceName, and Call.messageBaseDirectory.
 * Both are globals that carry over from one lookup to the next, and several tests rely on that to
 * show what a lookup leaves alone. The rest cover the open mode, other holders of the file, the
 * length limit and a record past the end.
 */
#include "core/conference.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/call_state.h"
#include "core/host_files.h"
#include "core/testing/host_dir_fixture.h"
#include "platform/dos/dos_files.h"
#include "platform/runtime/files.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/machine_fixture.h"

namespace {

struct ConferenceEntry {
  std::string name;
  std::string path;
  bool hasMessageBase;
};

ConferenceRecord MakeConference(const ConferenceEntry& e) {
  ConferenceRecord r;
  r.SetText<16>(OffsetConferenceName, Str<16>(e.name));
  // The path is laid out by hand as a length byte followed by the characters, so it may be no
  // longer than 255 and must fit in the record from this offset.
  r.bytes[OffsetConferencePath] = static_cast<uint8_t>(e.path.size());
  e.path.copy(reinterpret_cast<char*>(r.bytes + OffsetConferencePath + 1), e.path.size());
  r.SetFlag(OffsetHasMessageBase, e.hasMessageBase);
  return r;
}

class ConferenceTest : public HostDirTest {
 protected:
  void SetUp() override {
    HostDirTest::SetUp();
    // Clears the record an earlier test may have read; the missing-file test expects an empty name
    // at its start.
    ConferenceBuffer = ConferenceRecord{};
    // The lookup joins directory and file name without a separator, so the backslash has to be
    // part of the directory.
    Call.homeDirectory = Str79(home.path() + "\\");
  }
  void WriteConferences(const std::vector<ConferenceEntry>& entries) {
    std::string file;
    for (const ConferenceEntry& e : entries) {
      ConferenceRecord r = MakeConference(e);
      // The explicit size keeps the zero bytes inside a record, which a plain C string append
      // would stop at.
      file.append(reinterpret_cast<const char*>(r.bytes), ConferenceSize);
    }
    home.Write("CONFER.CFG", file);
  }
  void WriteStandard() {
    // The second and third entries each fail just one of the two conditions for a message base, a
    // path and the flag, so each condition is tested alone.
    WriteConferences({{"Main Board", "C:\\BBS\\CONF1\\", true},
                      {"No Path", "", true},
                      {"Flag Off", "C:\\BBS\\CONF3\\", false},
                      {"Fourth", "D:\\MSG\\", true}});
  }
};

struct LookupCase {
  uint8_t n;
  const char* name;
  const char* directory;
};

TEST_F(ConferenceTest, ReadsTheRecordAndItsMessageBaseDirectory) {
  WriteStandard();
  const LookupCase cases[] = {
      {0, "Main Board", "C:\\BBS\\CONF1\\MSGBASE\\"},
      {1, "Main Board", "C:\\BBS\\CONF1\\MSGBASE\\"},
      {2, "No Path", "NODIR"},
      {3, "Flag Off", "NODIR"},
      {4, "Fourth", "D:\\MSG\\MSGBASE\\"},
  };
  for (const LookupCase& c : cases) {
    LookupConference(c.n);
    // The cast makes a failure print the number; a uint8_t would be streamed as a character.
    EXPECT_EQ(ConferenceName().ToStdString(), c.name) << int(c.n);
    EXPECT_EQ(Call.messageBaseDirectory.ToStdString(), c.directory) << int(c.n);
  }
}

TEST_F(ConferenceTest, AboveTwoHundredChangesNothing) {
  WriteStandard();
  LookupConference(4);
  for (uint8_t n : {201, 255}) {
    // A marker that no lookup of these records produces, so finding it afterwards proves the
    // directory was not written.
    Call.messageBaseDirectory = "KEPT";
    LookupConference(n);
    EXPECT_EQ(ConferenceName().ToStdString(), "Fourth");
    EXPECT_EQ(Call.messageBaseDirectory.ToStdString(), "KEPT");
  }
}

TEST_F(ConferenceTest, MissingFileGivesNodirAndKeepsTheBuffer) {
  LookupConference(1);
  EXPECT_EQ(ConferenceName().ToStdString(), "") << "the buffer starts zero-filled";
  EXPECT_EQ(Call.messageBaseDirectory.ToStdString(), "NODIR");
  EXPECT_EQ(Call.lastOpenResult, 2) << "file not found";

  WriteStandard();
  LookupConference(4);
  std::remove((home / "CONFER.CFG").c_str());
  LookupConference(1);
  EXPECT_EQ(ConferenceName().ToStdString(), "Fourth") << "the previous record stays";
  EXPECT_EQ(Call.messageBaseDirectory.ToStdString(), "NODIR");
}

TEST_F(ConferenceTest, OpensReadOnlyWithDenyWrite) {
  WriteStandard();
  // Starts from a different mode, so the 0x20 found afterwards must have been set by the lookup.
  FileMode = 0x02;
  LookupConference(1);
  EXPECT_EQ(FileMode, 0x20);
}

// Another reader (the host, a node) holding the file; a deny-all holder keeps every attempt out.
TEST_F(ConferenceTest, ReadersDoNotKeepTheLookupOut) {
  WriteStandard();
  // DOS sharing modes: 0x20 denies others writing, 0x40 denies nothing and 0x10 denies everything.
  // The last row expects the first attempt and 20 more before the lookup gives up.
  const struct {
    uint8_t heldMode;
    const char* directory;
    int attempts;
  } cases[] = {{0x20, "C:\\BBS\\CONF1\\MSGBASE\\", 1},
               {0x40, "C:\\BBS\\CONF1\\MSGBASE\\", 1},
               {0x10, "NODIR", 21}};
  for (const auto& c : cases) {
    uint16_t holder = 0;
    ASSERT_EQ(DosOpen(home.path() + "\\CONFER.CFG", c.heldMode, &holder), 0);
    LookupConference(1);
    // Let go before the checks, so the next row meets only its own holder.
    DosClose(holder);
    EXPECT_EQ(Call.messageBaseDirectory.ToStdString(), c.directory) << int(c.heldMode);
    EXPECT_EQ(LastOpenAttempts(), c.attempts) << int(c.heldMode);
  }
}

TEST_F(ConferenceTest, DirectoryIsCutAt79Characters) {
  // The path has 3 + 70 + 1 = 74 characters and the subdirectory adds 8, making 82; the cut to 79
  // drops the final "SE\".
  std::string path = "C:\\" + std::string(70, 'P') + "\\";
  WriteConferences({{"Long", path, true}});
  LookupConference(1);
  EXPECT_EQ(Call.messageBaseDirectory.ToStdString(), (path + "MSGBASE\\").substr(0, 79));
}

// Asks for position 8 of a file with four records. The run-time error ends the program, so the
// call is handed to RunCaptured instead of being made in the test body.
void LookUpPastTheEnd() { LookupConference(9); }

TEST_F(ConferenceTest, RecordPastTheEndIsReadPastEndError) {
  WriteStandard();
  std::string output;
  RunCaptured(LookUpPastTheEnd, &output);
  EXPECT_NE(output.find("Runtime error 100"), std::string::npos) << output;
}

}  // namespace
