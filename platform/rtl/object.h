// The common root of the run-time library's objects. A string list's objects
// and the streams derive from it, so a list that owns its objects can free
// them through one virtual destructor.
#pragma once

namespace rtl {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

}  // namespace rtl
