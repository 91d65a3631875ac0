/*
 * Implements TField's typed reads and writes and the field-name helpers. Every read goes through
 * View(), which asks the owning TFieldSource for the current row's value, and a NULL turns into 0,
 * 0.0, false, an empty text or a Null variant. Every write first takes the cell from EditCell,
 * which raises unless the owner is being edited, and then converts the value by the column's type.
 */
#include "platform/db/field.h"

#include <limits>

#include "platform/db/error.h"
#include "platform/rtl/exceptions.h"

namespace db {

// Folds only ASCII a to z, so any other byte must match exactly.
bool SameFieldName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> UniqueFieldNames(const TStatement& st) {
  std::vector<std::string> names;
  auto taken = [&](const std::string& n) {
    for (const std::string& e : names) {
      if (SameFieldName(e, n)) return true;
    }
    return false;
  };
  for (int i = 0; i < st.OutputCount(); ++i) {
    std::string base = st.Output(i).name;
    std::string name = base;
    // Counting goes on past taken numbers: for columns UI1, UI and UI, the third one tries UI and
    // then UI1 (both taken) and gets UI2.
    for (int k = 1; taken(name); ++k) name = base + std::to_string(k);
    names.push_back(name);
  }
  return names;
}

std::string ReadWholeStream(rtl::TStream& stream) {
  int64_t size = stream.Size();
  // Sized from Size() and read from position 0, whatever the stream's current position was.
  std::string bytes(static_cast<size_t>(size), '\0');
  stream.SetPosition(0);
  stream.ReadBuffer(bytes.data(), size);
  return bytes;
}

void TField::SaveToStream(rtl::TStream& stream) const {
  std::string bytes = AsBlob();
  // Writes at the stream's current position without rewinding it first.
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TField::LoadFromStream(rtl::TStream& stream) { SetAsBlob(ReadWholeStream(stream)); }

std::string TField::Origin() const {
  if (info_.relation.empty()) return std::string();
  return info_.relation + "." + info_.field;
}

std::string TField::AsString(const rtl::TFormatSettings& fs) const {
  TValueView v = View();
  if (v.null) return std::string();
  return ViewToString(v, fs);
}

int32_t TField::AsInteger() const {
  int64_t v = AsInt64();
  // A value of 3000000000 raises EConvertError instead of wrapping; a NULL passes as 0.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw rtl::EConvertError("'" + std::to_string(v) + "' is not a valid integer value");
  }
  return static_cast<int32_t>(v);
}

int64_t TField::AsInt64() const {
  TValueView v = View();
  return v.null ? 0 : ViewToInt64(v);
}

double TField::AsFloat() const {
  TValueView v = View();
  return v.null ? 0.0 : ViewToDouble(v);
}

Currency TField::AsCurrency() const {
  TValueView v = View();
  return v.null ? Currency{} : ViewToCurrency(v);
}

bool TField::AsBoolean() const {
  TValueView v = View();
  return v.null ? false : ViewToBoolean(v);
}

TDateTime TField::AsDateTime() const {
  TValueView v = View();
  return v.null ? 0.0 : ViewToDateTime(v);
}

rtl::Variant TField::AsVariant() const {
  TValueView v = View();
  if (v.null) return rtl::Variant::Null();
  switch (DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: {
      int64_t i = ViewToInt64(v);
      if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max()) {
        return rtl::Variant(static_cast<int32_t>(i));
      }
      // A value outside the 32-bit range, such as 2^40, comes back as a Float.
      return rtl::Variant(static_cast<double>(i));
    }
    case ftBCD:
    case ftFloat:
    case ftCurrency: return rtl::Variant(ViewToDouble(v));
    case ftBoolean: return rtl::Variant(ViewToBoolean(v));
    case ftDate:
    case ftTime:
    case ftDateTime: return rtl::Variant::FromDateTime(ViewToDateTime(v));
    // DotSettings keeps the text of anything else independent of the user's format settings.
    default: return rtl::Variant(ViewToString(v, rtl::DotSettings));
  }
}

void TField::Clear() {
  TCell& cell = source_->EditCell(index_);
  cell.null = true;
  // A blob cell is marked as holding its whole content, which is now empty.
  cell.blob_loaded = info_.type.IsBlob();
  cell.bytes.clear();
}

// Each setter converts through the column's type, so the same call stores different bytes in a
// text column and a numeric one.
void TField::SetAsString(std::string_view v) { CellSetString(info_.type, source_->EditCell(index_), v); }
void TField::SetAsInt64(int64_t v) { CellSetInt64(info_.type, source_->EditCell(index_), v); }
void TField::SetAsFloat(double v) { CellSetDouble(info_.type, source_->EditCell(index_), v); }
void TField::SetAsCurrency(Currency v) { CellSetCurrency(info_.type, source_->EditCell(index_), v); }
void TField::SetAsBoolean(bool v) { CellSetBoolean(info_.type, source_->EditCell(index_), v); }
void TField::SetAsDateTime(TDateTime v) { CellSetDateTime(info_.type, source_->EditCell(index_), v); }

}  // namespace db
