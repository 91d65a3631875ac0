/*
 * Drives the InterBase/Firebird dynamic SQL API for one statement and moves blob content in and
 * out. TStatement keeps an input Area and an output Area, each a descriptor whose columns point
 * into one shared buffer and a null-indicator array. Prepare allocates the handle, prepares the
 * text, reads the statement type, describes both areas and copies their column types. SetInput
 * fills input columns and Execute runs with them; Fetch or the execute itself fills the output
 * buffer, which OutputView reads in place. ReadBlob and WriteBlob move blob content segment by
 * segment.
 */
#include "platform/db/statement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/db/cancel.h"
#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/transaction.h"

namespace db {
namespace {

// Blob segments are written and read in pieces of at most this size.
constexpr unsigned short kSegmentSize = 32768;
// Statements start with room for this many columns and grow after describe.
constexpr int kInitialColumns = 16;

// Rounds up to a multiple: Align(13, 8) is 16, and Align(16, 8) stays 16.
size_t Align(size_t offset, size_t to) { return (offset + to - 1) / to * to; }

int ReadInfoInt(const char* p) {
  // An info value is a two-byte little-endian length followed by that many value bytes.
  short len = static_cast<short>(isc_vax_integer(p, 2));
  return static_cast<int>(isc_vax_integer(p + 2, len));
}

}  // namespace

std::string ReadBlob(TIBDatabase& db, TIBTransaction& tr, const ISC_QUAD& id, const TGrowthCharge& charge) {
  ISC_STATUS_ARRAY status;
  isc_blob_handle blob = 0;
  ISC_QUAD blob_id = id;
  isc_open_blob2(status, db.Handle(), tr.Handle(), &blob, &blob_id, 0, nullptr);
  Check(status);
  std::string out;
  char segment[kSegmentSize];
  for (;;) {
    unsigned short got = 0;
    // isc_segment means the piece filled the buffer and more of the segment remains; its bytes are
    // kept like any others.
    ISC_STATUS rc = isc_get_segment(status, &blob, &got, sizeof segment, segment);
    if (rc == isc_segstr_eof) break;
    if (rc != 0 && rc != isc_segment) {
      ISC_STATUS_ARRAY ignored;
      isc_close_blob(ignored, &blob);
      RaiseStatus(status);
    }
    // With no charge callback, the string grows on its own.
    if (charge && out.size() + got > out.capacity()) {
      // The content grows by doubling, as a string would, but only once
      // the growth is charged.
      const size_t grown = std::max(out.capacity() * 2, out.size() + got);
      try {
        // A throwing charge closes the blob and passes its exception on before anything is
        // appended.
        charge(grown - out.capacity());
      } catch (...) {
        ISC_STATUS_ARRAY ignored;
        isc_close_blob(ignored, &blob);
        throw;
      }
      out.reserve(grown);
    }
    out.append(segment, got);
    // The limit is checked after appending, so the content can pass it by up to one segment before
    // the blob is closed and the error raised.
    if (out.size() > kMaxBlobSize) {
      ISC_STATUS_ARRAY ignored;
      isc_close_blob(ignored, &blob);
      throw EIBError("Blob is larger than " + std::to_string(kMaxBlobSize) + " bytes");
    }
  }
  isc_close_blob(status, &blob);
  Check(status);
  return out;
}

ISC_QUAD WriteBlob(TIBDatabase& db, TIBTransaction& tr, const std::string& bytes) {
  ISC_STATUS_ARRAY status;
  isc_blob_handle blob = 0;
  ISC_QUAD id{};
  isc_create_blob2(status, db.Handle(), tr.Handle(), &blob, &id, 0, nullptr);
  Check(status);
  // 70000 bytes go out as 32768, 32768 and 4464.
  for (size_t pos = 0; pos < bytes.size(); pos += kSegmentSize) {
    size_t n = std::min<size_t>(kSegmentSize, bytes.size() - pos);
    isc_put_segment(status, &blob, static_cast<unsigned short>(n), bytes.data() + pos);
    if (status[0] == 1 && status[1] != 0) {
      ISC_STATUS_ARRAY ignored;
      // Cancelling discards the partly written blob instead of closing it into the database.
      isc_cancel_blob(ignored, &blob);
      RaiseStatus(status);
    }
  }
  isc_close_blob(status, &blob);
  Check(status);
  return id;
}

TStatement::~TStatement() {
  Free();
  // The descriptors outlive Free and are released only here.
  std::free(in_.sqlda);
  std::free(out_.sqlda);
}

void TStatement::Allocate(Area& area, int count) {
  std::free(area.sqlda);
  // calloc zeroes the descriptor, so every column entry starts empty.
  area.sqlda = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(count)));
  if (!area.sqlda) throw EIBError("Out of memory for a statement descriptor");
  area.sqlda->version = SQLDA_VERSION1;
  // sqln is the capacity; the engine reports the real count in sqld.
  area.sqlda->sqln = static_cast<ISC_SHORT>(count);
}

