// The 1-based string routines and integer conversions that the scripts and
// the host code share. Positions count from 1; out-of-range arguments clip
// as documented at each routine instead of failing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

// Count characters from index (below 1 counts as 1); count <= 0 gives "".
std::string Copy(std::string_view s, int64_t index, int64_t count);
// 1-based position of sub in s, 0 when absent or sub is empty.
int64_t Pos(std::string_view sub, std::string_view s) noexcept;
// As Pos, searching from offset (1-based) on; 0 when absent or when offset
// is outside 1..length.
int64_t PosEx(std::string_view sub, std::string_view s, int64_t offset) noexcept;
// Removes count characters from index; an index outside 1..length or a
// count <= 0 does nothing, and the removal stops at the end.
void Delete(std::string& s, int64_t index, int64_t count);
// Inserts sub before index; below 1 inserts at the start, past the end appends.
void Insert(std::string_view sub, std::string& s, int64_t index);
// Resizes; new characters are blanks and a length below 0 counts as 0.
// Above kMaxScriptSize raises EOutOfMemory, as StringOfChar does.
void SetLength(std::string& s, int64_t length);
std::string StringOfChar(char c, int64_t count);
// 1-based index of the last character of s that is in delimiters, or 0.
int64_t LastDelimiter(std::string_view delimiters, std::string_view s) noexcept;
// Whether s[index] (1-based) is one of delimiters; false outside the text.
bool IsDelimiter(std::string_view delimiters, std::string_view s, int64_t index) noexcept;
// Checked character access; outside 1..length raises ERangeError.
char CharAt(std::string_view s, int64_t index);
void SetCharAt(std::string& s, int64_t index, char c);

std::string IntToStr(int32_t value);
std::string IntToStr(int64_t value);
// Upper-case hex at least digits long; a negative value is written as 32-bit
// two's complement. digits above the script limit raises EOutOfMemory.
std::string IntToHex(int64_t value, int digits);

// Leading spaces, a sign, then decimal digits or "$" with hex digits; any
// other text or an out-of-range value raises EConvertError
// "'%s' is not a valid integer value". Hex text may fill all 32 (or 64)
// bits and is read as two's complement: "$FFFFFFFF" is -1.
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t fallback);
bool TryStrToInt(std::string_view s, int32_t& value) noexcept;
bool TryStrToInt64(std::string_view s, int64_t& value) noexcept;

enum ReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// An empty old pattern leaves the text unchanged. Ignoring case uses the
// code page's case fold.
std::string StringReplace(std::string_view s, std::string_view old_pattern,
                          std::string_view new_pattern, unsigned flags);

}  // namespace rtl
