/*
 * Runs a select and keeps all of its rows in memory, charging their heap size through OnKeep, then
 * shows a view of those rows with a current row. The view leaves out deleted rows and, when
 * filtered, rows the filter rejects. Changes are made in an edit buffer (Edit, Insert, Append) and
 * Post writes them: at once through the modify, insert and delete statements, or, with
 * CachedUpdates, marked on the rows until ApplyUpdates runs those statements inside a savepoint.
 * The data set registers as a client of its database and transaction, so it closes and frees its
 * statements when they end. Every data source bound to it is told of each move or change.
 */
#include "platform/db/dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/db/error.h"
#include "platform/db/sql.h"
#include "platform/rtl/text.h"

namespace db {
namespace {

// Savepoint set by ApplyUpdates before the first row statement, so that a failure part way through
// undoes the rows already written.
constexpr char kSavepoint[] = "ORV_APPLY_UPDATES";
// Generator names are pasted into SQL text: only plain identifiers pass.
constexpr size_t kMaxIdentifier = 63;

// The first character must be a letter; later ones may also be digits, '_' or '$'. For example,
// "GEN_1" passes, while "1GEN", "A-B", an empty name and a name of 64 characters fail.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || s.size() > kMaxIdentifier) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool other = (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

// With loPartialKey only the first value.size() characters of the field take part: field "Smith"
// matches value "Sm", and field "S" never matches "Sm".
bool TextMatches(std::string_view field, std::string_view value, unsigned options) {
  if (options & loPartialKey) {
    if (field.size() < value.size()) return false;
    field = field.substr(0, value.size());
  }
  if (options & loCaseInsensitive) return rtl::AnsiSameText(field, value);
  return field == value;
}

// A field value as the input of a statement place of another type.
void CellToPlace(const TColumnType& from, const TCell& in, const TColumnType& to, TCell& out) {
  // A null, or a place of the same SQL type and scale, takes the cell as it is, with no
  // conversion.
  if (in.null || (from.sql_type == to.sql_type && from.scale == to.scale)) {
    out = in;
    return;
  }
  // A blob cell that has not been loaded holds only its id; that id goes to the place unchanged.
  TValueView v{&from, false, in.bytes.data(), in.bytes.size(), from.IsBlob() && !in.blob_loaded};
  if (v.blob_id) {
    out = in;
    return;
  }
  // The value is read as the source field's kind and written in the target's type; every other
  // kind is passed as its text.
  switch (from.FieldType()) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint: CellSetInt64(to, out, ViewToInt64(v)); return;
    case ftBCD: CellSetCurrency(to, out, ViewToCurrency(v)); return;
    case ftFloat: CellSetDouble(to, out, ViewToDouble(v)); return;
    case ftBoolean: CellSetBoolean(to, out, ViewToBoolean(v)); return;
    case ftDate:
    case ftTime:
    case ftDateTime: CellSetDateTime(to, out, ViewToDateTime(v)); return;
    default: CellSetString(to, out, std::string_view(in.bytes)); return;
  }
}

// "OLD_ID" has the prefix; "OLD_" alone does not, because a field name must follow it.
bool HasOldPrefix(std::string_view name) {
  return name.size() > 4 && SameFieldName(name.substr(0, 4), "OLD_");
}

// What the heap takes for a block of n bytes: glibc's chunk, its size word
// included, in steps of 16 bytes, 32 at least.
size_t HeapBlock(size_t n) { return std::max<size_t>(32, (n + sizeof(size_t) + 15) / 16 * 16); }

// With an 8-byte size_t, a capacity of 40 is charged HeapBlock(41) = (41 + 8 + 15) / 16 * 16 = 64
// bytes.
size_t HeapText(const std::string& text) {
  // Short texts live inside the string itself.
  return text.capacity() > 15 ? HeapBlock(text.capacity() + 1) : 0;
}

}  // namespace

// Leaves the data set's source list, so the data set never notifies a destroyed source.
TDataSource::~TDataSource() { SetDataSet(nullptr); }