// Gives every described column a place in one buffer, aligned for its type.
void TStatement::Layout(Area& area) {
  XSQLDA* da = area.sqlda;
  size_t size = 0;
  std::vector<size_t> offsets(static_cast<size_t>(da->sqld));
  for (int i = 0; i < da->sqld; ++i) {
    XSQLVAR& v = da->sqlvar[i];
    size_t len = static_cast<size_t>(v.sqllen);
    // A VARYING value carries a two-byte length before its bytes.
    if ((v.sqltype & ~1) == SQL_VARYING) len += 2;
    size = Align(size, 8);
    offsets[static_cast<size_t>(i)] = size;
    // A zero-length column still gets one byte, so each column has its own address. Lengths 4,
    // VARYING 10 and 8 get offsets 0, 8 and 24, for a size of 32.
    size += len == 0 ? 1 : len;
  }
  // Eight spare bytes follow the last column. The pointers set below refer to this buffer, so it
  // must not be reassigned without laying out again.
  area.buffer.assign(size + 8, 0);
  area.nulls.assign(static_cast<size_t>(da->sqld), 0);
  for (int i = 0; i < da->sqld; ++i) {
    XSQLVAR& v = da->sqlvar[i];
    v.sqldata = area.buffer.data() + offsets[static_cast<size_t>(i)];
    v.sqlind = &area.nulls[static_cast<size_t>(i)];
    // Setting the low bit marks every column nullable, so the engine reads and writes sqlind for
    // all of them.
    v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
  }
}

void TStatement::Describe(Area& area, bool output) {
  ISC_STATUS_ARRAY status;
  if (!area.sqlda) Allocate(area, kInitialColumns);
  auto describe = [&] {
    if (output) {
      isc_dsql_describe(status, &handle_, 1, area.sqlda);
    } else {
      isc_dsql_describe_bind(status, &handle_, 1, area.sqlda);
    }
    Check(status);
  };
  describe();
  // The first describe reports the real column count in sqld; when that exceeds the capacity, the
  // descriptor is reallocated to that count and described again.
  if (area.sqlda->sqld > area.sqlda->sqln) {
    Allocate(area, area.sqlda->sqld);
    describe();
  }
  Layout(area);
}

