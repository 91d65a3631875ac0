// A column of the current row of a statement or data set, read and written
// through typed accessors. Reading NULL gives "", 0, 0.0 or False; IsNull
// tells. Setters work only on a data set in edit or insert state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/db/statement.h"
#include "platform/db/value.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/variant.h"

namespace db {

// Where a field finds its value: the current row of its owner.
class TFieldSource {
 public:
  // The value of column index in the current row, blob content loaded.
  virtual TValueView FieldView(int index) = 0;
  // The cell to change; raises when the owner is not being edited.
  virtual TCell& EditCell(int index) = 0;

 protected:
  ~TFieldSource() = default;
};

class TField {
 public:
  TField(TFieldSource* source, int index, std::string name, TColumnInfo info)
      : source_(source), index_(index), name_(std::move(name)), info_(std::move(info)) {}

  // Unique within its owner: a repeated column name gets 1, 2, ... appended.
  const std::string& FieldName() const { return name_; }
  int Index() const { return index_; }
  TFieldType DataType() const { return info_.type.FieldType(); }
  // The engine's SQL type code (SQL_VARYING, SQL_LONG, ...), nullable bit clear.
  int SQLType() const { return info_.type.sql_type; }
  int Size() const { return info_.type.length; }
  int Scale() const { return info_.type.scale; }
  // "TABLE.COLUMN" for table columns, empty for expressions.
  std::string Origin() const;
  const TColumnInfo& Column() const { return info_; }

  // What a grid shows; DisplayLabel defaults to the name.
  std::string DisplayLabel;
  int DisplayWidth = 0;
  bool Visible = true;
  bool Required = false;

  bool IsNull() const { return View().null; }
  std::string AsString() const { return AsString(rtl::FormatSettings); }
  std::string AsString(const rtl::TFormatSettings& fs) const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  // Null, Integer (32-bit values), Float (other numbers), Boolean,
  // DateTime or String (texts and blobs).
  rtl::Variant AsVariant() const;
  // The content of a blob (the bytes of a text for other types).
  std::string AsBlob() const { return AsString(rtl::DotSettings); }

  void Clear();
  void SetAsString(std::string_view v);
  void SetAsInteger(int32_t v) { SetAsInt64(v); }
  void SetAsInt64(int64_t v);
  void SetAsFloat(double v);
  void SetAsCurrency(Currency v);
  void SetAsBoolean(bool v);
  void SetAsDateTime(TDateTime v);
  void SetAsBlob(std::string_view bytes) { SetAsString(bytes); }
  // Writes the blob content at the stream's position.
  void SaveToStream(rtl::TStream& stream) const;
  // Takes the whole stream, from its beginning, as the new content.
  void LoadFromStream(rtl::TStream& stream);

  TValueView View() const { return source_->FieldView(index_); }

 private:
  friend class TIBDataSet;
  // A reopened data set keeps its field objects (and their display
  // settings) for columns of the same name.
  void Rebind(int index, TColumnInfo info) {
    index_ = index;
    info_ = std::move(info);
  }

  TFieldSource* source_;
  int index_;
  std::string name_;
  TColumnInfo info_;
};

// Field names of a result: each column's alias, a repeat getting the
// lowest free number appended (UI, UI1, UI2).
std::vector<std::string> UniqueFieldNames(const TStatement& st);

bool SameFieldName(std::string_view a, std::string_view b);

// The whole content of a stream, read from its beginning.
std::string ReadWholeStream(rtl::TStream& stream);

}  // namespace db