// Setting the same data set again does nothing, so a source appears at most once in a data set's
// list.
void TDataSource::SetDataSet(TIBDataSet* data_set) {
  if (data_set == data_set_) return;
  if (data_set_) {
    auto& v = data_set_->sources_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
  data_set_ = data_set;
  if (data_set_) data_set_->sources_.push_back(this);
}

// The same text, already preprocessed, keeps the prepared statement. Otherwise the statement is
// freed, and the parameter list is rebuilt from the names PreprocessSQL found.
void TIBDataSet::Command::SetText(std::string_view t) {
  if (t == text && !prepared_text.empty()) return;
  statement.Free();
  text.assign(t);
  std::vector<std::string> names;
  prepared_text = PreprocessSQL(text, names);
  params.Assign(names);
}

TIBDataSet::TIBDataSet(TIBDatabase* database, TIBTransaction* transaction) {
  SetDatabase(database);
  SetTransaction(transaction);
}

// Sources are detached from a copy of the list, because SetDataSet erases each one from sources_.
TIBDataSet::~TIBDataSet() {
  try {
    Close();
  } catch (...) {
    // An auto-stop commit that fails here has no one to report to.
  }
  for (TDataSource* s : std::vector<TDataSource*>(sources_)) s->SetDataSet(nullptr);
  SetTransaction(nullptr);
  SetDatabase(nullptr);
}

// Statements prepared on the old attachment are freed, since they cannot run on another one.
void TIBDataSet::SetDatabase(TIBDatabase* database) {
  if (database == database_) return;
  Close();
  FreeCommands();
  if (database_) database_->RemoveClient(this);
  database_ = database;
  if (database_) database_->AddClient(this);
}

// Only closes: statements prepared on the database stay prepared for the new transaction.
void TIBDataSet::SetTransaction(TIBTransaction* transaction) {
  if (transaction == transaction_) return;
  Close();
  if (transaction_) transaction_->RemoveClient(this);
  transaction_ = transaction;
  if (transaction_) transaction_->AddClient(this);
}

// With KeptSelects above zero, the prepared select of the old text may be kept and a kept one of
// the new text reused; SetText then finds it prepared and leaves it.
void TIBDataSet::SetSelectSQL(std::string_view text) {
  if (text == select_->text) return;
  Close();
  if (KeptSelects > 0) SwitchKeptSelect(text);
  select_->SetText(text);
}

// The select of text becomes the current one, prepared still when it was
// kept; the current one is kept when it is prepared, and the least recently
// used goes when there are more than KeptSelects.
void TIBDataSet::SwitchKeptSelect(std::string_view text) {
  // A kept command of this text is taken out of the list first, so it is never both current and
  // kept.
  auto found = std::find_if(kept_selects_.begin(), kept_selects_.end(),
                            [text](const std::unique_ptr<Command>& c) { return c->text == text; });
  std::unique_ptr<Command> next;
  if (found != kept_selects_.end()) {
    next = std::move(*found);
    kept_selects_.erase(found);
  }
  // A current select that was never prepared is not kept. For example, with KeptSelects 2, a list
  // [A, B] and a prepared current C, the list becomes [A, B, C] and then [B, C].
  if (select_->statement.Prepared()) {
    kept_selects_.push_back(std::move(select_));
    if (kept_selects_.size() > KeptSelects) kept_selects_.erase(kept_selects_.begin());
  }
  if (next) {
    select_ = std::move(next);
  } else if (!select_) {
    select_ = std::make_unique<Command>();
  }
  // Another statement's columns: the fields are built again.
  fields_prepare_count_ = 0;
}

// The text is always stored, but it is parsed only while the data set is open and filtered. A
// pending edit is posted first. Names of unknown fields map to -1. After the rebuild, First makes
// the first passing row current.
void TIBDataSet::SetFilter(std::string_view text) {
  filter_text_.assign(text);
  if (Active() && filtered_) {
    CheckBrowseMode();
    filter_.Parse(filter_text_, [this](std::string_view n) {
      TField* f = FindField(n);
      return f ? f->Index() : -1;
    });
    Rebuild(GetBookmark());
    First();
  }
}

// When switched off, the parsed filter is cleared and SetFilter skips parsing, so the rebuild here
// shows every row that is not deleted.
void TIBDataSet::SetFiltered(bool on) {
  filtered_ = on;
  if (!on) filter_ = TFilter();
  SetFilter(filter_text_);
  if (Active() && !on) {
    Rebuild(GetBookmark());
    First();
  }
}

// The data set's own transaction wins; otherwise the database's default transaction is used.
// Without either, this throws.
TIBTransaction& TIBDataSet::Tr() {
  if (!database_) throw EIBError("Data set has no database");
  TIBTransaction* tr = transaction_ ? transaction_ : database_->DefaultTransaction;
  if (!tr) throw EIBError("Data set has no transaction");
  return *tr;
}

void TIBDataSet::CheckActive() const {
  if (!Active()) throw EIBError("Data set is closed");
}

void TIBDataSet::CheckBrowse(const char* action) const {
  CheckActive();
  if (state_ != dsBrowse) throw EIBError(std::string("Data set is being edited: cannot ") + action);
}

// Post may throw, and then the move or action that called this does not happen.
void TIBDataSet::CheckBrowseMode() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) Post();
}

