/*
 * Holds statement parameters and turns a statement text with named places into one with "?"
 * places. Each TParam keeps a tagged value: kind_ tells which of text_, int_ or float_ is live.
 * int_ also holds booleans and currency in ten-thousandths, and float_ also holds date-times. The
 * setters fix data_type_ only while it is still ftUnknown. PreprocessSQL yields the names in text
 * order, TParams::Assign maps each place to a parameter, and ToCell converts the kept value to the
 * engine's type at binding.
 */
#include "platform/db/params.h"

#include "platform/db/error.h"

namespace db {
namespace {

bool NameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$';
}

// Case folding is ASCII only; bytes outside a-z must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Index just past a quoted run starting at i (the quote doubled inside).
size_t SkipQuoted(std::string_view sql, size_t i) {
  char q = sql[i];
  for (++i; i < sql.size(); ++i) {
    if (sql[i] == q) {
      // A doubled quote is kept, and scanning goes on past it.
      if (i + 1 < sql.size() && sql[i + 1] == q) {
        ++i;
        continue;
      }
      return i + 1;
    }
  }
  // With no closing quote, the run extends to the end of the text.
  return sql.size();
}

}  // namespace

void TParam::SetAsString(std::string_view v) {
  kind_ = Kind::kText;
  text_.assign(v);
  // Only the first typed setter names the type, so a parameter first set as an integer keeps
  // ftInteger after SetAsString.
  DefaultType(ftString);
}

void TParam::SetNumber(int64_t v, TFieldType type) {
  kind_ = Kind::kInt;
  int_ = v;
  DefaultType(type);
}

void TParam::SetAsFloat(double v) {
  kind_ = Kind::kFloat;
  float_ = v;
  DefaultType(ftFloat);
}

void TParam::SetAsCurrency(Currency v) {
  kind_ = Kind::kCurrency;
  // Currency arrives as its scaled integer, so 12.3456 is stored as 123456.
  int_ = v.Value;
  DefaultType(ftCurrency);
}

void TParam::SetAsBoolean(bool v) {
  kind_ = Kind::kBool;
  int_ = v ? 1 : 0;
  DefaultType(ftBoolean);
}

void TParam::SetAsDateTime(TDateTime v) {
  kind_ = Kind::kDateTime;
  float_ = v;
  DefaultType(ftDateTime);
}

void TParam::SetAsBlob(std::string_view bytes) {
  kind_ = Kind::kText;
  text_.assign(bytes);
  // Unlike DefaultType, this overrides any type set before, except ftMemo.
  if (data_type_ != ftMemo) data_type_ = ftBlob;
}

void TParam::SetValue(const rtl::Variant& v) {
  switch (v.Type()) {
    case rtl::VarType::Empty:
    // Variant types not listed here leave the parameter as it was.
    case rtl::VarType::Null: Clear(); return;
    case rtl::VarType::Integer: SetAsInteger(v.IntegerValue()); return;
    case rtl::VarType::Float: SetAsFloat(v.FloatValue()); return;
    case rtl::VarType::Boolean: SetAsBoolean(v.BooleanValue()); return;
    case rtl::VarType::DateTime: SetAsDateTime(v.AsDateTime()); return;
    case rtl::VarType::String: SetAsString(v.AsString()); return;
  }
}

void TParam::LoadFromStream(rtl::TStream& stream, TFieldType type) {
  // Set before SetAsBlob so that ftMemo survives it; any other type given here ends as ftBlob.
  data_type_ = type;
  int64_t size = stream.Size();
  std::string bytes(static_cast<size_t>(size), '\0');
  // Reads from position 0 whatever the stream's current position.
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), size);
  SetAsBlob(bytes);
}

std::string TParam::AsString() const {
  switch (kind_) {
    // Clear only resets kind_, so the old text_ and numbers stay stored but are not read.
    case Kind::kNull: return std::string();
    case Kind::kText: return text_;
    case Kind::kInt: return std::to_string(int_);
    case Kind::kCurrency: return ScaledText(int_, 4, '.');
    case Kind::kBool: return int_ ? "True" : "False";
    case Kind::kFloat: return rtl::FloatToStr(float_, rtl::DotSettings);
    case Kind::kDateTime: return rtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", float_, rtl::DotSettings);
  }
  return std::string();
}

int64_t TParam::AsInt64() const {
  switch (kind_) {
    case Kind::kNull: return 0;
    case Kind::kText: return ParseInt64(text_);
    case Kind::kInt:
    case Kind::kBool: return int_;
    // Integer division truncates toward zero: 123456 gives 12, and -123456 gives -12.
    case Kind::kCurrency: return int_ / 10000;
    case Kind::kFloat:
    // The cast drops the fraction toward zero; for a date-time this keeps the day number.
    case Kind::kDateTime: return static_cast<int64_t>(float_);
  }
  return 0;
}

double TParam::AsFloat() const {
  switch (kind_) {
    case Kind::kNull: return 0;
    case Kind::kText: return ParseFloat(text_);
    case Kind::kInt:
    case Kind::kBool: return static_cast<double>(int_);
    case Kind::kCurrency: return static_cast<double>(int_) / 10000.0;
    case Kind::kFloat:
    case Kind::kDateTime: return float_;
  }
  return 0;
}

