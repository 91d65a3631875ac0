// The sample site on a database served by a Firebird server that stops and
// starts again while the site serves: a page asked while the server is down
// gets an answer (no hang) and a log line, the next page after the restart
// works, as each web module instance replaces its dead attachment.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/db/tests/fbserver.h"
#include "platform/db/tests/testdb.h"
#include "webapp/tests/file_support.h"
#include "webapp/tests/site_fixture.h"

namespace webapp {
namespace {

namespace fs = std::filesystem;
using isapi_test::HttpReply;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The sample site with its registry naming a copy of the sample database on
// the server.
class ServerSite : public testing::SiteServer {
 public:
  explicit ServerSite(const db::testing::FirebirdServer& server) {
    fs::create_directories(Top() + "/c/db");
    const std::string file = Top() + "/c/db/orvanta.fdb";
    db::testing::CopyFreshSampleDatabase(file);
    std::string hive = testing::ReadFile(SITE_DIR "/registry/HKLM.reg");
    hive = Replaced(hive, "\"c:\\\\db\\\\orvanta.fdb\"", "\"" + server.DatabaseName(file) + "\"");
    hive = Replaced(hive, "password=masterkey", "password=" + server.Password());
    Write("registry/HKLM.reg", hive);
  }
};

// The sample data's policies, as the list page shows them.
constexpr char kPolicyCount[] = "policies.</p>";

TEST(SiteServerRestartTest, PagesAnswerWhileTheServerIsDownAndWorkAfterItsRestart) {
  db::testing::FirebirdServer server(db::testing::TempDir() + "/restart-server");
  ASSERT_TRUE(server.Running()) << server.Output();
  ServerSite site(server);
  ASSERT_TRUE(site.Start()) << site.Server().Output();

  const HttpReply before = site.Get("/policies.htm");
  ASSERT_EQ(before.status, 200) << before.body;
  ASSERT_NE(before.body.find(kPolicyCount), std::string::npos) << before.body;

  server.Stop();
  const size_t log_before = site.Log().size();
  const HttpReply down = site.Get("/policies.htm");
  EXPECT_NE(down.status, 0);
  EXPECT_TRUE(down.status == 500 || down.body.find("SQL_OPEN_ERROR") != std::string::npos)
      << down.status << "\n" << down.body;
  EXPECT_GT(site.Log().size(), log_before) << site.Log();

  ASSERT_TRUE(server.Start()) << server.Output();
  const HttpReply after = site.Get("/policies.htm");
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(after.body, before.body);
  EXPECT_EQ(site.Server().Stop(), 0) << site.Server().Output();
}

}  // namespace
}  // namespace webapp
