// The host function the page engine benchmarks register, as applications
// register theirs: Max(integer, integer): integer.
#pragma once

#include "pagescript/pgcomp.h"
#include "pagescript/pgtypes.h"

class TMaxFunc : public pgs::TFunction {
 public:
  TMaxFunc() : TFunction("Max", pgs::tsInteger) { AddPattern(pgs::TTypes{pgs::tsInteger, pgs::tsInteger}); }
  void Eval(int, pgs::TArgList& args, pgs::Value& result) override {
    const int32_t a = static_cast<pgs::TConstExpr&>(args.Items(0)).value.Int();
    const int32_t b = static_cast<pgs::TConstExpr&>(args.Items(1)).value.Int();
    result = pgs::Value(a > b ? a : b);
  }
};
