/*
 * Builds disposable test sites: the sample site's pages and registry are copied into a temporary
 * directory next to an empty drive C:. A server process is then started on them, with environment
 * variables pointing the extension at that registry and drive. Helpers edit the machine hive's
 * Constructor key, read the extension's log, and send GET or form-POST requests to the server's
 * port. RunSite adds a fresh sample database and the export map, and can query that database
 * directly through the db library.
 */
#include "webapp/tests/site_fixture.h"

#include <filesystem>

#include "platform/db/database.h"
#include "platform/db/sql.h"
#include "platform/db/tests/testdb.h"
#include "platform/db/transaction.h"
#include "webapp/tests/file_support.h"

namespace webapp::testing {

namespace fs = std::filesystem;

// With no CR LF, find returns npos and substr returns the whole body.
std::string FirstLine(const std::string& body) { return body.substr(0, body.find("\r\n")); }

SiteServer::SiteServer() {
  const std::string& top = dir_.Path();
  fs::copy(SITE_DIR "/www", top + "/www", fs::copy_options::recursive);
  fs::copy(SITE_DIR "/registry", top + "/registry", fs::copy_options::recursive);
  fs::create_directories(top + "/c");
}

bool SiteServer::Start() {
  // Tests run a hundred clients at once, all from 127.0.0.1.
  return server_.Start({"--root", dir_.Path() + "/www", "--extension", VELSANA_LIBRARY, "--max-per-address", "128"},
                       {"ORVANTA_REGISTRY=" + dir_.Path() + "/registry", "ORVANTA_DRIVE_C=" + dir_.Path() + "/c"});
}

// The new lines go directly after the Constructor section's header line, so they join that key
// ahead of its existing values.
void SiteServer::AddConstructorValues(const std::string& lines) const {
  const std::string hklm = Top() + "/registry/HKLM.reg";
  std::string text = ReadFile(hklm);
  const size_t key = text.find("[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Constructor]");
  const size_t line_end = text.find('\n', key);
  text.insert(line_end + 1, lines);
  Write("registry/HKLM.reg", text);
}

std::string SiteServer::Log() const { return ReadFile(dir_.Path() + "/c/nblogger.txt"); }

isapi_test::HttpReply SiteServer::Get(const std::string& path, const std::string& headers) {
  return isapi_test::Fetch(server_.Port(), isapi_test::GetRequest(path, headers));
}

isapi_test::HttpReply SiteServer::Post(const std::string& path, const std::string& body) {
  return isapi_test::Fetch(server_.Port(),
                           isapi_test::PostRequest(path, body, "Content-Type: application/x-www-form-urlencoded\r\n"));
}

RunSite::RunSite() {
  for (const char* sub : {"/c/db", "/c/schema"}) fs::create_directories(Top() + sub);
  fs::copy_file(db::testing::SourceDir() + "/db/exchange/epolicy2.xml", MapPath());
  // Also sets the engine root and lock directory the server inherits.
  db::testing::CopyFreshSampleDatabase(DatabasePath());
}

// Opens its own connection and runs the statement inside one transaction, which it commits. When
// Open reports no result set or the result is empty, it returns "". Otherwise it returns the first
// column of the first row as text.
std::string RunSite::Sql(const std::string& sql) {
  db::TIBDatabase database;
  database.DatabaseName = DatabasePath();
  database.Params = {"user_name=SYSDBA", "lc_ctype=WIN1251"};
  database.Open();
  db::TIBTransaction tr(&database);
  tr.StartTransaction();
  db::TIBSQL query(&database, &tr);
  query.SetSQL(sql);
  query.ExecQuery();
  std::string value = query.Open() && !query.Eof() ? query.Fields(0).AsString() : "";
  query.Close();
  tr.Commit();
  return value;
}

}  // namespace webapp::testing
