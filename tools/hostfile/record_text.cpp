/*
 * Turns the bytes of a record file into text that can be edited, and such text back into bytes,
 * both directions driven by the field tables of a RecordLayout. For a dump, the bytes are cut into
 * records and a Dumper writes the named fields of one, marks the bytes they account for and shows
 * the rest as raw offset lines. For the way back, a Maker reads the lines in order into an image
 * that starts as zeros and stops at the first line it cannot take. The type must come before a
 * record heading, and the heading before its fields.
 */
#include "tools/hostfile/record_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

constexpr int kHexRowBytes = 16;
// Dumped rows of a byte table carry the index of their first element, so a row can be edited or
// removed without touching the others.
constexpr int kArrayRowBytes = 20;

const RecordLayout* const kLayouts[] = {&DoorInfoLayout, &HostConfigLayout, &BbsCountersLayout,
                                        &ConferenceLayout};

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 0x7F may be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Hex(uint8_t b) {
  static const char kDigits[] = "0123456789abcdef";
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// Starts at the highest byte and shifts down to the first. For the bytes fe ff, v becomes 0xFFFE;
// if signed, the top bit is set, the bits above 16 are filled with ones and the result is -2. The
// size < 8 test keeps the shift below the width of v.
int64_t ReadLittleEndian(const uint8_t* p, int size, bool isSigned) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  if (isSigned && size < 8 && (v >> (size * 8 - 1)) & 1) v |= ~uint64_t(0) << (size * 8);
  return static_cast<int64_t>(v);
}

