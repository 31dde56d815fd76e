#pragma once

#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace torvex::cli {

// Standard output that never blocks the event loop: into a pipe or socket it
// writes what the reader takes now and keeps the rest in memory, so a
// stalled reader cannot hold off Ctrl+C or the board's time limits. Other
// kinds of output (a terminal, a file) are written as usual.
class TStandardOutput {
 public:
  TStandardOutput();
  ~TStandardOutput();  // gives the descriptor its own flags back
  TStandardOutput(const TStandardOutput &) = delete;
  TStandardOutput &operator=(const TStandardOutput &) = delete;

  // Queues data and writes what the reader takes at once. False once a
  // write has failed (a reader that went away, a full disk).
  bool Write(std::string_view data);
  // Keeps the event loop running until everything queued is written, a
  // write fails, or giveUp() holds. True when everything was written.
  bool Flush(const std::function<bool()> &giveUp);
  // The system's reason for the failure.
  QString ErrorString() const;

 private:
  bool WriteNow();

  int oldFlags_ = -1;  // set only when non-blocking mode was switched on
  std::string pending_;
  std::size_t written_ = 0;  // of pending_
  int error_ = 0;
};

}  // namespace torvex::cli
