/*
 * Plays the receiving end of a ZMODEM transfer for the sender's tests. DecodeFrames turns the
 * bytes on the line into headers and data subpackets, the header builders make what a receiver
 * sends back, and ZPeer joins the two by answering frames and collecting the file. React decodes
 * the whole output again on each call and relies on handled_ to skip what it has answered, so
 * frames already decoded must keep their index as more bytes arrive.
 */
#include "transfer/testing/zmodem_peer.h"

#include <cstring>

#include "transfer/testing/zmodem_wire.h"

using namespace zwire;

namespace {

// The receiver's CRCs bit by bit, not through the sender's tables: CRC-16/XMODEM (polynomial
// 0x1021 from 0, which is what the sender's "finished with two zero bytes" gives) and the
// IEEE 802.3 CRC-32 (reflected 0xEDB88320 from all ones, inverted).
uint16_t Crc16Of(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    // The cast drops the bit shifted out at the top. A single byte 0x01 reaches 0x8000 after seven
    // shifts, and the eighth leaves 0x1021.
    for (int bit = 0; bit < 8; ++bit) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

uint32_t Crc32Of(const uint8_t* p, size_t n) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

// Takes lower case only, so a header with upper-case digits is decoded with crcGood false.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Undoes the ZDLE escaping while walking over a string it only refers to, so the string must
// outlive it.
class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  bool AtEnd() const { return at_ >= s_.size(); }
  size_t at() const { return at_; }
  void Seek(size_t at) { at_ = at; }
  // A header starts here: the sender dropped the subpacket it was in (ZPAD ZDLE and a header
  // kind, which escaped data never holds unless every control character is escaped).
  bool AtHeader() const {
    return at_ + 2 < s_.size() && s_[at_] == ZPAD && uint8_t(s_[at_ + 1]) == ZDLE &&
           (s_[at_ + 2] == ZBIN || s_[at_ + 2] == ZBIN32 || s_[at_ + 2] == ZHEX);
  }
  // One unescaped byte; -1 at the end, -2 - letter for a frame end.
  int Next() {
    for (;;) {
      if (at_ >= s_.size()) return -1;
      uint8_t c = uint8_t(s_[at_++]);
      // Bare XON and XOFF, with or without the high bit, are flow control and not data; as data
      // they come escaped.
      if ((c & 0x7F) == XON || (c & 0x7F) == XOFF) continue;
      if (c != ZDLE) return c;
      if (at_ >= s_.size()) return -1;
      uint8_t e = uint8_t(s_[at_++]);
      // Keeps frame ends apart from data, which is never negative: ZCRCG, 0x69, gives -107, and -2
      // - (-107) gives 0x69 back.
      if (e == ZCRCE || e == ZCRCG || e == ZCRCQ || e == ZCRCW) return -2 - e;
      if (e == ZRUB0) return 0x7F;
      if (e == ZRUB1) return 0xFF;
      return e ^ 0x40;
    }
  }

 private:
  const std::string& s_;
  size_t at_ = 0;
};

// Fails both at the end of the string and on a frame end among the bytes; out may then be partly
// filled.
bool ReadBytes(Reader& r, uint8_t* out, int n) {
  for (int i = 0; i < n; ++i) {
    int b = r.Next();
    if (b < 0) return false;
    out[i] = uint8_t(b);
  }
  return true;
}

}  // namespace

// The low byte comes first: 88 13 00 00 is 5000.
uint32_t ZFrame::Position() const {
  return bytes[0] | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
         (uint32_t(bytes[3]) << 24);
}

