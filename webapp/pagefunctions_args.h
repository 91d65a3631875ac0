// Argument access for the page function handlers. Each argument is an
// expression of the page's script, evaluated when the handler reads it, so
// an error in it stays the page's own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "pagescript/pgcomp.h"

namespace webapp {

inline pgs::Value Arg(pgs::TArgList& args, int i) {
  pgs::Value v;
  args.Items(i).Eval(v);
  return v;
}

// A string argument is moved out, not copied: texts may be whole documents.
inline std::string StrArg(pgs::TArgList& args, int i) {
  pgs::Value v = Arg(args, i);
  return v.kind() == pgs::Value::kString ? std::move(v.MutableStr()) : pgs::ToText(v);
}

inline int32_t IntArg(pgs::TArgList& args, int i) { return pgs::ToInteger(Arg(args, i)); }
inline double FloatArg(pgs::TArgList& args, int i) { return pgs::ToFloat(Arg(args, i)); }

}  // namespace webapp
