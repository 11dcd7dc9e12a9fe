/*
 * Each note is stored among the recent ones before the listener is offered it, and goes to
 * standard error only if no listener takes it.
 */
#include "platform/host/host_note.h"

#include <unistd.h>

#include <cerrno>

namespace {

// A screen shows no more than this many at once.
constexpr size_t KeptNotes = 4;

HostNoteListener listener = nullptr;

std::vector<std::string>& Recent() {
  // Built on first call, so notes from other files' static initialisers find it ready.
  static std::vector<std::string> notes;
  return notes;
}

void WriteLine(const std::string& line) {
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Any other failure silently drops the rest of the note.
    if (n <= 0) return;
    done += size_t(n);
  }
}

}  // namespace

void HostNote(const std::string& line) {
  std::vector<std::string>& recent = Recent();
  // A fifth note pushes out the first.
  if (recent.size() == KeptNotes) recent.erase(recent.begin());
  recent.push_back(line);
  if (listener && listener(line)) return;
  WriteLine(line);
}

void SetHostNoteListener(HostNoteListener l) { listener = l; }

const std::vector<std::string>& RecentHostNotes() { return Recent(); }

void ForgetHostNotes() { Recent().clear(); }
