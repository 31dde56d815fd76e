/*
 * Plays the tool's side of the serial line in tests. A request built by Datagram goes out through
 * Exchange, which collects a reply of the expected size for ReplyValue or ReplyVelocity to decode.
 * Nothing throws: a failed open shows only in IsOpen, and a timeout or hang-up as a short reply,
 * so callers check sizes.
 */
#pragma once

// The tool's end of the cable for the emulator's tests: the pseudo-terminal
// slave opened raw, with bounded reads.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

using TBytes = std::vector<uint8_t>;

class TBoardClient {
 public:
  explicit TBoardClient(const std::string &device) {
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, whose hang-up
    // would raise SIGHUP.
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
      cfmakeraw(&tio);
      tcsetattr(fd_, TCSANOW, &tio);
    }
  }
  ~TBoardClient() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice.
  TBoardClient(const TBoardClient &) = delete;
  TBoardClient &operator=(const TBoardClient &) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  bool Send(const TBytes &bytes) {
    return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads until `count` bytes have come or `timeoutMs` has passed.
  TBytes Read(size_t count, int timeoutMs) {
    TBytes out;
    // One deadline covers the whole read, so bytes that trickle in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A negative timeout would make poll wait forever.
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      uint8_t buffer[64];
      // Never takes more than asked for; surplus bytes stay queued for the next read.
      const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, count - out.size()));
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  // Everything that arrives within `ms`.
  TBytes Drain(int ms) { return Read(SIZE_MAX, ms); }

  TBytes Exchange(const TBytes &request, size_t replySize, int timeoutMs = 2000) {
    if (!Send(request)) return {};
    return Read(replySize, timeoutMs);
  }

 private:
  int fd_ = -1;
};

inline TBytes Datagram(int motor, int index, bool read, uint32_t value = 0) {
  // Motor in the top three bits, index in the next four, read flag last: motor 1, index 5, read
  // gives 32 + 10 + 1 = 0x2B. An index above 15 would spill into the motor bits.
  const uint8_t d0 = static_cast<uint8_t>(motor << 5 | index << 1 | (read ? 1 : 0));
  return {'#', d0, static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

inline uint32_t ReplyValue(const TBytes &reply) {
  // No 24-bit value can equal 0xFFFFFFFF, so it marks a short reply.
  return reply.size() < 4 ? 0xFFFFFFFFu
                          : (uint32_t{reply[1]} << 16) | (uint32_t{reply[2]} << 8) | reply[3];
}

// The actual velocity in a register 5 reply: 12-bit two's complement.
inline int ReplyVelocity(const TBytes &reply) {
  const int raw = static_cast<int>(ReplyValue(reply) & 0xFFF);
  // 0xFD4 is 4052, giving -44. A short reply comes out as -1, a valid velocity too, so check the
  // size first.
  return raw >= 2048 ? raw - 4096 : raw;
}

}  // namespace torvex