// Starts the transaction when needed, and prepares only once per command until the statement is
// freed.
void TIBDataSet::PrepareCommand(Command& c) {
  TIBTransaction& tr = Tr();
  if (!tr.InTransaction()) tr.StartTransaction();
  if (!c.statement.Prepared()) c.statement.Prepare(*database_, tr, c.prepared_text);
}

// Reads every row at once. A transaction that Open itself started is rolled back if any step
// fails, while one that was already active is left alone.
void TIBDataSet::Open() {
  if (Active()) return;
  TIBTransaction& tr = Tr();
  if (select_->text.empty()) throw EIBError("Data set has no select statement");
  bool started = !tr.InTransaction();
  if (started) tr.StartTransaction();
  try {
    PrepareCommand(*select_);
    TStatement& st = select_->statement;
    BindParams(st, select_->params, *database_, tr, scratch_);
    st.Execute(tr);
    DropRows();
    size_t n = static_cast<size_t>(st.OutputCount());
    while (st.Fetch()) {
      // The limit is checked before each row is kept, so at most kMaxDataSetRows rows are ever
      // held.
      if (rows_.size() == kMaxDataSetRows) {
        throw EIBError("The select returns more than " + std::to_string(kMaxDataSetRows) + " rows");
      }
      auto row = std::make_unique<Row>();
      // Row ids come from next_id_ and serve as bookmarks; a bookmark of 0 means no row.
      row->id = next_id_++;
      row->cells.resize(n);
      for (size_t i = 0; i < n; ++i) st.OutputCell(static_cast<int>(i), row->cells[i]);
      KeepRow(std::move(row));
    }
    st.CloseCursor();
    // The view holds a pointer per row; made to size here, it is charged
    // with the rows.
    view_.reserve(rows_.size());
    BuildFields();
    if (filtered_) {
      filter_.Parse(filter_text_, [this](std::string_view name) {
        TField* f = FindField(name);
        return f ? f->Index() : -1;
      });
    }
  } catch (...) {
    select_->statement.CloseCursor();
    DropRows();
    if (started) tr.RollbackQuietly();
    throw;
  }
  state_ = dsBrowse;
  // The transaction the rows were read in is recorded, so that Close tells that same transaction,
  // even when it was the database's default one.
  open_in_ = &tr;
  tr.DataSetOpened(this);
  Rebuild(0);
  First();
}

// started is taken before PrepareCommand starts the transaction. After a success the transaction
// stays active.
void TIBDataSet::Prepare() {
  if (select_->text.empty()) throw EIBError("Data set has no statement");
  TIBTransaction& tr = Tr();
  const bool started = !tr.InTransaction();
  try {
    PrepareCommand(*select_);
  } catch (...) {
    if (started) tr.RollbackQuietly();
    throw;
  }
}

// Runs the select text as a statement and reads no rows. The transaction it runs in is neither
// started nor ended here beyond what PrepareCommand does.
void TIBDataSet::ExecSQL() {
  Close();
  if (select_->text.empty()) throw EIBError("Data set has no statement");
  PrepareCommand(*select_);
  TIBTransaction& tr = Tr();
  BindParams(select_->statement, select_->params, *database_, tr, scratch_);
  select_->statement.Execute(tr);
  select_->statement.CloseCursor();
}

