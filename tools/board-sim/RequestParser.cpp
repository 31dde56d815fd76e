/*
 * Splits a byte stream into requests whose length follows from the first byte: after '#', Feed()
 * turns true on the fifth byte.
 */
#include "RequestParser.h"

#include <utility>

namespace torvex::boardsim {

TRequestKind RequestKindOf(uint8_t first) {
  switch (first) {
    case 0xFF: return TRequestKind::Probe;
    case '#': return TRequestKind::Datagram;
    case 's': return TRequestKind::LoadQuery;
    case 'S': return TRequestKind::LoadSetup;
    default: return TRequestKind::Unknown;
  }
}

size_t RequestSize(uint8_t first) {
  switch (RequestKindOf(first)) {
    case TRequestKind::Datagram: return 5;
    case TRequestKind::LoadSetup: return 3;
    default: return 1;
  }
}

bool TRequestParser::Feed(uint8_t byte) {
  pending_.push_back(byte);
  return pending_.size() >= RequestSize(pending_.front());
}

std::vector<uint8_t> TRequestParser::Take() {
  std::vector<uint8_t> request;
  // Swapping empties pending_, so the next byte starts a new request; without Take() it would be
  // appended to the finished one.
  request.swap(pending_);
  return request;
}

}  // namespace torvex::boardsim
