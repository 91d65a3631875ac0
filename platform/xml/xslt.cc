// TXMLNode::TransformNode over libxslt. A style sheet reads nothing and
// writes nothing outside the two documents: the process-wide security rules
// forbid files, directories and the network for every parse and transform,
// includes meet the refusing entity loader, and template depth is bounded.
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <memory>

#include "platform/xml/encoding.h"
#include "platform/xml/xml_document.h"

namespace xml {
namespace {

// Deeper template recursion ends the transform with an error instead of
// exhausting the stack.
constexpr int kMaxTemplateDepth = 1000;
constexpr int kMaxTemplateVars = 15000;

// A document holding a copy of node as its root: the transform may change
// its source (xsl:strip-space), and a style sheet takes over its document.
xmlDocPtr CopyAsDocument(xmlNodePtr node) {
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  xmlNodePtr copy = xmlDocCopyNode(node, doc, 1);
  if (doc == nullptr || copy == nullptr) {
    if (doc != nullptr) xmlFreeDoc(doc);
    throw EXmlError("Out of memory in the XML document");
  }
  xmlDocSetRootElement(doc, copy);
  return doc;
}

struct DocFree {
  void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
struct SheetFree {
  void operator()(xsltStylesheetPtr sheet) const { xsltFreeStylesheet(sheet); }
};
struct ContextFree {
  void operator()(xsltTransformContextPtr ctxt) const { xsltFreeTransformContext(ctxt); }
};

}  // namespace

std::string TXMLNode::TransformNode(const TXMLNode& style) const {
  RequireNode();
  style.RequireNode();
  ErrorScope scope;

  std::unique_ptr<xmlDoc, DocFree> style_doc(CopyAsDocument(style.node_));
  std::unique_ptr<xsltStylesheet, SheetFree> sheet(xsltParseStylesheetDoc(style_doc.get()));
  if (sheet != nullptr) style_doc.release();  // the sheet owns it now
  // Anything the compiler reports is fatal: these sheets were written for a
  // strict processor.
  if (sheet == nullptr || sheet->errors != 0 || scope.Failed()) scope.Raise("Style sheet could not be parsed");

  // The result is cp1251 whatever the sheet asks for, and a declaration says so.
  xmlFree(const_cast<xmlChar*>(sheet->encoding));
  sheet->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(kWindows1251));

  std::unique_ptr<xmlDoc, DocFree> source(CopyAsDocument(node_));
  std::unique_ptr<xsltTransformContext, ContextFree> ctxt(xsltNewTransformContext(sheet.get(), source.get()));
  if (ctxt == nullptr) scope.Raise("Transform could not be started");
  xsltSetCtxtSecurityPrefs(xsltGetDefaultSecurityPrefs(), ctxt.get());
  ctxt->maxTemplateDepth = kMaxTemplateDepth;
  ctxt->maxTemplateVars = kMaxTemplateVars;

  std::unique_ptr<xmlDoc, DocFree> result(
      xsltApplyStylesheetUser(sheet.get(), source.get(), nullptr, nullptr, nullptr, ctxt.get()));
  // Reports alone (xsl:message, warnings) do not fail the transform; a stop,
  // an error state or a refused access does.
  if (result == nullptr || ctxt->state != XSLT_STATE_OK || scope.Refused()) scope.Raise("Transform failed");

  xmlChar* text = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&text, &length, result.get(), sheet.get()) != 0) {
    xmlFree(text);
    scope.Raise("Transform result could not be written");
  }
  std::string out(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
  xmlFree(text);
  return out;
}

}  // namespace xml
