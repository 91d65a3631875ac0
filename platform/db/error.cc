#include "platform/db/error.h"

namespace db {

void RaiseStatus(const ISC_STATUS* status) {
  std::string text;
  // fb_interpret advances its pointer through the vector, one line a call.
  const ISC_STATUS* cursor = status;
  char line[1024];
  while (fb_interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
  if (text.empty()) text = "Unknown database error";
  throw EIBError(std::move(text), isc_sqlcode(status), status[1]);
}

}  // namespace db
