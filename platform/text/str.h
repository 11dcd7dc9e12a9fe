// Length-prefixed byte strings of the PC character set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

// A text of at most N bytes stored as a length byte followed by the characters, N+1 bytes in
// all, exactly as it sits in a host record. Storing into a smaller capacity cuts the text.
// Positions taken and returned by the operations are 1-based; 0 means "not found".
template <int N>
struct Str {
  static_assert(N >= 1 && N <= 255, "capacity must be 1..255");
  static constexpr int kCapacity = N;

  uint8_t length = 0;
  uint8_t chars[N] = {};

  Str() = default;
  Str(const char* text) { Assign(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }
  Str(std::string_view text) { Assign(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }
  template <int M>
  Str(const Str<M>& other) {
    Assign(other.chars, other.length);
  }
  static Str OfChar(uint8_t c) {
    Str s;
    s.length = 1;
    s.chars[0] = c;
    return s;
  }
  static Str FromBytes(const uint8_t* bytes, size_t count) {
    Str s;
    s.Assign(bytes, count);
    return s;
  }

  int Length() const { return length; }
  bool Empty() const { return length == 0; }
  // Sets the length, cut to the capacity; characters behind the old length stay as they were.
  void SetLength(int n) { length = static_cast<uint8_t>(std::clamp(n, 0, N)); }
  // 1-based character access, as the kit's code is written.
  uint8_t& operator[](int pos) { return chars[pos - 1]; }
  uint8_t operator[](int pos) const { return chars[pos - 1]; }
  const uint8_t* data() const { return chars; }
  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(chars), length);
  }
  std::string ToStdString() const { return std::string(View()); }

  void Assign(const uint8_t* bytes, size_t count) {
    length = static_cast<uint8_t>(std::min<size_t>(count, N));
    if (length) std::memmove(chars, bytes, length);
  }

  // Appends as much as fits.
  template <int M>
  Str& operator+=(const Str<M>& other) {
    Append(other.chars, other.length);
    return *this;
  }
  Str& operator+=(const char* text) {
    Append(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
    return *this;
  }
  Str& operator+=(uint8_t c) {
    Append(&c, 1);
    return *this;
  }
  Str& operator+=(char c) { return *this += static_cast<uint8_t>(c); }
  void Append(const uint8_t* bytes, size_t count) {
    size_t room = N - length;
    size_t n = std::min(room, count);
    if (n) std::memmove(chars + length, bytes, n);
    length = static_cast<uint8_t>(length + n);
  }

  // Position of the first occurrence of c, or 0.
  int Pos(uint8_t c) const {
    for (int i = 0; i < length; ++i)
      if (chars[i] == c) return i + 1;
    return 0;
  }
  // Position of the first occurrence of needle, or 0. An empty needle is never found.
  template <int M>
  int Pos(const Str<M>& needle) const {
    return PosOf(needle.chars, needle.length);
  }
  int Pos(const char* needle) const {
    return PosOf(reinterpret_cast<const uint8_t*>(needle), std::strlen(needle));
  }
  int PosOf(const uint8_t* needle, size_t n) const {
    if (n == 0 || n > length) return 0;
    for (size_t i = 0; i + n <= length; ++i)
      if (std::memcmp(chars + i, needle, n) == 0) return static_cast<int>(i + 1);
    return 0;
  }

  // Count characters from 1-based index; out-of-range parts are dropped.
  Str Copy(int index, int count) const {
    Str out;
    if (index < 1) index = 1;
    if (index > length || count <= 0) return out;
    int n = std::min(count, length - index + 1);
    out.Assign(chars + index - 1, n);
    return out;
  }
  // Removes count characters from 1-based index; out-of-range parts are ignored.
  void Delete(int index, int count) {
    if (index < 1 || index > length || count <= 0) return;
    int n = std::min(count, length - index + 1);
    std::memmove(chars + index - 1, chars + index - 1 + n, length - (index - 1) - n);
    length = static_cast<uint8_t>(length - n);
  }
  // Inserts text before 1-based index; what no longer fits is cut off the end.
  template <int M>
  void Insert(const Str<M>& text, int index) {
    if (index < 1) index = 1;
    if (index > length + 1) index = length + 1;
    Str<255> result;
    result.Assign(chars, index - 1);
    result += text;
    result.Append(chars + index - 1, length - (index - 1));
    Assign(result.chars, result.length);
  }

  template <int M>
  bool operator==(const Str<M>& other) const {
    return View() == other.View();
  }
  bool operator==(const char* text) const { return View() == std::string_view(text); }
  // Byte-wise ordering, shorter first on a common prefix.
  template <int M>
  int Compare(const Str<M>& other) const {
    return View().compare(other.View());
  }
};

template <int N, int M>
Str<255> operator+(const Str<N>& a, const Str<M>& b) {
  Str<255> r(a);
  r += b;
  return r;
}
template <int N>
Str<255> operator+(const Str<N>& a, const char* b) {
  Str<255> r(a);
  r += b;
  return r;
}
template <int N>
Str<255> operator+(const char* a, const Str<N>& b) {
  Str<255> r(a);
  r += b;
  return r;
}

// Upper case of the ASCII letters; other bytes as they are, as DOS's UpCase does.
inline uint8_t UpCase(uint8_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
template <int N>
Str<N> UpperCase(Str<N> s) {
  for (int i = 0; i < s.length; ++i) s.chars[i] = UpCase(s.chars[i]);
  return s;
}

using Str255 = Str<255>;
using Str79 = Str<79>;
using Str30 = Str<30>;
using Str19 = Str<19>;
using Str15 = Str<15>;
using Str11 = Str<11>;
using Str10 = Str<10>;
using Str8 = Str<8>;

static_assert(sizeof(Str255) == 256);
static_assert(sizeof(Str10) == 11);
static_assert(std::is_trivially_copyable_v<Str255>);