// Fields whose name still appears are moved over and rebound, so a TField object held by a caller
// stays the same across reopens. Fields whose names are gone are destroyed with the old list.
void TIBDataSet::BuildFields() {
  // The same prepared statement again: the fields already match its columns.
  if (fields_prepare_count_ == select_->statement.PrepareCount()) return;
  std::vector<std::string> names = UniqueFieldNames(select_->statement);
  std::vector<std::unique_ptr<TField>> fields;
  for (size_t i = 0; i < names.size(); ++i) {
    std::unique_ptr<TField> field;
    for (auto& old : fields_) {
      if (old && SameFieldName(old->FieldName(), names[i])) field = std::move(old);
    }
    if (field) {
      field->Rebind(static_cast<int>(i), select_->statement.Output(static_cast<int>(i)));
    } else {
      field = std::make_unique<TField>(this, static_cast<int>(i), names[i],
                                       select_->statement.Output(static_cast<int>(i)));
    }
    fields.push_back(std::move(field));
  }
  fields_ = std::move(fields);
  fields_prepare_count_ = select_->statement.PrepareCount();
}

// Drops rows and any edit without notifying sources or telling the transaction; the callers do
// that.
void TIBDataSet::Deactivate() {
  edit_.reset();
  DropRows();
  state_ = dsInactive;
  cur_ = -1;
  bof_ = eof_ = true;
}

// The data set is emptied and sources are notified before the transaction is released.
void TIBDataSet::Close() {
  if (!Active()) return;
  Deactivate();
  Notify();
  TIBTransaction* tr = open_in_;
  open_in_ = nullptr;
  if (!tr) return;
  tr->DataSetClosed(this);
  // A database's default transaction knows the data set only while it is open.
  if (tr != transaction_) tr->RemoveClient(this);
}

// Called by the transaction as it ends. Unlike Close, it does not call DataSetClosed on that
// transaction.
void TIBDataSet::TransactionEnding() {
  if (!Active()) return;
  Deactivate();
  if (open_in_ && open_in_ != transaction_) open_in_->RemoveClient(this);
  open_in_ = nullptr;
  Notify();
}

void TIBDataSet::TransactionDestroyed() {
  TransactionEnding();
  transaction_ = nullptr;
}

// Kept selects go as well, since they are prepared on the same attachment.
void TIBDataSet::FreeCommands() {
  for (Command* c : {select_.get(), &insert_, &modify_, &delete_, &refresh_, &generator_}) c->statement.Free();
  kept_selects_.clear();
}

void TIBDataSet::DatabaseClosing() {
  Close();
  FreeCommands();
}

void TIBDataSet::DatabaseDestroyed() {
  DatabaseClosing();
  database_ = nullptr;
}

// Fresh containers give their capacity back, which clear() would keep. OnKeep is not told of the
// release.
void TIBDataSet::DropRows() {
  // Given back, not kept for the next open: a data set may wait long
  // between opens, and its largest select would stay with it.
  rows_ = decltype(rows_)();
  view_ = decltype(view_)();
  kept_bytes_ = 0;
}

// OnKeep runs before the count grows, so a callback that throws leaves kept_bytes_ unchanged and
// the row is not kept.
void TIBDataSet::Charge(size_t bytes) {
  if (OnKeep) OnKeep(bytes);
  kept_bytes_ += bytes;
}

// A row read by the select is charged (with its place in the rows and in
// the view, the rows growing by doubling) before it is kept: a row is at
// most as large as the engine's record, so no more than that is ever held
// uncharged.
void TIBDataSet::KeepRow(std::unique_ptr<Row> row) {
  // The row object, its cell array and its pointer in the view are counted, plus the heap text of
  // each cell.
  size_t bytes = HeapBlock(sizeof(Row)) + HeapBlock(row->cells.capacity() * sizeof(TCell)) + sizeof(Row*);
  for (const TCell& cell : row->cells) bytes += HeapText(cell.bytes);
  const size_t room = rows_.capacity();
  // For example, a full capacity of 16 grows to 32 and charges 16 more element slots; a capacity
  // of 0 grows to 16.
  const size_t grown = rows_.size() < room ? room : std::max<size_t>(16, room * 2);
  Charge(bytes + (grown - room) * sizeof(rows_[0]));
  rows_.reserve(grown);
  rows_.push_back(std::move(row));
}