void TParam::ToCell(const TColumnType& target, TCell& cell) const {
  switch (kind_) {
    case Kind::kNull:
      // A NULL also empties the cell and drops its blob flag, so a reused scratch cell carries
      // nothing from an earlier place.
      cell.null = true;
      cell.bytes.clear();
      cell.blob_loaded = false;
      return;
    case Kind::kText: CellSetString(target, cell, text_); return;
    case Kind::kInt: CellSetInt64(target, cell, int_); return;
    case Kind::kCurrency: CellSetCurrency(target, cell, Currency{int_}); return;
    case Kind::kBool: CellSetBoolean(target, cell, int_ != 0); return;
    case Kind::kFloat: CellSetDouble(target, cell, float_); return;
    case Kind::kDateTime: CellSetDateTime(target, cell, float_); return;
  }
}

void TParam::FromView(const TValueView& v) {
  if (v.null) {
    Clear();
    return;
  }
  switch (v.type->FieldType()) {
    case ftSmallint:
    case ftInteger:
    // When no type was set, the column's own integer width becomes the type.
    case ftLargeint: SetNumber(ViewToInt64(v), v.type->FieldType()); return;
    case ftBCD: SetAsCurrency(ViewToCurrency(v)); return;
    case ftFloat: SetAsFloat(ViewToDouble(v)); return;
    case ftBoolean: SetAsBoolean(ViewToBoolean(v)); return;
    case ftDate:
    case ftTime:
    case ftDateTime: SetAsDateTime(ViewToDateTime(v)); return;
    // Every other column type, text and blobs included, arrives as its text.
    default: SetAsString(ViewToString(v, rtl::DotSettings)); return;
  }
}

TParam* TParams::FindParam(std::string_view name) {
  for (auto& p : items_) {
    if (SameName(p->Name(), name)) return p.get();
  }
  return nullptr;
}

TParam& TParams::ParamByName(std::string_view name) {
  TParam* p = FindParam(name);
  if (!p) throw EIBError("Parameter \"" + std::string(name) + "\" not found");
  return *p;
}

void TParams::Assign(const std::vector<std::string>& place_names) {
  // The old list is moved aside so its parameters can be reclaimed by name with their values and
  // types.
  std::vector<std::unique_ptr<TParam>> old = std::move(items_);
  items_.clear();
  places_.clear();
  for (const std::string& name : place_names) {
    int index = -1;
    // A name already taken in this pass reuses its index: names A, B, a give two parameters and
    // places 0, 1, 0.
    for (size_t i = 0; i < items_.size(); ++i) {
      if (SameName(items_[i]->Name(), name)) index = static_cast<int>(i);
    }
    if (index < 0) {
      std::unique_ptr<TParam> param;
      for (auto& o : old) {
        // Moving an old parameter out leaves a null pointer in old, hence the check.
        if (o && SameName(o->Name(), name)) param = std::move(o);
      }
      // A name with no old parameter starts as NULL with ftUnknown.
      if (!param) param = std::make_unique<TParam>(name);
      index = static_cast<int>(items_.size());
      items_.push_back(std::move(param));
    }
    places_.push_back(index);
  }
}

std::string PreprocessSQL(std::string_view sql, std::vector<std::string>& names) {
  names.clear();
  std::string out;
  out.reserve(sql.size());
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    // A literal or quoted identifier is copied verbatim, so a ":x" inside it stays text.
    if (c == '\'' || c == '"') {
      size_t end = SkipQuoted(sql, i);
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      // A line comment runs up to the newline but not through it; the plain branch copies the
      // newline next.
      size_t end = sql.find('\n', i);
      if (end == std::string_view::npos) end = sql.size();
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      // An unterminated block comment runs to the end of the text.
      end = end == std::string_view::npos ? sql.size() : end + 2;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == '"') {
      // :"My Id" gives the name My Id. With no closing quote the name takes the rest of the text,
      // and i moves past the end, which ends the loop.
      size_t close = sql.find('"', i + 2);
      if (close == std::string_view::npos) close = sql.size();
      names.emplace_back(sql.substr(i + 2, close - i - 2));
      out += '?';
      i = close + 1;
    } else if (c == ':' && i + 1 < sql.size() && NameChar(sql[i + 1])) {
      size_t end = i + 1;
      while (end < sql.size() && NameChar(sql[end])) ++end;
      names.emplace_back(sql.substr(i + 1, end - i - 1));
      out += '?';
      i = end;
    } else {
      // Plain text up to the next character that may open one of the above.
      size_t end = sql.find_first_of("'\"-/:", i + 1);
      // Searching from i + 1 always consumes the current character, so a lone '-', '/' or ':'
      // cannot stall the loop.
      if (end == std::string_view::npos) end = sql.size();
      out.append(sql.substr(i, end - i));
      i = end;
    }
  }
  // Each place of two or more characters becomes one "?", so the result is never longer than sql;
  // "select :a, ':b'" becomes "select ?, ':b'" with names [a].
  return out;
}

}  // namespace db