// Leaves out a frame whose end has not arrived; the next call starts from the beginning and finds
// it whole. Frames with a bad CRC are kept and marked.
std::vector<ZFrame> DecodeFrames(const std::string& s) {
  std::vector<ZFrame> frames;
  size_t i = 0;
  while (i + 3 <= s.size()) {
    size_t p = s.find("*\x18", i);
    if (p == std::string::npos || p + 2 >= s.size()) break;
    char kind = s[p + 2];
    if (kind == ZHEX) {
      // Fourteen digits make seven bytes: the type, four parameters and the CRC, high byte first.
      if (p + 3 + 14 > s.size()) break;
      uint8_t b[7];
      bool ok = true;
      for (int k = 0; k < 7; ++k) {
        int hi = HexDigit(s[p + 3 + 2 * k]), lo = HexDigit(s[p + 4 + 2 * k]);
        if (hi < 0 || lo < 0) ok = false;
        b[k] = uint8_t(hi * 16 + lo);
      }
      ZFrame f;
      f.kind = ZFrame::Hex;
      f.type = b[0];
      std::memcpy(f.bytes, b + 1, 4);
      f.crcGood = ok && Crc16Of(b, 5) == uint16_t(b[5] << 8 | b[6]);
      frames.push_back(f);
      i = p + 17;
      continue;
    }
    if (kind != ZBIN && kind != ZBIN32) {
      i = p + 1;
      continue;
    }
    Reader r(s);
    r.Seek(p + 3);
    ZFrame f;
    f.kind = ZFrame::Binary;
    f.crc32 = kind == ZBIN32;
    uint8_t b[9];
    // Type and four parameters, followed by four CRC bytes or two.
    int n = f.crc32 ? 9 : 7;
    if (!ReadBytes(r, b, n)) break;
    f.type = b[0];
    std::memcpy(f.bytes, b + 1, 4);
    if (f.crc32)
      f.crcGood = Crc32Of(b, 5) == (b[5] | b[6] << 8 | b[7] << 16 | uint32_t(b[8]) << 24);
    else
      f.crcGood = Crc16Of(b, 5) == uint16_t(b[5] << 8 | b[6]);
    frames.push_back(f);
    i = r.at();
    // Only these two headers are followed by data subpackets.
    if (f.type != ZDATA && f.type != ZFILE) continue;
    bool more = true;
    bool complete = true;
    while (more) {
      ZFrame d;
      d.kind = ZFrame::Data;
      d.crc32 = f.crc32;
      int c = -1;
      bool dropped = false;
      while (!(dropped = r.AtHeader()) && (c = r.Next()) >= 0) d.data += char(c);
      // The sender broke off to start a new header: the partial subpacket is discarded and
      // decoding resumes at that header.
      if (dropped) {
        i = r.at();
        break;
      }
      if (c == -1) {
        complete = false;
        break;
      }
      d.frameEnd = uint8_t(-2 - c);
      uint8_t crc[4];
      // The CRC bytes are escaped like data, so they go through the reader as well.
      if (!ReadBytes(r, crc, d.crc32 ? 4 : 2)) {
        complete = false;
        break;
      }
      // The CRC covers the unescaped data and the frame end character, but not the ZDLE before it.
      std::string covered = d.data + char(d.frameEnd);
      auto* bytes = reinterpret_cast<const uint8_t*>(covered.data());
      if (d.crc32)
        d.crcGood = Crc32Of(bytes, covered.size()) ==
                    (crc[0] | crc[1] << 8 | crc[2] << 16 | uint32_t(crc[3]) << 24);
      else
        d.crcGood = Crc16Of(bytes, covered.size()) == uint16_t(crc[0] << 8 | crc[1]);
      frames.push_back(d);
      i = r.at();
      // ZCRCG and ZCRCQ promise another subpacket; ZCRCE and ZCRCW end the frame.
      more = d.frameEnd == ZCRCG || d.frameEnd == ZCRCQ;
    }
    if (!complete) break;
  }
  return frames;
}

