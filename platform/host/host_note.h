// Notes for the sysop and the host BBS on the host's standard error, a line each: a setting the
// machine could not take, a line that did not open, what the kit writes to DOS handle 2. The
// console, while it draws on a terminal, shows them on the screen as well, so the door's screen
// does not hide them.
#pragma once

#include <string>
#include <vector>

// Writes line (without its line end) and "\n" to standard error, unless the listener takes the
// note to write it itself.
void HostNote(const std::string& line);

// Offered every note first; true when it writes the note itself later (standard error is the
// terminal it draws on, so text written there now would be drawn over).
using HostNoteListener = bool (*)(const std::string& line);
void SetHostNoteListener(HostNoteListener listener);

// The last notes so far, oldest first, for a screen that starts after them.
const std::vector<std::string>& RecentHostNotes();
void ForgetHostNotes();
