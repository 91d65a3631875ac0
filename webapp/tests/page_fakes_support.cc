/*
 * The fake engine picks its run result from markers in the page text. The fake request hands out
 * its body in reads that follow the part delivered with it.
 */
#include "webapp/tests/page_fakes.h"

#include <algorithm>

namespace webapp::testing {
namespace {

// The text between "@KEY:" and the next "@", or nothing.
bool Marker(const std::string& text, const std::string& key, std::string& value) {
  const size_t at = text.find("@" + key + ":");
  if (at == std::string::npos) return false;
  // This skips '@', the key and ':': "@forward:a.htm@" starts the value at 9. Without a closing
  // '@', the value runs to the end.
  const size_t start = at + key.size() + 2;
  const size_t end = text.find('@', start);
  value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

}  // namespace

TRunResult FakeEngine::Execute() {
  messages_.clear();
  std::string value;
  // An error marker wins over a forward marker in the same text.
  if (Marker(text_, "error", value)) {
    messages_.push_back({value, true, "line <1>"});
    messages_.push_back({"second & last", false, ""});
    return {TRunResult::kErrors, ""};
  }
  if (Marker(text_, "forward", value)) return {TRunResult::kForward, value};
  return {TRunResult::kDone, ""};
}

std::string FakeRequest::ReadString(int64_t count) {
  // The count is clamped to what is left, so a read past the body returns an empty string.
  const size_t n = std::min(static_cast<size_t>(count), body.size() - read_offset);
  std::string part = body.substr(read_offset, n);
  read_offset += n;
  return part;
}

std::string FakeRequest::GetFieldByName(std::string_view name) const {
  if (name == "Host") return host;
  if (name == "X-Forwarded-For") return forwarded_for;
  return "";
}

void FakeRequest::SetBody(std::string whole, size_t part) {
  body = std::move(whole);
  delivered = body.substr(0, part);
  read_offset = delivered.size();
}

}  // namespace webapp::testing