// The view follows the order of rows_. The row with id keep becomes current; failing that, the old
// position is clamped, so position 7 in a view that now has 5 rows becomes 4. Blobs that the
// filter reads are loaded from the database.
void TIBDataSet::Rebuild(TBookmark keep) {
  int old_cur = cur_;
  view_.clear();
  cur_ = -1;
  for (auto& row : rows_) {
    if (row->status == usDeleted) continue;
    if (filtered_ && !filter_.Empty()) {
      Row* r = row.get();
      bool pass = filter_.Matches([this, r](int i) {
        TCell& c = r->cells[static_cast<size_t>(i)];
        if (!c.null && fields_[static_cast<size_t>(i)]->Column().type.IsBlob() && !c.blob_loaded) LoadBlob(c);
        return TValueView{&fields_[static_cast<size_t>(i)]->Column().type, c.null, c.bytes.data(), c.bytes.size()};
      });
      if (!pass) continue;
    }
    if (row->id == keep) cur_ = static_cast<int>(view_.size());
    view_.push_back(row.get());
  }
  if (cur_ < 0 && !view_.empty()) cur_ = std::clamp(old_cur, 0, static_cast<int>(view_.size()) - 1);
  bof_ = eof_ = view_.empty();
}

void TIBDataSet::SetCurrent(int index) {
  cur_ = index;
  bof_ = eof_ = false;
  Notify();
}

void TIBDataSet::First() {
  CheckBrowseMode();
  cur_ = view_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = view_.empty();
  Notify();
}

void TIBDataSet::Last() {
  CheckBrowseMode();
  cur_ = static_cast<int>(view_.size()) - 1;
  eof_ = true;
  bof_ = view_.empty();
  Notify();
}

// At the last row this only sets eof: the current row stays and sources are not notified.
void TIBDataSet::Next() {
  CheckBrowseMode();
  if (cur_ + 1 < static_cast<int>(view_.size())) {
    SetCurrent(cur_ + 1);
  } else {
    eof_ = true;
  }
}

void TIBDataSet::Prior() {
  CheckBrowseMode();
  if (cur_ > 0) {
    SetCurrent(cur_ - 1);
  } else {
    bof_ = true;
  }
}

// Returns the steps actually taken: from position 2 of 5 rows, MoveBy(5) moves twice and returns
// 2.
int TIBDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  for (; distance > 0 && !eof_; --distance) {
    Next();
    if (!eof_) ++moved;
  }
  for (; distance < 0 && !bof_; ++distance) {
    Prior();
    if (!bof_) --moved;
  }
  return moved;
}

// The new row goes before the current view row, or first when the view is empty. If filling the
// generator fails, browsing is restored and the error is passed on.
void TIBDataSet::Insert() {
  CheckBrowseMode();
  edit_ = std::make_unique<Row>();
  edit_->cells.resize(fields_.size());
  insert_at_ = cur_ < 0 ? 0 : cur_;
  state_ = dsInsert;
  try {
    FillGenerator();
  } catch (...) {
    edit_.reset();
    state_ = dsBrowse;
    throw;
  }
  Notify();
}

// The generator has already run in Insert; only the place changes, to after the last view row.
void TIBDataSet::Append() {
  Insert();
  insert_at_ = static_cast<int>(view_.size());
}

// Editing an empty data set starts an insert. Otherwise the buffer is a copy of the current row's
// cells.
void TIBDataSet::Edit() {
  CheckActive();
  if (state_ == dsEdit || state_ == dsInsert) return;
  if (view_.empty()) {
    Insert();
    return;
  }
  edit_ = std::make_unique<Row>();
  edit_->cells = Current()->cells;
  state_ = dsEdit;
}

// The generator name is pasted into SQL and so must pass IsIdentifier. The same name and increment
// give the same text, so the prepared statement is reused.
void TIBDataSet::FillGenerator() {
  if (GeneratorField.Field.empty()) return;
  if (!IsIdentifier(GeneratorField.Generator)) {
    throw EIBError("Invalid generator name \"" + GeneratorField.Generator + "\"");
  }
  TField& field = FieldByName(GeneratorField.Field);
  generator_.SetText("SELECT GEN_ID(" + GeneratorField.Generator + ", " +
                     std::to_string(GeneratorField.IncrementBy) + ") FROM RDB$DATABASE");
  PrepareCommand(generator_);
  TStatement& st = generator_.statement;
  st.Execute(Tr());
  bool got = st.Fetch();
  int64_t value = got ? ViewToInt64(st.OutputView(0)) : 0;
  st.CloseCursor();
  if (!got) throw EIBError("Generator " + GeneratorField.Generator + " gave no value");
  field.SetAsInt64(value);
}

