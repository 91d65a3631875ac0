/*
 * Builds the EXECUTE PROCEDURE text for a named stored procedure from the database's metadata and
 * hands it to the wrapped TIBSQL, which prepares and runs it. SetStoredProcName clears the
 * prepared flag only when the name really changes. Params and ExecProc call Prepare first, so the
 * metadata query runs once per name and not once per run. The name must pass IsIdentifier before
 * it is put into the statement text.
 */
#include "platform/db/storedproc.h"

#include "platform/db/error.h"

namespace db {
namespace {

constexpr size_t kMaxIdentifier = 63;

bool IsIdentifier(std::string_view s) {
  if (s.empty() || s.size() > kMaxIdentifier) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool other = (c >= '0' && c <= '9') || c == '_' || c == '$';
    // The first character must be a letter; digits, '_' and '$' count only after it, so "P_1$"
    // passes while "1P", "_P" and "P-1" fail.
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Only ASCII letters change, by the fixed distance of 32 between 'a' and 'A'; other bytes stay
    // as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

}  // namespace

void TIBStoredProc::SetStoredProcName(std::string_view name) {
  // Setting the same name again keeps the built text; any other name forces the metadata to be
  // read again.
  if (name == name_) return;
  name_.assign(name);
  prepared_ = false;
}

void TIBStoredProc::Prepare() {
  if (prepared_) return;
  // This check runs before the name is pasted into the statement text, so only identifier
  // characters can reach it.
  if (!IsIdentifier(name_)) throw EIBError("Invalid stored procedure name \"" + name_ + "\"");
  if (!sql_.Database()) throw EIBError("Stored procedure has no database");
  TIBSQL meta(sql_.Database(), sql_.Transaction());
  meta.SetSQL(
      "select p.RDB$PROCEDURE_NAME, pp.RDB$PARAMETER_NAME from RDB$PROCEDURES p "
      "left join RDB$PROCEDURE_PARAMETERS pp on pp.RDB$PROCEDURE_NAME = p.RDB$PROCEDURE_NAME "
      "and pp.RDB$PARAMETER_TYPE = 0 "
      "where p.RDB$PROCEDURE_NAME = :name order by pp.RDB$PARAMETER_NUMBER");
  meta.ParamByName("name").SetAsString(Upper(name_));
  meta.ExecQuery();
  // The left join gives at least one row for an existing procedure, even one without inputs, so no
  // rows means no such procedure.
  if (meta.Eof()) throw EIBError("Stored procedure " + name_ + " not found");
  std::string text = "EXECUTE PROCEDURE " + name_;
  std::string list;
  for (; !meta.Eof(); meta.Next()) {
    // A null parameter name is the left join's single row for a procedure without inputs.
    if (meta.Fields(1).IsNull()) continue;
    std::string param = meta.Fields(1).AsString();
    while (!param.empty() && param.back() == ' ') param.pop_back();
    list += list.empty() ? "(:" : ", :";
    list += param;
  }
  meta.Close();
  // For example, inputs A and B give "EXECUTE PROCEDURE P(:A, :B)"; with no inputs no parentheses
  // are added.
  if (!list.empty()) text += list + ")";
  sql_.SetSQL(text);
  prepared_ = true;
}

TParams& TIBStoredProc::Params() {
  Prepare();
  return sql_.Params();
}

void TIBStoredProc::ExecProc() {
  Prepare();
  sql_.ExecQuery();
}

}  // namespace db
