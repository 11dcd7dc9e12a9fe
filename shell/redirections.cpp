#include "shell/redirections.h"

#include "shell/check_path.h"
#include "shell/command_resolution.h"
#include "support/alloc.h"

Str255 RedirectionName::Text() const {
  Str255 s;
  if (Empty()) return s;
  for (uint16_t i = 0; i < size; ++i) {
    uint8_t c = PeekB(FarPtr(block.segment, block.offset + i));
    if (c == 0) break;
    s += c;
  }
  return s;
}

void ReleaseRedirection(RedirectionName& name) {
  ReleaseBlock(name.block, name.size);
  name.size = 0;
}

bool ParseRedirections(Str255& args, int start, RedirectionName& inName, RedirectionName& outName,
                       RedirectionName& errName) {
  int pos = start;
  for (;;) {
    uint8_t c = args[pos++];
    bool append = false;
    if (c != '<') {
      if (pos <= args.Length() && args[pos] == '&') {
        c = '&';
        ++pos;
      }
      if (pos <= args.Length() && args[pos] == '>') {
        append = true;
        ++pos;
      }
    }
    while (pos <= args.Length() && IsBlank(args[pos])) ++pos;
    int end = pos;
    while (end <= args.Length() && !IsPathDelimiter(args[end])) ++end;
    if (end == pos) return false;

    Str255 text = append ? Str255(">") : Str255();
    text += args.Copy(pos, end - pos);
    RedirectionName& target = c == '<' ? inName : c == '&' ? errName : outName;
    if (!target.Empty()) return false;
    uint16_t size = static_cast<uint16_t>(end - pos + 2);
    if (!TryAlloc(target.block, size)) return false;
    target.size = size;
    CopyToMemory(target.block, text.data(), text.Length());
    PokeB(FarPtr(target.block.segment, target.block.offset + text.Length()), 0);

    pos = end;
    while (pos <= args.Length() && IsBlank(args[pos])) ++pos;
    if (pos <= args.Length() && (args[pos] == '>' || args[pos] == '<')) continue;
    args.SetLength(start - 1);
    return true;
  }
}