// Each input place takes the field with the same name. A place named OLD_x, with no field of that
// exact name, takes field x from old_values: for example, OLD_ID reads the old value of ID. Each
// value is converted into scratch_ in the place's type.
void TIBDataSet::Execute(Command& c, const std::string& text, const char* what, const std::vector<TCell>& values,
                         const std::vector<TCell>& old_values) {
  if (text.empty()) throw EIBError(std::string("Data set has no ") + what + " statement");
  c.SetText(text);
  PrepareCommand(c);
  TIBTransaction& tr = Tr();
  TStatement& st = c.statement;
  const std::vector<int>& places = c.params.Places();
  for (int i = 0; i < st.InputCount(); ++i) {
    const std::string& name = c.params[places[static_cast<size_t>(i)]].Name();
    bool old = false;
    TField* field = FindField(name);
    if (!field && HasOldPrefix(name)) {
      field = FindField(std::string_view(name).substr(4));
      old = true;
    }
    if (!field) throw EIBError("Field \"" + name + "\" not found");
    const TCell& cell = (old ? old_values : values)[static_cast<size_t>(field->Index())];
    CellToPlace(field->Column().type, cell, st.InputType(i), scratch_);
    st.SetInput(i, scratch_, *database_, tr);
  }
  st.Execute(tr);
  st.CloseCursor();
}

// Output columns are matched to fields by name, and unmatched ones are skipped. When no row comes
// back, the cells stay as they are.
void TIBDataSet::Refresh(Row& row) {
  if (RefreshSQL.empty()) return;
  Execute(refresh_, RefreshSQL, "refresh", row.cells, row.cells);
  // Execute closed the cursor of a select; run it again to read the row.
  TStatement& st = refresh_.statement;
  st.Execute(Tr());
  if (st.Fetch()) {
    for (int j = 0; j < st.OutputCount(); ++j) {
      TField* f = FindField(st.Output(j).name);
      if (f) st.OutputCell(j, row.cells[static_cast<size_t>(f->Index())]);
    }
  }
  st.CloseCursor();
}

// A statement that fails throws before the buffer is dropped, so the data set stays in edit or
// insert state with the changes intact.
void TIBDataSet::Post() {
  CheckActive();
  if (state_ != dsEdit && state_ != dsInsert) throw EIBError("Data set is not in edit or insert mode");
  TBookmark keep;
  if (state_ == dsEdit) {
    Row& cur = *Current();
    if (CachedUpdates) {
      // Old values are saved only on the first change, so CancelUpdates returns to the row as it
      // was read.
      if (cur.status == usUnmodified) {
        cur.old = cur.cells;
        cur.status = usModified;
      }
    } else {
      Execute(modify_, ModifySQL, "modify", edit_->cells, cur.cells);
    }
    cur.cells = std::move(edit_->cells);
    if (!CachedUpdates) Refresh(cur);
    keep = cur.id;
  } else {
    if (!CachedUpdates) Execute(insert_, InsertSQL, "insert", edit_->cells, edit_->cells);
    std::unique_ptr<Row> row = std::move(edit_);
    row->id = next_id_++;
    row->status = CachedUpdates ? usInserted : usUnmodified;
    if (!CachedUpdates) Refresh(*row);
    auto at = rows_.end();
    // The new row goes into rows_ before the view row at insert_at_, or at the end when insert_at_
    // is at or past the view's end.
    if (insert_at_ < static_cast<int>(view_.size())) {
      Row* before = view_[static_cast<size_t>(insert_at_)];
      at = std::find_if(rows_.begin(), rows_.end(), [before](const auto& r) { return r.get() == before; });
    }
    keep = row->id;
    rows_.insert(at, std::move(row));
  }
  edit_.reset();
  state_ = dsBrowse;
  Rebuild(keep);
  Notify();
}

void TIBDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  edit_.reset();
  state_ = dsBrowse;
  Notify();
}

