// TIBDataSet and TIBQuery: the rows of a select held in memory, with
// navigation, bookmarks, Locate, a filter, the edit states and the insert,
// modify, delete and refresh statements that write a row back, at once or,
// with CachedUpdates, when ApplyUpdates runs. TDataSource links a data set
// to whoever follows its changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/field.h"
#include "platform/db/filter.h"
#include "platform/db/params.h"
#include "platform/db/statement.h"
#include "platform/db/transaction.h"

namespace db {

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
// Identifies a row for as long as the data set stays open; 0 is no row.
using TBookmark = uint64_t;

class TIBDataSet;

class TDataSource {
 public:
  using TDataChangeEvent = std::function<void(const void* sender, TField* field)>;

  TDataSource() = default;
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;
  ~TDataSource();

  TIBDataSet* DataSet() const { return data_set_; }
  void SetDataSet(TIBDataSet* data_set);
  // Called when the data set opens, moves or changes its current row.
  TDataChangeEvent OnDataChange;

 private:
  TIBDataSet* data_set_ = nullptr;
};

// A field whose value comes from a generator when a row is created.
struct TIBGeneratorField {
  std::string Field;
  std::string Generator;
  int IncrementBy = 1;
};

// The most rows a data set holds; a select that returns more raises EIBError.
inline constexpr size_t kMaxDataSetRows = 1000000;

class TIBDataSet : public TFieldSource, public TDatabaseClient, public TTransactionClient {
 public:
  explicit TIBDataSet(TIBDatabase* database = nullptr, TIBTransaction* transaction = nullptr);
  TIBDataSet(const TIBDataSet&) = delete;
  TIBDataSet& operator=(const TIBDataSet&) = delete;
  virtual ~TIBDataSet();

  TIBDatabase* Database() const { return database_; }
  void SetDatabase(TIBDatabase* database);
  // Without one, the database's DefaultTransaction is used.
  TIBTransaction* Transaction() const { return transaction_; }
  void SetTransaction(TIBTransaction* transaction);

  const std::string& SelectSQL() const { return select_->text; }
  void SetSelectSQL(std::string_view text);
  // How many selects used before the current one stay prepared, found
  // again by their text: a caller that runs a few texts in turn prepares
  // each once on the attachment instead of at every change (a round trip
  // and a compile on the server). They go with the attachment. 0: a new
  // text frees the statement of the one before.
  size_t KeptSelects = 0;
  std::string InsertSQL, ModifySQL, DeleteSQL, RefreshSQL;
  // The parameters of the select.
  TParams& Params() { return select_->params; }
  TParam& ParamByName(std::string_view name) { return select_->params.ParamByName(name); }

  bool CachedUpdates = false;
  TIBGeneratorField GeneratorField;

  // Told the heap bytes a row the select read, or a blob loaded into one,
  // is about to take before the data set keeps it: a memory budget raises
  // there, and the open (or the blob's read) ends with nothing kept.
  TGrowthCharge OnKeep;
  // Heap bytes the rows read by the select take, their loaded blobs with
  // them, until the rows are dropped.
  uint64_t KeptBytes() const { return kept_bytes_; }

  // Filter text: conditions "NAME op value" (op = <> < > <= >=; value a
  // quoted text or a number) joined by AND / OR.
  const std::string& Filter() const { return filter_text_; }
  void SetFilter(std::string_view text);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool on);

  // Starts the transaction when needed (and rolls it back when the open
  // that started it fails), reads every row.
  void Open();
  // Prepares the statement without running it, starting the transaction
  // when needed as Open does; Open and ExecSQL then reuse it.
  void Prepare();
  // The statement as prepared: its kind and columns before it runs.
  const TStatement& Statement() const { return select_->statement; }
  // Runs the text as a statement without reading rows (insert, update,
  // delete, execute procedure); the data set stays closed. The transaction
  // is started when it is not active; ending it is the caller's.
  void ExecSQL();
  // Rows changed by the last ExecSQL.
  int64_t RowsAffected() { return select_->statement.RowsAffected(); }
  // Drops the rows and any cached updates; the last data set of a
  // transaction to close applies its AutoStopAction.
  void Close();
  bool Active() const { return state_ != dsInactive; }
  void SetActive(bool on) { on ? Open() : Close(); }
  TDataSetState State() const { return state_; }

