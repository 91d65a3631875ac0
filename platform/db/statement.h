// One prepared DSQL statement with its input and output descriptor areas
// and their buffers, allocated once at prepare time and reused by every
// execution. The building block of TIBSQL, the data sets and the stored
// procedure; it knows nothing of parameter names or fields.
#pragma once

#include <ibase.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/value.h"

namespace db {

class TIBDatabase;
class TIBTransaction;

// The largest blob read into memory; a larger one raises EIBError.
inline constexpr size_t kMaxBlobSize = size_t{256} * 1024 * 1024;

// Told the bytes a buffer is about to grow by, before it grows: a memory
// budget may raise there, and nothing more is read.
using TGrowthCharge = std::function<void(size_t bytes)>;

// Blob content in and out; the transaction must be active.
std::string ReadBlob(TIBDatabase& db, TIBTransaction& tr, const ISC_QUAD& id, const TGrowthCharge& charge = {});
ISC_QUAD WriteBlob(TIBDatabase& db, TIBTransaction& tr, const std::string& bytes);

struct TColumnInfo {
  std::string name;      // alias as the select list gives it
  std::string relation;  // table, empty for expressions
  std::string field;     // column of the table
  TColumnType type;
};

class TStatement {
 public:
  TStatement() = default;
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  ~TStatement();

  // Prepares text that has "?" places (see PreprocessSQL).
  void Prepare(TIBDatabase& db, TIBTransaction& tr, const std::string& text);
  // Drops the engine's handle; the engine frees it too when the database detaches.
  void Free(bool engine_alive = true);
  bool Prepared() const { return handle_ != 0; }
  // Grows with every prepare: what was built from the columns of an
  // earlier one is stale when it differs.
  uint64_t PrepareCount() const { return prepare_count_; }
  // isc_info_sql_stmt_select, _insert, _update, _delete, _exec_procedure, ...
  int StatementType() const { return type_; }

  int InputCount() const { return static_cast<int>(inputs_.size()); }
  const TColumnType& InputType(int i) const { return inputs_[static_cast<size_t>(i)].type; }
  // Writes a value for place i; blob content is stored as a new blob of tr.
  void SetInput(int i, const TCell& cell, TIBDatabase& db, TIBTransaction& tr);

  // Runs the statement. A select opens its cursor; a statement with output
  // (EXECUTE PROCEDURE) fills the output row at once.
  void Execute(TIBTransaction& tr);
  // Next row of the open cursor; false at the end (the cursor stays open).
  bool Fetch();
  void CloseCursor();
  bool CursorOpen() const { return cursor_open_; }
  int64_t RowsAffected();

  int OutputCount() const { return static_cast<int>(outputs_.size()); }
  const TColumnInfo& Output(int i) const { return outputs_[static_cast<size_t>(i)]; }
  TValueView OutputView(int i) const;
  void OutputCell(int i, TCell& cell) const;

 private:
  struct Area {
    XSQLDA* sqlda = nullptr;
    std::vector<char> buffer;
    std::vector<short> nulls;
  };
  struct Input {
    TColumnType type;
  };
  static void Allocate(Area& area, int count);
  static void Layout(Area& area);
  void Describe(Area& area, bool output);

  isc_stmt_handle handle_ = 0;
  isc_db_handle* db_handle_ = nullptr;
  int type_ = 0;
  uint64_t prepare_count_ = 0;
  bool cursor_open_ = false;
  Area in_, out_;
  std::vector<Input> inputs_;
  std::vector<TColumnInfo> outputs_;
};

}  // namespace db
