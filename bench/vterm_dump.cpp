// The reference for telvik-ansi --dump: libvterm's screen layer on an 80x25 screen fed a file
// (or standard input) in pieces, then the screen printed as telvik-ansi --dump prints it (rows of
// characters, rows of attributes, the cursor), so the two whole processes do the same work.
//   vterm_dump [FILE | -]
#include <vterm.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int Rows = 25, Columns = 80;
constexpr size_t PieceBytes = 64 * 1024;
constexpr char HexDigits[] = "0123456789ABCDEF";

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

uint8_t Attribute(const VTermScreenCell& cell) {
  auto index = [](const VTermColor& c, uint8_t fallback) {
    return VTERM_COLOR_IS_INDEXED(&c) ? uint8_t(c.indexed.idx & 0x0F) : fallback;
  };
  uint8_t fg = index(cell.fg, 7), bg = index(cell.bg, 0);
  if (cell.attrs.bold) fg |= 0x08;
  return uint8_t((bg & 0x07) << 4 | fg | (cell.attrs.blink ? 0x80 : 0));
}

}  // namespace

int main(int argc, char** argv) {
  FILE* in = stdin;
  if (argc > 1 && std::string(argv[1]) != "-") {
    in = std::fopen(argv[1], "rb");
    if (!in) {
      std::fprintf(stderr, "vterm_dump: cannot read %s\n", argv[1]);
      return 1;
    }
  }
  VTerm* vt = vterm_new(Rows, Columns);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  std::vector<char> piece(PieceBytes);
  for (size_t n; (n = std::fread(piece.data(), 1, piece.size(), in)) > 0;)
    vterm_input_write(vt, piece.data(), n);
  std::string out;
  std::vector<uint8_t> attrs;
  for (int row = 0; row < Rows; ++row) {
    for (int col = 0; col < Columns; ++col) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{row, col}, &cell);
      AppendUtf8(out, cell.chars[0] ? cell.chars[0] : ' ');
      attrs.push_back(Attribute(cell));
    }
    out += '\n';
  }
  for (int row = 0; row < Rows; ++row) {
    for (int col = 0; col < Columns; ++col) {
      uint8_t a = attrs[size_t(row * Columns + col)];
      out += HexDigits[a >> 4];
      out += HexDigits[a & 0x0F];
    }
    out += '\n';
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  out += "cursor " + std::to_string(cursor.col + 1) + " " + std::to_string(cursor.row + 1) + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  vterm_free(vt);
  return 0;
}
