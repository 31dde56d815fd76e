#pragma once

// An emulated evaluation board on a pseudo-terminal, for tests and manual
// trials: the tool opens DevicePath() as its serial port and talks to it
// exactly as to the real board. The emulator runs its own thread; every
// method here is thread-safe.
//
// Requests and replies (no framing; requests may arrive split or together):
//   0xFF                    -> 10 bytes "DI910 V3.1"
//   '#' D0 D1 D2 D3         -> R0 R1 R2 R3 (controller datagram)
//       D0 = motor << 5 | register << 1 | read flag; motors 0..7,
//       registers 0..15, 24 bits each. A write stores D1 D2 D3 and replies
//       with the previous value; a read replies with the value. R0 is 0.
//       Register 5 (velocity): a write sets the target from D2 D3 (16-bit
//       two's complement); a read gives the ACTUAL velocity as 12-bit two's
//       complement in R2 (low nibble) and R3. Each read reports the velocity
//       reached so far, then moves it up to RampStep units toward the target
//       (default 32), so a neighbouring target reads back on the second poll.
//       Register 12 starts at InitialRegister12 (0x005A04); the others at 0.
//   's'                     -> 0 L1 L2 L3: load readings of motors 0, 1, 2
//                              from the model in LoadModel.h
//   'S' motor parameter     -> no reply
//   any other byte          -> ignored (logged as a one-byte request)
//
// As on a real line, what the board sends while no client has the device
// open is lost (the emulator's own slave descriptor does not count).
//
// Fault switches that count requests ("after N") count from the call, so a
// test can let the tool probe freely and then say "answer N more".

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BoardModel.h"
#include "LoadModel.h"

namespace torvex::boardsim {

// One request as the board received it (ignored bytes singly). `At` is when
// its last byte was taken in.
struct TRequest {
  std::chrono::steady_clock::time_point At;
  std::vector<uint8_t> Bytes;
};

enum class TIdentification {
  Correct,      // "DI910 V3.1"
  VersionZero,  // "DI910 V3.0": the tenth byte is not above '0', refused
  Prefixed,     // 0x00 then "DI910 V3.1": eleven bytes, shifted by one
  Later,        // "DI910 V3.7": a later firmware, accepted
};

class TBoardSim {
 public:
  TBoardSim();
  ~TBoardSim();  // stops the thread and closes the pseudo-terminal
  TBoardSim(const TBoardSim &) = delete;
  TBoardSim &operator=(const TBoardSim &) = delete;

  // Opens the pseudo-terminal and starts the board. Once only.
  bool Start(std::string *error = nullptr);
  void Stop();
  std::string DevicePath() const;  // e.g. "/dev/pts/5"
  // When Start() was called: the origin of the latency timer's ticks and of
  // the trace's times.
  std::chrono::steady_clock::time_point StartTime() const;

  // Faults.
  void SetSilent(bool on);            // no replies at all
  void SetSilentAfter(int requests);  // answer N more, then silent; < 0: off
  void SetIdentification(TIdentification id);
  void SetWrongIdentification(bool on);  // VersionZero or Correct
  // Another board: the bytes it identifies itself with (sent as they are,
  // "Prefixed" still adds its 0x00; empty: back to the QM910's) and the width
  // of its actual velocity (default 12 bits).
  void SetIdentificationText(const std::string &text);
  void SetVelocityBits(int bits);
  void SetChunking(int bytes, int delayMs);  // replies in pieces; bytes <= 0: off
  void SetSurplusBytes(int count);           // 0xA5 bytes appended to each reply
  void SetReplyDelayMs(int ms);              // wait before each reply
  void SetLoadQueriesSilent(bool on);        // 's' unanswered, the rest answers
  void SetNeverSettle(bool on);              // actual velocity stays one off
  void SetPacing(bool on);                   // bytes take 1/1920 s each way, as at 19200 baud
  // A USB serial adapter's latency timer: a reply (each piece of a chunked
  // one) is handed to the line only at the next multiple of `ms` since
  // Start() after it is complete. 0: off.
  void SetLatencyTimer(int ms);
  // Unplugs the board: both ends of the pseudo-terminal close and the tool's
  // port gets errors. Final; returns once it is done.
  void HangUp();
  void SetHangUpAfter(int requests);  // answer N more, then hang up; < 0: off
  bool IsHungUp() const;

  // Board state.
  uint32_t Register(int motor, int index) const;
  void SetRegister(int motor, int index, uint32_t value);  // index 5 sets the target
  int ActualVelocity(int motor) const;
  void SetRampStep(int unitsPerPoll);
  void SetFixedLoad(int motor, int reading);  // motors 0..2; -1: back to the model
  void SetLoadSeed(uint32_t seed);

  // Request log.
  std::vector<TRequest> Requests() const;
  void ClearRequests();
  // Waits until the log holds at least `count` requests; false on time-out.
  bool WaitForRequests(size_t count, int timeoutMs) const;
  // Prints each request with its time since Start() to stderr.
  void SetTrace(bool on);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

}  // namespace torvex::boardsim
