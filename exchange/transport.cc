/*
 * Each transport gets a process-wide tag from an atomic counter starting at 1, so a received
 * stream can be traced to the transport that made it.
 */
#include "exchange/transport.h"

#include <atomic>

namespace exchange {

namespace {
std::atomic<uint64_t> next_tag{1};
}

TTransport::TTransport() : tag_(next_tag.fetch_add(1)) {}

const TReceivedStream* TTransport::OwnStream(rtl::TStream& stream) const {
  const auto* received = dynamic_cast<const TReceivedStream*>(&stream);
  // Null both for streams that are not TReceivedStream and for ones stamped by another transport.
  return received != nullptr && received->TransportTag() == tag_ ? received : nullptr;
}

}  // namespace exchange