void TStatement::Prepare(TIBDatabase& db, TIBTransaction& tr, const std::string& text) {
  // Dropping any earlier handle first means at most one preparation is live at a time.
  Free();
  ++prepare_count_;
  db.Open();
  db_handle_ = db.Handle();
  ISC_STATUS_ARRAY status;
  isc_dsql_allocate_statement(status, db_handle_, &handle_);
  Check(status);
  try {
    // The output descriptor must exist before isc_dsql_prepare, which fills it.
    if (!out_.sqlda) Allocate(out_, kInitialColumns);
    isc_dsql_prepare(status, tr.Handle(), &handle_, 0, text.c_str(),
                     static_cast<unsigned short>(db.SQLDialect()), nullptr);
    Check(status);
    char item = isc_info_sql_stmt_type;
    char info[16] = {};
    isc_dsql_sql_info(status, &handle_, 1, &item, sizeof info, info);
    Check(status);
    // 0 when the reply does not start with the requested item.
    type_ = info[0] == isc_info_sql_stmt_type ? ReadInfoInt(info + 1) : 0;
    Describe(out_, true);
    Describe(in_, false);
  } catch (...) {
    // A failed prepare leaves no handle behind.
    Free();
    throw;
  }
  outputs_.clear();
  for (int i = 0; i < out_.sqlda->sqld; ++i) {
    const XSQLVAR& v = out_.sqlda->sqlvar[i];
    TColumnInfo info;
    info.name.assign(v.aliasname, static_cast<size_t>(v.aliasname_length));
    info.relation.assign(v.relname, static_cast<size_t>(v.relname_length));
    info.field.assign(v.sqlname, static_cast<size_t>(v.sqlname_length));
    // The low bit is masked off, since Layout set it on every column.
    info.type = TColumnType{static_cast<short>(v.sqltype & ~1), v.sqlsubtype, v.sqlscale, v.sqllen};
    outputs_.push_back(std::move(info));
  }
  inputs_.clear();
  for (int i = 0; i < in_.sqlda->sqld; ++i) {
    const XSQLVAR& v = in_.sqlda->sqlvar[i];
    inputs_.push_back(Input{TColumnType{static_cast<short>(v.sqltype & ~1), v.sqlsubtype, v.sqlscale, v.sqllen}});
  }
}

void TStatement::Free(bool engine_alive) {
  cursor_open_ = false;
  type_ = 0;
  // With no handle, only the cursor and type flags are reset.
  if (!handle_) return;
  if (engine_alive) {
    ISC_STATUS_ARRAY status;
    // Without engine_alive, the handle is just forgotten, for a connection that is already gone.
    isc_dsql_free_statement(status, &handle_, DSQL_drop);
  }
  handle_ = 0;
}

void TStatement::SetInput(int i, const TCell& cell, TIBDatabase& db, TIBTransaction& tr) {
  XSQLVAR& v = in_.sqlda->sqlvar[i];
  if (cell.null) {
    *v.sqlind = -1;
    return;
  }
  *v.sqlind = 0;
  short type = v.sqltype & ~1;
  if (type == SQL_VARYING) {
    // A value longer than the place is refused rather than cut.
    if (cell.bytes.size() > static_cast<size_t>(v.sqllen)) {
      throw EIBError("String truncation: " + std::to_string(cell.bytes.size()) + " bytes for a place of " +
                     std::to_string(v.sqllen));
    }
    uint16_t len = static_cast<uint16_t>(cell.bytes.size());
    std::memcpy(v.sqldata, &len, 2);
    std::memcpy(v.sqldata + 2, cell.bytes.data(), len);
  } else if (type == SQL_TEXT) {
    if (cell.bytes.size() > static_cast<size_t>(v.sqllen)) {
      throw EIBError("String truncation: " + std::to_string(cell.bytes.size()) + " bytes for a place of " +
                     std::to_string(v.sqllen));
    }
    // CHAR places are padded with spaces to their full length: "ab" for a place of 5 becomes "ab
    // ".
    std::memset(v.sqldata, ' ', static_cast<size_t>(v.sqllen));
    std::memcpy(v.sqldata, cell.bytes.data(), cell.bytes.size());
  } else if (type == SQL_BLOB) {
    ISC_QUAD id;
    // blob_loaded means the cell holds content, which is written now as a new blob whose id is
    // bound; otherwise the cell's bytes already are an id.
    if (cell.blob_loaded) {
      id = WriteBlob(db, tr, cell.bytes);
    } else {
      std::memcpy(&id, cell.bytes.data(), std::min(cell.bytes.size(), sizeof id));
    }
    std::memcpy(v.sqldata, &id, sizeof id);
  } else {
    // Fixed-size types copy at most the place's length; a shorter cell leaves the rest of the
    // buffer as it was.
    std::memcpy(v.sqldata, cell.bytes.data(), std::min(cell.bytes.size(), static_cast<size_t>(v.sqllen)));
  }
}

