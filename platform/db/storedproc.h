// TIBStoredProc: runs one stored procedure by name. Its input parameters
// are read from the database's metadata when it is prepared and are set by
// name; the output values of the last run are read as fields.
#pragma once

#include <string>
#include <string_view>

#include "platform/db/sql.h"

namespace db {

class TIBStoredProc {
 public:
  explicit TIBStoredProc(TIBDatabase* database = nullptr, TIBTransaction* transaction = nullptr)
      : sql_(database, transaction) {}

  TIBDatabase* Database() const { return sql_.Database(); }
  void SetDatabase(TIBDatabase* database) { sql_.SetDatabase(database); }
  TIBTransaction* Transaction() const { return sql_.Transaction(); }
  void SetTransaction(TIBTransaction* transaction) { sql_.SetTransaction(transaction); }

  const std::string& StoredProcName() const { return name_; }
  // A plain identifier; anything else raises when prepared.
  void SetStoredProcName(std::string_view name);

  // Reads the parameter list; raises when the procedure does not exist.
  void Prepare();
  bool Prepared() const { return prepared_; }
  TParams& Params();
  TParam& ParamByName(std::string_view name) { return Params().ParamByName(name); }
  // Runs the procedure in the transaction (started when not active).
  void ExecProc();
  TField& FieldByName(std::string_view name) { return sql_.FieldByName(name); }

 private:
  std::string name_;
  bool prepared_ = false;
  TIBSQL sql_;
};

}  // namespace db
