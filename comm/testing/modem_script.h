// A Hayes-style modem at the far end of a scripted line. It sees every byte the port sends,
// with the time it arrived, and every change of DTR; in command state it echoes when told to and
// answers the command lines it was given; in data state it recognises "+++" only between
// guard times of silence; dropping DTR hangs it up. It also notices a wait that polls the
// machine over and over without letting the clock move (a busy CPU).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "comm/testing/scripted_line.h"
#include "comm/testing/scripted_port_fixture.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"

class ModemScript final : public ServicedDevice, public ScriptedLine::Listener {
 public:
  // Sits on the scripted line of comIndex.
  explicit ModemScript(uint8_t comIndex = 0);
  ~ModemScript() override;
  ModemScript(const ModemScript&) = delete;
  ModemScript& operator=(const ModemScript&) = delete;

  // The reply to a command line (as sent, without its CR), starting delayMs after the CR.
  void Answer(const std::string& command, const std::string& reply, int64_t delayMs = 0);
  // Echo of every byte received in command state.
  void SetEcho(bool on) { echo_ = on; }
  // Data state with the carrier up, as after a CONNECT.
  void GoOnline();
  bool online() const { return online_; }
  // The escape guard time (register S12) and what the modem sends: escapeEcho as each "+"
  // arrives, escapeReply once the guard after the third has passed.
  void SetEscape(int64_t guardMs, const std::string& escapeEcho, const std::string& escapeReply);
  int escapesRecognised() const { return escapes_; }

  struct SentByte {
    int64_t atMs;
    uint8_t byte;
  };
  const std::vector<SentByte>& sent() const { return sent_; }
  std::string SentText() const;
  void ClearSent() { sent_.clear(); }
  struct DtrChange {
    int64_t atMs;
    bool dtr;
  };
  const std::vector<DtrChange>& dtrChanges() const { return dtrChanges_; }

  // Some wait served the machine many times over without the clock moving.
  bool spunWithoutIdling() const { return spun_; }

  void CatchUp() override;
  int64_t NextDeadlineMs() override;
  void Took(uint8_t byte) override;
  void DtrChanged(bool dtr) override;

 private:
  void SawInCommandState(uint8_t ch);
  void SawInDataState(uint8_t ch, int64_t now);
  void Send(const std::string& bytes, int64_t delayMs = 0);

  struct Reply {
    std::string bytes;
    int64_t delayMs;
  };
  uint8_t comIndex_;
  std::map<std::string, Reply> answers_;
  std::string commandLine_;
  bool echo_ = false;
  bool online_ = false;
  int64_t guardMs_ = 1000;
  std::string escapeEcho_;
  std::string escapeReply_ = "\r\nOK\r\n";
  int plusCount_ = 0;
  int64_t lastByteMs_;
  int64_t escapeAtMs_ = INT64_MAX;
  int escapes_ = 0;
  std::vector<SentByte> sent_;
  std::vector<DtrChange> dtrChanges_;
  int64_t lastCatchUpMs_ = -1;
  int sameInstantCount_ = 0;
  bool spun_ = false;
};

// A scripted port with DTR and RTS raised, the modem script on its line and a modem record for
// it. Every test checks at the end that nothing waited with a busy CPU.
class ScriptedModemTest : public ScriptedPortTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<ModemScript> script;
  FarPtr modem;
};
