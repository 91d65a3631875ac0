/*
 * Runs one statement through TStatement without buffering rows. TIBSQL registers as a client of
 * its database and transaction, so their work ending, closing or destruction closes its cursor or
 * frees its statement. SetSQL preprocesses the text and rebuilds params_, and Prepare checks the
 * setup, prepares once and builds fields_. ExecQuery binds params_ through BindParams and runs the
 * statement. FieldView reads the current row and loads blob content into blobs_ once per column
 * per row.
 */
#include "platform/db/sql.h"

#include <cstring>

#include "platform/db/error.h"

namespace db {

void BindParams(TStatement& st, const TParams& params, TIBDatabase& db, TIBTransaction& tr, TCell& scratch) {
  const std::vector<int>& places = params.Places();
  // Places come from the text and inputs from the engine's describe; a mismatch stops binding
  // before any place is written.
  if (static_cast<int>(places.size()) != st.InputCount()) {
    throw EIBError("Statement has " + std::to_string(st.InputCount()) + " parameters, the text names " +
                   std::to_string(places.size()));
  }
  for (int i = 0; i < st.InputCount(); ++i) {
    // places maps each engine input to its parameter, so a name used twice binds the same value at
    // both places; scratch is overwritten for every place.
    params[places[static_cast<size_t>(i)]].ToCell(st.InputType(i), scratch);
    st.SetInput(i, scratch, db, tr);
  }
}

TIBSQL::TIBSQL(TIBDatabase* database, TIBTransaction* transaction) {
  SetDatabase(database);
  SetTransaction(transaction);
}

TIBSQL::~TIBSQL() {
  SetDatabase(nullptr);
  SetTransaction(nullptr);
}

void TIBSQL::SetDatabase(TIBDatabase* database) {
  if (database == database_) return;
  // The prepared handle belongs to the old database, so it is freed while database_ still names
  // that database.
  Unprepare();
  if (database_) database_->RemoveClient(this);
  database_ = database;
  if (database_) database_->AddClient(this);
}

void TIBSQL::SetTransaction(TIBTransaction* transaction) {
  if (transaction == transaction_) return;
  // Only the open cursor depends on the transaction; the prepared statement stays.
  Close();
  if (transaction_) transaction_->RemoveClient(this);
  transaction_ = transaction;
  if (transaction_) transaction_->AddClient(this);
}

void TIBSQL::SetSQL(std::string_view text) {
  if (text == sql_) return;
  Unprepare();
  sql_.assign(text);
  std::vector<std::string> names;
  prepared_text_ = PreprocessSQL(sql_, names);
  params_.Assign(names);
}

void TIBSQL::CheckReady() {
  if (!database_) throw EIBError("Statement has no database");
  if (!transaction_) {
    // Falls back to the database's default transaction and registers with it, so its notifications
    // reach this statement as an assigned transaction's would.
    transaction_ = database_->DefaultTransaction;
    if (!transaction_) throw EIBError("Statement has no transaction");
    transaction_->AddClient(this);
  }
  if (sql_.empty()) throw EIBError("Statement text is empty");
  // A transaction started here stays open after the statement ends.
  if (!transaction_->InTransaction()) transaction_->StartTransaction();
}

void TIBSQL::Prepare() {
  CheckReady();
  // An existing preparation is for the current text, since SetSQL and SetDatabase unprepare on
  // change.
  if (statement_.Prepared()) return;
  statement_.Prepare(*database_, *transaction_, prepared_text_);
  BuildFields();
}

void TIBSQL::BuildFields() {
  fields_.clear();
  std::vector<std::string> names = UniqueFieldNames(statement_);
  for (int i = 0; i < statement_.OutputCount(); ++i) {
    fields_.push_back(std::make_unique<TField>(this, i, names[static_cast<size_t>(i)], statement_.Output(i)));
  }
  // One blob cache cell per output column, indexed like fields_.
  blobs_.assign(fields_.size(), TCell{});
}

void TIBSQL::Unprepare() {
  Close();
  // The engine is asked to drop the handle only while the database is connected; otherwise the
  // handle is just forgotten.
  statement_.Free(database_ && database_->Connected());
  fields_.clear();
  blobs_.clear();
}

void TIBSQL::ExecQuery() {
  Close();
  Prepare();
  BindParams(statement_, params_, *database_, *transaction_, scratch_);
  statement_.Execute(*transaction_);
  if (statement_.CursorOpen()) {
    eof_ = false;
    // Fetches the first row right away, so Eof is true after ExecQuery when the select returned
    // nothing.
    Next();
  } else {
    // EXECUTE PROCEDURE with outputs fills one row; anything else has none.
    has_row_ = statement_.OutputCount() > 0;
    eof_ = !has_row_;
    for (TCell& b : blobs_) b.blob_loaded = false;
  }
}

bool TIBSQL::Next() {
  if (eof_) return false;
  has_row_ = statement_.Fetch();
  eof_ = !has_row_;
  // Cached blob content belongs to the previous row.
  for (TCell& b : blobs_) b.blob_loaded = false;
  return has_row_;
}

void TIBSQL::Close() {
  statement_.CloseCursor();
  eof_ = true;
  has_row_ = false;
}

TField* TIBSQL::FindField(std::string_view name) {
  for (auto& f : fields_) {
    if (SameFieldName(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField& TIBSQL::FieldByName(std::string_view name) {
  TField* f = FindField(name);
  if (!f) throw EIBError("Field \"" + std::string(name) + "\" not found");
  return *f;
}

TValueView TIBSQL::FieldView(int index) {
  if (!has_row_) {
    // Without a row, every column reads as a default view that carries only the column type.
    TValueView none;
    none.type = &statement_.Output(index).type;
    return none;
  }
  TValueView v = statement_.OutputView(index);
  if (v.blob_id && !v.null) {
    TCell& b = blobs_[static_cast<size_t>(index)];
    if (!b.blob_loaded) {
      ISC_QUAD id;
      // The id is copied out of the output buffer rather than read in place.
      std::memcpy(&id, v.data, sizeof id);
      b.bytes = ReadBlob(*database_, *transaction_, id);
      b.blob_loaded = true;
    }
    v.data = b.bytes.data();
    v.size = b.bytes.size();
    // The view now points at the cached content, so callers see bytes rather than an id; the cache
    // holds until the next fetch.
    v.blob_id = false;
  }
  return v;
}

TCell& TIBSQL::EditCell(int) { throw EIBError("The fields of a statement are read-only"); }

void TIBSQL::DatabaseClosing() {
  Close();
  // The database is still connected while it closes, so the engine drops the handle.
  statement_.Free(true);
  fields_.clear();
  blobs_.clear();
}

}  // namespace db

namespace db {

void TIBSQL::DatabaseDestroyed() {
  DatabaseClosing();
  // The pointer is dropped without calling RemoveClient.
  database_ = nullptr;
}

void TIBSQL::TransactionDestroyed() {
  Close();
  transaction_ = nullptr;
}

}  // namespace db
