// A system table with the six base types, as the configuration builds it,
// for tests of the units that stand on symbols.
#pragma once

#include <memory>

#include "calcscript/cssymbols.h"
#include "platform/rtl/dates.h"

namespace cs::fixture {

struct SystemTable {
  SystemTable() {
    Integer = table.AddSymbol(std::make_unique<TBaseSymbol>("Integer", kTypeInteger, rtl::Variant(0)));
    Float = table.AddSymbol(std::make_unique<TBaseSymbol>("Float", kTypeFloat, rtl::Variant(0.0)));
    String = table.AddSymbol(std::make_unique<TBaseSymbol>("String", kTypeString, rtl::Variant("")));
    Boolean = table.AddSymbol(std::make_unique<TBaseSymbol>("Boolean", kTypeBoolean, rtl::Variant(false)));
    DateTime = table.AddSymbol(
        std::make_unique<TBaseSymbol>("DateTime", kTypeDateTime, rtl::Variant::FromDateTime(0)));
    Variant = table.AddSymbol(std::make_unique<TBaseSymbol>("Variant", kTypeVariant, rtl::Variant()));
  }

  TSymbolTable table;
  TBaseSymbol* Integer;
  TBaseSymbol* Float;
  TBaseSymbol* String;
  TBaseSymbol* Boolean;
  TBaseSymbol* DateTime;
  TBaseSymbol* Variant;
};

}  // namespace cs::fixture
