// The condition test of tariff rules: an answer of the questionnaire against
// the value a rule condition holds, read by the parameter's type. The rule
// matching of the calculation and the page function IsRuleValid share it.
#pragma once

#include <cstdint>
#include <string_view>

namespace webapp {

// The condition codes stored in PARAM_VALUES.P_CONDITION.
enum TConditionKind {
  ckEqual = 0,           // "="
  ckNotEqual = 1,        // "<>"
  ckGreater = 2,         // ">"
  ckLess = 3,            // "<"
  ckGreaterOrEqual = 4,  // ">="
  ckLessOrEqual = 5,     // "<="
  ckIn = 6,              // "IN": a range "low-high" for numbers, a comma list otherwise
};

// PARAMETERS.VAR_TYPE: how answers and rule values are read. Any other
// value is plain text.
inline constexpr int kVarInteger = 0;
inline constexpr int kVarDecimal = 1;
inline constexpr int kVarVocabulary = 2;

// The most characters of a range's upper end that count.
inline constexpr int64_t kMaxRangeHighLength = 255;

// A decimal number as a count of ten-thousandths, cut (towards zero) after
// the fourth decimal, so 0.0003 and 0.0002 stay apart and 0.12345 equals
// 0.1234. "." or "," is the decimal point; an empty text is 0. A text that
// is no number, or whose value does not fit 64 bits, raises EConvertError.
int64_t DecimalToTenThousandths(std::string_view text);

// Whether answer meets the rule value under the condition code for a
// parameter of var_type. A conversion error (a non-integer for types 0 and
// 2, a non-number for type 1) raises EConvertError; an unknown code is False.
bool CheckCondition(std::string_view answer, std::string_view rule_value, int var_type, int condition);

}  // namespace webapp
