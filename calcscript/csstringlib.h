// The built-in string functions of calculation scripts and their computing
// cores: byte strings in code page 1251, positions from 1. A position
// outside the text where one character is meant raises "Range check
// error"; a result past the run's string limit raises "Out of memory".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cs {

class TInternalUnit;
class TProgram;

namespace strings {

std::string Chr(int32_t x);
int32_t Ord(std::string_view s);
std::string CharAt(std::string_view s, int32_t x);
void SetCharAt(std::string& s, int32_t x, std::string_view c);
void Delete(std::string& s, int32_t index, int32_t len);
// max_size: the longest result allowed.
void Insert(std::string_view src, std::string& s, int32_t index, size_t max_size);
std::string IntToHex(int32_t v, int32_t digits, size_t max_size);

}  // namespace strings

// Registers the 29 string built-ins in their fixed order.
void RegisterStringFunctions(TInternalUnit& unit);

}  // namespace cs
