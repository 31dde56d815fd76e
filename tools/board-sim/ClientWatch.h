#pragma once

#include <string>

namespace torvex::boardsim {

// Tells whether a client has the serial device open. The emulator keeps its
// own slave descriptor open all the time, so the pseudo-terminal cannot tell;
// opens and closes of the device node are watched instead. Without a watch
// (it could not be set up, or events were lost) a client is assumed.
class TClientWatch {
 public:
  TClientWatch() = default;
  TClientWatch(const TClientWatch &) = delete;
  TClientWatch &operator=(const TClientWatch &) = delete;
  ~TClientWatch() { Close(); }

  void Open(const std::string &device);
  void Close();
  int Fd() const { return fd_; }  // readable when Process() has news; -1 without a watch
  // Takes the pending events; true when the last client has just gone.
  bool Process();
  bool ClientConnected() const { return fd_ < 0 || opens_ > 0 || lost_; }

 private:
  int fd_ = -1;
  int opens_ = 0;
  bool lost_ = false;
};

}  // namespace torvex::boardsim
