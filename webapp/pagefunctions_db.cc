// Database access: sql, a command interface to the instance's own page
// connection, transaction and query, and Fld, a column of the query's
// current row as a typed value, as text made safe for HTML, or as a blob
// that becomes the whole response. A statement that fails, and a database
// that does not open, leave a log line with the statement or the database.
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pagescript/pgcomp.h"
#include "pagescript/pgerrors.h"
#include "platform/db/dataset.h"
#include "platform/db/error.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"
#include "platform/web/log.h"
#include "webapp/fieldtext.h"
#include "webapp/nbdebug.h"
#include "webapp/pagefunctions.h"
#include "webapp/pagefunctions_args.h"
#include "webapp/wmvelsana.h"

namespace webapp {
namespace {

constexpr char kSqlOpenError[] = "SQL_OPEN_ERROR: ";
constexpr char kFieldNotFound[] = "FIELD_NOT_FOUND";
constexpr char kContentTypeSuffix[] = "_CT";
constexpr char kOctetStream[] = "application/octet-stream";

// ---- parameters ----

// The parameter naming convention: AS<TYPE> with optional trailing digits.
struct TParamTypeName {
  std::string_view name;
  db::TFieldType type;
};
constexpr TParamTypeName kParamTypeNames[] = {
    {"ASBLOB", db::ftBlob},         {"ASBOOLEAN", db::ftBoolean}, {"ASCURRENCY", db::ftCurrency},
    {"ASDATE", db::ftDate},         {"ASTIME", db::ftTime},       {"ASDATETIME", db::ftDateTime},
    {"ASFLOAT", db::ftFloat},       {"ASINTEGER", db::ftInteger}, {"ASMEMO", db::ftMemo},
    {"ASSTRING", db::ftString},
};

// The type a parameter name asks for; ftUnknown keeps the data layer's.
db::TFieldType ParamTypeOfName(std::string_view name) {
  std::string upper = rtl::UpperCase(name);
  while (!upper.empty() && upper.back() >= '0' && upper.back() <= '9') upper.pop_back();
  for (const TParamTypeName& t : kParamTypeNames) {
    if (upper == t.name) return t.type;
  }
  return db::ftUnknown;
}

double NumberOf(const pgs::Value& v) {
  // Texts from forms carry either separator.
  return v.kind() == pgs::Value::kString ? db::ParseFloat(v.Str()) : pgs::ToFloat(v);
}

// The script value converted as the parameter's type asks.
void SetParamValue(db::TParam& param, db::TFieldType type, const pgs::Value& v) {
  if (v.IsEmpty()) {
    param.Clear();
    return;
  }
  if (type != db::ftUnknown) param.SetDataType(type);
  switch (type) {
    case db::ftInteger: param.SetAsInteger(pgs::ToInteger(v)); return;
    case db::ftFloat: param.SetAsFloat(NumberOf(v)); return;
    case db::ftCurrency: param.SetAsCurrency(rtl::Currency::FromDouble(NumberOf(v))); return;
    case db::ftBoolean: param.SetAsBoolean(pgs::ToBoolean(v)); return;
    case db::ftDate:
    case db::ftTime:
    case db::ftDateTime:
      // A text is read by the data layer in the process's date formats.
      if (v.kind() == pgs::Value::kString) {
        param.SetAsString(v.Str());
      } else {
        param.SetAsDateTime(pgs::ToFloat(v));
      }
      return;
    case db::ftString:
    case db::ftMemo: param.SetAsString(pgs::ToText(v)); return;
    case db::ftBlob: param.SetAsBlob(pgs::ToText(v)); return;
    default: param.SetValue(pgs::ToVariant(v)); return;
  }
}

std::string CountText(int count, const char* one, const char* many) {
  return rtl::IntToStr(count) + " " + (count == 1 ? one : many);
}

// The values after the SQL text (arguments 2, 3, ...), read before the
// data layer is touched.
std::vector<pgs::Value> ParamValues(pgs::TArgList& args) {
  std::vector<pgs::Value> values;
  for (int i = 2; i < args.Count(); ++i) values.push_back(Arg(args, i));
  return values;
}

// BindQueryParams: the values go to the query's parameters in text order.
// A call without values leaves every parameter NULL; a call with some but
// too few aborts the page, as a statement run with NULLs the page did not
// mean would read or write the wrong rows.
void BindQueryParams(pgs::TScriptContext& script, db::TIBQuery& query, const std::vector<pgs::Value>& values) {
  db::TParams& params = query.Params();
  const int n = params.Count();
  const int given = static_cast<int>(values.size());
  if (given == 0) {
    // The values a previous run of the same text bound must not stay.
    for (int i = 0; i < n; ++i) params[i].Clear();
    return;
  }
  if (given < n) {
    script.Msgs.AddException(kSqlOpenError + std::string("the statement has ") +
                             CountText(n, "parameter", "parameters") + ", the call gives " +
                             CountText(given, "value", "values"));
  }
  for (int i = 0; i < n; ++i) {
    db::TParam& param = params[i];
    SetParamValue(param, ParamTypeOfName(param.Name()), values[static_cast<size_t>(i)]);
  }
}

// ---- sql commands ----

using TCommandEval = void (*)(TwmVELSANA& module, pgs::TScriptContext& script, pgs::TArgList& args,
                              pgs::Value& result);

// The message of a data layer failure.
std::string MessageOf(const std::exception& e) { return e.what(); }

// The log line of a statement that failed: what failed and why, since the
// page shows the reader only its own error text.
void LogSqlError(std::string_view command, std::string_view sql, const std::string& error) {
  NbLogger.Log("SQL error (" + std::string(command) + " \"" + web::SafeForLog(sql) + "\"): " + web::SafeForLog(error));
}

// The instance keeps its page connection from one request to the next, so
// a lost one is let go: the next statement attaches anew instead of every
// later page failing on it.
void ForgetLostConnection(TwmVELSANA& module, const std::exception& e) { module.PageDatabase().ForgetIfLost(e); }

void CmdCloseDatabase(TwmVELSANA& module, pgs::TScriptContext&, pgs::TArgList&, pgs::Value&) {
  module.ClosePageDatabase();
}

// The page connection is opened again only when a page names another
// database or other parameters (another user, say): an instance keeps it
// attached from one request to the next.
void CmdInitDatabase(TwmVELSANA& module, pgs::TScriptContext&, pgs::TArgList& args, pgs::Value& result) {
  const std::string name = StrArg(args, 1);
  const std::string params_text = args.Count() > 2 ? StrArg(args, 2) : std::string();
  try {
    rtl::TStringList list;
    list.SetCommaText(params_text);
    std::vector<std::string> params;
    for (int i = 0; i < list.Count(); ++i) params.push_back(list.Strings(i));
    if (module.InitPageDatabase(name, std::move(params))) result.SetBool(true);
  } catch (const std::exception& e) {
    LogSqlError("INITDATABASE", name, MessageOf(e));
    result.SetBool(false);
  }
}

void CmdSetFilter(TwmVELSANA& module, pgs::TScriptContext&, pgs::TArgList& args, pgs::Value& result) {
  if (args.Count() < 2) {
    module.PageFilter.clear();
    module.PageFiltered = false;
  } else {
    module.PageFilter = StrArg(args, 1);
    module.PageFiltered = true;
  }
  result.SetBool(true);
}

void CmdActive(TwmVELSANA& module, pgs::TScriptContext&, pgs::TArgList&, pgs::Value& result) {
  result.SetBool(module.IBQuery.Active());
}

// Blobs are read when the page asks for them, after the select: only a
// transaction that counts as active keeps the versions the select saw
// until then.
bool SelectsBlobs(const db::TStatement& statement) {
  for (int i = 0; i < statement.OutputCount(); ++i) {
    if (statement.Output(i).type.IsBlob()) return true;
  }
  return false;
}

// A plain select without blobs runs in the instance's kept read-only
// transaction, so a page that only reads starts and commits none. A select
// that turns out to write (a selectable procedure that inserts, a select
// with lock) is refused there before it changes anything and runs again in
// the page transaction, where every other statement runs and which the
// auto-stop action commits when the query closes.
void OpenPageQuery(TwmVELSANA& module) {
  db::TIBQuery& query = module.IBQuery;
  query.SetTransaction(&module.IBReadTransaction);
  query.Prepare();
  const db::TStatement& statement = query.Statement();
  if (statement.StatementType() == isc_info_sql_stmt_select && !SelectsBlobs(statement)) {
    try {
      query.Open();
      return;
    } catch (const db::EIBError& e) {
      if (e.IBErrorCode() != isc_read_only_trans) throw;
    }
  }
  query.SetTransaction(&module.IBTransaction);
  query.Open();
}

void CmdOpen(TwmVELSANA& module, pgs::TScriptContext& script, pgs::TArgList& args, pgs::Value& result) {
  db::TIBQuery& query = module.IBQuery;
  const std::string sql = StrArg(args, 1);
  const std::vector<pgs::Value> values = ParamValues(args);
  std::string error;
  try {
    query.Close();
    query.SetSQL(sql);
    BindQueryParams(script, query, values);
    OpenPageQuery(module);
    result.SetBool(true);
    return;
  } catch (const pgs::EScriptError&) {
    throw;
  } catch (const pgs::ERTE&) {
    throw;  // the rows went past the page's memory budget
  } catch (const std::exception& e) {
    error = MessageOf(e);
    if (!script.DeadlinePassed()) ForgetLostConnection(module, e);
  }
  LogSqlError("OPEN", sql, error);
  // A statement cancelled at the page's time limit ends the page as timed out.
  script.CheckDeadline(script.RunPos);
  script.Msgs.AddException(kSqlOpenError + error);
}

void CmdClose(TwmVELSANA& module, pgs::TScriptContext&, pgs::TArgList&, pgs::Value&) { module.IBQuery.Close(); }

// Closing the query first lets the auto-stop action commit what an earlier
// "OPEN" read in the transaction, so the statement runs in one of its own.
void CmdExec(TwmVELSANA& module, pgs::TScriptContext& script, pgs::TArgList& args, pgs::Value& result) {
  db::TIBQuery& query = module.IBQuery;
  db::TIBTransaction& transaction = module.IBTransaction;
  const std::string sql = StrArg(args, 1);
  const std::vector<pgs::Value> values = ParamValues(args);
  query.Close();
  query.SetTransaction(&transaction);
  query.SetSQL(sql);
  BindQueryParams(script, query, values);
  try {
    if (!transaction.InTransaction()) transaction.StartTransaction();
  } catch (const std::exception& e) {
    ForgetLostConnection(module, e);
    throw;
  }
  std::string error;
  try {
    query.ExecSQL();
    transaction.Commit();
    result.SetBool(true);
    return;
  } catch (const std::exception& e) {
    error = MessageOf(e);
    if (!script.DeadlinePassed()) ForgetLostConnection(module, e);
  }
  transaction.RollbackQuietly();
  LogSqlError("EXEC", sql, error);
  script.CheckDeadline(script.RunPos);
  script.Msgs.AddException(kSqlOpenError + error);
}

void CmdMoveBy(TwmVELSANA& module, pgs::TScriptContext&, pgs::TArgList& args, pgs::Value& result) {
  const std::string distance = StrArg(args, 1);
  try {
    module.IBQuery.MoveBy(rtl::StrToInt(distance));
    result.SetBool(true);
  } catch (const std::exception&) {
    result.SetBool(false);
  }
}

template <void (db::TIBDataSet::*Move)()>
void CmdMove(TwmVELSANA& module, pgs::TScriptContext&, pgs::TArgList&, pgs::Value& result) {
  try {
    (module.IBQuery.*Move)();
    result.SetBool(true);
  } catch (const std::exception&) {
    result.SetBool(false);
  }
}

// A state query: its value, or the neutral one when the data set raises.
template <typename T, T (*Read)(db::TIBQuery&), T kNeutral>
void CmdState(TwmVELSANA& module, pgs::TScriptContext&, pgs::TArgList&, pgs::Value& result) {
  try {
    result = Read(module.IBQuery);
  } catch (const std::exception&) {
    result = kNeutral;
  }
}

bool ReadEof(db::TIBQuery& q) { return q.Eof(); }
bool ReadBof(db::TIBQuery& q) { return q.Bof(); }
bool ReadIsEmpty(db::TIBQuery& q) { return q.IsEmpty(); }
int32_t ReadRecordCount(db::TIBQuery& q) { return q.RecordCount(); }
int32_t ReadRecNo(db::TIBQuery& q) { return q.RecNo(); }

// A key value as the data layer compares it with a field's text.
std::string KeyText(const pgs::Value& v) {
  return v.kind() == pgs::Value::kFloat ? rtl::FloatToStr(v.Float(), rtl::DotSettings) : pgs::ToText(v);
}

void CmdLocate(TwmVELSANA& module, pgs::TScriptContext& script, pgs::TArgList& args, pgs::Value& result) {
  const std::string fields = StrArg(args, 1);
  std::vector<std::string> values;
  for (int i = 2; i < args.Count(); ++i) {
    pgs::Value key;
    args.Items(i).Eval(key);
    values.push_back(KeyText(key));
  }
  std::string error;
  try {
    result.SetBool(module.IBQuery.Locate(fields, values, db::loCaseInsensitive));
    return;
  } catch (const std::exception& e) {
    error = MessageOf(e);
  }
  script.Msgs.AddException(error);
}

struct TSqlCommand {
  std::string_view name;
  TCommandEval eval;
};

constexpr TSqlCommand kSqlCommands[] = {
    {"CLOSEDATABASE", CmdCloseDatabase},
    {"INITDATABASE", CmdInitDatabase},
    {"SETFILTER", CmdSetFilter},
    {"ACTIVE", CmdActive},
    {"OPEN", CmdOpen},
    {"CLOSE", CmdClose},
    {"EXEC", CmdExec},
    {"MOVEBY", CmdMoveBy},
    {"FIRST", CmdMove<&db::TIBDataSet::First>},
    {"NEXT", CmdMove<&db::TIBDataSet::Next>},
    {"PRIOR", CmdMove<&db::TIBDataSet::Prior>},
    {"LAST", CmdMove<&db::TIBDataSet::Last>},
    {"EOF", CmdState<bool, ReadEof, true>},
    {"BOF", CmdState<bool, ReadBof, true>},
    {"ISEMPTY", CmdState<bool, ReadIsEmpty, true>},
    {"RECORDCOUNT", CmdState<int32_t, ReadRecordCount, 0>},
    {"RECNO", CmdState<int32_t, ReadRecNo, 0>},
    {"LOCATE", CmdLocate},
};

// ---- Fld ----

// The result of a kind when the query has no rows or the column is NULL.
pgs::Value NeutralOfKind(const std::string& kind) {
  if (kind == "ASINTEGER") return pgs::Value(int32_t{0});
  if (kind == "ASFLOAT") return pgs::Value(0.0);
  if (kind == "ASBOOLEAN") return pgs::Value(false);
  return pgs::Value(std::string());
}

// A content type goes into a response header: one with a control
// character is not used.
bool UsableContentType(std::string_view type) {
  for (char c : type) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

// The type told by a blob's first bytes, or "" when they tell none.
std::string DetectedContentType(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, 2);
  if (head == "BM") return "image/bmp";
  if (head == "GI") return "image/gif";
  if (bytes.size() >= 8 && bytes.substr(6, 2) == "JF") return "image/jpeg";
  return "";
}

// The blob becomes the pending response, which after dispatch replaces the
// page; its type comes from the companion "_CT" column, else the blob's
// first bytes, and a third argument overrides both.
void StreamBlob(TwmVELSANA& module, db::TField& column, const std::string* given_type) {
  // The loaded blob in the row is copied once, into the response, which
  // the page's budget then holds.
  const db::TValueView blob = column.View();
  const std::string_view bytes = blob.null ? std::string_view() : std::string_view(blob.data, blob.size);
  module.PageScript.ChargeMemory(bytes.size());
  std::string type;
  if (db::TField* ct = module.IBQuery.FindField(column.FieldName() + kContentTypeSuffix)) {
    type = ct->AsString();
    if (!UsableContentType(type)) type.clear();
  }
  if (type.empty()) type = DetectedContentType(bytes);
  if (given_type != nullptr && UsableContentType(*given_type)) type = *given_type;
  if (type.empty()) type = kOctetStream;
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
  module.PendingStream = std::move(stream);
  module.PendingContentType = std::move(type);
}

void FieldValue(TwmVELSANA& module, db::TField& column, const std::string& kind, const std::string* given_type,
                pgs::Value& result) {
  if (kind == "ASSTREAM" && column.Column().type.IsBlob()) {
    StreamBlob(module, column, given_type);
  } else if (kind == "ASSTRING") {
    result = column.AsString();
  } else if (kind == "ASINTEGER") {
    result.SetInt(column.AsInteger());
  } else if (kind == "ASFLOAT") {
    // Swapped in: GCC 12 warns wrongly on assigning the temporary here.
    pgs::Value number(column.AsFloat());
    std::swap(result, number);
  } else if (kind == "ASBOOLEAN") {
    result.SetBool(column.AsBoolean());
  } else {
    result = FieldHtmlText(column.AsString());
  }
}

}  // namespace

void pgfncSQLEval(TwmVELSANA& module, pgs::TScriptContext& script, int, pgs::TArgList& args, pgs::Value& result) {
  const std::string command = StrArg(args, 0);
  for (const TSqlCommand& c : kSqlCommands) {
    if (command == c.name) {
      c.eval(module, script, args, result);
      return;
    }
  }
}

void pgfncFieldEval(TwmVELSANA& module, pgs::TScriptContext&, int, pgs::TArgList& args, pgs::Value& result) {
  db::TIBQuery& query = module.IBQuery;
  if (!query.Active()) {
    result = std::string();
    return;
  }
  db::TField* column = query.FindField(StrArg(args, 0));
  if (column == nullptr) {
    result = kFieldNotFound;
    return;
  }
  const std::string kind = args.Count() > 1 ? rtl::UpperCase(StrArg(args, 1)) : std::string();
  if (query.IsEmpty()) {
    result = NeutralOfKind(kind);
    return;
  }
  if (kind == "ISNULL") {
    result.SetBool(column->IsNull());
    return;
  }
  if (column->IsNull()) {
    result = NeutralOfKind(kind);
    return;
  }
  std::string given_type;
  const bool has_type = kind == "ASSTREAM" && args.Count() > 2;
  if (has_type) given_type = rtl::UpperCase(StrArg(args, 2));
  try {
    FieldValue(module, *column, kind, has_type ? &given_type : nullptr, result);
  } catch (const pgs::ERTE&) {
    throw;  // the blob went past the page's memory budget
  } catch (const std::exception&) {
    // A value that does not convert gives no result.
  }
}

}  // namespace webapp
