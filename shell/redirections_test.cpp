#include "shell/redirections.h"

#include <gtest/gtest.h>

#include "platform/runtime/heap.h"
#include "shell/testing/shell_fixture.h"

namespace {

class RedirectionsTest : public ShellTest {};

TEST_F(RedirectionsTest, ParsesTheRedirectionsAtTheEnd) {
  struct Case {
    const char* args;
    bool ok;
    const char* rest;
    const char* in;
    const char* out;
    const char* err;
  };
  const Case cases[] = {
      {"prog a b >out.txt", true, "prog a b ", "", "out.txt", ""},
      {"prog >>log.txt", true, "prog ", "", ">log.txt", ""},
      {"prog >a >b", false, nullptr, "", "", ""},
      {"prog <a <b", false, nullptr, "", "", ""},
      {"prog >out.txt extra", true, "prog ", "", "out.txt", ""},
      {"prog >out.txt<in.txt", true, "prog ", "in.txt", "out.txt", ""},
      {"prog >&err.txt", true, "prog ", "", "", "err.txt"},
      {"prog >&>err.txt", true, "prog ", "", "", ">err.txt"},
      {"prog <  \tin.txt >&> e >> o", true, "prog ", "in.txt", ">o", ">e"},
      {"prog >name;rest", true, "prog ", "", "name", ""},
      {"prog >", false, nullptr, "", "", ""},
      {"prog > |x", false, nullptr, "", "", ""},
  };
  for (const Case& c : cases) {
    uint32_t before = HeapMemAvail();
    Str255 args = c.args;
    int start = args.Pos('<') ? args.Pos('<') : args.Pos('>');
    if (args.Pos('>') && args.Pos('>') < start) start = args.Pos('>');
    RedirectionName in, out, err;
    EXPECT_EQ(ParseRedirections(args, start, in, out, err), c.ok) << c.args;
    if (c.ok) {
      EXPECT_EQ(args, c.rest) << c.args;
      EXPECT_EQ(in.Text(), c.in) << c.args;
      EXPECT_EQ(out.Text(), c.out) << c.args;
      EXPECT_EQ(err.Text(), c.err) << c.args;
      RedirectionName* names[] = {&in, &out, &err};
      for (RedirectionName* n : names)
        if (!n->Empty()) {
          // The name's block: its text, a NUL, in the length of the name plus 2.
          Str255 text = n->Text();
          int nameLength = text.Length() - (text[1] == '>' ? 1 : 0);
          EXPECT_EQ(n->size, nameLength + 2) << c.args;
          EXPECT_EQ(PeekB(FarPtr(n->block.segment, n->block.offset + text.Length())), 0);
        }
    } else {
      EXPECT_EQ(args, c.args) << c.args;
    }
    ReleaseRedirection(in);
    ReleaseRedirection(out);
    ReleaseRedirection(err);
    EXPECT_EQ(HeapMemAvail(), before) << c.args;
  }
}

}  // namespace