  void First();
  void Last();
  void Next();
  void Prior();
  int MoveBy(int distance);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return view_.empty(); }
  int RecordCount() const { return static_cast<int>(view_.size()); }
  // 1-based position of the current row; 0 when there is none.
  int RecNo() const { return cur_ < 0 ? 0 : cur_ + 1; }

  void Insert();
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();

  // Writes the cached changes under a savepoint: all of them, or (on an
  // error, which is raised) none, the cache then staying as it was and the
  // row that failed, when it is shown, becoming the current one. With
  // commit_retaining the transaction also commits retaining before the
  // cache is cleared; a commit that fails is undone like a failing row.
  void ApplyUpdates(bool commit_retaining = false);
  void CancelUpdates();
  bool UpdatesPending() const;
  TUpdateStatus UpdateStatus() const;

  TBookmark GetBookmark() const;
  // Raises when the row is gone.
  void GotoBookmark(TBookmark bookmark);
  bool BookmarkValid(TBookmark bookmark) const;

  // key_fields separated by ";", one value per key; values compare with the
  // fields' text forms ("." as the decimal separator).
  bool Locate(std::string_view key_fields, const std::vector<std::string>& values, unsigned options);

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
  void TransactionEnding() override;
  void TransactionDestroyed() override;

 private:
  friend class TDataSource;
  struct Row {
    TBookmark id = 0;
    std::vector<TCell> cells;
    std::vector<TCell> old;  // values as read, kept while a cached change waits
    TUpdateStatus status = usUnmodified;
  };
  struct Command {
    std::string text;
    std::string prepared_text;
    TParams params;
    TStatement statement;
    void SetText(std::string_view t);
  };

  TIBTransaction& Tr();
  void CheckActive() const;
  void CheckBrowse(const char* action) const;
  void CheckBrowseMode();
  void PrepareCommand(Command& c);
  void BuildFields();
  void Rebuild(TBookmark keep);
  void SetCurrent(int index);
  Row* Current() const { return cur_ < 0 ? nullptr : view_[static_cast<size_t>(cur_)]; }
  void LoadBlob(TCell& cell);
  void Execute(Command& c, const std::string& text, const char* what, const std::vector<TCell>& values,
               const std::vector<TCell>& old_values);
  void Deactivate();
  void FreeCommands();
  void SwitchKeptSelect(std::string_view text);
  void Refresh(Row& row);
  void ApplyRow(Row& row);
  void FillGenerator();
  void DropRows();
  void KeepRow(std::unique_ptr<Row> row);
  void Charge(size_t bytes);
  void Notify();

  TIBDatabase* database_ = nullptr;
  TIBTransaction* transaction_ = nullptr;
  // The select in use, and the ones used before it that KeptSelects keeps
  // prepared, the most recently used last.
  std::unique_ptr<Command> select_ = std::make_unique<Command>();
  std::vector<std::unique_ptr<Command>> kept_selects_;
  Command insert_, modify_, delete_, refresh_, generator_;
  TCell scratch_;
  std::vector<std::unique_ptr<TField>> fields_;
  // The select statement's PrepareCount when fields_ were last built; 0
  // after a switch to a kept select.
  uint64_t fields_prepare_count_ = 0;
  std::vector<std::unique_ptr<Row>> rows_;
  std::vector<Row*> view_;
  std::unique_ptr<Row> edit_;
  TDataSetState state_ = dsInactive;
  // Where Post puts an inserted row: before this view position (or at the end).
  int insert_at_ = 0;
  int cur_ = -1;
  bool bof_ = true, eof_ = true;
  TBookmark next_id_ = 1;
  uint64_t kept_bytes_ = 0;
  std::string filter_text_;
  bool filtered_ = false;
  TFilter filter_;
  std::vector<TDataSource*> sources_;
  TIBTransaction* open_in_ = nullptr;
};

// A data set given by one select text.
class TIBQuery : public TIBDataSet {
 public:
  using TIBDataSet::TIBDataSet;
  const std::string& SQL() const { return SelectSQL(); }
  void SetSQL(std::string_view text) { SetSelectSQL(text); }
};

}  // namespace db
