// The one exception class of the database layer: what the engine reported
// (its message lines joined by CR LF), with the SQLCODE and the engine's
// error number, and the layer's own errors (unknown field, bad parameter
// item, wrong state), which carry SQLCODE 0 and error code 0.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <string>

#include "platform/rtl/exceptions.h"

namespace db {

class EIBError : public rtl::Exception {
 public:
  EIBError(std::string message, int32_t sql_code = 0, int64_t error_code = 0)
      : rtl::Exception(std::move(message)), sql_code_(sql_code), error_code_(error_code) {}
  const char* ClassName() const noexcept override { return "EIBError"; }
  int32_t SQLCode() const noexcept { return sql_code_; }
  // The first error number of the status vector (isc_... codes).
  int64_t IBErrorCode() const noexcept { return error_code_; }

 private:
  int32_t sql_code_;
  int64_t error_code_;
};

// Raises EIBError built from the status vector when it reports an error.
inline void Check(const ISC_STATUS* status);
[[noreturn]] void RaiseStatus(const ISC_STATUS* status);

inline void Check(const ISC_STATUS* status) {
  if (status[0] == 1 && status[1] != 0) RaiseStatus(status);
}

}  // namespace db
