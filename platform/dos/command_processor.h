// The platform's command processor (C:\COMMAND.COM, the default COMSPEC): what the host runs for
// an EXEC of it.
//   /C text   runs `/bin/sh -c text`, the text exactly as DOS passed it in the command tail (no
//             character is translated: redirections and quotes mean what they mean to sh).
//             Options before /C (/E:1024, /P) are passed over. A text that starts with the
//             DOS path of an existing .BAT file runs that file with sh (batch files here are
//             shell scripts), the rest of the text as its arguments.
//   nothing   (only options) starts an interactive shell, $SHELL when it is bash, dash, ksh, mksh,
//             ash or sh, else /bin/sh, with the DOS PROMPT of the child's environment as its
//             prompt (PromptToPs1). bash still reads ~/.bashrc first; a POSIX sh reads $ENV
//             first. With no terminal it reads the door's standard input until its end.
#pragma once

#include <string>
#include <vector>

struct ProcessorRun {
  bool interactive = false;
  std::string program;  // host path
  std::vector<std::string> argv;
  // Host environment entries for the shell (added or replaced).
  std::vector<std::string> environment;
  // Start-up text the shell reads on descriptor 3.
  std::string startup;
};

enum class ShellFlavor { Posix, Bash };

// tail: the command tail's text (without length byte and CR); environment: the child's, in host
// form; drive: the current drive's letter (for $n).
ProcessorRun CommandProcessorRun(const std::string& tail,
                                 const std::vector<std::string>& environment, char drive);

// The DOS prompt codes in the shell's terms: $p path ($PWD), $g >, $l <, $b |, $q =, $$ $, $_ new
// line, $e ESC, $h erases the character before, $t time, $d date, $n drive, $v DOS version; an
// unknown code shows nothing, as in DOS. Everything else shows as written. The result is meant
// for PS1 inside single quotes, and uses the variables TELVIK_D ($) and TELVIK_B (\) that the
// start-up text sets.
std::string PromptToPs1(const std::string& prompt, ShellFlavor flavor, char drive);