// Writes the form ParseQuoted reads back. A double quote inside the text stays as it is, because
// the reader goes by the outermost quotes.
std::string QuoteText(const uint8_t* chars, int n) {
  std::string out = "\"";
  for (int i = 0; i < n; ++i) {
    uint8_t c = chars[i];
    // A plain backslash before x would come back as a code: the characters \x41 are therefore
    // written as \x5cx41. Other backslashes, as in C:\BBS, stay readable.
    bool escapeBackslash = c == '\\' && i + 1 < n && (chars[i + 1] == 'x' || chars[i + 1] == 'X');
    if (c < 0x20 || c >= 0x7F || escapeBackslash)
      out += "\\x" + Hex(c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

// How many characters a text at offset may hold in this field.
int TextCapacity(const RecordLayout& layout, const FieldInfo& f, uint16_t offset) {
  // An open text has no size of its own to go by: it may run up to the limit for its offset, less
  // the length byte, and a one-byte length cannot say more than 255.
  if (f.type == FieldType::OpenText)
    return std::min(255, OpenTextLimit(layout, offset) - offset - 1);
  // The field's size includes the length byte, so 31 bytes hold 30 characters.
  return f.size - 1;
}

// Writes one record. It keeps references and a pointer to what it is given, so the layout, record
// and stream must outlive it.
class Dumper {
 public:
  Dumper(const RecordLayout& layout, const uint8_t* record, std::ostream& out)
      : layout_(layout), b_(record), out_(out), covered_(layout.size, false) {}

  void Run() {
    // The fields must go first, since Raw prints what they left unmarked.
    for (int i = 0; i < layout_.fieldCount; ++i) Field(layout_.fields[i]);
    Raw();
  }

 private:
  void Cover(int from, int count) { std::fill_n(covered_.begin() + from, count, true); }

  // A text (fixed or open) at offset under the given name. A length byte that does not fit the
  // field leaves its bytes to the raw lines.
  void Text(const std::string& name, const FieldInfo& f, uint16_t offset, bool skipEmpty) {
    int len = b_[offset];
    int capacity = TextCapacity(layout_, f, offset);
    // The remark starts with #, which Maker skips; the data itself comes back through the raw
    // lines.
    if (len > capacity) {
      out_ << "# " << name << ": length " << len << " is over the field's " << capacity
           << " characters; kept as raw bytes\n";
      return;
    }
    // Marks the length byte and the characters in use, not the whole field. With length 3 in a
    // 31-byte field, 27 bytes stay unmarked, and old characters among them still reach the raw
    // lines.
    Cover(offset, len + 1);
    // An empty table entry needs no line, because its zero length byte is what a new image holds
    // anyway.
    if (skipEmpty && len == 0) return;
    out_ << name << " = " << QuoteText(b_ + offset + 1, len) << "\n";
  }

  void Field(const FieldInfo& f) {
    switch (f.type) {
      case FieldType::U8:
      case FieldType::Flag:
      case FieldType::U16:
      case FieldType::I16:
      case FieldType::I32: {
        bool isSigned = f.type == FieldType::I16 || f.type == FieldType::I32;
        // A flag is printed as its number too, so a byte other than 0 or 1 keeps its value.
        out_ << f.name << " = " << ReadLittleEndian(b_ + f.offset, f.size, isSigned) << "\n";
        Cover(f.offset, f.size);
        break;
      }
      case FieldType::Text:
      case FieldType::OpenText:
        Text(f.name, f, f.offset, false);
        break;
      case FieldType::ByteArray:
        // A table of 45 bytes that starts at index 0 gives rows [0], [20] and [40], the last with
        // five bytes.
        for (int i = 0; i < f.count; i += kArrayRowBytes) {
          out_ << f.name << "[" << (f.firstIndex + i) << "] =";
          for (int j = i; j < std::min<int>(f.count, i + kArrayRowBytes); ++j)
            out_ << " " << Hex(b_[f.offset + j]);
          out_ << "\n";
        }
        Cover(f.offset, f.count);
        break;
      case FieldType::TextTable:
        for (int k = 0; k < f.count; ++k)
          Text(std::string(f.name) + "[" + std::to_string(f.firstIndex + k) + "]", f,
               f.offset + f.size * k, true);
        break;
    }
  }

  // Uncovered bytes in rows that end at 16-byte boundaries; rows of zeros are left out.
  void Raw() {
    int i = 0;
    while (i < layout_.size) {
      if (covered_[i]) {
        ++i;
        continue;
      }
      int end = i;
      // From i = 37 the row ends at (37 / 16 + 1) * 16 = 48, so later rows start at round offsets.
      int rowEnd = (i / kHexRowBytes + 1) * kHexRowBytes;
      while (end < layout_.size && end < rowEnd && !covered_[end]) ++end;
      if (std::any_of(b_ + i, b_ + end, [](uint8_t c) { return c != 0; })) {
        out_ << "@" << i << " =";
        for (int j = i; j < end; ++j) out_ << " " << Hex(b_[j]);
        out_ << "\n";
      }
      i = end;
    }
  }

  const RecordLayout& layout_;
  const uint8_t* b_;
  std::ostream& out_;
  std::vector<bool> covered_;
};

// Taking off \r as well lets a text with CR LF line ends be read.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Takes decimal, or hex behind 0x, and the whole text must be used up: 12abc fails. A leading zero
// does not mean octal, so 010 is ten.
bool ParseInteger(const std::string& text, int64_t* value) {
  // strtoll would accept an empty text as 0 and leave end at the terminator, which the last check
  // lets through.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  *value = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  return errno == 0 && end && *end == '\0';
}

// No words at all is a success with no bytes. On failure, out may already hold the bytes before
// the bad word.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
        !std::isxdigit(static_cast<unsigned char>(word[1])))
      return false;
    out->push_back(static_cast<uint8_t>(std::stoi(word, nullptr, 16)));
  }
  return true;
}

bool ParseQuoted(const std::string& text, std::vector<uint8_t>* out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    // A backslash without x and two hex digits behind it is taken as a plain character, so paths
    // can be typed as they are.
    if (text[i] == '\\' && i + 3 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
      out->push_back(static_cast<uint8_t>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      // Together with the loop's own step this passes the four characters of \xHH.
      i += 3;
    } else {
      out->push_back(static_cast<uint8_t>(text[i]));
    }
  }
  return true;
}

