// The exchange message: the XML a document message travels as.
//   <?xml version="1.0" encoding="windows-1251"?>
//   <message><message-id>GUID</message-id><documents>
//     <document><document-id>GUID</document-id><type>0</type>
//       <body><![CDATA[the document's text]]></body></document> ...
//   </documents></message>
// Not indented; lines end in CR LF. A body holding "]]>" is split over
// several CDATA sections by the writer and joined again by any reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace exchange {

struct TExchangeDocument {
  std::string DocumentId;
  int Type = 0;
  std::string Body;
};

struct TExchangeMessage {
  std::string MessageId;
  std::vector<TExchangeDocument> Documents;
};

// Control characters other than TAB, LF and CR in a body raise EXmlError.
std::string WriteExchangeMessage(const TExchangeMessage& message);
// Reads the message from its bytes (as saved: windows-1251 by declaration).
// A missing element raises EXmlError 'Node "name" not found', a type that is
// no decimal number EXmlError too.
TExchangeMessage ReadExchangeMessage(std::string_view bytes);

}  // namespace exchange
