// TIBSQL: one SQL statement run directly, without buffering. A select
// reads its rows one at a time (ExecQuery gives the first, Next the
// following); other statements run once per ExecQuery. The statement is
// prepared once per text and reused, with its buffers, by every run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/db/statement.h"
#include "platform/db/transaction.h"

namespace db {

class TIBSQL : public TFieldSource, public TDatabaseClient, public TTransactionClient {
 public:
  explicit TIBSQL(TIBDatabase* database = nullptr, TIBTransaction* transaction = nullptr);
  TIBSQL(const TIBSQL&) = delete;
  TIBSQL& operator=(const TIBSQL&) = delete;
  ~TIBSQL();

  TIBDatabase* Database() const { return database_; }
  void SetDatabase(TIBDatabase* database);
  TIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TIBTransaction* transaction);

  const std::string& SQL() const { return sql_; }
  // A new text unprepares the statement and renews the parameter list
  // (values of names that stay are kept).
  void SetSQL(std::string_view text);

  TParams& Params() { return params_; }
  TParam& ParamByName(std::string_view name) { return params_.ParamByName(name); }

  // Prepares the text; the transaction is started when it is not active
  // (ending it is the caller's).
  void Prepare();
  bool Prepared() const { return statement_.Prepared(); }
  void Unprepare();
  // Binds the parameters and runs the statement; a select stands on its
  // first row (or at Eof).
  void ExecQuery();
  // Moves to the next row; false (and Eof) at the end.
  bool Next();
  bool Eof() const { return eof_; }
  bool Open() const { return statement_.CursorOpen(); }
  void Close();
  int SQLType() const { return statement_.StatementType(); }
  int64_t RowsAffected() { return statement_.RowsAffected(); }

  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int i) { return *fields_.at(static_cast<size_t>(i)); }
  // Case-insensitive; raises EIBError naming the field when absent.
  TField& FieldByName(std::string_view name);
  TField* FindField(std::string_view name);

  TValueView FieldView(int index) override;
  TCell& EditCell(int index) override;
  void DatabaseWorkEnding() override { Close(); }
  void DatabaseClosing() override;
  void DatabaseDestroyed() override;
  void TransactionEnding() override { Close(); }
  void TransactionDestroyed() override;

 private:
  void CheckReady();
  void BuildFields();

  TIBDatabase* database_ = nullptr;
  TIBTransaction* transaction_ = nullptr;
  std::string sql_;
  std::string prepared_text_;
  TParams params_;
  TStatement statement_;
  std::vector<std::unique_ptr<TField>> fields_;
  // Blob content read for the current row, per column.
  std::vector<TCell> blobs_;
  TCell scratch_;
  bool eof_ = true;
  bool has_row_ = false;
};

// Binds parameters into a prepared statement, place by place.
void BindParams(TStatement& st, const TParams& params, TIBDatabase& db, TIBTransaction& tr, TCell& scratch);

}  // namespace db