// Holds what earlier lines set, the layout and the current record, for the lines that follow, so
// one object serves one text.
class Maker {
 public:
  bool Run(const std::string& text, std::string* bytes, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::string message;
      if (!Line(Trim(line), &message)) {
        *error = "line " + std::to_string(number) + ": " + message;
        return false;
      }
    }
    if (!layout_) {
      *error = "no \"type = ...\" line";
      return false;
    }
    // Section lines grow the image by whole records; the size line then cuts or pads it to the
    // exact length. This is how a 500-byte file shorter than its record comes back as 500 bytes.
    if (size_ >= 0) image_.resize(size_, 0);
    bytes->assign(image_.begin(), image_.end());
    return true;
  }

 private:
  bool Line(const std::string& line, std::string* message) {
    if (line.empty() || line[0] == '#') return true;
    if (line[0] == '[') return Section(line, message);
    // The first = splits the line, so a quoted value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return Fail(message, "expected NAME = VALUE");
    std::string name = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (name == "type") {
      layout_ = LayoutByName(value);
      return layout_ ? true : Fail(message, "unknown type \"" + value + "\"");
    }
    if (!layout_) return Fail(message, "\"type = ...\" must come first");
    if (name == "size") {
      int64_t n;
      if (!ParseInteger(value, &n) || n < 0 || n > (1 << 24)) return Fail(message, "bad size");
      size_ = n;
      return true;
    }
    // Record() computes its address from record_, so no field may pass while that is still -1.
    if (record_ < 0) return Fail(message, "field before the first [record N]");
    if (name[0] == '@') return RawBytes(name.substr(1), value, message);
    return FieldValue(name, value, message);
  }

  bool Section(const std::string& line, std::string* message) {
    int64_t n;
    if (!layout_) return Fail(message, "\"type = ...\" must come first");
    // The shortest heading, [record 1], has ten characters: eight before the number and one
    // bracket behind it.
    if (line.size() < 10 || line.compare(0, 8, "[record ") != 0 || line.back() != ']' ||
        !ParseInteger(line.substr(8, line.size() - 9), &n) || n < 1 || n > 65535)
      return Fail(message, "expected [record N] with N from 1");
    record_ = static_cast<int>(n - 1);
    // Headings may come in any order. Starting with [record 3] leaves records 1 and 2 as zeros,
    // and going back to an earlier record keeps what it holds.
    size_t need = size_t(record_ + 1) * layout_->size;
    if (image_.size() < need) image_.resize(need, 0);
    return true;
  }

  // A later heading may resize the image and move it, so the pointer must not be kept from one
  // line to the next.
  uint8_t* Record() { return image_.data() + size_t(record_) * layout_->size; }

  bool RawBytes(const std::string& where, const std::string& value, std::string* message) {
    int64_t offset;
    std::vector<uint8_t> data;
    if (!ParseInteger(where, &offset) || offset < 0) return Fail(message, "bad offset");
    if (!ParseHexBytes(value, &data)) return Fail(message, "expected hex bytes such as 0a ff");
    if (offset + int64_t(data.size()) > layout_->size)
      return Fail(message, "bytes run past the record's end");
    std::copy(data.begin(), data.end(), Record() + offset);
    return true;
  }

  bool FieldValue(const std::string& fullName, const std::string& value, std::string* message) {
    std::string name = fullName;
    int64_t index = -1;
    size_t bracket = fullName.find('[');
    if (bracket != std::string::npos) {
      if (fullName.back() != ']' ||
          !ParseInteger(fullName.substr(bracket + 1, fullName.size() - bracket - 2), &index))
        return Fail(message, "bad index in \"" + fullName + "\"");
      name = fullName.substr(0, bracket);
    }
    const FieldInfo* f = nullptr;
    for (int i = 0; i < layout_->fieldCount; ++i)
      if (name == layout_->fields[i].name) f = &layout_->fields[i];
    if (!f) return Fail(message, "no field \"" + name + "\" in a " + layout_->name + " record");
    bool indexed = f->type == FieldType::ByteArray || f->type == FieldType::TextTable;
    // Without brackets index stays -1, so this refuses a table with no index as well as a plain
    // field with one.
    if (indexed != (index >= 0))
      return Fail(message, "\"" + name + "\" takes an index only if it is a table");
    if (indexed && (index < f->firstIndex || index >= f->firstIndex + f->count))
      return Fail(message, "index out of range");
    // The index in the text counts from firstIndex: with firstIndex 1, [3] is element 2.
    int element = indexed ? int(index - f->firstIndex) : 0;
    uint8_t* b = Record();
    switch (f->type) {
      case FieldType::U8:
      case FieldType::Flag:
      case FieldType::U16:
      case FieldType::I16:
      case FieldType::I32: {
        int64_t v;
        bool isSigned = f->type == FieldType::I16 || f->type == FieldType::I32;
        int bits = f->size * 8;
        // For 16 bits the range is -32768 to 32767 when signed and 0 to 65535 when not; int64_t
        // has room for the limits of a 32-bit field as well.
        int64_t lo = isSigned ? -(int64_t(1) << (bits - 1)) : 0;
        int64_t hi = isSigned ? (int64_t(1) << (bits - 1)) - 1 : (int64_t(1) << bits) - 1;
        if (!ParseInteger(value, &v) || v < lo || v > hi)
          return Fail(message,
                      "expected a number from " + std::to_string(lo) + " to " + std::to_string(hi));
        // Stores the low byte first, so 258 becomes 02 01; a negative value goes through its two's
        // complement bits.
        for (int i = 0; i < f->size; ++i)
          b[f->offset + i] = static_cast<uint8_t>(uint64_t(v) >> (8 * i));
        return true;
      }
      case FieldType::ByteArray: {
        std::vector<uint8_t> data;
        if (!ParseHexBytes(value, &data)) return Fail(message, "expected hex bytes such as 01 00");
        if (element + data.size() > f->count) return Fail(message, "too many bytes for the table");
        std::copy(data.begin(), data.end(), b + f->offset + element);
        return true;
      }
      case FieldType::Text:
      case FieldType::OpenText:
      case FieldType::TextTable: {
        std::vector<uint8_t> data;
        if (!ParseQuoted(value, &data)) return Fail(message, "expected a text in double quotes");
        uint16_t offset = f->offset + f->size * element;
        int capacity = TextCapacity(*layout_, *f, offset);
        if (int(data.size()) > capacity)
          return Fail(message,
                      "text longer than the field's " + std::to_string(capacity) + " characters");
        // The bytes behind the text are left alone, so a raw line for the rest of the field holds
        // whether it comes before or after this one.
        b[offset] = static_cast<uint8_t>(data.size());
        std::copy(data.begin(), data.end(), b + offset + 1);
        return true;
      }
    }
    return Fail(message, "unhandled field type");
  }

  static bool Fail(std::string* message, const std::string& text) {
    *message = text;
    return false;
  }

  const RecordLayout* layout_ = nullptr;
  std::vector<uint8_t> image_;
  // -1 means there was no size line, and the image then keeps its whole records.
  int64_t size_ = -1;
  int record_ = -1;
};

}  // namespace

