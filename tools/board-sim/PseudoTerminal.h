#pragma once

#include <string>

namespace torvex::boardsim {

// A raw pseudo-terminal pair. The master is the board's end of the cable;
// the slave is the device the tool opens as its serial port. One slave
// descriptor stays open here for the pair's whole life: without it the
// master reports a hang-up whenever the tool has closed its port.
class TPseudoTerminal {
 public:
  TPseudoTerminal() = default;
  TPseudoTerminal(const TPseudoTerminal &) = delete;
  TPseudoTerminal &operator=(const TPseudoTerminal &) = delete;
  ~TPseudoTerminal() { Close(); }

  bool Open(std::string *error);
  // Closing both ends is what an unplugged cable looks like to the tool.
  void Close();
  bool IsOpen() const { return master_ >= 0; }
  int Master() const { return master_; }  // non-blocking
  // Drops what the board sent that no client has read: bytes that reach a
  // closed port are lost.
  void DiscardUnread();
  const std::string &SlavePath() const { return slavePath_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace torvex::boardsim
