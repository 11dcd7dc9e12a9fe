// The redirections at the end of a command's argument text: '<' standard input, '>' standard
// output, '>>' appended, '>&' standard error, '>&>' appended.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/text/str.h"

// A redirection's file name in the door's heap: the text (">" first when appending), then a
// NUL, in a block of its length plus 2 bytes. Nil when the stream is not redirected.
struct RedirectionName {
  FarPtr block;
  uint16_t size = 0;

  bool Empty() const { return block.IsNil(); }
  Str255 Text() const;
};
void ReleaseRedirection(RedirectionName& name);

// Parses from position start (a '<' or '>') on; args is cut before start when every
// redirection is well formed. False for an empty name, a stream redirected twice, or no memory
// for a name; the names set so far stay for the caller to release.
bool ParseRedirections(Str255& args, int start, RedirectionName& inName, RedirectionName& outName,
                       RedirectionName& errName);