const RecordLayout* LayoutByName(const std::string& type) {
  for (const RecordLayout* l : kLayouts)
    if (type == l->name) return l;
  return nullptr;
}

const RecordLayout* LayoutForFileName(const std::string& path) {
  // Backslash and colon count as separators too, so C:\BBS\CONFER.CFG is known by its last part.
  size_t slash = path.find_last_of("/\\:");
  std::string name = Upper(slash == std::string::npos ? path : path.substr(slash + 1));
  // The first two kinds match by prefix because the node number follows; the other two need the
  // full name.
  if (name.rfind("ZVXDOOR.DA", 0) == 0) return &DoorInfoLayout;
  if (name.rfind("ZAVRIX.CF", 0) == 0) return &HostConfigLayout;
  if (name == "BBS.DAT") return &BbsCountersLayout;
  if (name == "CONFER.CFG") return &ConferenceLayout;
  return nullptr;
}

std::string DumpRecordFile(const RecordLayout& layout, const std::string& bytes) {
  std::ostringstream out;
  out << "# TELViK host file, " << layout.size << "-byte " << layout.name << " records.\n"
      << "# Texts in double quotes (\\xHH for other bytes); @OFFSET lines are the bytes no field\n"
      << "# interprets, in hex; bytes not listed are 0.\n"
      << "type = " << layout.name << "\n"
      << "size = " << bytes.size() << "\n";
  // Rounds up, so a part of a record at the end gets its own section; an empty file has none.
  size_t records = (bytes.size() + layout.size - 1) / layout.size;
  std::vector<uint8_t> record(layout.size);
  for (size_t r = 0; r < records; ++r) {
    // The buffer is used again for the next record, so without the clearing a short last one would
    // show bytes of the record before it.
    std::fill(record.begin(), record.end(), 0);
    size_t from = r * layout.size;
    size_t n = std::min<size_t>(layout.size, bytes.size() - from);
    std::copy_n(reinterpret_cast<const uint8_t*>(bytes.data()) + from, n, record.begin());
    out << "\n[record " << (r + 1) << "]\n";
    Dumper(layout, record.data(), out).Run();
  }
  return out.str();
}

bool MakeRecordFile(const std::string& text, std::string* bytes, std::string* error) {
  return Maker().Run(text, bytes, error);
}