std::string HexHeader(uint8_t type, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3,
                      bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  uint8_t b[5] = {type, p0, p1, p2, p3};
  uint16_t crc = Crc16Of(b, 5);
  // Split because "B" would be read as another digit of \x18.
  std::string s =
      "**\x18"
      "B";
  auto hex = [&](uint8_t v) {
    s += digits[v >> 4];
    s += digits[v & 15];
  };
  for (uint8_t v : b) hex(v);
  hex(uint8_t(crc >> 8));
  hex(uint8_t(crc));
  s += "\r\n";
  return s;
}

// Spreads the position over the parameters low byte first, as Position() reads it.
std::string HexHeaderAt(uint8_t type, uint32_t p) {
  return HexHeader(type, uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24));
}

// The CRC is taken over the plain bytes and appended low byte first; only then is everything
// escaped, so a CRC byte of 0x18 goes out as 18 58.
std::string BinaryHeader32(uint8_t type, uint32_t p) {
  uint8_t b[5] = {type, uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)};
  uint32_t crc = Crc32Of(b, 5);
  uint8_t all[9];
  std::memcpy(all, b, 5);
  for (int k = 0; k < 4; ++k) all[5 + k] = uint8_t(crc >> (8 * k));
  std::string s =
      "*\x18"
      "C";
  for (uint8_t v : all) {
    if (v == ZDLE || v == XON || v == XOFF || v == 0x10 || v == 0x90 || v == 0x91 || v == 0x93) {
      s += char(ZDLE);
      s += char(v ^ 0x40);
    } else {
      s += char(v);
    }
  }
  return s;
}

void ZPeer::React() {
  frames = DecodeFrames(line_->Sent());
  for (; handled_ < frames.size(); ++handled_) {
    // A copy, because the hook receives the peer itself and may change frames.
    const ZFrame f = frames[handled_];
    if (hook && hook(*this, f)) continue;
    if (f.kind == ZFrame::Data) {
      // Looking back one frame is possible because DecodeFrames puts a header before any
      // subpacket. The first subpacket after ZFILE is the file's description, not content, and
      // starts a new file at 0.
      if (frames[handled_ - 1].kind == ZFrame::Binary && frames[handled_ - 1].type == ZFILE &&
          fileInfo.empty()) {
        fileInfo = f.data;
        fileInfos.push_back(f.data);
        position = 0;
        received.clear();
        Send(HexHeaderAt(ZRPOS, 0));
        continue;
      }
      if (!f.crcGood) continue;
      received += f.data;
      position += uint32_t(f.data.size());
      // Only ZCRCW makes the sender wait for an answer; the position sent already counts this
      // subpacket.
      if (f.frameEnd == ZCRCW) Send(HexHeaderAt(ZACK, position));
      continue;
    }
    switch (f.type) {
      case ZRQINIT:
        Send(HexHeader(ZRINIT, uint8_t(bufferSize), uint8_t(bufferSize >> 8), 0, flags));
        break;
      case ZFILE:
        fileInfo.clear();
        break;
      case ZDATA:
        // Data from another place is answered with the position the peer has reached.
        if (f.Position() != position) Send(HexHeaderAt(ZRPOS, position));
        break;
      case ZEOF:
        fileInfo.clear();
        // Another ZRINIT invites the next file or the end of the session.
        Send(HexHeader(ZRINIT, uint8_t(bufferSize), uint8_t(bufferSize >> 8), 0, flags));
        break;
      case ZFIN:
        sawFin = true;
        Send(HexHeader(ZFIN));
        break;
      default:
        break;
    }
  }
}

void ZPeer::Attach() {
  device_ = std::make_unique<Device>(this);
  AddServicedDevice(device_.get());
}

ZPeer::~ZPeer() {
  // The machine would otherwise keep a pointer to a device destroyed with the peer.
  if (device_) RemoveServicedDevice(device_.get());
}

void ZPeer::Device::CatchUp() {
  // Answering may reach a service point again. A nested React would take the same frame twice,
  // since handled_ moves on only after the frame is done.
  if (busy_) return;
  busy_ = true;
  peer_->React();
  busy_ = false;
}