// Deleting while inserting only drops the unsaved row.
void TIBDataSet::Delete() {
  CheckActive();
  if (state_ == dsInsert) {
    Cancel();
    return;
  }
  Cancel();
  if (view_.empty()) throw EIBError("Cannot delete from an empty data set");
  Row* cur = Current();
  if (CachedUpdates) {
    // A cached row not yet applied exists only in memory, so it is removed outright.
    if (cur->status == usInserted) {
      rows_.erase(std::find_if(rows_.begin(), rows_.end(), [cur](const auto& r) { return r.get() == cur; }));
    } else {
      if (cur->status == usUnmodified) cur->old = cur->cells;
      cur->status = usDeleted;
    }
  } else {
    Execute(delete_, DeleteSQL, "delete", cur->cells, cur->cells);
    rows_.erase(std::find_if(rows_.begin(), rows_.end(), [cur](const auto& r) { return r.get() == cur; }));
  }
  // No bookmark is given: the current position is clamped to the view that remains.
  Rebuild(0);
  Notify();
}

void TIBDataSet::ApplyRow(Row& row) {
  switch (row.status) {
    case usModified: Execute(modify_, ModifySQL, "modify", row.cells, row.old); break;
    case usInserted: Execute(insert_, InsertSQL, "insert", row.cells, row.cells); break;
    // A deleted row is bound with its old cells, the values it had before any cached change.
    case usDeleted: Execute(delete_, DeleteSQL, "delete", row.old, row.old); break;
    case usUnmodified: break;
  }
}

// Rows run in the order of rows_. On failure, everything since the savepoint is undone and the row
// states are kept, so ApplyUpdates can run again.
void TIBDataSet::ApplyUpdates(bool commit_retaining) {
  CheckBrowseMode();
  if (!CachedUpdates) throw EIBError("Cached updates are not enabled");
  if (!UpdatesPending()) return;
  TIBTransaction& tr = Tr();
  if (!tr.InTransaction()) tr.StartTransaction();
  tr.Savepoint(kSavepoint);
  Row* failed = nullptr;
  try {
    for (auto& row : rows_) {
      failed = row.get();
      ApplyRow(*row);
    }
    failed = nullptr;
    // The savepoint stands until the commit succeeds (which ends it), so a
    // failed commit is undone to it as well.
    if (commit_retaining) {
      tr.CommitRetaining();
    } else {
      tr.ReleaseSavepoint(kSavepoint);
    }
  } catch (...) {
    try {
      tr.RollbackToSavepoint(kSavepoint);
      tr.ReleaseSavepoint(kSavepoint);
    } catch (...) {
      // The first error is the one to report.
    }
    // The failing row becomes current, unless it is not shown (deleted).
    if (failed && BookmarkValid(failed->id)) GotoBookmark(failed->id);
    throw;
  }
  // Only after success are deleted rows dropped and every row marked unmodified.
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const auto& r) { return r->status == usDeleted; }),
              rows_.end());
  for (auto& row : rows_) {
    row->status = usUnmodified;
    row->old.clear();
  }
  Rebuild(GetBookmark());
}

// Inserted rows go, and modified and deleted rows take back their old cells.
void TIBDataSet::CancelUpdates() {
  CheckActive();
  Cancel();
  TBookmark keep = GetBookmark();
  rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const auto& r) { return r->status == usInserted; }),
              rows_.end());
  for (auto& row : rows_) {
    if (row->status == usModified || row->status == usDeleted) row->cells = std::move(row->old);
    row->status = usUnmodified;
    row->old.clear();
  }
  Rebuild(keep);
  Notify();
}

bool TIBDataSet::UpdatesPending() const {
  return std::any_of(rows_.begin(), rows_.end(), [](const auto& r) { return r->status != usUnmodified; });
}

TUpdateStatus TIBDataSet::UpdateStatus() const {
  if (state_ == dsInsert) return usInserted;
  Row* cur = Current();
  return cur ? cur->status : usUnmodified;
}

TBookmark TIBDataSet::GetBookmark() const {
  Row* cur = Current();
  return cur ? cur->id : 0;
}

bool TIBDataSet::BookmarkValid(TBookmark bookmark) const {
  return bookmark != 0 &&
         std::any_of(view_.begin(), view_.end(), [bookmark](const Row* r) { return r->id == bookmark; });
}

