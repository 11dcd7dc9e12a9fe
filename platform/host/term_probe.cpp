#include "platform/host/term_probe.h"

#include <cstdio>

#include "platform/text/control_chars.h"

namespace {

constexpr char PositionRequest[] = "\x1b[6n";
// U+00E9 in UTF-8: one column on a UTF-8 terminal, two glyphs on a PC one.
constexpr char TwoByteCharacter[] = "\xc3\xa9";
// The probe writes two columns: beyond this the second would wrap.
constexpr int LastProbeColumn = 78;

// Grows an answer from its ESC; true once it is whole, with its row and column. A byte that
// cannot continue one leaves pending as it was and returns false with *broken set.
bool ParseReport(std::string& pending, uint8_t byte, int* row, int* column, bool* broken) {
  *broken = false;
  if (pending.empty()) {
    if (byte != Esc) {
      *broken = true;
      return false;
    }
    pending += char(byte);
    return false;
  }
  bool digit = byte >= '0' && byte <= '9';
  bool fits = pending.size() == 1 ? byte == '[' : digit || byte == ';' || byte == 'R';
  if (!fits || pending.size() > 12) {
    *broken = true;
    return false;
  }
  pending += char(byte);
  if (byte != 'R') return false;
  bool whole = std::sscanf(pending.c_str(), "\x1b[%d;%dR", row, column) == 2;
  if (!whole) *broken = true;
  return whole;
}

}  // namespace

const char* TermKindName(TermKind kind) { return kind == TermKind::Utf8 ? "utf8" : "cp437"; }

std::string TermProbe::Start() {
  step_ = Step::First;
  outstanding_ = 1;
  return PositionRequest;
}

void TermProbe::Feed(uint8_t byte, std::string& keep, std::string& send) {
  int row = 0, column = 0;
  bool broken = false;
  if (ParseReport(pending_, byte, &row, &column, &broken)) {
    pending_.clear();
    if (outstanding_ > 0) --outstanding_;
    if (step_ == Step::First || step_ == Step::Second) Answered(row, column, send);
    return;
  }
  if (!broken) return;
  keep += pending_;
  pending_.clear();
  // The byte that broke an answer may start the next one.
  if (byte == Esc)
    pending_ += char(byte);
  else
    keep += char(byte);
}

void TermProbe::Answered(int row, int column, std::string& send) {
  if (step_ == Step::First) {
    row_ = row;
    column_ = column;
    if (column > LastProbeColumn) return Finish(TermKind::Cp437, send);
    step_ = Step::Second;
    ++outstanding_;
    send += TwoByteCharacter;
    send += PositionRequest;
    return;
  }
  Finish(row == row_ && column == column_ + 1 ? TermKind::Utf8 : TermKind::Cp437, send);
}

void TermProbe::TimedOut(std::string& send) {
  if (step_ == Step::First) return Finish(TermKind::Cp437, send);
  if (step_ == Step::Second) Finish(TermKind::Cp437, send);
}

void TermProbe::Finish(TermKind kind, std::string& send) {
  if (step_ == Step::Second) {
    // Both glyphs a PC terminal drew are blanked, and the cursor goes back.
    std::string back = "\x1b[" + std::to_string(row_) + ';' + std::to_string(column_) + 'H';
    send += back + "  " + back;
  }
  kind_ = kind;
  step_ = Step::Done;
}

void PositionReportFilter::Feed(uint8_t byte, std::string& keep) {
  if (expected <= 0 && pending_.empty()) {
    keep += char(byte);
    return;
  }
  int row = 0, column = 0;
  bool broken = false;
  if (ParseReport(pending_, byte, &row, &column, &broken)) {
    pending_.clear();
    --expected;
    return;
  }
  if (!broken) return;
  keep += pending_;
  pending_.clear();
  if (byte == Esc && expected > 0)
    pending_ += char(byte);
  else
    keep += char(byte);
}
