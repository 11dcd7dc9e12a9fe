/*
 * Reads one fixed-size conference record per lookup and derives the message base directory from
 * it. The record stays in a global buffer, so ConferenceName answers for the last one read.
 */
#include "core/conference.h"

#include "core/call_state.h"
#include "core/host_files.h"
#include "platform/runtime/files.h"

ConferenceRecord ConferenceBuffer;

namespace {

constexpr const char* ConferenceFileName = "CONFER.CFG";
constexpr const char* NoDirectory = "NODIR";
constexpr const char* MessageBaseSubdirectory = "MSGBASE\\";
constexpr int ConferenceNameCapacity = 16;

}  // namespace

void LookupConference(uint8_t n) {
  if (n > HighestConference) return;
  SetReadOnlyShareMode();
  File f;
  Assign(f, Call.homeDirectory + ConferenceFileName);
  if (!OpenWithRetry(f, ConferenceSize)) {
    Call.messageBaseDirectory = NoDirectory;
    return;
  }
  // Positions count from 0, so conference 4 is at 3; 0 and 1 skip the seek and read the first
  // record.
  if (n > 1) Seek(f, n - 1);
  BlockRead(f, ConferenceBuffer.bytes, 1);
  Close(f);
  Str255 path = ConferenceBuffer.OpenText(OffsetConferencePath);
  if (!path.Empty() && ConferenceBuffer.Flag(OffsetHasMessageBase)) {
    // The stored path must end in a backslash, as the subdirectory is appended directly.
    Call.messageBaseDirectory = path + MessageBaseSubdirectory;
  } else {
    Call.messageBaseDirectory = NoDirectory;
  }
}

Str<16> ConferenceName() {
  return ConferenceBuffer.Text<ConferenceNameCapacity>(OffsetConferenceName);
}
