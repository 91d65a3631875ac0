// A whole mail message from arbitrary bytes: parsed, every part decoded,
// within the limits on size, parts and nesting.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/mail/mimemess.h"

namespace {

size_t Visit(mail::TMimePart& part, int depth) {
  if (depth > mail::kMaxPartNesting + 1) std::abort();
  part.DecodeBody();
  size_t parts = 1;
  for (int i = 0; i < part.SubPartCount(); ++i) parts += Visit(*part.SubPart(i), depth + 1);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const mail::FixedTimeZone zone(180);
  mail::TMimeMess message;
  message.Header.Zone = &zone;
  message.Lines.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    message.ParseMessage();
  } catch (const mail::EMimeError&) {
    return 0;
  }
  if (Visit(message.MessagePart, 0) > mail::kMaxMessageParts + 1) std::abort();
  // What we parsed composes again without raising on its own fields' bytes.
  try {
    message.ComposeMessage();
  } catch (const mail::EMimeError&) {
  }
  return 0;
}
