/*
 * Creates TEST_PAGE_ITEMS in the sample database and supplies the blob bytes its rows hold.
 * PageDatabase creates the table in one committed transaction, then inserts every Rows() entry
 * through one reused insert in a second transaction. It remembers the path so that later calls
 * with the same path return at once.
 */
#include "webapp/tests/page_db_fixture.h"

#include <vector>

#include "platform/db/database.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"
#include "platform/db/transaction.h"
#include "webapp/tests/file_support.h"

namespace webapp::testing {
namespace {

constexpr char kCreate[] =
    "CREATE TABLE TEST_PAGE_ITEMS ("
    " UI INTEGER NOT NULL PRIMARY KEY,"
    " TITLE VARCHAR(255) CHARACTER SET WIN1251,"
    " AMOUNT DOUBLE PRECISION,"
    " FLAG BOOLEAN,"
    " ISSUED DATE,"
    " PICTURE BLOB SUB_TYPE BINARY,"
    " DOC BLOB SUB_TYPE BINARY,"
    " DOC_CT VARCHAR(255) CHARACTER SET WIN1251)";

struct Row {
  int ui;
  const char* title;  // null: NULL
  // Both are always bound as blobs, so an empty string gives an empty blob, not NULL.
  std::string picture, doc;
  const char* doc_ct;  // null: NULL
};

std::vector<Row> Rows() {
  return {
      {1, "Полис \"Каско\" <b>важно</b>: 2 > 1", GifBytes(), PdfBytes(), "application/pdf"},
      {2, "Первая строка\r\nвторая  строка", BmpBytes(), PngBytes(), nullptr},
      {3, nullptr, JpegBytes(), "GI", "text/html\r\nX-Bad: 1"},
      {4, "  <HTML><p>готово</p><%=User.UI%></html>", "abcde", "", nullptr},
  };
}

}  // namespace

const std::string& GifBytes() {
  static const std::string bytes = ReadFile(db::testing::SourceDir() + "/site/www/img/logo.gif");
  return bytes;
}

std::string BmpBytes() { return std::string("BM\x3e\0\0\0\0\0\0\0\x3e\0\0\0", 14); }
std::string JpegBytes() { return std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01", 17); }
std::string PngBytes() { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); }
std::string PdfBytes() { return "%PDF-1.4\n%fixture\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n"; }

const std::string& PageDatabase() {
  // The path the table was last built on. A different sample database path triggers a rebuild; the
  // same path returns without touching the database.
  static std::string built_on;
  const std::string& database_path = db::testing::SampleDatabasePath();
  if (built_on != database_path) {
    db::TIBDatabase database;
    database.DatabaseName = database_path;
    database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
    db::TIBTransaction transaction(&database);
    database.DefaultTransaction = &transaction;
    database.Open();
    transaction.StartTransaction();
    database.ExecuteImmediate(transaction, kCreate);
    // The table is committed before the inserts use it, and the inserts run in a transaction of
    // their own.
    transaction.Commit();

    transaction.StartTransaction();
    db::TIBSQL insert(&database, &transaction);
    insert.SetSQL(
        "INSERT INTO TEST_PAGE_ITEMS (UI, TITLE, AMOUNT, FLAG, ISSUED, PICTURE, DOC, DOC_CT) "
        "VALUES (:UI, :TITLE, :AMOUNT, :FLAG, :ISSUED, :PICTURE, :DOC, :DOC_CT)");
    for (const Row& row : Rows()) {
      insert.ParamByName("UI").SetAsInteger(row.ui);
      // Each parameter is set or cleared on every row. The one insert is reused, and a parameter
      // left alone would keep the previous row's value.
      if (row.title) {
        insert.ParamByName("TITLE").SetAsString(row.title);
      } else {
        insert.ParamByName("TITLE").Clear();
      }
      // Row 3 gets NULL typed columns. The others derive them from ui: ui 2 gives AMOUNT 2000.5
      // and FLAG false.
      if (row.ui == 3) {
        insert.ParamByName("AMOUNT").Clear();
        insert.ParamByName("FLAG").Clear();
        insert.ParamByName("ISSUED").Clear();
      } else {
        insert.ParamByName("AMOUNT").SetAsFloat(row.ui * 1000 + 0.5);
        insert.ParamByName("FLAG").SetAsBoolean(row.ui % 2 == 1);
        insert.ParamByName("ISSUED").SetAsString("0" + std::to_string(row.ui) + ".12.2026");
      }
      insert.ParamByName("PICTURE").SetAsBlob(row.picture);
      insert.ParamByName("DOC").SetAsBlob(row.doc);
      if (row.doc_ct) {
        insert.ParamByName("DOC_CT").SetAsString(row.doc_ct);
      } else {
        insert.ParamByName("DOC_CT").Clear();
      }
      insert.ExecQuery();
    }
    insert.Close();
    transaction.Commit();
    database.Close();
    // This is set only after the commit, so a build that throws runs again on the next call.
    built_on = database_path;
  }
  return built_on;
}

}  // namespace webapp::testing
