// Loads arbitrary bytes as a document; whatever loads and saves must load again.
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
  std::string saved;
  try {
    saved = doc.SaveToXML();
  } catch (const xml::EXmlError&) {
    return 0;  // a name or CDATA section windows-1251 cannot write
  }
  xml::TXMLDocument again(0);
  again.LoadFromXML(saved);  // an exception here is a finding
  return 0;
}
