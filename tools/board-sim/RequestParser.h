#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvex::boardsim {

enum class TRequestKind { Probe, Datagram, LoadQuery, LoadSetup, Unknown };

// The first byte of a request says what it is and how long it is.
TRequestKind RequestKindOf(uint8_t first);
size_t RequestSize(uint8_t first);

// Cuts the incoming byte stream into requests. Requests have fixed sizes and
// no framing, so bytes may arrive split or several requests at once; any
// byte that starts no known request is passed on as a one-byte request.
class TRequestParser {
 public:
  // Adds one byte; true when it completed a request, which Take() returns.
  bool Feed(uint8_t byte);
  std::vector<uint8_t> Take();
  void Reset() { pending_.clear(); }

 private:
  std::vector<uint8_t> pending_;
};

}  // namespace torvex::boardsim
