#include "exchange/message_xml.h"

#include <charconv>

#include "platform/rtl/format.h"
#include "platform/rtl/streams.h"
#include "platform/xml/xml_document.h"

namespace exchange {
namespace {

constexpr char kTemplate[] =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
    "<message><message-id></message-id><documents></documents></message>";

int ParseType(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end)
    throw xml::EXmlError(rtl::Format("Invalid document type \"%s\"", {text}));
  return value;
}

}  // namespace

std::string WriteExchangeMessage(const TExchangeMessage& message) {
  xml::TXMLDocument doc(0);
  doc.LoadFromXML(kTemplate);
  xml::TXMLNode root = doc.DocumentElement();
  root.Child("message-id").SetText(message.MessageId);
  xml::TXMLNode documents = root.Child("documents");
  for (const TExchangeDocument& d : message.Documents) {
    xml::TXMLNode document = documents.AddChild("document");
    document.AddChild("document-id").SetText(d.DocumentId);
    document.AddChild("type").SetText(std::to_string(d.Type));
    document.AddChild("body").AppendChild(doc.CreateCDATA(d.Body));
  }
  return doc.SaveToXML();
}

TExchangeMessage ReadExchangeMessage(std::string_view bytes) {
  xml::TXMLDocument doc(0);
  rtl::TStringStream stream{std::string(bytes)};
  doc.LoadFromStream(stream);
  xml::TXMLNode root = doc.DocumentElement();
  if (root.NodeName() != "message") throw xml::EXmlError("Node \"message\" not found");
  TExchangeMessage message;
  message.MessageId = root.Child("message-id").Text();
  xml::TXMLNode documents = root.Child("documents");
  for (int i = 0; i < documents.ChildCount(); ++i) {
    xml::TXMLNode document = documents.Child(i);
    if (document.NodeName() != "document") continue;
    TExchangeDocument d;
    d.DocumentId = document.Child("document-id").Text();
    d.Type = ParseType(document.Child("type").Text());
    d.Body = document.Child("body").Text();
    message.Documents.push_back(std::move(d));
  }
  return message;
}

}  // namespace exchange
