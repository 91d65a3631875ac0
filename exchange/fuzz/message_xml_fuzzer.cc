// Reads arbitrary bytes as an exchange message; what reads must write and
// read back to the same message (line ends aside).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exchange/message_xml.h"
#include "platform/xml/errors.h"

namespace {

// XML line-end handling turns CR LF and a lone CR inside CDATA into LF.
std::string LineEnds(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  exchange::TExchangeMessage message;
  try {
    message = exchange::ReadExchangeMessage(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const rtl::Exception&) {
    return 0;
  }
  std::string written;
  try {
    written = exchange::WriteExchangeMessage(message);
  } catch (const xml::EXmlError&) {
    return 0;  // read text that XML cannot carry back (a character reference to a control)
  }
  const exchange::TExchangeMessage again = exchange::ReadExchangeMessage(written);
  if (again.MessageId != message.MessageId || again.Documents.size() != message.Documents.size()) abort();
  for (size_t i = 0; i < again.Documents.size(); ++i)
    if (LineEnds(again.Documents[i].Body) != LineEnds(message.Documents[i].Body) || again.Documents[i].Type != message.Documents[i].Type ||
        again.Documents[i].DocumentId != message.Documents[i].DocumentId)
      abort();
  return 0;
}
