// Column values as the database layer holds them, and their conversions.
// A value is kept in the engine's own representation (the bytes of an
// integer, a double, a date, a blob id, or the text itself), described by
// the column's SQL type and scale, so reading a field costs no conversion
// until a typed accessor asks for one. Setters convert in our code to the
// column's type: nothing relies on the engine converting text.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/dates.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/formatsettings.h"

namespace db {

using rtl::Currency;
using rtl::TDateTime;

enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftLargeint, ftBoolean, ftFloat, ftCurrency,
  ftBCD, ftDate, ftTime, ftDateTime, ftMemo, ftBlob
};

// What a column or parameter is on the engine's side.
struct TColumnType {
  short sql_type = SQL_VARYING;  // without the nullable bit
  short sub_type = 0;            // blob sub type; 1 = text
  short scale = 0;               // negative for NUMERIC/DECIMAL
  short length = 0;              // bytes of a text column
  TFieldType FieldType() const;
  bool IsBlob() const { return sql_type == SQL_BLOB; }
  bool IsText() const { return sql_type == SQL_TEXT || sql_type == SQL_VARYING; }
};

// One value in the engine's representation. For blobs `bytes` holds the
// eight bytes of the blob id until the content is loaded (blob_loaded),
// then the content itself.
struct TCell {
  bool null = true;
  bool blob_loaded = false;
  std::string bytes;
};

// Reads a fetched XSQLVAR into a cell.
void CellFromVar(const XSQLVAR& var, TCell& cell);

// A read-only look at a value: straight from an XSQLVAR or from a cell.
struct TValueView {
  const TColumnType* type = nullptr;
  bool null = true;
  const char* data = nullptr;
  size_t size = 0;
  // A blob whose content is not loaded: data holds its ISC_QUAD.
  bool blob_id = false;
};

// Conversions of a non-null, non-blob-id value. Text is read as a number
// with "." or "," as the decimal separator; a text that is not a number
// raises rtl::EConvertError.
int64_t ViewToInt64(const TValueView& v);
double ViewToDouble(const TValueView& v);
Currency ViewToCurrency(const TValueView& v);
bool ViewToBoolean(const TValueView& v);
TDateTime ViewToDateTime(const TValueView& v);
std::string ViewToString(const TValueView& v, const rtl::TFormatSettings& fs);

// Encoders into a cell of the given column type (blob content is stored as
// loaded). A value that does not fit the type raises.
void CellSetString(const TColumnType& t, TCell& cell, std::string_view s);
void CellSetInt64(const TColumnType& t, TCell& cell, int64_t v);
void CellSetDouble(const TColumnType& t, TCell& cell, double v);
void CellSetCurrency(const TColumnType& t, TCell& cell, Currency v);
void CellSetBoolean(const TColumnType& t, TCell& cell, bool v);
void CellSetDateTime(const TColumnType& t, TCell& cell, TDateTime v);

// Date and time in the engine's encoding.
ISC_TIMESTAMP DateTimeToTimestamp(TDateTime v);
TDateTime TimestampToDateTime(ISC_TIMESTAMP ts);

// A scaled integer (NUMERIC, DECIMAL) in its shortest exact decimal form.
std::string ScaledText(int64_t v, int scale, char decimal_separator);

// Reads a decimal number; accepts "." and "," as the separator, surrounding
// blanks and an exponent. Raises rtl::EConvertError naming the text.
double ParseFloat(std::string_view s);
int64_t ParseInt64(std::string_view s);

}  // namespace db
