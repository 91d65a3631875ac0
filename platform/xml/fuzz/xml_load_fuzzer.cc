// Loads arbitrary bytes as a document; whatever loads must save and load again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/rtl/streams.h"
#include "platform/xml/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TStringStream input(std::string(reinterpret_cast<const char*>(data), size));
  xml::TXMLDocument doc(xml::doNodeAutoIndent);
  try {
    doc.LoadFromStream(input);
  } catch (const xml::EXmlError&) {
    return 0;
  }
  const std::string saved = doc.SaveToXML();
  xml::TXMLDocument again(0);
  again.LoadFromXML(saved);  // an exception here is a finding
  return 0;
}