void TIBDataSet::GotoBookmark(TBookmark bookmark) {
  CheckBrowseMode();
  for (size_t i = 0; i < view_.size(); ++i) {
    if (view_[i]->id == bookmark && bookmark != 0) {
      SetCurrent(static_cast<int>(i));
      return;
    }
  }
  throw EIBError("Record not found");
}

// Key fields are separated by ';' with blanks trimmed, so "NAME; CITY" gives two keys. Each value
// is compared as the field's text, and a null counts as empty. The first matching view row becomes
// current; with no match, the current row stays.
bool TIBDataSet::Locate(std::string_view key_fields, const std::vector<std::string>& values, unsigned options) {
  CheckBrowseMode();
  std::vector<TField*> keys;
  size_t start = 0;
  // Using <= lets the piece after the last ';' be read as well.
  while (start <= key_fields.size()) {
    size_t end = key_fields.find(';', start);
    if (end == std::string_view::npos) end = key_fields.size();
    std::string_view name = key_fields.substr(start, end - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) keys.push_back(&FieldByName(name));
    start = end + 1;
  }
  if (keys.empty() || keys.size() != values.size()) {
    throw EIBError("Locate needs one value for each of its " + std::to_string(keys.size()) + " key fields");
  }
  for (size_t r = 0; r < view_.size(); ++r) {
    bool all = true;
    for (size_t k = 0; k < keys.size() && all; ++k) {
      TCell& c = view_[r]->cells[static_cast<size_t>(keys[k]->Index())];
      const TColumnType& type = keys[k]->Column().type;
      if (!c.null && type.IsBlob() && !c.blob_loaded) LoadBlob(c);
      std::string text =
          c.null ? std::string() : ViewToString({&type, false, c.bytes.data(), c.bytes.size()}, rtl::DotSettings);
      all = TextMatches(text, values[k], options);
    }
    if (all) {
      SetCurrent(static_cast<int>(r));
      return true;
    }
  }
  return false;
}

TField* TIBDataSet::FindField(std::string_view name) {
  for (auto& f : fields_) {
    if (SameFieldName(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField& TIBDataSet::FieldByName(std::string_view name) {
  TField* f = FindField(name);
  if (!f) throw EIBError("Field \"" + std::string(name) + "\" not found");
  return *f;
}

// The cell holds the blob id and is replaced by the blob's contents, charged as they are read. The
// id is read within Tr(), so that transaction must still be active.
void TIBDataSet::LoadBlob(TCell& cell) {
  ISC_QUAD id;
  std::memcpy(&id, cell.bytes.data(), std::min(cell.bytes.size(), sizeof id));
  TIBTransaction& tr = Tr();
  if (!tr.InTransaction()) throw EIBError("Blob cannot be read: the transaction has ended");
  const uint64_t kept = kept_bytes_;
  try {
    cell.bytes = ReadBlob(*database_, tr, id, [this](size_t bytes) { Charge(bytes); });
  } catch (...) {
    kept_bytes_ = kept;  // nothing of the blob is kept
    throw;
  }
  cell.blob_loaded = true;
}

// While editing, values come from the buffer. With no row, the view carries only its type.
TValueView TIBDataSet::FieldView(int index) {
  TValueView v;
  v.type = &fields_[static_cast<size_t>(index)]->Column().type;
  Row* row = edit_ ? edit_.get() : Current();
  if (!row) return v;
  TCell& c = row->cells[static_cast<size_t>(index)];
  if (!c.null && v.type->IsBlob() && !c.blob_loaded) LoadBlob(c);
  v.null = c.null;
  v.data = c.bytes.data();
  v.size = c.bytes.size();
  return v;
}

TCell& TIBDataSet::EditCell(int index) {
  if (state_ != dsEdit && state_ != dsInsert) throw EIBError("Data set is not in edit or insert mode");
  return edit_->cells[static_cast<size_t>(index)];
}

void TIBDataSet::Notify() {
  // Handlers may detach sources, so a copy of the list is walked.
  for (TDataSource* s : std::vector<TDataSource*>(sources_)) {
    if (s->OnDataChange) s->OnDataChange(s, nullptr);
  }
}

}  // namespace db
