// Errors of the XML layer and how libxml2 and libxslt report to it. The
// libraries' messages go to a collector of the calling thread, never to
// stderr; an operation opens an ErrorScope and turns what was collected into
// EXmlError with the parser's reason and line.
#pragma once

#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"

namespace xml {

using rtl::Exception;
RTL_DECLARE_EXCEPTION(EXmlError, Exception);

// Sets the libraries up once per process: the windows-1251 handler, the
// loader that refuses every external resource, the XSLT security rules and
// the error routing.
void InitLibraries();

// Collects the libraries' reports for one operation on this thread.
class ErrorScope {
 public:
  ErrorScope();
  ~ErrorScope();
  ErrorScope(const ErrorScope&) = delete;
  ErrorScope& operator=(const ErrorScope&) = delete;

  // Whether an error (not a warning) or a refused load was reported.
  bool Failed() const { return !reason_.empty() || !refused_.empty(); }
  // Whether a load from outside or a file or network access was refused.
  bool Refused() const { return !refused_.empty(); }
  // Raises EXmlError with the first error's reason and line, the refused
  // resource, or fallback when the library reported nothing.
  [[noreturn]] void Raise(std::string_view fallback) const;
  // Raises when Failed().
  void Check(std::string_view fallback) const {
    if (Failed()) Raise(fallback);
  }

  // Called by the library hooks.
  void AddError(std::string_view reason, int line);
  void AddRefused(std::string_view resource);

 private:
  ErrorScope* outer_;
  std::string reason_;
  int line_ = 0;
  std::string refused_;
};

}  // namespace xml
