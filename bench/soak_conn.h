// A soak caller's telnet connection on loopback: what comes is read with the telnet commands
// taken out (a CR NUL is a CR, as a client shows it), and the door's first offers of echo,
// go-ahead suppression and binary are answered when the caller is one that answers them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class SoakConn {
 public:
  explicit SoakConn(bool answerOffers) : answerOffers_(answerOffers) {}
  ~SoakConn();
  SoakConn(const SoakConn&) = delete;
  SoakConn& operator=(const SoakConn&) = delete;

  bool Open(int port);
  int LocalPort() const;

  void Send(const std::string& bytes);
  // Keys as data: IAC doubled.
  void SendKeys(const std::string& keys);

  // Reads what comes within timeoutMs; false when nothing came or the far end closed.
  bool Fill(int timeoutMs);
  bool ReadAtLeast(size_t count, int timeoutMs);
  bool ReadUntil(const std::string& marker, int timeoutMs);
  // Reads until nothing has come for quietMs.
  void Settle(int quietMs, int timeoutMs);
  std::string Take(size_t count);
  // Hangs up: a reset, or an orderly close.
  void Drop(bool reset);

  std::string data;  // what came, commands taken out, not yet taken
  bool closed = false;

 private:
  enum class State { Data, Iac, Option, Sub, SubIac };
  void Feed(const char* bytes, size_t count);
  void Answer(uint8_t verb, uint8_t opt);

  int fd_ = -1;
  bool answerOffers_;
  bool answered_[256] = {};
  State state_ = State::Data;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
};
