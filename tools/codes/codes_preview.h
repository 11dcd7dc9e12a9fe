// What telvik-codes shows: the bytes a text becomes for the caller and the local screen they
// draw.
#pragma once

#include <string>
#include <vector>

struct CodesOptions {
  bool raw = false;
  bool ansi = true;
  std::string home;  // host directory of the BBS's files; none when empty
  int node = 0;
  std::string text;
  bool help = false;  // -h or --help: the usage, and nothing else
};

// Reads the command line (without the program name); false with a message for bad input.
bool ParseCodesArguments(const std::vector<std::string>& args, CodesOptions* options,
                         std::string* error);

// Sets up the call from the options on a booted machine (records from the home directory,
// ANSI as asked, a remote call on a capturing line), sends the text with DoorWrite and returns
// the bytes the caller got. Run it as the DOS program: the run-time may end it.
std::string SendAsDoorWrite(const CodesOptions& options);

// The bytes with escapes and control codes made visible (\e, \r, \n, \a, \xNN, \\).
std::string VisibleBytes(const std::string& bytes);
// The local screen from row 1 to the last row holding anything: each row's text (PC characters
// as UTF-8, trailing blanks dropped) and a line of its colour runs ("1-5:0E 6-80:07").
std::string LocalScreenText();