void TStatement::Execute(TIBTransaction& tr) {
  if (!handle_) throw EIBError("Statement is not prepared");
  CloseCursor();
  ISC_STATUS_ARRAY status;
  // No input descriptor is passed when the statement takes no inputs.
  XSQLDA* in = in_.sqlda->sqld > 0 ? in_.sqlda : nullptr;
  const TCancelAtDeadline cancel(*db_handle_);
  // Selects open a cursor to fetch from. Other statements with outputs, such as EXECUTE PROCEDURE,
  // get their one row straight into the output buffer.
  if (type_ == isc_info_sql_stmt_select || type_ == isc_info_sql_stmt_select_for_upd) {
    isc_dsql_execute(status, tr.Handle(), &handle_, 1, in);
    Check(status);
    cursor_open_ = true;
  } else if (out_.sqlda->sqld > 0) {
    isc_dsql_execute2(status, tr.Handle(), &handle_, 1, in, out_.sqlda);
    Check(status);
  } else {
    isc_dsql_execute(status, tr.Handle(), &handle_, 1, in);
    Check(status);
  }
}

bool TStatement::Fetch() {
  if (!cursor_open_) return false;
  ISC_STATUS_ARRAY status;
  const TCancelAtDeadline cancel(*db_handle_);
  ISC_STATUS rc = isc_dsql_fetch(status, &handle_, 1, out_.sqlda);
  // 100 means the cursor has no more rows; status is left unchecked in that case.
  if (rc == 100) return false;
  Check(status);
  return true;
}

void TStatement::CloseCursor() {
  if (!cursor_open_) return;
  cursor_open_ = false;
  ISC_STATUS_ARRAY status;
  // DSQL_close only closes the cursor; the prepared statement stays usable.
  isc_dsql_free_statement(status, &handle_, DSQL_close);
}

int64_t TStatement::RowsAffected() {
  char item = isc_info_sql_records;
  char info[64] = {};
  ISC_STATUS_ARRAY status;
  isc_dsql_sql_info(status, &handle_, 1, &item, sizeof info, info);
  Check(status);
  // -1 when the engine did not answer the records item.
  if (info[0] != isc_info_sql_records) return -1;
  int64_t total = 0;
  // Skips the item byte and its two-byte length to reach the first sub-item.
  const char* p = info + 3;
  // Each sub-item is a kind byte, a two-byte length and the count.
  while (*p != isc_info_end && p < info + sizeof info - 3) {
    char kind = *p++;
    short len = static_cast<short>(isc_vax_integer(p, 2));
    p += 2;
    int64_t count = isc_vax_integer(p, len);
    p += len;
    if (kind == isc_info_req_insert_count || kind == isc_info_req_update_count ||
        kind == isc_info_req_delete_count) {
      // Only insert, update and delete counts add up; select counts are skipped.
      total += count;
    }
  }
  return total;
}

TValueView TStatement::OutputView(int i) const {
  const XSQLVAR& v = out_.sqlda->sqlvar[i];
  TValueView view;
  view.type = &outputs_[static_cast<size_t>(i)].type;
  view.null = *v.sqlind < 0;
  short type = v.sqltype & ~1;
  if (type == SQL_VARYING) {
    uint16_t len;
    std::memcpy(&len, v.sqldata, 2);
    view.data = v.sqldata + 2;
    // VARYING data starts after its length prefix and is as long as the prefix says.
    view.size = len;
  } else {
    view.data = v.sqldata;
    view.size = static_cast<size_t>(v.sqllen);
    // Other types expose the full declared length. For blobs that is the id, which is flagged so
    // readers load the content.
    view.blob_id = type == SQL_BLOB;
  }
  return view;
}

void TStatement::OutputCell(int i, TCell& cell) const { CellFromVar(out_.sqlda->sqlvar[i], cell); }

}  // namespace db
