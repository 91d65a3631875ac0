#include "platform/xml/errors.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/rtl/format.h"
#include "platform/xml/encoding.h"

namespace xml {
namespace {

thread_local ErrorScope* current_scope = nullptr;

void StructuredError(void*, xmlErrorPtr error) {
  if (current_scope == nullptr || error == nullptr) return;
  if (error->level < XML_ERR_ERROR) return;
  current_scope->AddError(error->message ? error->message : "XML error", error->line);
}

// libxslt (and a few libxml2 paths) report through printf-style callbacks;
// the text is theirs, so it is formatted with their format string.
void GenericError(void*, const char* format, ...) {
  if (current_scope == nullptr) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  current_scope->AddError(text, 0);
}

// Documents never pull anything from outside: no DTD, no external entity, no
// included style sheet. Refusing alone would let the parser go on without
// the entity, so the refusal is recorded and fails the operation.
xmlParserInputPtr RefusingLoader(const char* url, const char* id, xmlParserCtxtPtr) {
  if (current_scope != nullptr) current_scope->AddRefused(url ? url : id ? id : "");
  return nullptr;
}

// Style sheets may not touch files, directories or the network; a refusal
// fails the transform even where libxslt would go on with an empty result.
int RefuseAccess(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value) {
  if (current_scope != nullptr) current_scope->AddRefused(value ? value : "");
  return 0;
}

void InstallThreadHandlers() {
  xmlSetStructuredErrorFunc(nullptr, StructuredError);
  xmlSetGenericErrorFunc(nullptr, GenericError);
}

std::string TrimReason(std::string_view reason) {
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.remove_suffix(1);
  return Utf8ToCp1251(reason);
}

}  // namespace

void InitLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    RegisterWindows1251Handler();
    xmlSetExternalEntityLoader(RefusingLoader);
    xmlThrDefSetStructuredErrorFunc(nullptr, StructuredError);
    xmlThrDefSetGenericErrorFunc(nullptr, GenericError);
    xsltSetGenericErrorFunc(nullptr, GenericError);
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    for (xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                      XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
      xsltSetSecurityPrefs(prefs, option, RefuseAccess);
    // Kept for the life of the process: every style sheet parse consults it.
    xsltSetDefaultSecurityPrefs(prefs);
  });
}

ErrorScope::ErrorScope() : outer_(current_scope) {
  InitLibraries();
  InstallThreadHandlers();
  current_scope = this;
}

ErrorScope::~ErrorScope() { current_scope = outer_; }

void ErrorScope::AddError(std::string_view reason, int line) {
  if (!reason_.empty()) return;
  reason_ = TrimReason(reason);
  if (reason_.empty()) reason_ = "XML error";
  line_ = line;
}

void ErrorScope::AddRefused(std::string_view resource) {
  if (refused_.empty()) refused_ = Utf8ToCp1251(resource.empty() ? std::string_view("(unnamed)") : resource);
}

void ErrorScope::Raise(std::string_view fallback) const {
  if (!refused_.empty()) throw EXmlError(rtl::Format("External resource refused: \"%s\"", {refused_}));
  if (reason_.empty()) throw EXmlError(std::string(fallback));
  if (line_ > 0) throw EXmlError(rtl::Format("%s\r\nLine: %d", {reason_, line_}));
  throw EXmlError(reason_);
}

}  // namespace xml
