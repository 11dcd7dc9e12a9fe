// What kind of terminal a caller has, asked once when the call starts: a terminal that reports
// its cursor position is asked twice, around one character written in UTF-8 (two bytes). A UTF-8
// terminal moves one column for it, a PC (CP437) terminal two; the character is blanked again
// and the cursor put back. A terminal that does not answer is taken for a PC terminal, and sees
// nothing but the first question, which it ignores.
#pragma once

#include <cstdint>
#include <string>

enum class TermKind { Cp437, Utf8 };

const char* TermKindName(TermKind kind);  // "cp437", "utf8"

class TermProbe {
 public:
  // How long each question waits for its answer.
  static constexpr int AnswerWaitMs = 250;

  // The first question.
  std::string Start();
  // One byte from the caller. Bytes that are not part of an answer are appended to keep (the
  // caller typed them); an answer's bytes are taken. What must be sent next is appended to send.
  void Feed(uint8_t byte, std::string& keep, std::string& send);
  // The current question went unanswered: what must be sent is appended to send.
  void TimedOut(std::string& send);
  bool Done() const { return step_ == Step::Done; }
  // Hands over the bytes of an answer begun but not finished (an Esc key, most likely).
  void Flush(std::string& keep) {
    keep += pending_;
    pending_.clear();
  }
  bool Holding() const { return !pending_.empty(); }
  TermKind Kind() const { return kind_; }
  // Where the cursor is (1-based), once an answer came; 0 before.
  int Column() const { return column_; }
  int Row() const { return row_; }
  // Answers still owed: a late one must not reach the door as keys.
  int Outstanding() const { return outstanding_; }

 private:
  enum class Step { Idle, First, Second, Done };
  void Answered(int row, int column, std::string& send);
  void Finish(TermKind kind, std::string& send);

  Step step_ = Step::Idle;
  TermKind kind_ = TermKind::Cp437;
  int row_ = 0, column_ = 0;
  int outstanding_ = 0;
  std::string pending_;  // an answer's bytes so far, from its ESC
};

// Takes cursor-position reports ("ESC [ row ; col R") out of a caller's input, for answers that
// came after their question was given up: kept bytes are appended to keep.
class PositionReportFilter {
 public:
  void Feed(uint8_t byte, std::string& keep);
  void Flush(std::string& keep) {
    keep += pending_;
    pending_.clear();
  }
  bool Holding() const { return !pending_.empty(); }
  // Answers to swallow; each one taken counts down.
  int expected = 0;

 private:
  std::string pending_;
};
